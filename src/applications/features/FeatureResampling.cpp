/*
 * Resamples an image onto a new voxel grid and rounds voxel values to whole numbers. ResampleImage
 * turns one spacing value into a grid size and hands over to ResampleImageToGrid, which picks the
 * interpolator from a text name and runs ITK's resample filter. For label images that function can
 * first pass the input through VoteLabels, so the smoothing happens on the input grid and the
 * nearest-neighbour lookup comes after it. RoundImageValues stands apart and works on an image of
 * any grid.
 */
#include "FeatureResampling.h"

#include "itkBSplineInterpolateImageFunction.h"
#include "itkBinaryThresholdImageFilter.h"
#include "itkIdentityTransform.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkNearestNeighborInterpolateImageFunction.h"
#include "itkResampleImageFilter.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>

namespace
{
std::string Lower(std::string text)
{
  // std::tolower is undefined for negative values, so each character passes through unsigned char
  // first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The labels voted on the input grid: every distinct whole value (cut
// toward zero, as a 16-bit integer cast does) is smoothed as a 0/1 image,
// and each voxel takes the label whose smoothed value is largest (the lowest
// label on ties).
template <class TImage>
typename TImage::Pointer VoteLabels(const typename TImage::Pointer& image)
{
  // The set drops duplicates and sorts ascending; the tie rule below depends on that order.
  std::set<short> labelSet;
  itk::ImageRegionConstIterator<TImage> in(image, image->GetLargestPossibleRegion());
  for (in.GoToBegin(); !in.IsAtEnd(); ++in)
  {
    labelSet.insert(static_cast<short>(in.Get()));
  }
  const std::vector<short> labels(labelSet.begin(), labelSet.end());

  typename TImage::Pointer voted = TImage::New();
  voted->CopyInformation(image);
  voted->SetRegions(image->GetLargestPossibleRegion());
  voted->Allocate();
  // With a single label this fill is already the whole result, and the smoothing is skipped.
  voted->FillBuffer(labels.empty() ? 0.0f : static_cast<float>(labels.front()));
  if (labels.size() < 2)
  {
    return voted;
  }
  // Running maximum per voxel, so only one label's smoothed image is needed at a time. Starting at
  // minus infinity lets the first label win even where its smoothed value is 0 or slightly
  // negative.
  std::vector<float> best(image->GetLargestPossibleRegion().GetNumberOfPixels(),
                          -std::numeric_limits<float>::infinity());
  for (const short label : labels)
  {
    using ThresholdType = itk::BinaryThresholdImageFilter<TImage, TImage>;
    auto threshold = ThresholdType::New();
    threshold->SetInput(image);
    // The cast cuts toward zero: label l covers the values whose cut is l.
    const float low = label > 0 ? label : std::nextafter(static_cast<float>(label) - 1.0f, 0.0f);
    const float high = label < 0 ? label : std::nextafter(static_cast<float>(label) + 1.0f, 0.0f);
    // Both bounds are inclusive, hence the nextafter steps: label 2 covers 2 to just below 3,
    // label -2 covers just above -3 to -2, and label 0 covers everything strictly between -1 and
    // 1.
    threshold->SetLowerThreshold(low);
    threshold->SetUpperThreshold(high);
    threshold->SetInsideValue(1);
    threshold->SetOutsideValue(0);
    using SmoothType = itk::SmoothingRecursiveGaussianImageFilter<TImage, TImage>;
    auto smooth = SmoothType::New();
    smooth->SetInput(threshold->GetOutput());
    typename SmoothType::SigmaArrayType sigma;
    for (unsigned int a = 0; a < TImage::ImageDimension; ++a)
    {
      // The filter takes sigma in physical units, so scaling by the spacing gives the same width
      // in voxels on each axis: spacing 0.5 gives about 0.87.
      sigma[a] = image->GetSpacing()[a] * 1.7320508075688772;
    }
    smooth->SetSigmaArray(sigma);
    smooth->Update();
    itk::ImageRegionConstIterator<TImage> s(smooth->GetOutput(), image->GetLargestPossibleRegion());
    itk::ImageRegionIterator<TImage> out(voted, image->GetLargestPossibleRegion());
    std::size_t k = 0;
    for (s.GoToBegin(), out.GoToBegin(); !s.IsAtEnd(); ++s, ++out, ++k)
    {
      // Labels come in ascending order, so the strict comparison leaves a tie with the lower
      // label.
      if (s.Get() > best[k])
      {
        best[k] = s.Get();
        out.Set(label);
      }
    }
  }
  return voted;
}
} // namespace

template <class TImage>
typename TImage::Pointer
ResampleImageToGrid(const typename TImage::Pointer& image, const typename TImage::SizeType& size,
                    const typename TImage::SpacingType& spacing, const std::string& interpolator)
{
  // Matching ignores case: "BSpline" must then be the whole name, while "bicubic" and "nearest"
  // may stand anywhere in it.
  const std::string name = Lower(interpolator);
  using FilterType = itk::ResampleImageFilter<TImage, TImage, double>;
  auto filter = FilterType::New();
  filter->SetSize(size);
  filter->SetOutputSpacing(spacing);
  filter->SetOutputOrigin(image->GetOrigin());
  filter->SetOutputDirection(image->GetDirection());
  filter->SetOutputStartIndex(image->GetLargestPossibleRegion().GetIndex());
  // Origin and direction are kept and no movement is added, so with a start index of 0 the first
  // voxel's centre stays in place and the new grid extends from that centre.
  filter->SetTransform(itk::IdentityTransform<double, TImage::ImageDimension>::New());

  bool vote = false;
  if (name == "bspline" || name.find("bicubic") != std::string::npos)
  {
    auto bspline = itk::BSplineInterpolateImageFunction<TImage, double, double>::New();
    // A cubic spline can overshoot near sharp edges, so results may fall outside the input's value
    // range.
    bspline->SetSplineOrder(3);
    filter->SetInterpolator(bspline);
  }
  else if (name.find("nearest") != std::string::npos)
  {
    // "nearestlabel" also contains "nearest", so it is told apart here and differs only in the
    // vote before sampling.
    vote = name.find("nearestlabel") != std::string::npos;
    filter->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<TImage, double>::New());
  }
  else
  {
    // Any other name, an empty one included, means linear interpolation; no error is raised.
    filter->SetInterpolator(itk::LinearInterpolateImageFunction<TImage, double>::New());
  }
  filter->SetInput(vote ? VoteLabels<TImage>(image) : image);
  filter->Update();
  typename TImage::Pointer output = filter->GetOutput();
  // Cuts the image loose from the filter, which ends with this function, so later pipeline updates
  // cannot reach back to it.
  output->DisconnectPipeline();
  return output;
}

template <class TImage>
typename TImage::Pointer ResampleImage(const typename TImage::Pointer& image, const std::string& interpolator,
                                       float rate)
{
  typename TImage::SizeType size;
  typename TImage::SpacingType spacing;
  const auto inputSize = image->GetLargestPossibleRegion().GetSize();
  for (unsigned int a = 0; a < TImage::ImageDimension; ++a)
  {
    const double extent = image->GetSpacing()[a] * static_cast<double>(inputSize[a]);
    // The size keeps the physical extent as nearly as whole voxels allow: 10 voxels of 0.8 span 8,
    // and a rate of 3 gives 2.67, rounded to 3 voxels. The rate must be above 0 because it
    // divides.
    size[a] = static_cast<itk::SizeValueType>(std::llround(extent / static_cast<double>(rate)));
    spacing[a] = rate;
  }
  return ResampleImageToGrid<TImage>(image, size, spacing, interpolator);
}

template <class TImage>
typename TImage::Pointer RoundImageValues(const typename TImage::Pointer& image)
{
  typename TImage::Pointer output = TImage::New();
  output->CopyInformation(image);
  output->SetRegions(image->GetLargestPossibleRegion());
  output->Allocate();
  itk::ImageRegionConstIterator<TImage> in(image, image->GetLargestPossibleRegion());
  itk::ImageRegionIterator<TImage> out(output, image->GetLargestPossibleRegion());
  for (in.GoToBegin(), out.GoToBegin(); !in.IsAtEnd(); ++in, ++out)
  {
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2, where std::round would
    // give -3.
    out.Set(std::floor(in.Get() + 0.5f));
  }
  return output;
}

#define TEVRA_FEATURE_RESAMPLING_INSTANTIATE(D)                                                                        \
  template itk::Image<float, D>::Pointer ResampleImage<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&,     \
                                                                             const std::string&, float);               \
  template itk::Image<float, D>::Pointer ResampleImageToGrid<itk::Image<float, D>>(                                    \
    const itk::Image<float, D>::Pointer&, const itk::Image<float, D>::SizeType&,                                       \
    const itk::Image<float, D>::SpacingType&, const std::string&);                                                     \
  template itk::Image<float, D>::Pointer RoundImageValues<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&);
// The template bodies are visible only here, so another dimension or pixel type needs its own
// instantiation.
TEVRA_FEATURE_RESAMPLING_INSTANTIATE(2)
TEVRA_FEATURE_RESAMPLING_INSTANTIATE(3)
