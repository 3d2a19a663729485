/*
 * Checks ZScoringNormalizer on small synthetic images by working out the expected mean and sample
 * deviation separately with MeanStd. MakeImage turns a flat list of values into an image, and
 * Values reads the result back in the same buffer order, so entry i of the output belongs to entry
 * i of the input. The tests that compare values go straight to GetOutput after setting inputs and
 * parameters, while the refusal tests call Update to provoke the error.
 */
#include "ZScoringNormalizer.h"

#include <gtest/gtest.h>

#include <itkImageRegionIterator.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
using ImageType = ZScoringNormalizer::ImageType;

// The row count is values.size() / nx in whole numbers, so the number of values must be a multiple
// of nx: 100 values with nx = 10 give a 10 x 10 x 1 grid, while a remainder would make the copy
// below run past the buffer. Spacing and origin are the same for each image built here, so an
// image and a mask of equal length share a grid.
ImageType::Pointer MakeImage(const std::vector<float>& values, itk::SizeValueType nx = 10)
{
  auto image = ImageType::New();
  ImageType::SizeType size = { { nx, values.size() / nx, 1 } };
  image->SetRegions(size);
  ImageType::SpacingType spacing;
  spacing.Fill(1.5);
  image->SetSpacing(spacing);
  image->Allocate();
  std::copy(values.begin(), values.end(), image->GetBufferPointer());
  return image;
}

std::vector<float> Values(const ImageType::Pointer& image)
{
  const auto n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  return std::vector<float>(image->GetBufferPointer(), image->GetBufferPointer() + n);
}

// Mean and sample deviation of the values v with keep(v).
template <class Keep>
std::pair<double, double> MeanStd(const std::vector<float>& values, Keep keep)
{
  // Kept as double so that the sums are not rounded to float. At least two values must pass keep,
  // since the deviation divides by their count minus one.
  std::vector<double> kept;
  for (float v : values)
  {
    if (keep(v))
    {
      kept.push_back(v);
    }
  }
  const double mean = std::accumulate(kept.begin(), kept.end(), 0.0) / kept.size();
  double squares = 0;
  for (double v : kept)
  {
    squares += (v - mean) * (v - mean);
  }
  return { mean, std::sqrt(squares / (kept.size() - 1)) };
}

// 0, 1, ..., 99 with a few outliers.
std::vector<float> Ramp()
{
  std::vector<float> values(100);
  std::iota(values.begin(), values.end(), 0.0f);
  // The outliers replace the values 50 and 51, so the rest of the ramp is untouched and the sample
  // without them is still known exactly.
  values[50] = 5000;
  values[51] = 4000;
  return values;
}
} // namespace

TEST(ZScoringNormalizer, WithoutStepsEqualsDirectZScoreOfPositiveVoxels)
{
  const std::vector<float> values = Ramp();
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(MakeImage(values));
  normalizer.SetInputMask(nullptr);
  normalizer.SetParameters(0, 0, 0, 0, false);
  const std::vector<float> out = Values(normalizer.GetOutput());
  // No mask: voxels of value 1 or more take part; 0 never does.
  const auto [mean, std] = MeanStd(values, [](float v) { return v >= 1; });
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    EXPECT_NEAR(out[i], (values[i] - mean) / std, 1e-4) << i;
  }
  // The background becomes -mean / std.
  EXPECT_NEAR(out[0], -mean / std, 1e-4);
}

TEST(ZScoringNormalizer, CutOffsAndQuantilesLeaveOutliersOut)
{
  const std::vector<float> values = Ramp();
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(MakeImage(values));
  // Mask values 2 and 5 act as one region.
  std::vector<float> mask(100, 0.0f);
  // Voxels 0 to 9 stay outside the mask; both outliers, at 50 and 51, fall into the part with
  // value 2.
  std::fill(mask.begin() + 10, mask.begin() + 60, 2.0f);
  std::fill(mask.begin() + 60, mask.end(), 5.0f);
  normalizer.SetInputMask(MakeImage(mask));
  normalizer.SetParameters(0, 0, 1, 1, false); // cut-offs only: mean +- 1 std
  const std::vector<float> out = Values(normalizer.GetOutput());

  std::vector<float> masked;
  for (std::size_t i = 10; i < 100; ++i)
  {
    masked.push_back(values[i]);
  }
  // The 90 masked voxels have a mean of about 153.4 and a deviation of about 663.7, so the bounds
  // are about -510 and 817: 4000 and 5000 drop out and the other 88 voxels stay.
  const auto [maskMean, maskStd] = MeanStd(masked, [](float v) { return v > 0; });
  const float low = static_cast<float>(maskMean - maskStd);
  const float high = static_cast<float>(maskMean + maskStd);
  const auto [mean, std] = MeanStd(masked, [&](float v) { return v >= low && v <= high; });
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    // The narrowed sample sets only the mean and deviation; voxels outside the mask and the
    // outliers are still transformed. With a mean of about 54.6 and a deviation of about 26.4, the
    // voxel of 5000 becomes about 187.
    EXPECT_NEAR(out[i], (values[i] - mean) / std, 1e-3) << i;
  }
}

TEST(ZScoringNormalizer, QuantileStepNarrowsTheSample)
{
  std::vector<float> values(1000);
  std::iota(values.begin(), values.end(), 1.0f); // 1 .. 1000
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(MakeImage(values, 100));
  normalizer.SetInputMask(nullptr);
  normalizer.SetParameters(5, 95, 0, 0, false); // percentages
  // The output is linear in the input, out = (v - mean) / std, so two voxels are enough to recover
  // both figures: the ratio of their differences gives std, and v - out * std gives the mean.
  const std::vector<float> out = Values(normalizer.GetOutput());
  // The 5 % and 95 % quantiles of 1 .. 1000 are about 51 and 950: the sample
  // mean stays near 500 but the deviation shrinks to about 900 / sqrt(12).
  const float mean = values[0] - out[0] * ((values[1] - values[0]) / (out[1] - out[0]));
  const float std = (values[1] - values[0]) / (out[1] - out[0]);
  EXPECT_NEAR(mean, 500.5, 3.0);
  // The deviation is what proves the narrowing: all 1000 values would give about 288.7, well
  // outside the tolerance around 259.8, while the mean is 500.5 either way.
  EXPECT_NEAR(std, 900.0 / std::sqrt(12.0), 5.0);
}

TEST(ZScoringNormalizer, WholeImageMeanRaisesTheLowerBound)
{
  std::vector<float> values(100);
  std::iota(values.begin(), values.end(), 1.0f);
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(MakeImage(values));
  normalizer.SetInputMask(nullptr);
  normalizer.SetParameters(0, 0, 0, 0, true);
  const std::vector<float> out = Values(normalizer.GetOutput());
  // The mean of 1 .. 100 is 50.5, so the sample is 51 .. 100 with mean 75.5 and deviation about
  // 14.58; the voxel of 100 becomes about 1.68.
  const auto [mean, std] = MeanStd(values, [](float v) { return v >= 50.5f; });
  EXPECT_NEAR(out[99], (100 - mean) / std, 1e-4);
}

TEST(ZScoringNormalizer, RefusesMismatchedGridsAndZeroSpread)
{
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(MakeImage(Ramp()));
  auto shifted = MakeImage(std::vector<float>(100, 1.0f));
  ImageType::PointType origin = shifted->GetOrigin();
  // A shift this small shows that origins are compared without a practical tolerance.
  origin[2] += 1e-9;
  shifted->SetOrigin(origin);
  normalizer.SetInputMask(shifted);
  try
  {
    // Caught by hand rather than with EXPECT_THROW because the text of the message is checked too.
    normalizer.Update();
    FAIL() << "no error for an origin mismatch";
  }
  catch (const ZScoringError& error)
  {
    EXPECT_STREQ(error.what(), "Origin mismatch between inputImage and maskImage.");
  }
  // 50 values make a 10 x 5 x 1 grid, so this time the size differs from the 10 x 10 x 1 input.
  normalizer.SetInputMask(MakeImage(std::vector<float>(50, 1.0f)));
  EXPECT_THROW(normalizer.Update(), ZScoringError);

  // A constant image has no spread.
  ZScoringNormalizer constant;
  constant.SetInputImage(MakeImage(std::vector<float>(100, 7.0f)));
  constant.SetParameters(0, 0, 0, 0, false);
  EXPECT_THROW(constant.Update(), ZScoringError);

  // Values below 1 only: the histogram still gets a bin and no positive
  // voxel is an error rather than a NaN image.
  ZScoringNormalizer small;
  std::vector<float> fractions(100);
  for (std::size_t i = 0; i < fractions.size(); ++i)
  {
    // Runs from 0.005 to 0.5. Without a mask no voxel would reach the threshold of 1, so the mask
    // set below is what lets them take part.
    fractions[i] = 0.005f * (i + 1);
  }
  small.SetInputImage(MakeImage(fractions));
  small.SetInputMask(MakeImage(std::vector<float>(100, 1.0f)));
  small.SetParameters(0.05f, 0.95f, 0, 0, false);
  const std::vector<float> out = Values(small.GetOutput());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
  ZScoringNormalizer negative;
  negative.SetInputImage(MakeImage(std::vector<float>(100, -3.0f)));
  negative.SetInputMask(MakeImage(std::vector<float>(100, 1.0f)));
  EXPECT_THROW(negative.Update(), ZScoringError);
}

TEST(ZScoringNormalizer, StatisticsUseSampleDeviation)
{
  // Leaving out zeros keeps only 2 and 4: squared deviations of 1 + 1 over n - 1 = 1 give sqrt(2),
  // where dividing by n would give 1. A minimum of 2 confirms that the zeros are gone.
  const auto stats = ZScoringNormalizer::GetStatistics(MakeImage({ 0, 0, 2, 4, 0, 0, 0, 0, 0, 0 }), true);
  EXPECT_DOUBLE_EQ(stats.at("Mean"), 3.0);
  EXPECT_DOUBLE_EQ(stats.at("Std"), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(stats.at("Min"), 2.0);
  EXPECT_DOUBLE_EQ(stats.at("Max"), 4.0);
}
