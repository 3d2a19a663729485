// The window's side of the drawing (the drawing mask does the work): reading a
// label file into it, the drawing state the view commands read, undo,
// clearing, counting and listing labels, the mask and the loaded images as
// ITK images, applying the mask to every image, and the mask's opacity.
#include "fMainWindow.h"

#include "ImageInfo.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "fDrawingPanel.h"
#include "fTumorPanel.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVTKOpenGLNativeWidget.h>

#include <itkMaskImageFilter.h>

#include <vtkImageData.h>

#include <array>

// ---- Reading a label file.

void fMainWindow::readMaskFile(const std::string& maskFileName)
{
  // The first loaded image is the reference whose grid the label file has to match, so nothing can
  // be read without one.
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please load an image before trying to load an ROI", nullptr, "Error");
    return;
  }
  try
  {
    SlicerManager* reference = m_slicerManagers.front();
    // The drawing does the reading and reports a status instead of showing messages itself. The 2D
    // to 3D conversion is passed in as a function because it belongs to the window.
    const DrawingMask::ReadOutcome outcome = m_drawing.ReadLabelFile(
      maskFileName, *reference, m_tempFolder, [this](const std::string& file) { return ConversionFrom2Dto3D(file); });
    // Set before the status is examined, so the path changes even if the mask is not loaded
    // afterwards. The breast density run takes its input from this member.
    if (!outcome.dicomSliceRead.empty())
    {
      m_lastOpenedPath = outcome.dicomSliceRead;
    }
    if (outcome.status == DrawingMask::ReadOutcome::Status::OnAnotherGrid)
    {
      OfferMaskRegistration(outcome.file);
    }
    // Also ends the OnAnotherGrid case once the registration dialog has closed; the views are
    // refreshed only for a mask that was really loaded.
    if (outcome.status != DrawingMask::ReadOutcome::Status::Loaded)
    {
      return;
    }
    UpdateRenderWindows();
    updateProgress(0, "Mask loaded", 100);
    reference->Render();
  }
  catch (const std::exception& error)
  {
    showModalMessage("The mask file '" + maskFileName + "' could not be loaded:\n\n" + error.what(), nullptr, "Error");
  }
}

// Explains why the mask was refused and opens the registration dialog with both files filled in.
// Needs at least one loaded image, which readMaskFile has checked.
void fMainWindow::OfferMaskRegistration(const std::string& maskFile)
{
  const std::string& image = m_slicerManagers.front()->mFileName;
  std::string difference;
  try
  {
    difference = m_imageOpener.GridDifferenceFromReference(maskFile, image);
  }
  catch (const std::exception&)
  {
  }
  showModalMessage("The mask '" + maskFile + "' is not on the voxel grid of the image '" + image +
                     "', so it was not loaded. What differs (the mask's value vs the image's): " +
                     (difference.empty() ? std::string("its voxel grid differs") : difference) +
                     ".\n\nThe registration dialog opens next with the image as the fixed image and the mask as "
                     "the moving one. A mask is registered with nearest-neighbour interpolation, so that its "
                     "labels stay labels; load the registered mask as ROI afterwards.",
                   nullptr, "Error");
  // The mask's path is stored and the file fields are filled before RunDialog, so that the dialog
  // has both files from the moment it opens.
  m_maskForRegistration = maskFile;
  m_registrationDialog.m_startPath = m_dialogStartFolder;
  m_registrationDialog.FillFixedAndMovingFiles(QString::fromStdString(image), QString::fromStdString(maskFile));
  UserInteraction::Current().RunDialog(m_registrationDialog);
}

void fMainWindow::LoadDrawing()
{
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please load an image before trying to load an ROI", this, "Error");
    return;
  }
  const QString file = chooseExistingFile(this, m_dialogStartFolder, imageFileFilter);
  // An empty name means that the file picker was cancelled, which is not an error.
  if (file.isEmpty())
  {
    return;
  }
  const std::string name = file.toStdString();
  // The cheaper question to the image readers comes first; the DICOM test is made only for files
  // that none of them claims.
  if (orvel::ImageInfo::HasImageIOFor(name) || IsDicomFileOrFalse(name))
  {
    readMaskFile(name);
    m_geodesicTrainingImageName.clear();
  }
  else
  {
    showModalMessage("No image reader can read the file '" + name + "'.", this, "Error");
  }
}

void fMainWindow::LoadDrawing(const std::string& maskFile)
{
  // Variant for a known path: it applies the same test as the picker version, but skips an
  // unreadable file without a message.
  if (orvel::ImageInfo::HasImageIOFor(maskFile) || IsDicomFileOrFalse(maskFile))
  {
    readMaskFile(maskFile);
  }
}

// Treats a file whose test throws as not DICOM, so that callers can use the answer directly in a
// condition.
bool fMainWindow::IsDicomFileOrFalse(const std::string& file)
{
  try
  {
    return IsDicomFile(file);
  }
  catch (const std::exception&)
  {
    return false;
  }
}

// ---- Drawing actions and undo.

void fMainWindow::UpdateActionQ(const QVariantList& list)
{
  m_undoStack.PushVariantList(list);
}

void fMainWindow::UpdateAction(std::vector<PointVal> points)
{
  m_undoStack.PushAction(std::move(points));
}

void fMainWindow::makeStroke(std::vector<itk::Image<short, 3>::IndexType>& indices, const int value)
{
  m_drawing.Stroke(indices, value);
}

// Clears the given label from the drawing, redraws the first image and recounts. The count comes
// last because it reads the mask after the change.
void fMainWindow::clearMask(int label)
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  m_geodesicTrainingImageName.clear();
  m_drawing.Clear(label);
  m_slicerManagers.front()->Render();
  UpdateNumberOfPointsInTable();
}

void fMainWindow::UndoFunctionality()
{
  // The mask keeps its grid when the last image closes; records outside it
  // are skipped.
  if (!m_undoStack.Undo(m_mask))
  {
    return;
  }
  // The images share one drawing, so the views of all of them are redrawn after an undo.
  for (SlicerManager* manager : m_slicerManagers)
  {
    manager->Render();
  }
}

void fMainWindow::FillLabel(int label)
{
  (void)label;
}

// ---- Counting and listing labels.

void fMainWindow::UpdateNumberOfPointsInTable()
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  // The array index is the label value, and entry 0, the background, is not used: counts of {900,
  // 40, 25, 0} store 40, 25 and 0. Without an image the method returns earlier and the former
  // counts remain.
  const std::array<int, 4> counts = m_drawing.CountFirstLabels();
  m_label1VoxelCount = counts[1];
  m_label2VoxelCount = counts[2];
  m_label3VoxelCount = counts[3];
}

void fMainWindow::ResetNumberOfPoints()
{
  UpdateNumberOfPointsInTable();
}

// Lists the voxels whose value equals label exactly. The result is empty both when no image is
// loaded and when the label was not drawn.
VectorVectorDouble fMainWindow::GetMaskLabelIndices(const int label)
{
  if (m_slicerManagers.empty())
  {
    return {};
  }
  return m_drawing.IndicesWhere([label](short value) { return value == label; });
}

VectorVectorDouble fMainWindow::FormulateDrawingPointsForTumorSegmentation()
{
  return GetMaskLabelIndices(1);
}

VectorVectorDouble fMainWindow::FormulateDrawingPointsForEdemaSegmentation()
{
  if (m_slicerManagers.empty())
  {
    return {};
  }
  // Takes labels 1 and 2 together, so it includes the voxels that the tumour list returns.
  return m_drawing.IndicesWhere([](short value) { return value == 1 || value == 2; });
}

// ---- The mask and the images for applications.

ImageTypeFloat3D::Pointer fMainWindow::getMaskImage()
{
  // Null means that there is no image or that the first one has no mask yet. Callers must allow
  // for it or check beforehand, as OnApplyMask does with isMaskDefined.
  if (m_slicerManagers.empty() || !m_slicerManagers.front()->mMask)
  {
    return nullptr;
  }
  return m_drawing.AsImage();
}

bool fMainWindow::isMaskDefined()
{
  if (m_slicerManagers.empty())
  {
    return false;
  }
  return m_drawing.IsDefined();
}

// Returns the images and appends name and modality for each at the same position. The two vectors
// are not cleared, so they match the returned images by index only if they were passed in empty.
// With onlySelected and no selection nothing is appended.
std::vector<ImageTypeFloat3D::Pointer>
fMainWindow::getLodedImages(std::vector<std::string>& fileNames, std::vector<std::string>& modality, bool onlySelected)
{
  std::vector<SlicerManager*> chosen;
  if (onlySelected)
  {
    const int index = SelectedImageIndex();
    if (index < 0)
    {
      return {};
    }
    chosen.push_back(m_slicerManagers[static_cast<std::size_t>(index)]);
  }
  else
  {
    chosen.assign(m_slicerManagers.begin(), m_slicerManagers.end());
  }
  std::vector<ImageTypeFloat3D::Pointer> images;
  for (SlicerManager* manager : chosen)
  {
    images.push_back(manager->GetITKImage());
    fileNames.push_back(manager->mFileNameWithExtension);
    const int type = manager->mImageType;
    // A type outside the name table adds an empty string instead of being skipped, which keeps the
    // three lists aligned.
    modality.push_back(type >= 0 && type < ImageModalityCount ? ImageModalityNames[type] : "");
  }
  return images;
}

// Writes a masked copy of each loaded image to the temporary folder and loads it as a further
// image. Voxels with a non-zero label keep their value and the others become 0, whichever label
// was drawn.
void fMainWindow::OnApplyMask()
{
  if (!isMaskDefined())
  {
    return;
  }
  try
  {
    const ImageTypeFloat3D::Pointer mask = getMaskImage();
    std::vector<std::string> names, modalities;
    const std::vector<ImageTypeFloat3D::Pointer> images = getLodedImages(names, modalities);
    // Images and base names are collected before the loop because LoadImageFile works on the
    // window's image list. The loop thus runs over the images open at the start and does not mask
    // its own results.
    std::vector<std::string> baseNames;
    for (const SlicerManager* manager : m_slicerManagers)
    {
      baseNames.push_back(manager->mBaseFileName);
    }
    for (std::size_t i = 0; i < images.size(); ++i)
    {
      auto filter = itk::MaskImageFilter<ImageTypeFloat3D, ImageTypeFloat3D>::New();
      filter->SetInput(images[i]);
      filter->SetMaskImage(mask);
      // The mask's grid is the display grid of the images, up to rounding of
      // the origin in the conversion.
      filter->SetCoordinateTolerance(1e-4);
      filter->Update();
      const std::string output = m_tempFolder + "/" + baseNames[i] + "_masked.nii.gz";
      // A failed write ends the whole loop; the copies written before it stay loaded.
      if (!WriteImageFile<ImageTypeFloat3D>(filter->GetOutput(), output))
      {
        showModalMessage("The masked image '" + output + "' could not be written.", this, "Error");
        return;
      }
      LoadImageFile(output, 0, false);
    }
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Applying the mask failed: ") + error.what(), this, "Error");
  }
}

void fMainWindow::EnableThresholdOfMask()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  double range[2] = { 0.0, 0.0 };
  m_slicerManagers[static_cast<std::size_t>(index)]->mImage->GetScalarRange(range);
  // The range is set before the value because a spin box clamps its value to the current range.
  // Intensities from 0 to 800 start the threshold at 400.
  thresholdSpinBox->setRange(range[0], range[1]);
  thresholdSpinBox->setValue((range[0] + range[1]) / 2.0);
}

// ---- Drawing state.

void fMainWindow::updateDrawMode(int mode)
{
  // -1 (a label or brush change) keeps the tool; a number that names no
  // tool is ignored.
  if (mode >= ViewOnly && mode <= Sphere)
  {
    // The range test relies on the tools being numbered without gaps from ViewOnly to Sphere; a
    // new tool has to lie between them to be accepted.
    m_drawMode = mode;
  }
  // Runs for ignored numbers too, so a call with -1 sets the cursor again to suit the current
  // tool.
  for (QVTKOpenGLNativeWidget* view : { m_axialView, m_coronalView, m_sagittalView })
  {
    if (m_drawMode == ViewOnly)
    {
      view->unsetCursor();
    }
    else
    {
      view->setCursor(Qt::CrossCursor);
    }
  }
}

void fMainWindow::ChangeBrushSize(int size)
{
  (void)size;
  // The size need not be stored, as GetBrushIndex reads it from the panel's selector when it is
  // asked for.
  updateDrawMode(-1);
}

void fMainWindow::ChangeDrawingLabel(int drawingLabel)
{
  (void)drawingLabel;
  updateDrawMode(-1);
}

int fMainWindow::getSelectedDrawLabel()
{
  return GetDrawingLabel();
}

int fMainWindow::getSelectedDrawSize()
{
  return GetBrushIndex();
}

int fMainWindow::GetCurrentDockTab() const
{
  // Reports tab 0 as long as the tab widget does not exist.
  return m_panelTabs ? m_panelTabs->currentIndex() : 0;
}

int fMainWindow::GetDrawingLabel() const
{
  // Labels start at 1 while the selector counts from 0, so its third entry gives label 3. Without
  // a panel or selector the label is 1.
  return m_drawingPanel && m_drawingPanel->m_labelSelector ? m_drawingPanel->m_labelSelector->currentIndex() + 1 : 1;
}

int fMainWindow::GetBrushIndex() const
{
  return m_drawingPanel && m_drawingPanel->m_drawSizeSelector ? m_drawingPanel->m_drawSizeSelector->currentIndex() : 0;
}

bool fMainWindow::IsSeedTableFocused() const
{
  return m_tumorPanel && m_tumorPanel->IsSeedTableFocused();
}

// ---- Opacity.

void fMainWindow::ChangeMaskOpacity(float newOpacity)
{
  // In comparison mode the change goes to the comparison viewers alone, and the views of the
  // loaded images keep their opacity.
  if (m_comparisonMode)
  {
    for (const vtkSmartPointer<Slicer>& viewer : GetComparisonViewers())
    {
      viewer->SetMaskOpacity(newOpacity);
    }
    return;
  }
  for (SlicerManager* manager : m_slicerManagers)
  {
    for (int v = 0; v < manager->GetNumberOfSlicers(); ++v)
    {
      Slicer* view = manager->GetSlicer(v);
      view->SetMaskOpacity(newOpacity);
      // A view may have no mask yet. Marking an existing one as modified makes VTK process it
      // again at the next render.
      if (vtkImageData* mask = view->GetMask())
      {
        mask->Modified();
      }
    }
  }
  UpdateRenderWindows();
}

void fMainWindow::ChangeMaskOpacity()
{
  // The panel keeps the opacity in tenths: a setting of 7 becomes 0.7.
  ChangeMaskOpacity(static_cast<float>(m_drawingPanel->mMaskOpacity * 0.1));
}

void fMainWindow::SetOpacity()
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  // Switches the mask between hidden and the panel's opacity, with the first view of the first
  // image standing for the current state. With a setting of 6, calls alternate between 0 and 0.6.
  // The exact comparison with zero works because hiding sets exactly 0.0f.
  if (m_slicerManagers.front()->GetSlicer(0)->GetMaskOpacity() == 0.0)
  {
    ChangeMaskOpacity(static_cast<float>(m_drawingPanel->mMaskOpacity * 0.1));
  }
  else
  {
    ChangeMaskOpacity(0.0f);
  }
}
