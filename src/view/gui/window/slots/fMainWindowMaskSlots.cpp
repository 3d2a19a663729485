// The drawing mask of the main window: reading a label file into it, the
// drawing state the view commands read, the undo history of drawing actions,
// clearing, counting and listing labels, the mask and the loaded images as
// ITK images, applying the mask to every image, and the mask's opacity.
#include "fMainWindow.h"

#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageOrientation.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "LabelFileValues.h"
#include "Landmarks.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "Pickers.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"
#include "VtkToItkImage.h"
#include "fDrawingPanel.h"
#include "fTumorPanel.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVTKOpenGLNativeWidget.h>

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkMaskImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <vtkImageData.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// Calls visit(x, y, z, value) for every voxel of the mask in index order
// (x fastest); the value as the mask's label (truncated to short).
void VisitMask(vtkImageData* mask, const std::function<void(int, int, int, short)>& visit)
{
  if (!mask || mask->GetScalarType() != VTK_FLOAT || mask->GetNumberOfPoints() == 0)
  {
    return;
  }
  const int* e = mask->GetExtent();
  const float* voxel = static_cast<const float*>(mask->GetScalarPointer());
  for (int z = e[4]; z <= e[5]; ++z)
  {
    for (int y = e[2]; y <= e[3]; ++y)
    {
      for (int x = e[0]; x <= e[1]; ++x, ++voxel)
      {
        visit(x, y, z, static_cast<short>(*voxel));
      }
    }
  }
}

float* MaskVoxel(vtkImageData* mask, int x, int y, int z)
{
  const int* e = mask->GetExtent();
  if (x < e[0] || x > e[1] || y < e[2] || y > e[3] || z < e[4] || z > e[5])
  {
    return nullptr;
  }
  return static_cast<float*>(mask->GetScalarPointer(x, y, z));
}

VectorVectorDouble IndicesWhere(vtkImageData* mask, const std::function<bool(short)>& matches)
{
  VectorVectorDouble indices;
  VisitMask(mask,
            [&](int x, int y, int z, short value)
            {
              if (matches(value))
              {
                indices.push_back({ static_cast<double>(x), static_cast<double>(y), static_cast<double>(z) });
              }
            });
  return indices;
}

// Asks before a label file whose values the drawing cannot all keep is
// loaded: how many labels it holds, which of them cannot be kept, and what
// loading it anyway means for the saved ROI. True for "Load anyway".
bool ConfirmLabelsNotKept(const std::string& file, const LabelFileCensus& census)
{
  const std::size_t notKept = census.labelsNotKept.size();
  const std::string labels = [&]
  {
    std::string text = std::to_string(census.labelCount) + (census.labelCount == 1 ? " label" : " labels");
    if (census.labelCount > 1)
    {
      text += " (values " + ListOfLabelValues({ census.smallestLabel }, 1) + " to " +
              ListOfLabelValues({ census.largestLabel }, 1) + ")";
    }
    return text;
  }();
  QuestionRequest question;
  question.icon = QMessageBox::Warning;
  question.title = QStringLiteral("Labels the drawing cannot keep");
  question.text = QString::fromStdString(
    "The file '" + orvel::getFilenameBase(file, false) + orvel::getFilenameExtension(file, false) + "' holds " +
    labels + ". The drawing keeps only the labels 1 to 9, so " +
    (notKept == census.labelCount ? std::string(notKept == 1 ? "this label" : "all of them")
                                  : std::to_string(notKept) + " of them") +
    " (" + std::to_string(census.voxelsNotKept) + " of " + std::to_string(census.labelledVoxels) +
    " labelled voxels) cannot be kept as " + (notKept == 1 ? "it is" : "they are") + ": " +
    (notKept == 1 ? "value " : "values ") + ListOfLabelValues(census.labelsNotKept, 12) +
    ".\n\nLoaded anyway, the drawing shows them as other labels or as no label. Until you draw on it, Save ROI "
    "writes the file's own values back; once you draw, it writes the drawing's labels.");
  question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  question.buttonTexts[QMessageBox::Ok] = QStringLiteral("Load anyway");
  question.defaultButton = QMessageBox::Cancel;
  return askQuestion(question).button == QMessageBox::Ok;
}

// True when the float values of a label file are the values its unsigned
// int reading gives, wherever that reading holds them (whole numbers from 0):
// false for 32-bit labels beyond what float holds exactly.
bool FloatHoldsLabels(const ImageTypeFloat3D& values, const itk::Image<unsigned int, 3>& labels)
{
  itk::ImageRegionConstIterator<ImageTypeFloat3D> value(&values, values.GetBufferedRegion());
  itk::ImageRegionConstIterator<itk::Image<unsigned int, 3>> label(&labels, labels.GetBufferedRegion());
  for (; !value.IsAtEnd() && !label.IsAtEnd(); ++value, ++label)
  {
    const double v = value.Get();
    if (v >= 0 && v == std::floor(v) && v < 4294967296.0 && static_cast<double>(label.Get()) != v)
    {
      return false;
    }
  }
  return value.IsAtEnd() && label.IsAtEnd();
}
} // namespace

// ---- Reading a label file.

void fMainWindow::readMaskFile(const std::string& maskFileName)
{
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please load an image before trying to load an ROI", nullptr, "Error");
    return;
  }
  try
  {
    SlicerManager* reference = m_slicerManagers.front();
    std::string file = maskFileName;
    bool threeDimensional = true;
    std::string filePixelType; // a DICOM mask's is not kept
    if (IsDicomFile(file))
    {
      const std::vector<std::string> entries = orvel::filesInDirectory(orvel::getFilenamePath(file, false), false);
      if (entries.size() == 1)
      {
        m_lastOpenedPath = file;
        file = ConversionFrom2Dto3D(file);
      }
      else
      {
        const auto series = ReadImage<ImageTypeFloat3D>(file);
        const std::string converted = orvel::normPath(m_tempFolder + "/convertedMask.nii.gz");
        if (!series || !WriteImageFile<ImageTypeFloat3D>(series, converted))
        {
          showModalMessage("The DICOM mask '" + maskFileName + "' could not be read.", nullptr, "Error");
          return;
        }
        file = converted;
      }
      if (file.empty())
      {
        return;
      }
    }
    else
    {
      orvel::ImageInfo header(file);
      filePixelType = header.GetComponentTypeAsString();
      const std::vector<itk::SizeValueType> size = header.GetImageSize();
      const bool referenceFlat = reference->mImage->GetDimensions()[2] == 1;
      if (referenceFlat || header.GetImageDimensions() == 2 || (size.size() > 2 && size[2] == 1))
      {
        threeDimensional = false;
        const std::vector<double> origin = header.GetImageOrigins();
        const std::vector<double> spacing = header.GetImageSpacings();
        const double* imageSpacing = reference->mImage->GetSpacing();
        const int* imageSize = reference->mImage->GetDimensions();
        for (int axis = 0; axis < 2; ++axis)
        {
          if (origin.size() <= static_cast<std::size_t>(axis) || origin[axis] != reference->mFileOrigin[axis])
          {
            showModalMessage("The origins of the previously loaded image and mask are inconsistent; cannot load",
                             nullptr, "Error");
            return;
          }
          const double a = imageSpacing[axis];
          const double b = spacing[axis];
          if (a != b && !(std::abs(a - b) * 100.0 / a <= 0.0001))
          {
            showModalMessage("The spacings of the previously loaded image and mask are inconsistent; cannot load",
                             nullptr, "Error");
            return;
          }
          if (size[axis] != static_cast<itk::SizeValueType>(imageSize[axis]))
          {
            showModalMessage("The sizes of the previously loaded image and mask are inconsistent; cannot load", nullptr,
                             "Error");
            return;
          }
        }
        file = ConversionFrom2Dto3D(file);
        if (file.empty())
        {
          return;
        }
      }
    }

    const auto asFloat = ResetImageDirection<ImageTypeFloat3D>(ReadImageAsRAI<ImageTypeFloat3D>(file));
    if (!asFloat)
    {
      showModalMessage("The mask file '" + maskFileName + "' could not be read.", nullptr, "Error");
      return;
    }
    if (threeDimensional && !CompareImageGeometry<ImageTypeFloat3D>(asFloat, reference->GetITKImage(), 0, 0, 0))
    {
      OfferMaskRegistration(file);
      return;
    }

    using LabelImage = itk::Image<unsigned int, 3>;
    const auto labels = ResetImageDirection<LabelImage>(ReadImageAsRAI<LabelImage>(file));
    if (!labels)
    {
      showModalMessage("The mask file '" + maskFileName + "' could not be read.", nullptr, "Error");
      return;
    }
    auto calculator = itk::MinimumMaximumImageCalculator<LabelImage>::New();
    calculator->SetImage(labels);
    calculator->ComputeMaximum();
    const unsigned int largest = calculator->GetMaximum();
    if (largest == 0)
    {
      // Nothing was loaded: no success is reported.
      showModalMessage("Mask file has no pixels greater than '0'", nullptr, "Error");
      return;
    }
    // An atlas with hundreds of labels would lose most of them without a word.
    const LabelFileCensus census = TakeLabelFileCensus(*asFloat, largest);
    if (!census.labelsNotKept.empty() && !ConfirmLabelsNotKept(maskFileName, census))
    {
      return;
    }
    itk::ImageRegionConstIteratorWithIndex<LabelImage> it(labels, labels->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const LabelImage::IndexType index = it.GetIndex();
      if (float* voxel =
            MaskVoxel(m_mask, static_cast<int>(index[0]), static_cast<int>(index[1]), static_cast<int>(index[2])))
      {
        *voxel = static_cast<float>(DrawingLabelOfFileValue(it.Get(), largest));
      }
    }
    // The history describes the mask before this file: its undo would write
    // those labels into the new one.
    m_undoStack.Clear();
    m_maskFilePixelType = filePixelType;
    m_loadedMaskValues = FloatHoldsLabels(*asFloat, *labels) ? asFloat : nullptr;
    m_loadedMaskLargestValue = largest;
    m_loadedMaskHasIntent = ReadNiftiIntent(maskFileName, m_loadedMaskIntent);
    m_mask->Modified();
    UpdateRenderWindows();
    updateProgress(0, "Mask loaded", 100);
    reference->Render();
  }
  catch (const std::exception& error)
  {
    showModalMessage("The mask file '" + maskFileName + "' could not be loaded:\n\n" + error.what(), nullptr, "Error");
  }
}

void fMainWindow::OfferMaskRegistration(const std::string& maskFile)
{
  const std::string& image = m_slicerManagers.front()->mFileName;
  std::string difference;
  try
  {
    difference = GridDifferenceFromReference(maskFile, image);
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
  if (file.isEmpty())
  {
    return;
  }
  const std::string name = file.toStdString();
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
  if (orvel::ImageInfo::HasImageIOFor(maskFile) || IsDicomFileOrFalse(maskFile))
  {
    readMaskFile(maskFile);
  }
}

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
  std::vector<PointVal> records;
  records.reserve(indices.size());
  for (const auto& index : indices)
  {
    const int x = static_cast<int>(index[0]);
    const int y = static_cast<int>(index[1]);
    const int z = static_cast<int>(index[2]);
    float* voxel = MaskVoxel(m_mask, x, y, z);
    if (!voxel)
    {
      continue;
    }
    records.emplace_back(x, y, z, static_cast<int>(*voxel));
    *voxel = static_cast<float>(value);
  }
  UpdateAction(std::move(records));
}

void fMainWindow::clearMask(int label)
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  std::vector<itk::Image<short, 3>::IndexType> indices;
  VisitMask(m_mask,
            [&](int x, int y, int z, short value)
            {
              if (label < 0 ? value > 0 : value == label)
              {
                indices.push_back({ { x, y, z } });
              }
            });
  m_geodesicTrainingImageName.clear();
  makeStroke(indices, 0);
  m_mask->Modified();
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
  int counts[4] = { 0, 0, 0, 0 };
  VisitMask(m_mask,
            [&](int, int, int, short value)
            {
              if (value >= 1 && value <= 3)
              {
                ++counts[value];
              }
            });
  m_label1VoxelCount = counts[1];
  m_label2VoxelCount = counts[2];
  m_label3VoxelCount = counts[3];
}

void fMainWindow::ResetNumberOfPoints()
{
  UpdateNumberOfPointsInTable();
}

VectorVectorDouble fMainWindow::GetMaskLabelIndices(const int label)
{
  if (m_slicerManagers.empty())
  {
    return {};
  }
  return IndicesWhere(m_mask, [label](short value) { return value == label; });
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
  return IndicesWhere(m_mask, [](short value) { return value == 1 || value == 2; });
}

// ---- The mask and the images for applications.

ImageTypeFloat3D::Pointer fMainWindow::getMaskImage()
{
  if (m_slicerManagers.empty() || !m_slicerManagers.front()->mMask)
  {
    return nullptr;
  }
  return VtkImageToItkImage<float>(m_mask);
}

bool fMainWindow::isMaskDefined()
{
  if (m_slicerManagers.empty())
  {
    return false;
  }
  bool defined = false;
  VisitMask(m_mask, [&](int, int, int, short value) { defined = defined || value > 0; });
  return defined;
}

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
    modality.push_back(type >= 0 && type < ImageModalityCount ? ImageModalityNames[type] : "");
  }
  return images;
}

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
    m_drawMode = mode;
  }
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
  return m_panelTabs ? m_panelTabs->currentIndex() : 0;
}

int fMainWindow::GetDrawingLabel() const
{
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
  ChangeMaskOpacity(static_cast<float>(m_drawingPanel->mMaskOpacity * 0.1));
}

void fMainWindow::SetOpacity()
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  if (m_slicerManagers.front()->GetSlicer(0)->GetMaskOpacity() == 0.0)
  {
    ChangeMaskOpacity(static_cast<float>(m_drawingPanel->mMaskOpacity * 0.1));
  }
  else
  {
    ChangeMaskOpacity(0.0f);
  }
}
