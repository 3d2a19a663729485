/*
 * Carries out the window's mask commands on one shared drawing, whose voxels and undo history live
 * in EditedDrawing. Label files are read against the first loaded image, and one on another grid
 * is passed on to the registration dialog instead of being loaded. Strokes take their tool from
 * the mode kept here and their label and brush from the drawing panel. The applications get the
 * labelled voxels, the mask and the loaded images from the query methods, which give empty results
 * when no image is open, even though the drawing may still hold voxels.
 */
#include "MaskEditing.h"

#include "DrawingControls.h"
#include "EditedDrawing.h"
#include "FailureReason.h"
#include "ImageInfo.h"
#include "ImageModality.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "MaskEditingHost.h"
#include "MaskImagesHost.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ViewCommandHost.h"

#include <itkMaskImageFilter.h>

#include <vtkImageData.h>

namespace
{
// IsDicomFile, false for a path it cannot look at.
bool isDicomFileOrFalse(const std::string& file)
{
  // An exception becomes false so that the callers can use this as a plain condition beside the
  // image reader check.
  try
  {
    return IsDicomFile(file);
  }
  catch (const std::exception&)
  {
    return false;
  }
}
} // namespace

// ---- Label files.

void MaskEditing::ReadMaskFile(const std::string& file)
{
  // The first image supplies the grid the labels are placed on, so nothing can be read without
  // one.
  if (m_images.MaskImages().empty())
  {
    showModalMessage("Please load an image before trying to load an ROI", nullptr, "Error");
    return;
  }
  try
  {
    SlicerManager* reference = m_images.MaskImages().front();
    // The callback lets the drawing ask for a three-dimensional copy when it meets a flat file;
    // the host has then already shown a box if that copy could not be made.
    const EditedDrawing::ReadOutcome outcome =
      m_drawing.ReadLabelFile(file, *reference, m_host.ScratchFolder(),
                              [this](const std::string& flat) { return m_host.ThreeDimensionalCopy(flat); });
    // Reported before the status is looked at, so the window learns of the slice even when the
    // mask turns out to lie on another grid.
    if (!outcome.dicomSliceRead.empty())
    {
      m_host.DicomSliceRead(outcome.dicomSliceRead);
    }
    if (outcome.status == EditedDrawing::ReadOutcome::Status::OnAnotherGrid)
    {
      // Passes on the file named by the outcome, not the parameter. The status is not Loaded here,
      // so the next check ends the method.
      OfferMaskRegistration(outcome.file);
    }
    if (outcome.status != EditedDrawing::ReadOutcome::Status::Loaded)
    {
      return;
    }
    m_images.RenderSelectedImage();
    m_host.ShowMaskProgress(0, "Mask loaded", 100);
    reference->Render();
  }
  catch (const std::exception& error)
  {
    showModalMessage("The mask file '" + file + "' could not be loaded:\n\n" + FailureReason(error), nullptr, "Error");
  }
}

// Expects at least one image, which ReadMaskFile has checked, since it takes the front of the
// list.
void MaskEditing::OfferMaskRegistration(const std::string& maskFile)
{
  const std::string image = m_images.MaskImages().front()->mFileName;
  std::string difference;
  try
  {
    // Explaining the difference is optional: if the file cannot be read again, the text stays
    // empty, the message falls back to a general phrase and the registration is still offered.
    difference = m_host.GridDifference(maskFile, image);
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
  m_host.OpenMaskRegistration(image, maskFile);
}

void MaskEditing::LoadDrawing()
{
  if (m_images.MaskImages().empty())
  {
    showModalMessage("Please load an image before trying to load an ROI", m_host.DialogParent(), "Error");
    return;
  }
  const QString file = chooseExistingFile(m_host.DialogParent(), m_host.StartFolder(), imageFileFilter);
  if (file.isEmpty())
  {
    return;
  }
  const std::string name = file.toStdString();
  // The reader check comes first; the DICOM check runs only for files it does not accept.
  if (orvel::ImageInfo::HasImageIOFor(name) || isDicomFileOrFalse(name))
  {
    ReadMaskFile(name);
    m_host.DrawingReplaced();
  }
  else
  {
    showModalMessage("No image reader can read the file '" + name + "'.", m_host.DialogParent(), "Error");
  }
}

// For callers that already have a path. A file neither check accepts is passed over without a box,
// unlike in the picker's version.
void MaskEditing::LoadDrawing(const std::string& file)
{
  if (orvel::ImageInfo::HasImageIOFor(file) || isDicomFileOrFalse(file))
  {
    ReadMaskFile(file);
  }
}

// ---- Strokes, undo and clearing.

void MaskEditing::Clear(int label)
{
  // Returns before DrawingReplaced, so without an image the window's note about a segmentation
  // result stays as it was.
  if (m_images.MaskImages().empty())
  {
    return;
  }
  m_host.DrawingReplaced();
  m_drawing.Clear(label);
  m_images.MaskImages().front()->Render();
}

void MaskEditing::Undo()
{
  // The mask keeps its grid when the last image closes; records outside it
  // are skipped.
  if (m_drawing.Undo())
  {
    RenderAll();
  }
}

void MaskEditing::RenderAll() const
{
  for (SlicerManager* image : m_images.MaskImages())
  {
    image->Render();
  }
}

std::array<int, 4> MaskEditing::LabelCounts() const
{
  // The empty braces zero all four counts.
  return m_images.MaskImages().empty() ? std::array<int, 4>{} : m_drawing.CountFirstLabels();
}

// ---- The tool, label and brush the views draw with.

void MaskEditing::SetDrawMode(int mode)
{
  // Only the modes from ViewOnly to Sphere are stored. With -1 the old tool stays, and the call
  // below sets the cursor again from the stored mode, not from the argument.
  if (mode >= ViewCommandHost::ViewOnly && mode <= ViewCommandHost::Sphere)
  {
    m_drawMode = mode;
  }
  m_controls.ShowDrawingCursor(m_drawMode != ViewCommandHost::ViewOnly);
}

void MaskEditing::StopDrawing()
{
  m_drawMode = ViewCommandHost::ViewOnly;
  m_controls.ShowViewOnlyMode();
}

int MaskEditing::DrawingLabel() const
{
  return m_controls.PanelDrawingLabel();
}

int MaskEditing::BrushIndex() const
{
  return m_controls.PanelBrushIndex();
}

// ---- Opacity.

void MaskEditing::SetOpacity(float opacity)
{
  // In comparison mode other viewers show the mask, so they alone are changed and the ordinary
  // views are left as they are.
  if (m_images.InComparisonMode())
  {
    for (const vtkSmartPointer<Slicer>& viewer : m_images.ComparisonMaskViewers())
    {
      viewer->SetMaskOpacity(opacity);
    }
    return;
  }
  for (SlicerManager* image : m_images.MaskImages())
  {
    for (int v = 0; v < image->GetNumberOfSlicers(); ++v)
    {
      Slicer* view = image->GetSlicer(v);
      view->SetMaskOpacity(opacity);
      // A view may have no mask yet. Marking the mask data as modified makes VTK treat it as
      // changed, so the next render does not reuse the earlier result.
      if (vtkImageData* mask = view->GetMask())
      {
        mask->Modified();
      }
    }
  }
  m_images.RenderSelectedImage();
}

void MaskEditing::ApplyPanelOpacity()
{
  SetOpacity(m_controls.PanelMaskOpacity());
}

void MaskEditing::ToggleOpacity()
{
  if (m_images.MaskImages().empty())
  {
    return;
  }
  // The first view of the first image stands for all views. The exact comparison with zero works
  // because hiding sets exactly 0. With the panel at 0.6, a shown mask goes to 0, and the next
  // call reads 0.6 from the panel again.
  if (m_images.MaskImages().front()->GetSlicer(0)->GetMaskOpacity() == 0.0)
  {
    ApplyPanelOpacity();
  }
  else
  {
    SetOpacity(0.0f);
  }
}

// ---- The mask and the images for the applications.

MaskEditing::IndexList MaskEditing::LabelIndices(int label) const
{
  // The drawing keeps its grid after the last image closes, so without this check the voxels of a
  // closed image would be returned.
  if (m_images.MaskImages().empty())
  {
    return {};
  }
  return m_drawing.IndicesWhere([label](short value) { return value == label; });
}

MaskEditing::IndexList MaskEditing::TumorAndEdemaIndices() const
{
  if (m_images.MaskImages().empty())
  {
    return {};
  }
  return m_drawing.IndicesWhere([](short value) { return value == 1 || value == 2; });
}

// Callers must expect null, both without images and when the first image has no mask.
MaskEditing::FloatImage::Pointer MaskEditing::MaskImage() const
{
  if (m_images.MaskImages().empty() || !m_images.MaskImages().front()->mMask)
  {
    return nullptr;
  }
  return m_drawing.AsImage();
}

bool MaskEditing::IsMaskDefined() const
{
  return !m_images.MaskImages().empty() && m_drawing.IsDefined();
}

// The names and modalities are appended, not assigned. Pass empty vectors if their positions are
// to match the returned images.
std::vector<MaskEditing::FloatImage::Pointer> MaskEditing::LoadedImages(std::vector<std::string>& fileNames,
                                                                        std::vector<std::string>& modalities,
                                                                        bool onlySelected) const
{
  std::vector<SlicerManager*> chosen;
  if (onlySelected)
  {
    const int index = m_images.SelectedMaskImageIndex();
    // A negative index means no image is selected; both output vectors are then left untouched.
    if (index < 0)
    {
      return {};
    }
    chosen.push_back(m_images.MaskImages()[static_cast<std::size_t>(index)]);
  }
  else
  {
    chosen = m_images.MaskImages();
  }
  std::vector<FloatImage::Pointer> loaded;
  for (SlicerManager* image : chosen)
  {
    loaded.push_back(image->GetITKImage());
    fileNames.push_back(image->mFileNameWithExtension);
    const int type = image->mImageType;
    // A type outside the table of names adds an empty string rather than nothing, which keeps the
    // three lists the same length.
    modalities.push_back(type >= 0 && type < ImageModalityCount ? ImageModalityNames[type] : "");
  }
  return loaded;
}

void MaskEditing::ApplyMaskToImages()
{
  // Without a labelled voxel the filter would set every voxel of every copy to 0.
  if (!IsMaskDefined())
  {
    return;
  }
  try
  {
    const FloatImage::Pointer mask = MaskImage();
    std::vector<std::string> names, modalities;
    const std::vector<FloatImage::Pointer> loaded = LoadedImages(names, modalities, false);
    std::vector<std::string> baseNames;
    // Collected before the loop, as were the images, because OpenWrittenImage opens each result as
    // a new image and may change the list. Both snapshots have the same order, so index i means
    // the same image in each.
    for (const SlicerManager* image : m_images.MaskImages())
    {
      baseNames.push_back(image->mBaseFileName);
    }
    for (std::size_t i = 0; i < loaded.size(); ++i)
    {
      // Keeps a voxel where the mask is not 0 and writes 0 elsewhere: a value of 812 stays 812
      // under label 1 or 2 alike and becomes 0 where nothing is drawn.
      auto filter = itk::MaskImageFilter<FloatImage, FloatImage>::New();
      filter->SetInput(loaded[i]);
      filter->SetMaskImage(mask);
      // The mask's grid is the display grid of the images, up to rounding of
      // the origin in the conversion.
      filter->SetCoordinateTolerance(1e-4);
      // Throws if the grids differ by more than the tolerance; the outer handler then shows the
      // box and the remaining images are skipped.
      filter->Update();
      const std::string output = m_host.ScratchFolder() + "/" + baseNames[i] + "_masked.nii.gz";
      try
      {
        WriteImageFileOrThrow<FloatImage>(filter->GetOutput(), output);
      }
      catch (const ImageWriteError& error)
      {
        showModalMessage("The masked image '" + output + "' could not be written: " + error.Reason(),
                         m_host.DialogParent(), "Error");
        // A failed write ends the whole run, as the next image goes to the same folder. Copies
        // already written stay open.
        return;
      }
      m_host.OpenWrittenImage(output);
    }
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Applying the mask failed: ") + FailureReason(error), m_host.DialogParent(), "Error");
  }
}
