/*
 * Turns a brain image and a user's drawing into a table of named numbers and flattens that table
 * into a matrix row. MaskImage cuts out the drawn region, and SegmentVentricles labels its bright
 * components and writes them to a file. VentricleFeatures works from that file rather than from
 * the returned image, so the segmentation has to run before it unless a corrected file is there.
 * LinearMeasures reads the drawn lines and returns the slice that VentricleFeatures needs as its
 * argument. The shared state is the caller's feature table, which LinearMeasures and LabelFeatures
 * fill and FeatureRow reads.
 */
#include "FetalBrain.h"

#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"

#include <itkConnectedComponentImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkLabelImageToShapeLabelMapFilter.h>
#include <itkNormalizeImageFilter.h>
#include <itkRelabelComponentImageFilter.h>
#include <itkThresholdImageFilter.h>

#include <cmath>
#include <vector>

namespace
{
using ImageType = FetalBrain::ImageType;
using Slice = itk::Image<float, 2>;

// Normalised intensity from which a voxel of the drawn region counts as fluid
// (cerebrospinal fluid is the brightest tissue of the T2-weighted images).
constexpr double fluidThreshold = 11.0;
constexpr float ventricleLabel = 1.0f;
constexpr float subarachnoidLabel = 2.0f;

// Shape values of the first component (in raster order) of the non-zero
// pixels of an image: the component whose label is 1.
struct FirstComponentShape
{
  double majorMoment = 0;
  double minorMoment = 0;
  // The part of the component's outline that lies on the image border, so 0 for a component that
  // touches no border. ITK measures it with the image's spacing, while countValue counts plain
  // voxels.
  double perimeterOnBorder = 0;
  double perimeterOnBorderRatio = 0;
  double flatness = 0;
};

// The test is for non-zero, so labels 1 and 2 that touch face to face merge into one component.
// Returns false and leaves shape as it was when the image has no non-zero pixel.
template <unsigned int Dimension>
bool firstComponentShape(const itk::Image<float, Dimension>* image, FirstComponentShape& shape)
{
  using LabelImage = itk::Image<short, Dimension>;
  auto components = itk::ConnectedComponentImageFilter<itk::Image<float, Dimension>, LabelImage>::New();
  components->SetInput(image);
  auto shapes = itk::LabelImageToShapeLabelMapFilter<LabelImage>::New();
  shapes->SetInput(components->GetOutput());
  shapes->SetBackgroundValue(0);
  shapes->SetComputePerimeter(true);
  shapes->Update();
  const auto* map = shapes->GetOutput();
  if (map->GetNumberOfLabelObjects() == 0)
  {
    return false;
  }
  // The map is ordered by label, so entry 0 is the component with label 1.
  const auto* object = map->GetNthLabelObject(0);
  const auto moments = object->GetPrincipalMoments();
  shape.majorMoment = moments[0];
  shape.minorMoment = moments[1];
  shape.perimeterOnBorder = object->GetPerimeterOnBorder();
  shape.perimeterOnBorderRatio = object->GetPerimeterOnBorderRatio();
  shape.flatness = object->GetFlatness();
  return true;
}

// The exact float comparison works because the labels are small whole numbers. The count is a
// double so that dividing by a count of 0 gives infinity or NaN instead of an integer division by
// zero.
template <class Image>
double countValue(const Image* image, float value)
{
  double count = 0;
  for (itk::ImageRegionConstIterator<Image> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    if (it.Get() == value)
    {
      ++count;
    }
  }
  return count;
}

Slice::Pointer axialSlice(const ImageType* image, int slice)
{
  ImageType::RegionType region = image->GetLargestPossibleRegion();
  region.SetIndex(2, slice);
  // Size 0 tells the extract filter to drop this dimension; size 1 would keep it and not fit a 2-D
  // output.
  region.SetSize(2, 0);
  auto extract = itk::ExtractImageFilter<ImageType, Slice>::New();
  extract->SetInput(image);
  extract->SetExtractionRegion(region);
  // ITK needs a collapse strategy when dimensions are dropped; this one keeps the in-plane part of
  // the direction matrix.
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  return extract->GetOutput();
}

// Must run before axialSlice, whose extraction region would otherwise lie outside the image. With
// a depth of 20, slices 0 to 19 pass and 20 throws.
void checkSliceInside(const ImageType* image, int slice, const std::string& what)
{
  const int depth = static_cast<int>(image->GetLargestPossibleRegion().GetSize(2));
  if (slice < 0 || slice >= depth)
  {
    throw FetalBrainError("The measurement slice " + std::to_string(slice) + " lies outside " + what +
                          " (slices 0 to " + std::to_string(depth - 1) +
                          "); segment the image the lines were drawn on first.");
  }
}
} // namespace

FetalBrain::ImageType::Pointer FetalBrain::MaskImage(const ImageType* image, const ImageType* mask) const
{
  const ImageType::RegionType region = image->GetLargestPossibleRegion();
  if (region.GetSize() != mask->GetLargestPossibleRegion().GetSize())
  {
    throw FetalBrainError("The drawing does not have the size of the image.");
  }
  auto masked = ImageType::New();
  // Spacing, origin and direction travel with the masked image into the ventricle file, where the
  // shape measures depend on the spacing.
  masked->CopyInformation(image);
  masked->SetRegions(region);
  // Allocated as zeros, so voxels outside the drawing stay 0 without being visited.
  masked->Allocate(true);

  // Filled in raster order with z running slowest, so the front has the lowest drawn slice and the
  // back the highest. Comparing these two is enough to recognise a single-slice drawing.
  std::vector<ImageType::IndexType> drawn;
  for (itk::ImageRegionConstIteratorWithIndex<ImageType> it(mask, region); !it.IsAtEnd(); ++it)
  {
    // NaN is not 0 and so counts as drawn.
    if (!(it.Get() == 0.0f))
    {
      masked->SetPixel(it.GetIndex(), image->GetPixel(it.GetIndex()));
      drawn.push_back(it.GetIndex());
    }
  }
  // A region drawn in a single slice stands for the ventricles around it:
  // three slices below, the slice itself and two above.
  if (!drawn.empty() && drawn.front()[2] == drawn.back()[2])
  {
    const itk::IndexValueType drawnSlice = drawn.front()[2];
    const auto depth = static_cast<itk::IndexValueType>(region.GetSize(2));
    // A drawing in slice 1 of a 10-slice image gives z from -2 to 3, of which 0 to 3 are copied.
    // The drawn slice is copied a second time with the same values.
    for (itk::IndexValueType z = drawnSlice - 3; z <= drawnSlice + 2; ++z)
    {
      if (z < 0 || z >= depth)
      {
        continue;
      }
      for (ImageType::IndexType index : drawn)
      {
        index[2] = z;
        masked->SetPixel(index, image->GetPixel(index));
      }
    }
  }
  return masked;
}

// A return value of 0 is also a valid slice, so it does not tell a caller whether a line was
// found.
int FetalBrain::LinearMeasures(const ImageType* mask, FeatureTable& features) const
{
  constexpr int firstLine = 2;
  constexpr int lineCount = 4;
  bool present[lineCount] = {};
  // Entries of first and last are set together with present and hold nothing usable while it is
  // false.
  ImageType::IndexType first[lineCount];
  ImageType::IndexType last[lineCount];
  for (itk::ImageRegionConstIteratorWithIndex<ImageType> it(mask, mask->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
  {
    for (int line = 0; line < lineCount; ++line)
    {
      if (it.Get() == static_cast<float>(firstLine + line))
      {
        if (!present[line])
        {
          present[line] = true;
          first[line] = it.GetIndex();
        }
        last[line] = it.GetIndex();
      }
    }
  }
  double length[lineCount] = {};
  int slice = 0;
  for (int line = 0; line < lineCount; ++line)
  {
    if (present[line])
    {
      // In plane and in voxels: the lines are drawn in one axial slice.
      const double dx = static_cast<double>(last[line][0] - first[line][0]);
      const double dy = static_cast<double>(last[line][1] - first[line][1]);
      // A line from (10, 20) to (13, 24) has dx = 3 and dy = 4, so its length is 5. Squaring makes
      // the direction of drawing irrelevant.
      length[line] = std::sqrt(dx * dx + dy * dy);
      slice = static_cast<int>(first[line][2]);
    }
  }
  features["FOHR"] = static_cast<float>((length[0] + length[2]) / (2.0 * length[1]));
  features["Mean_AD"] = static_cast<float>(length[3]);
  return slice;
}

FetalBrain::ImageType::Pointer FetalBrain::SegmentVentricles(const ImageType* maskedImage,
                                                             const std::string& folder) const
{
  using LabelImage = itk::Image<unsigned short, 3>;
  // Mean and deviation are taken over the whole masked image, zeros outside the drawing included.
  // The size of the drawn region therefore shifts which voxels reach the threshold.
  auto normalize = itk::NormalizeImageFilter<ImageType, ImageType>::New();
  normalize->SetInput(maskedImage);
  auto threshold = itk::ThresholdImageFilter<ImageType>::New();
  threshold->SetInput(normalize->GetOutput());
  // Voxels below the threshold become 0, the value the component filter treats as background. The
  // kept ones are at least 11 and so cannot be mistaken for it.
  threshold->ThresholdBelow(fluidThreshold);
  threshold->SetOutsideValue(0);
  auto components = itk::ConnectedComponentImageFilter<ImageType, LabelImage>::New();
  components->SetInput(threshold->GetOutput());
  components->SetFullyConnected(false);
  // Ordered by size: label 1 is the largest component.
  auto relabel = itk::RelabelComponentImageFilter<LabelImage, LabelImage>::New();
  relabel->SetInput(components->GetOutput());
  relabel->Update();
  const LabelImage* labels = relabel->GetOutput();

  auto ventricles = ImageType::New();
  ventricles->CopyInformation(maskedImage);
  ventricles->SetRegions(maskedImage->GetLargestPossibleRegion());
  ventricles->Allocate(true);
  itk::ImageRegionConstIterator<LabelImage> in(labels, labels->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> out(ventricles, ventricles->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    // Components 2, 3 and so on all collapse into one label. If nothing reached the threshold the
    // image is all 0, is still written, and LabelFeatures throws for it later.
    out.Set(in.Get() == 0 ? 0.0f : (in.Get() == 1 ? ventricleLabel : subarachnoidLabel));
  }
  const std::string file = folder + "/" + VentricleFileName;
  try
  {
    WriteImageFileOrThrow(ventricles, file);
  }
  catch (const ImageWriteError& error)
  {
    throw FetalBrainError("The ventricle image could not be written to '" + file + "': " + error.Reason());
  }
  return ventricles;
}

void FetalBrain::VentricleFeatures(FeatureTable& features, int slice, const std::string& folder) const
{
  std::string file = folder + "/" + CorrectedVentricleFileName;
  // A corrected file takes precedence even over a newer segmentation, because SegmentVentricles
  // writes just the other name.
  if (!orvel::fileExists(file))
  {
    file = folder + "/" + VentricleFileName;
  }
  if (!orvel::fileExists(file))
  {
    throw FetalBrainError("There is no ventricle image '" + file + "'; run the segmentation first.");
  }
  ImageType::Pointer ventricles;
  try
  {
    ventricles = ReadImage<ImageType>(file);
  }
  catch (const ImageReadError& error)
  {
    throw FetalBrainError("The ventricle image '" + file + "' could not be read. " + error.what());
  }
  for (itk::ImageRegionConstIterator<ImageType> it(ventricles, ventricles->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
  {
    const float value = it.Get();
    // NaN differs from all three values and is refused as well. After this loop the two label
    // counts together cover every non-zero voxel.
    if (value != 0.0f && value != ventricleLabel && value != subarachnoidLabel)
    {
      throw FetalBrainError("The ventricle image '" + file + "' holds the value " + std::to_string(value) +
                            "; only 0 (background), 1 (ventricles) and 2 (subarachnoid space) are allowed.");
    }
  }
  checkSliceInside(ventricles, slice, "the ventricle image '" + file + "'");
  LabelFeatures(ventricles, slice, features, FluidLabel::Ventricles);
  // Has to follow the ventricle call: the ratios of the two labels become final once both counts
  // are in the table.
  LabelFeatures(ventricles, slice, features, FluidLabel::SubarachnoidSpace);
}

void FetalBrain::LabelFeatures(const ImageType* ventricles, int slice, FeatureTable& features, FluidLabel fluid) const
{
  const bool ventricle = fluid == FluidLabel::Ventricles;
  const float label = ventricle ? ventricleLabel : subarachnoidLabel;
  checkSliceInside(ventricles, slice, "the ventricle image");

  const double volume = countValue(ventricles, label);
  FirstComponentShape shape;
  // Label plays no part here, so both calls for an image get the same shape and differ in the
  // count they divide by.
  if (!firstComponentShape<3>(ventricles, shape))
  {
    throw FetalBrainError("The ventricle image holds no ventricle or subarachnoid voxel.");
  }
  if (ventricle)
  {
    features["VentVolume"] = static_cast<float>(volume);
    features["MajorAxis"] = static_cast<float>(shape.majorMoment);
    features["MinorAxis"] = static_cast<float>(shape.minorMoment);
    features["VentPerimeter"] = static_cast<float>(shape.perimeterOnBorder);
    features["VentPerimeterRatio"] = static_cast<float>(shape.perimeterOnBorderRatio / volume);
    features["VentThickness"] = static_cast<float>(shape.flatness);
  }
  else
  {
    features["SasVolume"] = static_cast<float>(volume);
    features["SasPerimeterRatio"] = static_cast<float>(shape.perimeterOnBorderRatio / volume);
  }
  // Reading a missing key inserts it as 0, so with a fresh table the ventricle call stores a
  // provisional ratio. With volumes 600 and 1500 it is first infinite, then 0.4 after the second
  // call.
  features["RatioVenttoSaS"] = features["VentVolume"] / features["SasVolume"];

  const Slice::Pointer plane = axialSlice(ventricles, slice);
  FirstComponentShape planeShape;
  if (!firstComponentShape<2>(plane.GetPointer(), planeShape))
  {
    throw FetalBrainError("The measurement slice " + std::to_string(slice) +
                          " holds no ventricle or subarachnoid voxel; draw the lines in a slice through the "
                          "ventricles.");
  }
  // May be 0 when the slice holds just the other label. The ratios divided by it are then not
  // finite, and FeatureRow replaces them with 0.
  const double area = countValue(plane.GetPointer(), label);
  if (ventricle)
  {
    features["VentArea"] = static_cast<float>(area);
    features["VentPerimeter2D"] = static_cast<float>(planeShape.perimeterOnBorder);
    features["VentPerimeterRatio2D"] = static_cast<float>(planeShape.perimeterOnBorderRatio / area);
    features["VentThickness2D"] = static_cast<float>(planeShape.flatness);
  }
  else
  {
    features["SasArea"] = static_cast<float>(area);
    features["SasPerimeterRatio2D"] = static_cast<float>(planeShape.perimeterOnBorderRatio / area);
  }
  features["RatioVenttoSaS2D"] = features["VentArea"] / features["SasArea"];
}

// The map's key order fixes the columns: FOHR, MajorAxis, Mean_AD and onwards. Renaming or adding
// a feature moves columns, and a model trained before would then read the wrong ones.
cv::Mat FetalBrain::FeatureRow(const FeatureTable& features)
{
  cv::Mat row(1, static_cast<int>(features.size()), CV_32F);
  int column = 0;
  for (const auto& entry : features)
  {
    row.at<float>(0, column++) = std::isfinite(entry.second) ? entry.second : 0.0f;
  }
  return row;
}
