// Texture (co-occurrence, run length) and shape features of the pseudo-progression estimator.
#include "PseudoProgressionEstimator.h"

#include <itkConnectedComponentImageFilter.h>
#include <itkDenseFrequencyContainer2.h>
#include <itkHistogramToRunLengthFeaturesFilter.h>
#include <itkHistogramToTextureFeaturesFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkLabelImageToShapeLabelMapFilter.h>
#include <itkLabelMap.h>
#include <itkNeighborhood.h>
#include <itkRegionOfInterestImageFilter.h>
#include <itkScalarImageToCooccurrenceMatrixFilter.h>
#include <itkScalarImageToRunLengthMatrixFilter.h>
#include <itkShapeLabelObject.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using ImageType = PseudoProgressionEstimator::ImageType;
using FrequencyContainer = itk::Statistics::DenseFrequencyContainer2;
using CooccurrenceFilter = itk::Statistics::ScalarImageToCooccurrenceMatrixFilter<ImageType, FrequencyContainer>;
using TextureFilter = itk::Statistics::HistogramToTextureFeaturesFilter<CooccurrenceFilter::HistogramType>;
using RunLengthFilter = itk::Statistics::ScalarImageToRunLengthMatrixFilter<ImageType, FrequencyContainer>;
using RunLengthFeaturesFilter = itk::Statistics::HistogramToRunLengthFeaturesFilter<RunLengthFilter::HistogramType>;
using OffsetList = CooccurrenceFilter::OffsetVector;

// Grey values 0-255 in 16 bins on both texture matrices.
constexpr unsigned int kTextureBins = 16;
constexpr float kGreyMinimum = 0.0f;
constexpr float kGreyMaximum = 255.0f;
// Components smaller than this many voxels are left out of the shape block.
constexpr itk::SizeValueType kSmallestMeasuredComponent = 20;

// The 13 offsets that come before the centre of a 3x3x3 neighbourhood (x fastest from
// (-1, -1, -1)): each direction through a voxel once, its opposite not.
std::vector<itk::Offset<3>> HalfNeighbourhoodOffsets()
{
  itk::Neighborhood<float, 3> neighbourhood;
  neighbourhood.SetRadius(1);
  std::vector<itk::Offset<3>> offsets;
  for (unsigned int i = 0; i < neighbourhood.Size() / 2; ++i)
    offsets.push_back(neighbourhood.GetOffset(i));
  return offsets;
}

// The image and the label image cut to the bounding box of the voxels labelled 1 (both
// unchanged when there is none). Both matrices come out the same: a co-occurrence pair lies in
// the region, and a run that leaves the box along a straight line never re-enters it, so no
// region voxel outside the box could be taken by it; run lengths only choose the length bin,
// and every run falls into the first. The matrix filters then walk the box instead of the volume.
std::pair<ImageType::Pointer, ImageType::Pointer> CropToRegion(const ImageType::Pointer& image,
                                                               const ImageType::Pointer& labelImage)
{
  ImageType::IndexType lower, upper;
  bool any = false;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(labelImage, labelImage->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (it.Get() != 1.0f)
      continue;
    const auto index = it.GetIndex();
    for (unsigned int d = 0; d < 3; ++d)
    {
      lower[d] = any ? std::min(lower[d], index[d]) : index[d];
      upper[d] = any ? std::max(upper[d], index[d]) : index[d];
    }
    any = true;
  }
  if (!any)
    return { image, labelImage };
  ImageType::RegionType box;
  box.SetIndex(lower);
  for (unsigned int d = 0; d < 3; ++d)
    box.SetSize(d, static_cast<itk::SizeValueType>(upper[d] - lower[d] + 1));
  const auto crop = [&box](const ImageType::Pointer& input)
  {
    auto filter = itk::RegionOfInterestImageFilter<ImageType, ImageType>::New();
    filter->SetInput(input);
    filter->SetRegionOfInterest(box);
    filter->Update();
    ImageType::Pointer output = filter->GetOutput();
    output->DisconnectPipeline();
    return output;
  };
  return { crop(image), crop(labelImage) };
}

OffsetList::Pointer SingleOffset(const itk::Offset<3>& offset)
{
  auto list = OffsetList::New();
  list->push_back(offset);
  return list;
}

} // namespace

void PseudoProgressionEstimator::RequireSameGrid(const ImageType::Pointer& image, const ImageType::Pointer& labelImage)
{
  if (!image)
    throw PseudoProgressionInputError("the image is missing");
  if (!labelImage)
    throw PseudoProgressionInputError("the label image is missing");
  if (image->GetLargestPossibleRegion() != labelImage->GetLargestPossibleRegion())
    throw PseudoProgressionInputError("the image and the label image differ in size");
}

std::vector<double> PseudoProgressionEstimator::GetGLCMFeatures(ImageType::Pointer image,
                                                                ImageType::Pointer labelImage) const
{
  RequireSameGrid(image, labelImage);
  const auto [box, boxLabel] = CropToRegion(image, labelImage);
  const auto offsets = HalfNeighbourhoodOffsets();
  std::vector<double> sums(8, 0.0);
  for (const auto& offset : offsets)
  {
    // A matrix of its own per offset; the block is the mean of the per-offset features.
    auto matrix = CooccurrenceFilter::New();
    matrix->SetNumberOfBinsPerAxis(kTextureBins);
    matrix->SetPixelValueMinMax(kGreyMinimum, kGreyMaximum);
    matrix->SetMaskImage(boxLabel);
    matrix->SetInput(box);
    matrix->SetOffsets(SingleOffset(offset));
    matrix->Update();

    auto features = TextureFilter::New();
    features->SetInput(matrix->GetOutput());
    features->Update();
    const double values[] = { features->GetCorrelation(),
                              features->GetInertia(),
                              features->GetEntropy(),
                              features->GetInverseDifferenceMoment(),
                              features->GetClusterShade(),
                              features->GetClusterProminence(),
                              features->GetHaralickCorrelation(),
                              features->GetEnergy() };
    for (std::size_t i = 0; i < sums.size(); ++i)
      sums[i] += values[i];
  }
  for (auto& sum : sums)
    sum /= static_cast<double>(offsets.size());
  return sums;
}

std::vector<double> PseudoProgressionEstimator::GetGLRLMFeatures(ImageType::Pointer image,
                                                                 ImageType::Pointer labelImage) const
{
  RequireSameGrid(image, labelImage);
  const auto [box, boxLabel] = CropToRegion(image, labelImage);
  const auto offsets = HalfNeighbourhoodOffsets();
  // The distance range keeps the filter's default (0 to the largest double), so every run falls
  // into the first run-length bin; stored models were trained on features computed so.
  auto matrix = RunLengthFilter::New();
  matrix->SetMaskImage(boxLabel);
  matrix->SetInput(box);
  matrix->SetInsidePixelValue(1.0f);
  matrix->SetPixelValueMinMax(kGreyMinimum, kGreyMaximum);
  matrix->SetNumberOfBinsPerAxis(kTextureBins);
  auto features = RunLengthFeaturesFilter::New();

  constexpr int kFeatureCount = 10;
  std::vector<double> sums(kFeatureCount, 0.0);
  for (const auto& offset : offsets)
  {
    matrix->SetOffsets(SingleOffset(offset));
    matrix->Update();
    features->SetInput(matrix->GetOutput());
    features->Update();
    for (int code = 0; code < kFeatureCount; ++code)
      sums[code] += features->GetFeature(static_cast<itk::Statistics::RunLengthFeatureEnum>(code));
  }
  for (auto& sum : sums)
    sum /= static_cast<double>(offsets.size());
  return sums;
}

std::vector<double> PseudoProgressionEstimator::GetShapeFeatures(ImageType::Pointer labelImage) const
{
  if (!labelImage)
    throw PseudoProgressionInputError("the label image is missing");
  using ComponentImage = itk::Image<short, 3>;
  using ComponentFilter = itk::ConnectedComponentImageFilter<ImageType, ComponentImage, ImageType>;
  using LabelObject = itk::ShapeLabelObject<short, 3>;
  using LabelMap = itk::LabelMap<LabelObject>;
  using ShapeFilter = itk::LabelImageToShapeLabelMapFilter<ComponentImage, LabelMap>;

  // Every non-zero label voxel is lesion; components join through shared faces only.
  auto components = ComponentFilter::New();
  components->SetInput(labelImage);
  components->Update();

  // The background value is left at the smallest short, so the background is an object of its
  // own (label 0); it is the one object not measured.
  auto shapes = ShapeFilter::New();
  shapes->SetInput(components->GetOutput());
  shapes->SetComputePerimeter(true);
  shapes->Update();
  LabelMap* map = shapes->GetOutput();

  double eccentricity = 0, elongation = 0, perimeter = 0, roundness = 0, flatness = 0;
  std::size_t measured = 0;
  for (itk::SizeValueType n = 0; n < map->GetNumberOfLabelObjects(); ++n)
  {
    const LabelObject* object = map->GetNthLabelObject(n);
    if (object->GetLabel() == 0 || object->GetNumberOfPixels() < kSmallestMeasuredComponent)
      continue;
    // Principal moments come in increasing order: the first is the smallest, the third the largest.
    const auto moments = object->GetPrincipalMoments();
    const double ratio = moments[0] / moments[2];
    eccentricity += std::sqrt(1 - ratio * ratio);
    elongation += object->GetElongation();
    perimeter += object->GetPerimeter();
    roundness += object->GetRoundness();
    flatness += object->GetFlatness();
    ++measured;
  }
  if (measured == 0)
  {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return { nan, nan, 0.0, nan, nan };
  }
  const double k = static_cast<double>(measured);
  return { eccentricity / k, elongation / k, perimeter, roundness / k, flatness / k };
}
