#include "PerfusionDerivatives.h"
#include "PerfusionDerivativesRun.h"

#include "ImageFixtures.h"
#include "ImageWriting.h"
#include "PerfusionTestSeries.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
using Series = itk::Image<float, 4>;
using Derivatives = PerfusionDerivatives<Series>;

// A series whose every voxel follows curve(voxel, t); voxels are numbered in
// buffer order (x fastest).
using perfusion_testing::MakeSeries;

// Gamma variate with its peak of 1 at time point 20, arriving at 15.
double GammaVariate(unsigned int t)
{
  constexpr double arrival = 15, peak = 20, alpha = 3;
  if (t <= arrival)
  {
    return 0;
  }
  const double x = (t - arrival) / (peak - arrival);
  return std::pow(x, alpha) * std::exp(alpha * (1 - x));
}

// Baseline, drop depth and leak (signal not recovered after the peak) of a voxel.
double Baseline(std::size_t voxel)
{
  return 200 + 10.0 * static_cast<double>(voxel);
}
double Depth(std::size_t voxel)
{
  return 0.4 * Baseline(voxel);
}
double Leak(std::size_t voxel)
{
  return 0.1 * Baseline(voxel);
}

double DscSignal(std::size_t voxel, unsigned int t)
{
  return Baseline(voxel) - Depth(voxel) * GammaVariate(t) - (t >= 20 ? Leak(voxel) : 0.0);
}

std::string ReadText(const std::string& file)
{
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
} // namespace

TEST(PerfusionDerivatives, PsrAndPhOfAGammaVariateDropMatchTheirDefinitions)
{
  auto series = MakeSeries(3, 2, 2, 60, DscSignal);
  Derivatives derivatives;
  auto psr = derivatives.CalculatePSR(series);
  auto ph = derivatives.CalculatePH(series);
  // Default windows of 60 time points: baseline [0, 12], recovery [39, 52].
  double recoveryShape = 0;
  for (unsigned int t = 39; t <= 52; ++t)
  {
    recoveryShape += GammaVariate(t);
  }
  recoveryShape /= 14;
  for (std::size_t voxel = 0; voxel < 12; ++voxel)
  {
    // Minimum at the peak (t = 20): baseline - depth - leak.
    const double drop = Depth(voxel) + Leak(voxel);
    const double recovered = Depth(voxel) * (1 - recoveryShape);
    EXPECT_NEAR(psr->GetBufferPointer()[voxel], std::round(255 * recovered / drop), 0.0) << voxel;
    EXPECT_NEAR(ph->GetBufferPointer()[voxel], drop, 1e-3) << voxel;
  }
  // The map is on the grid of one volume, and the series is untouched.
  EXPECT_EQ(psr->GetLargestPossibleRegion().GetSize()[2], 2u);
  EXPECT_FLOAT_EQ(series->GetPixel({ { 0, 0, 0, 20 } }), static_cast<float>(DscSignal(0, 20)));
}

TEST(PerfusionDerivatives, PsrEdgeValues)
{
  // Voxel 0: flat (baseline equals minimum) -> 0; voxel 1: full recovery -> 255;
  // voxel 2: recovery above the baseline -> clipped to 255; voxel 3: half
  // recovery, 127.5 -> 128 (halves away from zero).
  auto series = MakeSeries(4, 1, 1, 60,
                           [](std::size_t voxel, unsigned int t)
                           {
                             const bool inDrop = t >= 18 && t <= 22;
                             const bool inRecovery = t >= 30;
                             switch (voxel)
                             {
                               case 0:
                                 return 100.0;
                               case 1:
                                 return inDrop ? 50.0 : 100.0;
                               case 2:
                                 return inDrop ? 50.0 : (inRecovery ? 150.0 : 100.0);
                               default:
                                 return inDrop ? 50.0 : (inRecovery ? 75.0 : 100.0);
                             }
                           });
  auto psr = Derivatives().CalculatePSR(series);
  EXPECT_EQ(psr->GetBufferPointer()[0], 0.0f);
  EXPECT_EQ(psr->GetBufferPointer()[1], 255.0f);
  EXPECT_EQ(psr->GetBufferPointer()[2], 255.0f);
  EXPECT_EQ(psr->GetBufferPointer()[3], 128.0f);
}

TEST(PerfusionDerivatives, RcbvOfABoxDropIsTheScaledIntegralOfTheRelaxationRate)
{
  // Signal falls to q * S0 on time points 20 to 24; the integration window is
  // then [0, 25] and the integral 5 * -ln(q) / 0.05 = -100 ln(q).
  const double q[] = { 0.9, 0.8, 0.7, 0.6, 0.5, 0.4 };
  auto series = MakeSeries(3, 2, 1, 40,
                           [&q](std::size_t voxel, unsigned int t)
                           {
                             const double s0 = voxel == 5 ? 20.0 : 400.0; // voxel 5 is below the tissue threshold
                             return (t >= 20 && t <= 24) ? s0 * q[voxel] : s0;
                           });
  auto rcbv = Derivatives().CalculateRCBV(series);
  const double reference = std::round(-100 * std::log(q[4]));
  for (std::size_t voxel = 0; voxel < 5; ++voxel)
  {
    EXPECT_NEAR(rcbv->GetBufferPointer()[voxel], -100 * std::log(q[voxel]) * 255 / reference, 0.05) << voxel;
  }
  EXPECT_EQ(rcbv->GetBufferPointer()[5], 0.0f);
}

TEST(PerfusionDerivatives, RcbvRefusesSeriesItCannotScale)
{
  Derivatives derivatives;
  // Too short to have a seventh volume.
  EXPECT_THROW(derivatives.CalculateRCBV(MakeSeries(2, 2, 1, 6, [](std::size_t, unsigned int) { return 100.0; })),
               std::invalid_argument);
  // No tissue above 30 in the seventh volume.
  EXPECT_THROW(derivatives.CalculateRCBV(MakeSeries(2, 2, 1, 40, [](std::size_t, unsigned int) { return 10.0; })),
               std::invalid_argument);
  // No change of signal: every integral and so the reference are 0.
  EXPECT_THROW(derivatives.CalculateRCBV(MakeSeries(2, 2, 1, 40, [](std::size_t, unsigned int) { return 100.0; })),
               std::invalid_argument);
}

TEST(PerfusionDerivatives, WindowsOfTheDefaultPercentages)
{
  Derivatives derivatives;
  const auto sixty = derivatives.WindowIndices(60);
  EXPECT_EQ(sixty.baselineStart, 0);
  EXPECT_EQ(sixty.baselineEnd, 12);
  EXPECT_EQ(sixty.recoveryStart, 39);
  EXPECT_EQ(sixty.recoveryEnd, 52);
  const auto fortyFive = derivatives.WindowIndices(45);
  EXPECT_EQ(fortyFive.baselineEnd, 9);
  EXPECT_EQ(fortyFive.recoveryStart, 29);
  EXPECT_EQ(fortyFive.recoveryEnd, 39);

  derivatives.m_RecoveryEndPercent = 100; // time point T, one past the series
  EXPECT_THROW(derivatives.WindowIndices(60), std::invalid_argument);
  derivatives.m_RecoveryEndPercent = 50; // ends before its start
  EXPECT_THROW(derivatives.WindowIndices(60), std::invalid_argument);
  EXPECT_THROW(derivatives.CalculatePH(MakeSeries(1, 1, 1, 60, [](std::size_t, unsigned int) { return 1.0; })),
               std::invalid_argument);
}

TEST(PerfusionDerivatives, TheDropMustLieStrictlyBetweenTheWindows)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  struct Case
  {
    unsigned int drop;
    bool accepted;
  };
  for (const Case& c : { Case{ 12, false }, Case{ 13, true }, Case{ 38, true }, Case{ 39, false } })
  {
    auto series = MakeSeries(2, 1, 1, 60, [&c](std::size_t, unsigned int t) { return t == c.drop ? 10.0 : 100.0; });
    Derivatives derivatives;
    EXPECT_EQ(derivatives.ValidatePerfusionCurve(series, folder), c.accepted) << c.drop;
  }
  // Equal minima: the earlier one is the drop (12 is refused although 20 would pass).
  auto twice = MakeSeries(1, 1, 1, 60, [](std::size_t, unsigned int t) { return t == 12 || t == 20 ? 10.0 : 100.0; });
  EXPECT_FALSE(Derivatives().ValidatePerfusionCurve(twice, folder));
}

TEST(PerfusionDerivatives, AverageCurveIsRoundedAndWrittenAsOneLine)
{
  // Two voxels of 99 and 100 average 99.5, which is written as 100.
  auto series = MakeSeries(2, 1, 1, 3, [](std::size_t voxel, unsigned int t) { return voxel == 0 ? 99.0 : 100.0 + t; });
  Derivatives derivatives;
  const std::string folder = tevra_testing::MakeScratchDir();
  EXPECT_EQ(derivatives.CalculateAverageCurve(series), (std::vector<double>{ 100, 100, 101 }));
  derivatives.ValidatePerfusionCurve(series, folder);
  EXPECT_EQ(ReadText(folder + "/AveragePerfusionCurve.csv"), "100.000000,100.000000,101.000000,\n");
}

TEST(PerfusionDerivatives, RunComputesOnlyTheRequestedMapsAndRefusesBadSeries)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string good = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(3, 2, 2, 60, DscSignal), good));
  Derivatives derivatives;
  const auto onlyPh = derivatives.Run(good, false, false, true, folder + "/out");
  ASSERT_EQ(onlyPh.size(), 3u);
  EXPECT_TRUE(onlyPh[0].IsNull());
  EXPECT_TRUE(onlyPh[1].IsNotNull());
  EXPECT_TRUE(onlyPh[2].IsNull());
  EXPECT_TRUE(derivatives.m_ErrorMessage.empty());

  const auto all = derivatives.Run(good, true, true, true, folder + "/out");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].IsNotNull() && all[1].IsNotNull() && all[2].IsNotNull());

  const std::string negative = folder + "/negative.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(3, 2, 2, 60,
                                        [](std::size_t voxel, unsigned int t)
                                        { return voxel == 7 && t == 3 ? -1.0 : DscSignal(voxel, t); }),
                             negative));
  EXPECT_TRUE(derivatives.Run(negative, true, true, true, folder + "/out").empty());
  EXPECT_NE(derivatives.m_ErrorMessage.find("negative values"), std::string::npos);

  EXPECT_TRUE(derivatives.Run(folder + "/missing.nii.gz", true, true, true, folder + "/out").empty());
  EXPECT_NE(derivatives.m_ErrorMessage.find("Unable to open the given DSC-MRI file"), std::string::npos);

  // A single volume or a series of one time point (which NIfTI stores as a
  // 3-D image) is not a perfusion series, and the message says what the file
  // holds.
  const std::string volume = folder + "/t1.nii.gz";
  ASSERT_TRUE(WriteImageFile(imageio_testing::MakeIndexImage<itk::Image<float, 3>>({ 5, 4, 3 }), volume));
  EXPECT_TRUE(derivatives.Run(volume, true, true, true, folder + "/out").empty());
  EXPECT_EQ(derivatives.m_ErrorMessage,
            "'" + volume + "' holds a 3-D image of 5 x 4 x 3 voxels; the perfusion maps need a 4-D series (three axes "
            "and time, one volume per time point), such as a DSC-MRI series saved as one 4-D NIfTI file.");
  const std::string onePoint = folder + "/one.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(3, 2, 2, 1, DscSignal), onePoint));
  EXPECT_TRUE(derivatives.Run(onePoint, true, true, true, folder + "/out").empty());
  EXPECT_EQ(derivatives.m_ErrorMessage.rfind("'" + onePoint + "' holds a 3-D image of 3 x 2 x 2 voxels; the perfusion maps need a 4-D series", 0), 0u)
    << derivatives.m_ErrorMessage;

  // A requested map that cannot be made fails the whole run.
  const std::string flat = folder + "/flat.nii.gz";
  ASSERT_TRUE(
    WriteImageFile(MakeSeries(2, 1, 1, 60, [](std::size_t, unsigned int t) { return t == 20 ? 10.0 : 20.0; }), flat));
  EXPECT_TRUE(derivatives.Run(flat, true, false, false, folder + "/out").empty());
  EXPECT_NE(derivatives.m_ErrorMessage.find("Unable to calculate perfusion descriptors"), std::string::npos);
}

namespace
{
// The maps voxel by voxel, as plainly as they are defined (each voxel's curve
// read in time order), for a series large enough to be cut into many runs of
// voxels on several threads.
struct PlainMaps
{
  std::vector<float> psr, ph, baseline, rcbv;
};

PlainMaps PlainReference(const Series& series, const Derivatives::Windows& w)
{
  const auto size = series.GetLargestPossibleRegion().GetSize();
  const std::size_t voxels = size[0] * size[1] * size[2], times = size[3];
  const float* buffer = series.GetBufferPointer();
  auto at = [&](std::size_t voxel, std::size_t t) { return buffer[voxel + voxels * t]; };
  auto mean = [&](std::size_t voxel, int first, int last)
  {
    double sum = 0;
    for (int t = first; t <= last; ++t)
      sum += at(voxel, static_cast<std::size_t>(t));
    return sum / (last - first + 1);
  };
  PlainMaps maps;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    float minimum = std::numeric_limits<float>::max();
    for (std::size_t t = 0; t < times; ++t)
      minimum = std::min(minimum, at(voxel, t));
    const float baseline = static_cast<float>(mean(voxel, w.baselineStart, w.baselineEnd));
    const float recovery = static_cast<float>(mean(voxel, w.recoveryStart, w.recoveryEnd));
    const float psr = baseline - minimum == 0.0f ? 0.0f : (recovery - minimum) / (baseline - minimum) * 255.0f;
    maps.psr.push_back(psr <= 255.0f ? static_cast<float>(std::round(psr)) : 255.0f);
    maps.ph.push_back(std::fabs(baseline - minimum));
    maps.baseline.push_back(static_cast<float>(std::round(mean(voxel, w.baselineStart, w.baselineEnd))));
  }

  // rCBV: relaxation rates against the baseline (the ratio in float, its
  // logarithm in double precision), the tissue mean curve, the integral from
  // its foot to its return, scaled by the 99.9th percentile.
  std::vector<double> rate(buffer, buffer + voxels * times);
  std::vector<double> curve(times, 0.0);
  std::size_t tissue = 0;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    const float s0 = static_cast<float>(static_cast<double>(maps.baseline[voxel]) + 2.2204e-16);
    for (std::size_t t = 0; t < times; ++t)
    {
      double& value = rate[voxel + voxels * t];
      const float ratio = std::min(static_cast<float>(value) / s0, 1.0f);
      value = ratio != 0.0f ? std::log(static_cast<double>(ratio)) / -0.05 : 0.0;
    }
  }
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    if (at(voxel, 6) > 30.0f)
    {
      ++tissue;
      for (std::size_t t = 0; t < times; ++t)
        curve[t] += rate[voxel + voxels * t];
    }
  }
  for (double& value : curve)
    value = std::max(0.0, value / static_cast<double>(tissue));
  const std::size_t peak = static_cast<std::size_t>(std::max_element(curve.begin(), curve.end()) - curve.begin());
  const std::size_t foot = static_cast<std::size_t>(std::min_element(curve.begin(), curve.begin() + peak + 1) -
                                                    curve.begin());
  const double tail = *std::min_element(curve.begin() + static_cast<std::ptrdiff_t>(peak), curve.end());
  std::size_t end = peak;
  while (!(curve[end] < tail + 0.5))
    ++end;
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    double sum = 0;
    if (at(voxel, 6) >= 30.0f)
      for (std::size_t t = foot; t <= end; ++t)
        sum += rate[voxel + voxels * t];
    maps.rcbv.push_back(static_cast<float>(sum));
  }
  std::vector<float> sorted = maps.rcbv;
  std::sort(sorted.begin(), sorted.end());
  const double below = static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), sorted.back()) -
                                           sorted.begin());
  const double scale = std::round(sorted[static_cast<std::size_t>(std::round(below - 0.001 * below))]);
  for (float& value : maps.rcbv)
    value = static_cast<float>(static_cast<double>(value * 255.0f) / scale);
  return maps;
}

void ExpectSameValues(const Derivatives::MapPointer& map, const std::vector<float>& expected, const char* name)
{
  ASSERT_EQ(map->GetLargestPossibleRegion().GetNumberOfPixels(), expected.size()) << name;
  for (std::size_t voxel = 0; voxel < expected.size(); ++voxel)
  {
    ASSERT_EQ(map->GetBufferPointer()[voxel], expected[voxel]) << name << " voxel " << voxel;
  }
}

// The rCBV map against the reference of double-precision rates: within four
// float steps of each value (the map rounds its sums to float and scales
// them in float, as the reference does; the rates themselves are summed
// more exactly than float rates would be).
void ExpectRcbvValues(const Derivatives::MapPointer& map, const std::vector<float>& expected)
{
  ASSERT_EQ(map->GetLargestPossibleRegion().GetNumberOfPixels(), expected.size());
  std::size_t nonZero = 0;
  for (std::size_t voxel = 0; voxel < expected.size(); ++voxel)
  {
    const double value = map->GetBufferPointer()[voxel];
    const double reference = expected[voxel];
    nonZero += reference != 0.0 ? 1 : 0;
    ASSERT_NEAR(value, reference, 4.0 * std::fabs(reference) * std::numeric_limits<float>::epsilon())
      << "rCBV voxel " << voxel;
  }
  ASSERT_GT(nonZero, expected.size() / 2);
}
} // namespace

TEST(PerfusionDerivatives, MapsOfALargeSeriesEqualThePlainVoxelByVoxelFormulas)
{
  // 41 x 37 x 7 voxels (many runs of voxels), 40 time points; every voxel its
  // own baseline, depth and arrival, a little noise and some background.
  const auto series = MakeSeries(41, 37, 7, 40,
                                 [](std::size_t voxel, unsigned int t)
                                 {
                                   if (voxel % 11 == 0)
                                     return 5.0 + static_cast<double>(voxel % 3);
                                   const double base = 300.0 + static_cast<double>(voxel % 173);
                                   const double shift = static_cast<double>(voxel % 4);
                                   const double x = t > 12 + shift ? (t - 12 - shift) / 5.0 : 0.0;
                                   const double drop = (0.2 + 0.05 * static_cast<double>(voxel % 9)) *
                                                       std::pow(x, 3.0) * std::exp(3.0 * (1.0 - x));
                                   return base * (1.0 - drop) + static_cast<double>((voxel * 7 + t * 3) % 5);
                                 });
  Derivatives derivatives;
  const PlainMaps expected = PlainReference(*series, derivatives.WindowIndices(40));
  const Derivatives::Windows w = derivatives.WindowIndices(40);
  ExpectSameValues(derivatives.CalculatePSR(series), expected.psr, "PSR");
  ExpectSameValues(derivatives.CalculatePH(series), expected.ph, "PH");
  ExpectSameValues(derivatives.CalculateBaselineImage(series, w.baselineStart, w.baselineEnd), expected.baseline,
                   "baseline");
  const std::vector<float> stored(series->GetBufferPointer(),
                                  series->GetBufferPointer() + series->GetLargestPossibleRegion().GetNumberOfPixels());
  ExpectRcbvValues(derivatives.CalculateRCBV(series), expected.rcbv);
  // The series is left as it was read.
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), series->GetBufferPointer()));
}

TEST(PerfusionDerivatives, RcbvOfEdgeVoxelsEqualsThePlainFormula)
{
  // Voxels at exactly the tissue threshold in the seventh volume (in the map
  // but not in the mean curve), voxels whose signal falls to 0 (ratio 0),
  // voxels above their baseline for most time points (ratio 1), voxels below
  // the threshold, and a size that leaves short runs at the ends.
  const unsigned int times = 43;
  const auto series = MakeSeries(29, 23, 5, times,
                                 [](std::size_t voxel, unsigned int t)
                                 {
                                   const double base = 250.0 + static_cast<double>(voxel % 97);
                                   const double x = t > 14 ? (t - 14) / 4.0 : 0.0;
                                   const double drop = 0.6 * x * x * std::exp(2.0 * (1.0 - x));
                                   double value = base * (1.0 - drop) + static_cast<double>((voxel * 5 + t * 7) % 9);
                                   if (voxel % 7 == 0 && t == 6)
                                     value = 30.0;
                                   if (voxel % 5 == 0 && t >= 17 && t <= 19)
                                     value = 0.0;
                                   if (voxel % 13 == 0 && t != 0 && t < 15)
                                     value = base + 50.0;
                                   if (voxel % 17 == 0)
                                     value = 12.0 + static_cast<double>(t % 3);
                                   return std::max(0.0, value);
                                 });
  Derivatives derivatives;
  const PlainMaps expected = PlainReference(*series, derivatives.WindowIndices(times));
  ExpectRcbvValues(derivatives.CalculateRCBV(series), expected.rcbv);
}

TEST(PerfusionDerivatives, RcbvOfTinyRatiosAndLongWindowsMatchesDoublePrecisionRates)
{
  // Sums of rates taken from products of ratios must neither overflow nor
  // underflow: signals falling to a float's smallest values (ratios down to
  // the subnormal ones) on a volume wider than a block of voxels, and a
  // washout so slow that the integration window spans more than 1,400 time
  // points, whose ratios' product would leave the range of a double.
  struct Case
  {
    const char* name;
    unsigned int x, y, z, times;
    std::function<double(std::size_t, unsigned int)> signal;
  };
  const Case cases[] = {
    { "tiny ratios", 67, 41, 3, 40,
      [](std::size_t voxel, unsigned int t)
      {
        const double base = 300.0 + static_cast<double>(voxel % 61);
        const double x = t > 12 ? (t - 12) / 4.0 : 0.0;
        double value = base * (1.0 - 0.5 * x * x * std::exp(2.0 * (1.0 - x))) + static_cast<double>((voxel + t) % 7);
        if (voxel % 3 == 0 && t >= 15 && t <= 17)
          value = voxel % 2 == 0 ? 1e-42 : 1e-36; // subnormal and tiny normal floats
        return std::max(0.0, value);
      } },
    { "slow washout", 9, 7, 4, 2000,
      [](std::size_t voxel, unsigned int t)
      {
        // The baseline window is the first 400 time points.
        const double base = 400.0 + 3.0 * static_cast<double>(voxel % 23);
        const double depth = 0.3 + 0.01 * static_cast<double>(voxel % 17);
        const double recovered = t < 420 ? 1.0 : std::min(1.0, static_cast<double>(t - 420) / 1560.0);
        const double drop = depth * (1.0 - recovered);
        return base * (1.0 - drop) + static_cast<double>((voxel * 3 + t) % 4);
      } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto series = MakeSeries(c.x, c.y, c.z, c.times, c.signal);
    Derivatives derivatives;
    const PlainMaps expected = PlainReference(*series, derivatives.WindowIndices(c.times));
    ExpectRcbvValues(derivatives.CalculateRCBV(series), expected.rcbv);
  }
}

TEST(PerfusionDerivatives, RunGivesThePlainFormulasMapsOfTheSeriesInItsFile)
{
  // A noisy series with fractional baselines (whose rounding rCBV's baseline
  // takes, unlike PSR and PH) and voxels that are tissue in the seventh
  // volume only or lie on its threshold, read from an uncompressed file;
  // every combination of requested maps takes its own road through the run.
  const unsigned int times = 40;
  const auto series = MakeSeries(37, 29, 5, times,
                                 [](std::size_t voxel, unsigned int t)
                                 {
                                   if (voxel % 17 == 0)
                                     return t == 6 ? 45.0 : 12.0 + static_cast<double>(t % 3);
                                   if (voxel % 19 == 0 && t == 6)
                                     return 30.0;
                                   if (voxel % 13 == 0)
                                     return 4.0 + static_cast<double>(voxel % 5) * 0.37;
                                   const double base = 280.0 + static_cast<double>(voxel % 151) * 0.731;
                                   const double x = t > 13 + voxel % 3 ? (t - 13.0 - voxel % 3) / 4.5 : 0.0;
                                   const double drop = (0.25 + 0.04 * static_cast<double>(voxel % 7)) * x * x *
                                                       std::exp(2.0 * (1.0 - x));
                                   return base * (1.0 - drop) + 0.25 * static_cast<double>((voxel * 11 + t * 5) % 9);
                                 });
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string file = folder + "/dsc.nii";
  ASSERT_TRUE(WriteImageFile(series, file));
  Derivatives derivatives;
  const PlainMaps expected = PlainReference(*series, derivatives.WindowIndices(times));
  const bool requests[][3] = { { true, true, true }, { true, false, false }, { false, true, true }, { true, false, true } };
  for (const auto& request : requests)
  {
    const bool rcbv = request[0], psr = request[1], ph = request[2];
    SCOPED_TRACE(std::string("rCBV ") + (rcbv ? "1" : "0") + ", PSR " + (psr ? "1" : "0") + ", PH " + (ph ? "1" : "0"));
    const auto maps = derivatives.Run(file, rcbv, psr, ph, folder);
    ASSERT_EQ(maps.size(), 3u) << derivatives.m_ErrorMessage;
    ASSERT_EQ(maps[0].IsNotNull(), psr);
    ASSERT_EQ(maps[1].IsNotNull(), ph);
    ASSERT_EQ(maps[2].IsNotNull(), rcbv);
    if (psr)
      ExpectSameValues(maps[0], expected.psr, "PSR");
    if (ph)
      ExpectSameValues(maps[1], expected.ph, "PH");
    if (rcbv)
      ExpectRcbvValues(maps[2], expected.rcbv);
  }
}

// An output folder the run cannot make stops it before any map is computed,
// with the system's reason naming the folder (shown in the "Error" box), and
// what stands in the way is kept.
TEST(PerfusionDerivatives, AnOutputFolderThatCannotBeMadeStopsTheRunWithTheReason)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string series = folder + "/dsc.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeSeries(3, 2, 2, 60, DscSignal), series));
  tevra_testing::WriteTextFile(folder + "/out", "keep");
  struct Case
  {
    std::string output, reason;
  };
  const std::vector<Case> cases = {
    { folder + "/out", "a file of that name is in the way" },
    { folder + "/out/maps", "Not a directory" },
    { folder + "/missing/maps", "No such file or directory" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.output);
    PerfusionDerivativesParameters parameters;
    parameters.ph = true;
    parameters.inputImage = series;
    parameters.outputFolder = c.output;
    try
    {
      RunPerfusionDerivatives(parameters, folder + "/run.log");
      ADD_FAILURE() << "the run went on";
    }
    catch (const orvel::ToolkitError& error)
    {
      EXPECT_EQ(std::string(error.what()), "The folder '" + c.output + "' could not be created: " + c.reason + ".");
    }
  }
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/out"), "keep");
}
