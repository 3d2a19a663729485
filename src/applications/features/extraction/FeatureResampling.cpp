#include "FeatureResampling.h"

#include "LabelVoting.h"

#include "itkBSplineInterpolateImageFunction.h"
#include "itkIdentityTransform.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkNearestNeighborInterpolateImageFunction.h"
#include "itkResampleImageFilter.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{
std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

namespace
{
// The image on the grid of the given spacing with the input's origin and
// direction, over the given region of grid indices.
template <class TImage>
typename TImage::Pointer ResampleOnto(const typename TImage::Pointer& image, const typename TImage::RegionType& region,
                                      const typename TImage::SpacingType& spacing, const std::string& interpolator)
{
  const std::string name = Lower(interpolator);
  using FilterType = itk::ResampleImageFilter<TImage, TImage, double>;
  auto filter = FilterType::New();
  filter->SetSize(region.GetSize());
  filter->SetOutputSpacing(spacing);
  filter->SetOutputOrigin(image->GetOrigin());
  filter->SetOutputDirection(image->GetDirection());
  filter->SetOutputStartIndex(region.GetIndex());
  filter->SetTransform(itk::IdentityTransform<double, TImage::ImageDimension>::New());

  bool vote = false;
  if (name == "bspline" || name.find("bicubic") != std::string::npos)
  {
    auto bspline = itk::BSplineInterpolateImageFunction<TImage, double, double>::New();
    bspline->SetSplineOrder(3);
    filter->SetInterpolator(bspline);
  }
  else if (name.find("nearest") != std::string::npos)
  {
    vote = name.find("nearestlabel") != std::string::npos;
    filter->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<TImage, double>::New());
  }
  else
  {
    filter->SetInterpolator(itk::LinearInterpolateImageFunction<TImage, double>::New());
  }
  filter->SetInput(vote ? VoteLabels<TImage>(image) : image);
  filter->Update();
  typename TImage::Pointer output = filter->GetOutput();
  output->DisconnectPipeline();
  return output;
}
} // namespace

template <class TImage>
typename TImage::Pointer
ResampleImageToGrid(const typename TImage::Pointer& image, const typename TImage::SizeType& size,
                    const typename TImage::SpacingType& spacing, const std::string& interpolator)
{
  return ResampleOnto<TImage>(
    image, typename TImage::RegionType(image->GetLargestPossibleRegion().GetIndex(), size), spacing, interpolator);
}

template <class TImage>
typename TImage::RegionType ResampledGridRegion(const TImage* image, float rate)
{
  typename TImage::SizeType size;
  const auto inputSize = image->GetLargestPossibleRegion().GetSize();
  for (unsigned int a = 0; a < TImage::ImageDimension; ++a)
  {
    const double extent = image->GetSpacing()[a] * static_cast<double>(inputSize[a]);
    size[a] = static_cast<itk::SizeValueType>(std::llround(extent / static_cast<double>(rate)));
  }
  return typename TImage::RegionType(image->GetLargestPossibleRegion().GetIndex(), size);
}

template <class TImage>
typename TImage::Pointer ResampleImageRegion(const typename TImage::Pointer& image, const std::string& interpolator,
                                             float rate, const typename TImage::RegionType& region)
{
  typename TImage::SpacingType spacing;
  spacing.Fill(rate);
  return ResampleOnto<TImage>(image, region, spacing, interpolator);
}

template <class TImage>
typename TImage::Pointer ResampleImage(const typename TImage::Pointer& image, const std::string& interpolator,
                                       float rate)
{
  typename TImage::SpacingType spacing;
  spacing.Fill(rate);
  return ResampleImageToGrid<TImage>(image, ResampledGridRegion<TImage>(image, rate).GetSize(), spacing, interpolator);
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
  template itk::Image<float, D>::Pointer RoundImageValues<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&); \
  template itk::Image<float, D>::RegionType ResampledGridRegion<itk::Image<float, D>>(const itk::Image<float, D>*,    \
                                                                                      float);                          \
  template itk::Image<float, D>::Pointer ResampleImageRegion<itk::Image<float, D>>(                                    \
    const itk::Image<float, D>::Pointer&, const std::string&, float, const itk::Image<float, D>::RegionType&);
TEVRA_FEATURE_RESAMPLING_INSTANTIATE(2)
TEVRA_FEATURE_RESAMPLING_INSTANTIATE(3)
