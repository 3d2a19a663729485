/*
 * Checks how a perfusion series is brought to a chosen time step, base level and drop depth and
 * then cut to a window around its drop. The single steps work on small series in memory and throw
 * on bad input, whereas Run reads a file, so its tests first write one to a scratch folder, and it
 * refuses with empty volumes and a text in m_ErrorMessage. The flag for negative values stays set
 * on its object, so a test that needs it clear starts with a new PerfusionAlignment. JoinImages,
 * which puts volumes together into a series, is checked last.
 */
#include "PerfusionAlignment.h"

#include "ImageCreation.h"
#include "ImageFixtures.h"
#include "ImageWriting.h"
#include "PerfusionTestSeries.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
using Series = PerfusionAlignment::SeriesType;
using Volume = PerfusionAlignment::VolumeType;

using perfusion_testing::MakeSeries;

// Selected voxels are buffer positions with x fastest, so 2 in a 2 x 2 x 1 mask is the voxel at
// (0, 1, 0). They are not checked against the size and must lie below x * y * z. An empty list
// gives a mask that selects nothing.
Volume::Pointer MaskOf(unsigned int x, unsigned int y, unsigned int z, const std::vector<std::size_t>& selected)
{
  auto mask = imageio_testing::MakeIndexImage<Volume>({ x, y, z });
  mask->FillBuffer(0);
  for (const std::size_t voxel : selected)
  {
    mask->GetBufferPointer()[voxel] = 1;
  }
  return mask;
}

// Tissue (voxels 0 to 7 of 4 x 4 x 1) with a drop to 300 at time points 20 to
// 23 from a base of 800; background (voxels 8 to 15) dark and flat.
double Dsc(std::size_t voxel, unsigned int t)
{
  if (voxel >= 8)
  {
    return 5;
  }
  return (t >= 20 && t <= 23) ? 300 : 800;
}
} // namespace

TEST(PerfusionAlignment, CurveParameters)
{
  PerfusionAlignment alignment;
  double base = 0, drop = 0, maximum = 0, minimum = 0;
  // The lowest value, 10, comes first at index 0, and that index is the drop. The base is 100
  // although the curve starts at 10, so the low leading points do not pull it down.
  alignment.GetParametersFromTheCurve({ 10, 10, 10, 100, 100, 100, 100, 100, 40, 20, 60 }, base, drop, maximum,
                                      minimum);
  EXPECT_EQ(base, 100);
  EXPECT_EQ(maximum, 100);
  EXPECT_EQ(minimum, 10);
  EXPECT_EQ(drop, 0);
  // With the leading points raised to 30, the 20 at index 9 is the lowest value and the drop moves
  // there.
  alignment.GetParametersFromTheCurve({ 30, 30, 30, 100, 100, 100, 100, 100, 40, 20, 60 }, base, drop, maximum,
                                      minimum);
  EXPECT_EQ(drop, 9);
  // Seven points are too few to take the parameters from.
  EXPECT_THROW(alignment.GetParametersFromTheCurve({ 1, 2, 3, 4, 5, 6, 7 }, base, drop, maximum, minimum),
               std::invalid_argument);
}

TEST(PerfusionAlignment, MeanCurveInsideTheMask)
{
  PerfusionAlignment alignment;
  // Voxels differ by tens and time points by ones, so a mix-up of the two shows in the mean. Voxel
  // 2 holds 20.4, 21.4 and 22.4, which round to 20, 21 and 22.
  auto series = MakeSeries(2, 2, 1, 3, [](std::size_t voxel, unsigned int t) { return voxel * 10 + t + 0.4; });
  EXPECT_EQ(alignment.CalculateMeanCurve(series, MaskOf(2, 2, 1, { 2 })), (std::vector<double>{ 20, 21, 22 }));
  // Voxels 0 and 1: means 5.4, 6.4, 7.4 rounded.
  EXPECT_EQ(alignment.CalculateMeanCurve(series, MaskOf(2, 2, 1, { 0, 1 })), (std::vector<double>{ 5, 6, 7 }));
  // A mask that selects no voxel leaves nothing to average, and one of another size does not match
  // the series; both are refused.
  EXPECT_THROW(alignment.CalculateMeanCurve(series, MaskOf(2, 2, 1, {})), std::invalid_argument);
  EXPECT_THROW(alignment.CalculateMeanCurve(series, MaskOf(3, 2, 1, { 0 })), std::invalid_argument);
}

TEST(PerfusionAlignment, ResamplingInTime)
{
  PerfusionAlignment alignment;
  auto sixty = MakeSeries(
    2, 2, 2, 60, [](std::size_t, unsigned int t) { return 10.0 * t; }, 2.0);
  // The last spacing is the new time step in seconds: 60 points of 2 s cover 120 s, which makes
  // 120 points of 1 s.
  auto resampled = alignment.ResampleImage(sixty, PerfusionInterpolator::Linear, true, { 1, 1, 1, 1 });
  EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize()[3], 120u);
  // Linear: time 3 s lies halfway between the samples at 2 s (10) and 4 s (20).
  EXPECT_FLOAT_EQ(resampled->GetPixel({ { 0, 0, 0, 3 } }), 15.0f);
  // The last point (119 s) lies beyond the last sample (118 s): it keeps the
  // edge value rather than dropping to 0.
  EXPECT_FLOAT_EQ(resampled->GetPixel({ { 0, 0, 0, 119 } }), 590.0f);
  // Time 3 s is equally far from the samples at 2 s and 4 s, so either neighbour's value is
  // accepted, but no blend of them.
  auto nearest = alignment.ResampleImage(sixty, PerfusionInterpolator::Nearest, true, { 1, 1, 1, 1 });
  EXPECT_TRUE(nearest->GetPixel({ { 0, 0, 0, 3 } }) == 10.0f || nearest->GetPixel({ { 0, 0, 0, 3 } }) == 20.0f);

  // A curve quadratic in time, t^2 at t = 0, 2, 4 ... s: a cubic B-spline
  // gives the curve's own value between two samples, 61^2 at 61 s; linear
  // gives the chord's midpoint, (60^2 + 62^2) / 2 = 61^2 + 1.
  auto quadratic = MakeSeries(
    1, 1, 1, 60, [](std::size_t, unsigned int t) { return 4.0 * t * t; }, 2.0);
  const auto cubic = alignment.ResampleImage(quadratic, PerfusionInterpolator::BSpline, true, { 1, 1, 1, 1 });
  EXPECT_NEAR(cubic->GetPixel({ { 0, 0, 0, 61 } }), 61.0 * 61.0, 0.05);
  const auto chord = alignment.ResampleImage(quadratic, PerfusionInterpolator::Linear, true, { 1, 1, 1, 1 });
  EXPECT_NEAR(chord->GetPixel({ { 0, 0, 0, 61 } }), 61.0 * 61.0 + 1.0, 0.01);

  auto fortyFive = MakeSeries(
    1, 1, 1, 45, [](std::size_t, unsigned int t) { return t; }, 1.5);
  // 45 points of 1.5 s cover 67.5 s, which is rounded up to 68 points of 1 s.
  EXPECT_EQ(alignment.ResampleImage(fortyFive, PerfusionInterpolator::Linear, true, { 1, 1, 1, 1 })
              ->GetLargestPossibleRegion()
              .GetSize()[3],
            68u);
  // With the flag false the time axis keeps its 45 points, whatever time step is passed.
  EXPECT_EQ(alignment.ResampleImage(fortyFive, PerfusionInterpolator::Linear, false, { 1, 1, 1, 1 })
              ->GetLargestPossibleRegion()
              .GetSize()[3],
            45u);
  // A time step of 0 would ask for endlessly many points and is refused.
  EXPECT_THROW(alignment.ResampleImage(fortyFive, PerfusionInterpolator::Linear, true, { 1, 1, 1, 0 }),
               std::invalid_argument);
}

// A label series resampled with NearestLabel keeps whole labels and loses a
// lone voxel to its surroundings; plain nearest neighbour keeps it.
TEST(PerfusionAlignment, LabelResamplingVotes)
{
  PerfusionAlignment alignment;
  // 8 x 8 x 4 voxels, 6 time points: label 2 in the upper half, 0 below, one
  // voxel of label 7 at (2, 2, 1) in every time point.
  auto labels = MakeSeries(
    8, 8, 4, 6,
    [](std::size_t voxel, unsigned int)
    {
      // Takes the buffer position apart again: a slice has 8 * 8 = 64 voxels, so the lone label at
      // (2, 2, 1) is voxel 2 + 16 + 64 = 82.
      const std::size_t x = voxel % 8, y = (voxel / 8) % 8, z = voxel / 64;
      if (x == 2 && y == 2 && z == 1)
        return 7.0;
      return y >= 4 ? 2.0 : 0.0;
    },
    1.0);
  // Halving the spacing in x and y doubles the grid there to 16 x 16, while slices and time points
  // stay as they are.
  const auto voted = alignment.ResampleImage(labels, PerfusionInterpolator::NearestLabel, false, { 0.5, 0.5, 1, 1 });
  const auto nearest = alignment.ResampleImage(labels, PerfusionInterpolator::Nearest, false, { 0.5, 0.5, 1, 1 });
  ASSERT_EQ(voted->GetLargestPossibleRegion().GetSize(), (Series::SizeType{ { 16, 16, 4, 6 } }));
  const float* v = voted->GetBufferPointer();
  const std::size_t n = voted->GetLargestPossibleRegion().GetNumberOfPixels();
  // Neither the lone 7 nor a blend such as 1 between labels 0 and 2 may turn up anywhere in the
  // series.
  EXPECT_TRUE(std::all_of(v, v + n, [](float value) { return value == 0.0F || value == 2.0F; }));
  // Index 4 on the finer grid falls in the old voxel 2, where the lone label sits, and index 12
  // falls in the old voxel 6, inside the half with label 2.
  EXPECT_EQ(voted->GetPixel({ { 4, 4, 1, 3 } }), 0.0F);
  EXPECT_EQ(voted->GetPixel({ { 4, 12, 1, 3 } }), 2.0F);
  EXPECT_EQ(nearest->GetPixel({ { 4, 4, 1, 3 } }), 7.0F);
}

TEST(PerfusionAlignment, DropScalingAndBaseShiftOnlyChangeMaskedVoxels)
{
  PerfusionAlignment alignment;
  auto series = MakeSeries(2, 1, 1, 2, [](std::size_t voxel, unsigned int) { return voxel == 0 ? 500.0 : 50.0; });
  // The mask is four-dimensional, so a voxel can be left out at one time point only: here voxel 1
  // at time 0 but not at time 1.
  auto mask = CreateImageLike<Series>(series, 1);
  mask->SetPixel({ { 1, 0, 0, 0 } }, 0);
  // The drop from 800 to 300 is to become 100 deep, a factor of 100 / 500 = 0.2: 500 turns into
  // 100 and 50 into 10.
  alignment.ScaleCurveDrop(series, mask, 800, 300, 100);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 0, 0, 0, 0 } }), 100.0f);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 1, 0, 0, 0 } }), 50.0f); // masked out
  EXPECT_FLOAT_EQ(series->GetPixel({ { 1, 0, 0, 1 } }), 10.0f);
  // Equal base and minimum leave no depth to divide by. The 280 expected below also shows that the
  // refused call changed nothing.
  EXPECT_THROW(alignment.ScaleCurveDrop(series, mask, 300, 300, 100), std::invalid_argument);

  // Moving the base from 120 to 300 adds 180 to each masked value: 100 becomes 280 and 10 becomes
  // 190.
  alignment.ShiftCurveBase(series, mask, 120, 300);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 0, 0, 0, 0 } }), 280.0f);
  EXPECT_FALSE(alignment.m_NegativeValuesAfterShift);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 1, 0, 0, 1 } }), 190.0f);
  alignment.ShiftCurveBase(series, mask, 190, 0); // exactly 0 is not negative
  EXPECT_FALSE(alignment.m_NegativeValuesAfterShift);
  // Voxel 1 at time 1 stands at exactly 0 after the shift before, so taking off 1 makes it the
  // first negative value.
  alignment.ShiftCurveBase(series, mask, 1, 0);
  EXPECT_TRUE(alignment.m_NegativeValuesAfterShift);
  alignment.ShiftCurveBase(series, mask, 0, 1000);
  EXPECT_TRUE(alignment.m_NegativeValuesAfterShift); // never cleared
}

TEST(PerfusionAlignment, RunKeepsThePointsAroundTheDropAtTheTargetLevels)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string input = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(4, 4, 1, 40, Dsc), input));
  PerfusionAlignment alignment;
  PerfusionAlignment::Curve original, interpolated, revised, truncated;
  // Same time resolution in and out; target base 1000, drop depth 200.
  auto result = alignment.Run(input, "", 10, 12, 1.0, 1.0, 1000, 200, original, interpolated, revised, truncated);
  // The window holds 10 points before the drop, the drop itself and 12 after it, which makes 23
  // volumes, from time point 10 to 32.
  ASSERT_EQ(result.volumes.size(), 23u) << alignment.m_ErrorMessage;
  ASSERT_TRUE(result.mask.IsNotNull());
  // The Otsu mask selects the bright tissue.
  EXPECT_EQ(result.mask->GetBufferPointer()[0], 1.0f);
  EXPECT_EQ(result.mask->GetBufferPointer()[15], 0.0f);
  EXPECT_EQ(original[0], 800);
  // The original depth of 500 is scaled by 200 / 500 = 0.4 and the base is set to 1000, so the
  // bottom lies at 1000 - 200 = 800. That this equals the original base is chance.
  EXPECT_EQ(revised[5], 1000);
  EXPECT_EQ(revised[20], 800);
  ASSERT_EQ(truncated.size(), 23u);
  EXPECT_EQ(truncated[10], 800); // the drop, `before` points in
  EXPECT_EQ(truncated[0], revised[10]);
  EXPECT_FLOAT_EQ(result.volumes[10]->GetBufferPointer()[0], 800.0f);
  EXPECT_EQ(alignment.m_Curves.size(), 4u);
  EXPECT_FALSE(alignment.m_NegativeValuesAfterShift);

  // Halving the time step doubles the time points; the drop moves to 40.
  PerfusionAlignment finer;
  result = finer.Run(input, "", 20, 30, 1.0, 0.5, 1000, 200, original, interpolated, revised, truncated);
  EXPECT_EQ(interpolated.size(), 80u);
  // The window counts resampled points: 20 + 1 + 30 = 51, from point 20 to 70 of the 80.
  EXPECT_EQ(result.volumes.size(), 51u) << finer.m_ErrorMessage;
}

TEST(PerfusionAlignment, RunRefusesWindowsBeyondTheSeriesAndMasksOfAnotherGrid)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string input = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(4, 4, 1, 40, Dsc), input));
  PerfusionAlignment::Curve original, interpolated, revised, truncated;
  struct Case
  {
    int before;
    int after;
    bool accepted;
  };
  // Drop at 20 of 40 time points.
  for (const Case& c : { Case{ 20, 5, false }, Case{ 19, 5, true }, Case{ 5, 19, true }, Case{ 5, 20, false } })
  {
    PerfusionAlignment alignment;
    const auto result =
      alignment.Run(input, "", c.before, c.after, 1, 1, 1000, 200, original, interpolated, revised, truncated);
    EXPECT_EQ(!result.volumes.empty(), c.accepted) << c.before << " " << c.after;
    if (c.accepted)
    {
      EXPECT_EQ(result.volumes.size(), static_cast<std::size_t>(c.before + c.after + 1));
    }
  }

  const std::string otherGrid = folder + "/mask.nii.gz";
  // The size is that of the series and only the spacing in x differs. The offset of 1 makes every
  // voxel nonzero, so an empty mask cannot be the cause of the refusal.
  ASSERT_TRUE(WriteImageFile(imageio_testing::MakeIndexImage<Volume>({ 4, 4, 1 }, 1, { 2, 1, 1 }), otherGrid));
  PerfusionAlignment alignment;
  EXPECT_TRUE(
    alignment.Run(input, otherGrid, 5, 5, 1, 1, 1000, 200, original, interpolated, revised, truncated).volumes.empty());
  EXPECT_NE(alignment.m_ErrorMessage.find("not in the same space"), std::string::npos);

  const std::string volume = folder + "/t1.nii.gz";
  ASSERT_TRUE(WriteImageFile(imageio_testing::MakeIndexImage<Volume>({ 4, 4, 2 }), volume));
  EXPECT_TRUE(
    alignment.Run(volume, "", 5, 5, 1, 1, 1000, 200, original, interpolated, revised, truncated).volumes.empty());
  // Searching backwards from position 0 matches only at the start of the text, so a message left
  // over from the run before would fail here.
  EXPECT_EQ(alignment.m_ErrorMessage.rfind("'" + volume + "' holds a 3-D image of 4 x 4 x 2 voxels; the perfusion maps "
                                           "need a 4-D series", 0), 0u) << alignment.m_ErrorMessage;

  // A flat series has no drop to scale.
  const std::string flat = folder + "/flat.nii.gz";
  // The bright half still stands out from the background, so tissue can be found and the run fails
  // on the missing drop itself.
  ASSERT_TRUE(WriteImageFile(
    MakeSeries(4, 4, 1, 40, [](std::size_t voxel, unsigned int) { return voxel < 8 ? 800.0 : 5.0; }), flat));
  EXPECT_TRUE(
    alignment.Run(flat, "", 5, 5, 1, 1, 1000, 200, original, interpolated, revised, truncated).volumes.empty());
  EXPECT_NE(alignment.m_ErrorMessage.find("no drop"), std::string::npos);
}

TEST(PerfusionAlignment, NegativeValuesAfterTheShiftOnlyWarn)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string input = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(4, 4, 1, 40, Dsc), input));
  PerfusionAlignment alignment;
  PerfusionAlignment::Curve original, interpolated, revised, truncated;
  // Base 100 with a drop of 300: the drop goes below zero.
  const auto result = alignment.Run(input, "", 5, 5, 1, 1, 100, 300, original, interpolated, revised, truncated);
  EXPECT_EQ(result.volumes.size(), 11u);
  EXPECT_TRUE(alignment.m_NegativeValuesAfterShift);
}

TEST(PerfusionAlignment, JoinImagesChecksTheGridOfEveryVolume)
{
  // A voxel's value is x + 10y + 100z plus the offset, so (1, 2, 3) in the second volume holds 321
  // + 1000 = 1321, which shows the order of the volumes.
  std::vector<Volume::Pointer> volumes = { imageio_testing::MakeIndexImage<Volume>({ 2, 3, 4 }, 0),
                                           imageio_testing::MakeIndexImage<Volume>({ 2, 3, 4 }, 1000) };
  auto joined = JoinImages(volumes, 1.0, 5.0);
  EXPECT_EQ(joined->GetLargestPossibleRegion().GetSize()[3], 2u);
  EXPECT_DOUBLE_EQ(joined->GetSpacing()[3], 1.0);
  EXPECT_FLOAT_EQ(joined->GetPixel({ { 1, 2, 3, 1 } }), 1321.0f);

  // Size and spacing match and only the origin is moved by 1 in x, which is enough for a refusal.
  volumes.push_back(imageio_testing::MakeIndexImage<Volume>({ 2, 3, 4 }, 0, {}, { 1, 0, 0 }));
  EXPECT_THROW(JoinImages(volumes, 1.0, 5.0), std::invalid_argument);
  EXPECT_THROW(JoinImages({}, 1.0, 5.0), std::invalid_argument);
}
