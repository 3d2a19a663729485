// The run's linear and nearest-neighbour resampling against ITK's own
// resampling filter and interpolators: the same grid and every value the
// same, bit for bit, on anisotropic noisy images with voxels outside the
// input, at its last voxels and on rotated grids.
#include "FeatureResampling.h"

#include "itkIdentityTransform.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkNearestNeighborInterpolateImageFunction.h"
#include "itkResampleImageFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{
template <class TImage>
typename TImage::Pointer NoisyImage(const typename TImage::SizeType& size, const typename TImage::SpacingType& spacing,
                                    bool rotated, unsigned int seed)
{
  constexpr unsigned int D = TImage::ImageDimension;
  auto image = TImage::New();
  typename TImage::IndexType start;
  for (unsigned int a = 0; a < D; ++a)
  {
    start[a] = static_cast<long>(a) + 2;
  }
  image->SetRegions(typename TImage::RegionType(start, size));
  image->SetSpacing(spacing);
  typename TImage::PointType origin;
  for (unsigned int a = 0; a < D; ++a)
  {
    origin[a] = -13.7 + 3.1 * a;
  }
  image->SetOrigin(origin);
  if (rotated)
  {
    typename TImage::DirectionType direction;
    direction.SetIdentity();
    const double angle = 0.3;
    direction(0, 0) = std::cos(angle);
    direction(0, 1) = -std::sin(angle);
    direction(1, 0) = std::sin(angle);
    direction(1, 1) = std::cos(angle);
    image->SetDirection(direction);
  }
  image->Allocate();
  // Tissue-like values with noise, exact zeros in a corner (outside the
  // body) and a few integer plateaus, as a scanner's image holds.
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 35.0f);
  float* values = image->GetBufferPointer();
  const std::size_t pixels = image->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t p = 0; p < pixels; ++p)
  {
    const float tissue = 600.0f + 400.0f * std::sin(0.37f * static_cast<float>(p % 23)) + noise(random);
    values[p] = p % 7 == 0 ? std::round(tissue) : (p < pixels / 9 ? 0.0f : tissue);
  }
  return image;
}

template <class TImage>
typename TImage::Pointer ItkResampled(const typename TImage::Pointer& image, const typename TImage::RegionType& region,
                                      const typename TImage::SpacingType& spacing, bool linear)
{
  using FilterType = itk::ResampleImageFilter<TImage, TImage, double>;
  auto filter = FilterType::New();
  filter->SetSize(region.GetSize());
  filter->SetOutputSpacing(spacing);
  filter->SetOutputOrigin(image->GetOrigin());
  filter->SetOutputDirection(image->GetDirection());
  filter->SetOutputStartIndex(region.GetIndex());
  filter->SetTransform(itk::IdentityTransform<double, TImage::ImageDimension>::New());
  if (linear)
  {
    filter->SetInterpolator(itk::LinearInterpolateImageFunction<TImage, double>::New());
  }
  else
  {
    filter->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<TImage, double>::New());
  }
  filter->SetInput(image);
  filter->Update();
  return filter->GetOutput();
}

// Counts the voxels whose bits differ (NaN equal to NaN).
template <class TImage>
std::size_t DifferingVoxels(const TImage* a, const TImage* b)
{
  EXPECT_EQ(a->GetLargestPossibleRegion(), b->GetLargestPossibleRegion());
  EXPECT_EQ(a->GetSpacing(), b->GetSpacing());
  EXPECT_EQ(a->GetOrigin(), b->GetOrigin());
  EXPECT_EQ(a->GetDirection(), b->GetDirection());
  std::size_t differing = 0;
  const std::size_t pixels = a->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t p = 0; p < pixels; ++p)
  {
    const float x = a->GetBufferPointer()[p], y = b->GetBufferPointer()[p];
    differing += std::memcmp(&x, &y, sizeof(float)) != 0 && !(std::isnan(x) && std::isnan(y));
  }
  return differing;
}

template <class TImage>
void ExpectLikeItk(const typename TImage::Pointer& image, float rate, ResamplingInterpolator interpolator)
{
  const bool linear = interpolator == ResamplingInterpolator::Linear;
  typename TImage::SpacingType spacing;
  spacing.Fill(rate);
  // The whole grid, and a box that starts inside the image and ends beyond
  // it (voxels outside the input get 0).
  const auto whole = ResampledGridRegion<TImage>(image.GetPointer(), rate);
  auto box = whole;
  for (unsigned int a = 0; a < TImage::ImageDimension; ++a)
  {
    box.SetIndex(a, whole.GetIndex()[a] + 3);
    box.SetSize(a, whole.GetSize()[a] - 1);
  }
  const auto ours = ResampleImage<TImage>(image, interpolator, rate);
  const auto reference = ItkResampled<TImage>(image, whole, spacing, linear);
  EXPECT_EQ(DifferingVoxels<TImage>(ours.GetPointer(), reference.GetPointer()), 0u) << linear << " " << rate;
  const auto oursBox = ResampleImageRegion<TImage>(image, interpolator, rate, box);
  const auto referenceBox = ItkResampled<TImage>(image, box, spacing, linear);
  EXPECT_EQ(DifferingVoxels<TImage>(oursBox.GetPointer(), referenceBox.GetPointer()), 0u)
    << linear << " " << rate << " (box)";
  // Not a copy of the input: the values were interpolated.
  EXPECT_NE(ours->GetLargestPossibleRegion().GetSize(), image->GetLargestPossibleRegion().GetSize());
}
} // namespace

TEST(FeatureResamplingTest, LinearAndNearestGiveItksValuesOnAnisotropicNoisyImages)
{
  using Image3D = itk::Image<float, 3>;
  using Image2D = itk::Image<float, 2>;
  struct Case
  {
    double sx, sy, sz;
    bool rotated;
    float rate;
  };
  // A clinical 2 x 2 x 3 mm T1 to 1 mm (the shipped preset), the same to
  // 1.3 mm (no grid point on an input voxel), a 1 mm image coarsened, and a
  // rotated grid.
  const Case cases[] = { { 2, 2, 3, false, 1.0f },
                         { 2, 2, 3, false, 1.3f },
                         { 1, 1, 1, false, 1.7f },
                         { 0.9, 1.1, 2.5, true, 1.0f } };
  unsigned int seed = 1;
  for (const Case& c : cases)
  {
    Image3D::SizeType size = { { 23, 19, 11 } };
    Image3D::SpacingType spacing;
    spacing[0] = c.sx;
    spacing[1] = c.sy;
    spacing[2] = c.sz;
    const auto image = NoisyImage<Image3D>(size, spacing, c.rotated, seed++);
    for (const ResamplingInterpolator interpolator : { ResamplingInterpolator::Linear, ResamplingInterpolator::Nearest })
    {
      ExpectLikeItk<Image3D>(image, c.rate, interpolator);
    }
    Image2D::SizeType size2 = { { 31, 17 } };
    Image2D::SpacingType spacing2;
    spacing2[0] = c.sx;
    spacing2[1] = c.sz;
    const auto image2 = NoisyImage<Image2D>(size2, spacing2, c.rotated, seed++);
    for (const ResamplingInterpolator interpolator : { ResamplingInterpolator::Linear, ResamplingInterpolator::Nearest })
    {
      ExpectLikeItk<Image2D>(image2, c.rate, interpolator);
    }
  }
}

TEST(FeatureResamplingTest, NonFiniteValuesAreCarriedAsItkCarriesThem)
{
  using Image3D = itk::Image<float, 3>;
  Image3D::SizeType size = { { 9, 8, 6 } };
  Image3D::SpacingType spacing;
  spacing[0] = 2;
  spacing[1] = 2;
  spacing[2] = 3;
  const auto image = NoisyImage<Image3D>(size, spacing, false, 99);
  float* values = image->GetBufferPointer();
  values[40] = std::numeric_limits<float>::quiet_NaN();
  values[100] = std::numeric_limits<float>::infinity();
  values[200] = -std::numeric_limits<float>::infinity();
  values[250] = std::numeric_limits<float>::max();
  for (const ResamplingInterpolator interpolator : { ResamplingInterpolator::Linear, ResamplingInterpolator::Nearest })
  {
    ExpectLikeItk<Image3D>(image, 1.0f, interpolator);
  }
}
