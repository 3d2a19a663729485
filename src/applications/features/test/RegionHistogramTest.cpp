// The region histogram against ITK's masked image-to-histogram filter with
// its automatic range: the same bins, edges, clipping and counts on noisy
// regions whose masks hold other labels too, for several bin counts, on a
// constant region and on a mask without any voxel of the region.
#include "RegionHistogram.h"

#include "itkMaskedImageToHistogramFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Image3D = itk::Image<float, 3>;
using HistogramType = itk::Statistics::Histogram<double>;

HistogramType::Pointer FilterHistogram(const Image3D* image, const Image3D* mask, itk::SizeValueType bins)
{
  using FilterType = itk::Statistics::MaskedImageToHistogramFilter<Image3D, Image3D>;
  auto filter = FilterType::New();
  filter->SetInput(image);
  filter->SetMaskImage(mask);
  filter->SetMaskValue(1);
  FilterType::HistogramSizeType size(1);
  size[0] = bins;
  filter->SetHistogramSize(size);
  filter->Update();
  HistogramType::Pointer histogram = filter->GetOutput();
  return histogram;
}

// Equal, or both NaN (the edges of a region without voxels).
bool Same(double a, double b)
{
  return a == b || (std::isnan(a) && std::isnan(b));
}

void ExpectSameHistogram(const HistogramType* ours, const HistogramType* reference, const std::string& what)
{
  ASSERT_EQ(ours->GetSize(0), reference->GetSize(0)) << what;
  EXPECT_EQ(ours->GetClipBinsAtEnds(), reference->GetClipBinsAtEnds()) << what;
  EXPECT_EQ(ours->GetTotalFrequency(), reference->GetTotalFrequency()) << what;
  for (itk::SizeValueType bin = 0; bin < ours->GetSize(0); ++bin)
  {
    EXPECT_TRUE(Same(ours->GetBinMin(0, bin), reference->GetBinMin(0, bin)))
      << what << " bin " << bin << ": " << ours->GetBinMin(0, bin) << " against " << reference->GetBinMin(0, bin);
    EXPECT_TRUE(Same(ours->GetBinMax(0, bin), reference->GetBinMax(0, bin)))
      << what << " bin " << bin << ": " << ours->GetBinMax(0, bin) << " against " << reference->GetBinMax(0, bin);
    EXPECT_EQ(ours->GetFrequency(bin, 0), reference->GetFrequency(bin, 0)) << what << " bin " << bin;
  }
  if (reference->GetTotalFrequency() > 0)
  {
    for (const double p : { 0.05, 0.5, 0.95 })
    {
      EXPECT_EQ(ours->Quantile(0, p), reference->Quantile(0, p)) << what << " quantile " << p;
    }
  }
}

Image3D::Pointer MakeImage(const Image3D::SizeType& size, float fill)
{
  auto image = Image3D::New();
  image->SetRegions(size);
  image->Allocate();
  image->FillBuffer(fill);
  return image;
}
} // namespace

TEST(RegionHistogramTest, CountsAsItksMaskedFilterOnNoisyRegionsWithOtherLabels)
{
  const Image3D::SizeType size = { { 41, 37, 19 } };
  auto image = MakeImage(size, 0.0f);
  auto mask = MakeImage(size, 0.0f);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 40.0f);
  const std::size_t pixels = image->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t p = 0; p < pixels; ++p)
  {
    const std::size_t x = p % 41, y = (p / 41) % 37;
    const float radius = std::hypot(static_cast<float>(x) - 20.0f, static_cast<float>(y) - 18.0f);
    // Grey and white matter with partial volume and noise; exact zeros in
    // the air; a brighter second label next to the region; integer values
    // as a scanner stores them on every third voxel.
    float value = radius < 9 ? 820.0f : radius < 15 ? 560.0f + 30.0f * (15.0f - radius) : 0.0f;
    if (value > 0)
    {
      value += noise(random);
    }
    if (p % 3 == 0)
    {
      value = std::round(value);
    }
    image->GetBufferPointer()[p] = value;
    mask->GetBufferPointer()[p] = radius < 15 ? 1.0f : radius < 17 ? 2.0f : 0.0f;
  }
  // A voxel of label 2 holds the image's extreme values: only label 1 sets
  // the range.
  image->GetBufferPointer()[pixels / 2 + 16] = 5000.0f;
  mask->GetBufferPointer()[pixels / 2 + 16] = 2.0f;
  for (const itk::SizeValueType bins : { 1u, 10u, 16u, 37u, 256u })
  {
    const auto ours = RegionHistogram<Image3D>(image.GetPointer(), mask.GetPointer(), bins);
    const auto reference = FilterHistogram(image.GetPointer(), mask.GetPointer(), bins);
    ExpectSameHistogram(ours.GetPointer(), reference.GetPointer(), std::to_string(bins) + " bins");
  }
}

TEST(RegionHistogramTest, ConstantAndEmptyRegionsAndOtherMaskRegionsAsTheFilter)
{
  const Image3D::SizeType size = { { 12, 9, 5 } };
  auto image = MakeImage(size, 431.0f);
  auto mask = MakeImage(size, 0.0f);
  for (std::size_t p = 20; p < 300; ++p)
  {
    mask->GetBufferPointer()[p] = 1.0f;
  }
  // Every value alike: bins of no width.
  ExpectSameHistogram(RegionHistogram<Image3D>(image.GetPointer(), mask.GetPointer(), 10).GetPointer(),
                      FilterHistogram(image.GetPointer(), mask.GetPointer(), 10).GetPointer(), "constant");
  // No voxel on 1 (only label 2).
  auto other = MakeImage(size, 2.0f);
  ExpectSameHistogram(RegionHistogram<Image3D>(image.GetPointer(), other.GetPointer(), 10).GetPointer(),
                      FilterHistogram(image.GetPointer(), other.GetPointer(), 10).GetPointer(), "empty");
  // A mask on a larger region than the image is handed to the filter.
  const Image3D::SizeType larger = { { 12, 9, 6 } };
  auto largerMask = MakeImage(larger, 1.0f);
  for (std::size_t p = 0; p < 40; ++p)
  {
    image->GetBufferPointer()[p] = static_cast<float>(p);
  }
  ExpectSameHistogram(RegionHistogram<Image3D>(image.GetPointer(), largerMask.GetPointer(), 8).GetPointer(),
                      FilterHistogram(image.GetPointer(), largerMask.GetPointer(), 8).GetPointer(), "larger mask");
}

// A region of a brain's size, counted a range of voxels at a time on several
// threads: the same range and counts as the filter's one pass, with the
// extremes in the first and the last range, values repeated across the
// ranges and zeros of both signs.
TEST(RegionHistogramTest, ALargeRegionCountedInRangesAsTheFilter)
{
  const Image3D::SizeType size = { { 131, 117, 61 } }; // about 935,000 voxels
  auto image = MakeImage(size, 0.0f);
  auto mask = MakeImage(size, 0.0f);
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 35.0f);
  const std::size_t pixels = image->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t p = 0; p < pixels; ++p)
  {
    const std::size_t x = p % 131, y = (p / 131) % 117;
    const float radius = std::hypot(static_cast<float>(x) - 65.0f, static_cast<float>(y) - 58.0f);
    float value = radius < 30 ? 700.0f : radius < 50 ? 400.0f + noise(random) : 0.0f;
    if (radius < 30)
    {
      value = std::round(value + noise(random));
    }
    image->GetBufferPointer()[p] = (p % 7 == 0 && radius >= 50) ? -0.0f : value;
    mask->GetBufferPointer()[p] = radius < 55 ? 1.0f : 0.0f;
  }
  image->GetBufferPointer()[100] = -900.0f;
  mask->GetBufferPointer()[100] = 1.0f;
  image->GetBufferPointer()[pixels - 100] = 2100.0f;
  mask->GetBufferPointer()[pixels - 100] = 1.0f;
  for (const itk::SizeValueType bins : { 10u, 16u, 64u })
  {
    const auto ours = RegionHistogram<Image3D>(image.GetPointer(), mask.GetPointer(), bins);
    const auto reference = FilterHistogram(image.GetPointer(), mask.GetPointer(), bins);
    EXPECT_EQ(ours->GetBinMin(0, 0), -900.0) << bins << " bins";
    ExpectSameHistogram(ours.GetPointer(), reference.GetPointer(), std::to_string(bins) + " bins");
  }
}
