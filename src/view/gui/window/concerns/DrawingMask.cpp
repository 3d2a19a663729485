/*
 * Keeps the label drawing in a VTK float volume: allocates it, fills it from a label file, paints
 * and clears it, and answers questions about its labels. Initialize must run first, as it sets the
 * grid and the float scalars that the voxel helpers rely on. Whole-volume queries go through
 * VisitMask, while single voxels are reached through MaskVoxel. Stroke and Clear record old labels
 * in the shared history; Initialize and a successful ReadLabelFile empty it. ReadLabelFile also
 * stores the file's values, which LoadedLabelFileValues later compares with the drawing.
 */
#include "DrawingMask.h"

#include "FileSystem.h"
#include "ImageGeometryComparison.h"
#include "ImageInfo.h"
#include "ImageOrientation.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "LabelFileValues.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "SlicerManager.h"
#include "UserInteraction.h"
#include "VtkToItkImage.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace
{
// Calls visit(x, y, z, value) for every voxel of the mask in index order
// (x fastest); the value as the mask's label (truncated to short).
void VisitMask(vtkImageData* mask, const std::function<void(int, int, int, short)>& visit)
{
  // A missing, empty or non-float mask is visited as if it had no voxels, so callers count nothing
  // and find no label.
  if (!mask || mask->GetScalarType() != VTK_FLOAT || mask->GetNumberOfPoints() == 0)
  {
    return;
  }
  const int* e = mask->GetExtent();
  // The pointer advances once per voxel in step with the x loop, which needs one component per
  // voxel and x fastest, as Initialize lays the scalars out.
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
  // The extent is tested first, so callers get null for an index outside the grid and can skip it.
  // The scalar type is not tested: the mask must hold floats.
  const int* e = mask->GetExtent();
  if (x < e[0] || x > e[1] || y < e[2] || y > e[3] || z < e[4] || z > e[5])
  {
    return nullptr;
  }
  return static_cast<float*>(mask->GetScalarPointer(x, y, z));
}

DrawingMask::IndexList VoxelIndicesWhere(vtkImageData* mask, const std::function<bool(short)>& matches)
{
  DrawingMask::IndexList indices;
  VisitMask(mask,
            [&](int x, int y, int z, short value)
            {
              if (matches(value))
              {
                // These are grid indices stored as doubles, not physical positions; spacing and
                // origin play no part.
                indices.push_back({ static_cast<double>(x), static_cast<double>(y), static_cast<double>(z) });
              }
            });
  return indices;
}

namespace
{
// A label file whose values go above 9 has some values within 1 to 9 that
// the drawing shows as other labels (5 as 9): the box says so before it
// lists them among those it cannot keep.
std::string WithinOneToNineNote(const std::vector<double>& notKept)
{
  std::vector<double> within;
  for (const double value : notKept)
  {
    // Only whole values count here. With 5, 2.5 and 12 not kept, just 5 is listed, because 2.5
    // fails the floor test and 12 is above 9.
    if (value >= 1 && value <= 9 && value == std::floor(value))
    {
      within.push_back(value);
    }
  }
  if (within.empty())
  {
    return std::string();
  }
  return std::string(" and, as the file holds values above 9, shows ") + (within.size() == 1 ? "the value " : "the values ") +
         ListOfLabelValues(within, 9) + " within 1-9 as " + (within.size() == 1 ? "another label" : "other labels");
}
} // namespace

// Asks before a label file whose values the drawing cannot all keep is
// loaded: how many labels it holds, which of them cannot be kept, and what
// loading it anyway means for the saved ROI. True for "Load anyway".
bool ConfirmLabelsNotKept(const std::string& file, const LabelFileCensus& census)
{
  // This counts distinct label values, whereas voxelsNotKept counts voxels; the message gives
  // both, and singular or plural wording follows the label count.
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
    labels + ". The drawing keeps only the labels 1 to 9" + WithinOneToNineNote(census.labelsNotKept) + ", so " +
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
  // Any answer other than Ok counts as a refusal, and ReadLabelFile then leaves the drawing as it
  // was.
  return askQuestion(question).button == QMessageBox::Ok;
}

// True when the float values of a label file are the values its unsigned
// int reading gives, wherever that reading holds them (whole numbers from 0):
// false for 32-bit labels beyond what float holds exactly.
bool FloatHoldsLabels(const DrawingMask::FloatImage& values, const itk::Image<unsigned int, 3>& labels)
{
  itk::ImageRegionConstIterator<DrawingMask::FloatImage> value(&values, values.GetBufferedRegion());
  itk::ImageRegionConstIterator<itk::Image<unsigned int, 3>> label(&labels, labels.GetBufferedRegion());
  for (; !value.IsAtEnd() && !label.IsAtEnd(); ++value, ++label)
  {
    const double v = value.Get();
    // Negative, fractional and too large values are passed over, since an unsigned int cannot hold
    // them. A file value of 16777217 becomes 16777216 as float but stays exact in the integer
    // reading, so the two differ and the result is false.
    if (v >= 0 && v == std::floor(v) && v < 4294967296.0 && static_cast<double>(label.Get()) != v)
    {
      return false;
    }
  }
  // Both iterators must end together; images with different voxel counts do not match.
  return value.IsAtEnd() && label.IsAtEnd();
}
} // namespace
// Only references are kept, so the smart pointer and the history must outlive this object. If the
// owner puts another volume into the pointer, the methods here work on that one.
DrawingMask::DrawingMask(vtkSmartPointer<vtkImageData>& voxels, MaskUndoStack& history)
  : m_voxels(voxels), m_history(history)
{
}

void DrawingMask::Initialize(vtkImageData* image)
{
  // The pointer must already hold an image data object; it is refilled in place, so others holding
  // it see the new grid.
  vtkImageData* mask = m_voxels;
  mask->Initialize();
  mask->SetExtent(image->GetExtent());
  mask->SetSpacing(image->GetSpacing());
  mask->SetOrigin(image->GetOrigin());
  // Zeroed by the allocation: fresh pages of a large block are zero already,
  // so no pass over the volume writes them (and pages no view or drawing
  // ever reaches take no memory).
  const vtkIdType count = mask->GetNumberOfPoints();
  // The voxel count depends on the extent set above, so the extent has to come first.
  auto* labels = static_cast<float*>(std::calloc(static_cast<std::size_t>(count), sizeof(float)));
  if (!labels)
  {
    throw std::runtime_error("there is not enough memory for the drawing mask of " + std::to_string(count) +
                             " voxels; close other images or programs and open the image again");
  }
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetNumberOfComponents(1);
  // VTK takes ownership and releases the block with free(), which is the match for calloc; a
  // delete-based method would not fit.
  scalars->SetArray(labels, count, 0, vtkAbstractArray::VTK_DATA_ARRAY_FREE);
  mask->GetPointData()->SetScalars(scalars);
  // The scalars were attached directly rather than through AllocateScalars, so type and component
  // count are recorded here. VisitMask reads the type from this information and would otherwise
  // skip the whole mask.
  vtkDataObject::SetPointDataActiveScalarInfo(mask->GetInformation(), VTK_FLOAT, 1);
  mask->Modified();
  // The stored file values belong to the former grid. Once they are dropped, LoadedLabelFileValues
  // returns null until another file is read.
  m_filePixelType.clear();
  m_loadedValues = nullptr;
  // The history described the mask before: its undo would write stale labels.
  m_history.Clear();
}

// Works in stages: turn the input into a three-dimensional file, check its grid, read its labels,
// ask about those that cannot be kept, then write. The outcome starts as Refused, so every early
// return before the write reports a refusal unless the status was set, and the drawing, its
// history and the stored file data are still untouched.
DrawingMask::ReadOutcome DrawingMask::ReadLabelFile(const std::string& maskFileName, const SlicerManager& reference,
                                                    const std::string& scratchFolder,
                                                    const std::function<std::string(const std::string&)>& toVolume)
{
  ReadOutcome outcome;
  std::string file = maskFileName;
  bool threeDimensional = true;
  std::string filePixelType; // a DICOM mask's is not kept
  if (IsDicomFile(file))
  {
    // The number of files listed in the folder decides: exactly one is taken as a single slice and
    // goes through toVolume, otherwise the whole series is read and converted.
    const std::vector<std::string> entries = orvel::filesInDirectory(orvel::getFilenamePath(file, false), false);
    if (entries.size() == 1)
    {
      // Set before the conversion, so the caller receives it even when toVolume fails and the
      // outcome stays Refused.
      outcome.dicomSliceRead = file;
      file = toVolume(file);
    }
    else
    {
      FloatImage::Pointer series;
      try
      {
        series = ReadImage<FloatImage>(file);
      }
      catch (const ImageReadError& error)
      {
        showModalMessage("The DICOM mask '" + maskFileName + "' could not be read:\n\n" + error.what(), nullptr,
                         "Error");
        return outcome;
      }
      const std::string converted = orvel::normPath(scratchFolder + "/convertedMask.nii.gz");
      try
      {
        WriteImageFileOrThrow<FloatImage>(series, converted);
      }
      catch (const ImageWriteError& error)
      {
        showModalMessage("The DICOM mask '" + maskFileName + "' could not be converted into '" + converted +
                           "': " + error.Reason(),
                         nullptr, "Error");
        return outcome;
      }
      file = converted;
    }
    // Only toVolume can give an empty path here, and it has shown its own box by then.
    if (file.empty())
    {
      return outcome;
    }
  }
  else
  {
    orvel::ImageInfo header(file);
    filePixelType = header.GetComponentTypeAsString();
    const std::vector<itk::SizeValueType> size = header.GetImageSize();
    const bool referenceFlat = reference.mImage->GetDimensions()[2] == 1;
    // A file counts as flat when the reference has one slice, when it has two dimensions, or when
    // its third size is 1, such as 512 x 512 x 1. Flat files are checked in the plane only, by the
    // loop below, and skip the later comparison of the whole grid.
    if (referenceFlat || header.GetImageDimensions() == 2 || (size.size() > 2 && size[2] == 1))
    {
      threeDimensional = false;
      const std::vector<double> origin = header.GetImageOrigins();
      const std::vector<double> spacing = header.GetImageSpacings();
      const double* imageSpacing = reference.mImage->GetSpacing();
      const int* imageSize = reference.mImage->GetDimensions();
      for (int axis = 0; axis < 2; ++axis)
      {
        // Origins must be exactly equal, and are compared with the one the reference had in its
        // file, not with that of the displayed image.
        if (origin.size() <= static_cast<std::size_t>(axis) || origin[axis] != reference.mFileOrigin[axis])
        {
          showModalMessage("The origins of the previously loaded image and mask are inconsistent; cannot load",
                           nullptr, "Error");
          return outcome;
        }
        const double a = imageSpacing[axis];
        const double b = spacing[axis];
        // The tolerance is 0.0001 percent of the image's spacing. For 0.5, a mask spacing of
        // 0.5000004 differs by 0.00008 percent and passes, while 0.500001 differs by 0.0002
        // percent and is refused. The negated form also refuses a spacing that is not a number.
        if (a != b && !(std::abs(a - b) * 100.0 / a <= 0.0001))
        {
          showModalMessage("The spacings of the previously loaded image and mask are inconsistent; cannot load",
                           nullptr, "Error");
          return outcome;
        }
        if (size[axis] != static_cast<itk::SizeValueType>(imageSize[axis]))
        {
          showModalMessage("The sizes of the previously loaded image and mask are inconsistent; cannot load", nullptr,
                           "Error");
          return outcome;
        }
      }
      file = toVolume(file);
      if (file.empty())
      {
        return outcome;
      }
    }
  }

  FloatImage::Pointer asFloat;
  try
  {
    // The shown image was also brought into RAI order with an identity direction, so file and
    // drawing indices can be matched directly.
    asFloat = ResetImageDirection<FloatImage>(ReadImageAsRAI<FloatImage>(file));
  }
  catch (const ImageReadError& error)
  {
    showModalMessage("The mask file '" + maskFileName + "' could not be read:\n\n" + error.what(), nullptr, "Error");
    return outcome;
  }
  // No box is shown here, unlike the refusals: the caller gets the file back and can register it.
  if (threeDimensional && !CompareImageGeometry<FloatImage>(asFloat, reference.GetITKImage(), 0, 0, 0))
  {
    outcome.status = ReadOutcome::Status::OnAnotherGrid;
    outcome.file = file;
    return outcome;
  }

  using LabelImage = itk::Image<unsigned int, 3>;
  LabelImage::Pointer labels;
  try
  {
    // The file is read a second time as integers, because float rounds whole numbers above
    // 16777216. The float reading still serves the grid check, the census and the stored values.
    labels = ResetImageDirection<LabelImage>(ReadImageAsRAI<LabelImage>(file));
  }
  catch (const ImageReadError& error)
  {
    showModalMessage("The mask file '" + maskFileName + "' could not be read:\n\n" + error.what(), nullptr, "Error");
    return outcome;
  }
  auto calculator = itk::MinimumMaximumImageCalculator<LabelImage>::New();
  calculator->SetImage(labels);
  calculator->ComputeMaximum();
  const unsigned int largest = calculator->GetMaximum();
  if (largest == 0)
  {
    // Nothing was loaded: no success is reported.
    showModalMessage("Mask file has no pixels greater than '0'", nullptr, "Error");
    return outcome;
  }
  // An atlas with hundreds of labels would lose most of them without a word.
  const LabelFileCensus census = TakeLabelFileCensus(*asFloat, largest);
  // The last point at which the file can be turned down; after it the old drawing is overwritten.
  if (!census.labelsNotKept.empty() && !ConfirmLabelsNotKept(maskFileName, census))
  {
    return outcome;
  }
  itk::ImageRegionConstIteratorWithIndex<LabelImage> it(labels, labels->GetLargestPossibleRegion());
  // Zeros are written too, so the file replaces the old labels instead of merging with them. Each
  // value is mapped with the file's largest value in view, and voxels outside the drawing's grid
  // are skipped.
  for (; !it.IsAtEnd(); ++it)
  {
    const LabelImage::IndexType index = it.GetIndex();
    if (float* voxel =
          MaskVoxel(m_voxels, static_cast<int>(index[0]), static_cast<int>(index[1]), static_cast<int>(index[2])))
    {
      *voxel = static_cast<float>(DrawingLabelOfFileValue(it.Get(), largest));
    }
  }
  // The history describes the mask before this file: its undo would write
  // those labels into the new one.
  m_history.Clear();
  m_filePixelType = filePixelType;
  // Kept only if float holds every label exactly; otherwise saving could not give the file's own
  // values back.
  m_loadedValues = FloatHoldsLabels(*asFloat, *labels) ? asFloat : nullptr;
  m_loadedLargestValue = largest;
  // Read from the file the user named, since the converted copy need not carry its intent.
  m_hasIntent = ReadNiftiIntent(maskFileName, m_intent);
  // The voxels were written through raw pointers, which VTK does not notice; this marks the data
  // as changed for the views.
  m_voxels->Modified();
  outcome.status = ReadOutcome::Status::Loaded;
  outcome.file = file;
  return outcome;
}

void DrawingMask::Stroke(const std::vector<Index>& indices, int value)
{
  std::vector<PointVal> records;
  records.reserve(indices.size());
  for (const auto& index : indices)
  {
    const int x = static_cast<int>(index[0]);
    const int y = static_cast<int>(index[1]);
    const int z = static_cast<int>(index[2]);
    float* voxel = MaskVoxel(m_voxels, x, y, z);
    if (!voxel)
    {
      continue;
    }
    // The old label must be recorded before it is overwritten: painting 2 over a 1 at (4, 5, 6)
    // records (4, 5, 6, 1). An index listed twice gets a second record holding the value just
    // painted.
    records.emplace_back(x, y, z, static_cast<int>(*voxel));
    *voxel = static_cast<float>(value);
  }
  // The whole call becomes one action, so a single undo takes back the complete stroke.
  m_history.PushAction(std::move(records));
}

// Collects the matching voxels first and then paints them with 0 through Stroke, which makes
// clearing undoable like any drawing.
void DrawingMask::Clear(int label)
{
  std::vector<Index> indices;
  VisitMask(m_voxels,
            [&](int x, int y, int z, short value)
            {
              // With label -1 every voxel above 0 matches; with label 2 only the voxels of label 2
              // do.
              if (label < 0 ? value > 0 : value == label)
              {
                indices.push_back({ { x, y, z } });
              }
            });
  Stroke(indices, 0);
  // Stroke does not mark the volume as changed, so this is done here for the views to update.
  m_voxels->Modified();
}

std::array<int, 4> DrawingMask::CountFirstLabels() const
{
  std::array<int, 4> counts = { 0, 0, 0, 0 };
  VisitMask(m_voxels,
            [&](int, int, int, short value)
            {
              // The range test also keeps the index inside the array; labels from 4 upwards are
              // not counted.
              if (value >= 1 && value <= 3)
              {
                ++counts[static_cast<std::size_t>(value)];
              }
            });
  return counts;
}

DrawingMask::IndexList DrawingMask::IndicesWhere(const std::function<bool(short)>& matches) const
{
  return VoxelIndicesWhere(m_voxels, matches);
}

bool DrawingMask::IsDefined() const
{
  bool defined = false;
  // VisitMask cannot stop early, so the whole volume is walked even after a label is found. Values
  // are truncated first, so 0.5 does not count as a label.
  VisitMask(m_voxels, [&](int, int, int, short value) { defined = defined || value > 0; });
  return defined;
}

DrawingMask::FloatImage::Pointer DrawingMask::AsImage() const
{
  return VtkImageToItkImage<float>(m_voxels);
}

bool DrawingMask::HoldsLabel(const FloatImage::Pointer& image)
{
  // The image must not be null, which LoadedLabelFileValues checks before calling this.
  auto calculator = itk::MinimumMaximumImageCalculator<FloatImage>::New();
  calculator->SetImage(image);
  calculator->ComputeMaximum();
  return calculator->GetMaximum() > 0.0f;
}

DrawingMask::FloatImage::Pointer DrawingMask::LoadedLabelFileValues() const
{
  if (!m_loadedValues)
  {
    return nullptr;
  }
  const FloatImage::Pointer drawing = AsImage();
  // No flag records edits: the present voxels are compared with the stored file values. A stroke
  // that changes a label therefore makes the result null, and undoing it can make the file's
  // values available again. The largest value is passed because it affects how file values map to
  // drawing labels.
  if (!drawing || !HoldsLabel(m_loadedValues) ||
      !DrawingShowsLabelFile(*drawing, *m_loadedValues, m_loadedLargestValue))
  {
    return nullptr;
  }
  // On the drawing's grid as the conversion gives it; the stored copy stays.
  auto values = FloatImage::New();
  values->CopyInformation(drawing);
  values->SetRegions(drawing->GetLargestPossibleRegion());
  values->Allocate();
  const std::size_t count = drawing->GetLargestPossibleRegion().GetNumberOfPixels();
  // The count comes from the drawing, so the stored values must have at least as many voxels, in
  // the same order. Copying them lets the caller change the result without touching the stored
  // ones.
  std::copy_n(m_loadedValues->GetBufferPointer(), count, values->GetBufferPointer());
  return values;
}
