/*
 * Checks the fixed column names of a pseudo-progression feature row and the histogram and
 * intensity values computed from plain sample lists. The name test compares chosen positions of
 * the list with literal names, because a row carries its meaning by position alone. The other
 * tests run tables of hand-worked cases through PseudoProgressionEstimator and give special weight
 * to bin edges, empty input and undefined moments. No images or files are involved.
 */
#include "PseudoProgressionEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>

namespace
{
TEST(PseudoProgressionFeatureNames, HoldsTheThousandAndFortyDistinctColumnsInRowOrder)
{
  // The positions below follow from the layout: 5 shape columns, 23 groups of 35 columns, then 23
  // groups of 10 PCA columns, so 5 + 805 + 230 = 1040. T1TC is the fifth group and starts at 6 + 4
  // x 35 = 146. The twelfth group is called PS in the first part and PSR in the second.
  const auto& names = PseudoProgressionFeatureNames();
  ASSERT_EQ(names.size(), kPseudoProgressionFeatureCount);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const auto& name : names)
  {
    // Flatness and T1_PCA_1 have exactly 8 characters; PCA10_GLRLM_LongRunHighGreyLevelEmphasis
    // has 6 + 6 + 28 = 40.
    EXPECT_GE(name.size(), 8u) << name;
    EXPECT_LE(name.size(), 41u) << name;
    // Names become cells of a comma-separated header, so a comma in one would shift the columns
    // after it. The cast is needed because isalnum is undefined for negative char values.
    for (const char c : name)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << name;
  }
  // 1-based positions and the names they must carry.
  const std::vector<std::pair<std::size_t, std::string>> expected = {
    { 1, "Eccentricity" },
    { 5, "Flatness" },
    { 6, "T1_Bins_1" },
    { 15, "T1_Bins_10" },
    { 16, "T1_Intensity_Min" },
    { 18, "T1_Intensity_Mean" },
    { 23, "T1_GLCM_Correlation" },
    { 31, "T1_GLRLM_ShortRunEmphasis" },
    { 40, "T1_GLRLM_LongRunHighGreyLevelEmphasis" },
    { 41, "T1CE_Bins_1" },
    { 146, "T1TC_Bins_1" },
    { 180, "T1TC_GLRLM_LongRunHighGreyLevelEmphasis" },
    { 391, "PS_Bins_1" },
    { 416, "PS_GLRLM_ShortRunEmphasis" },
    { 425, "PS_GLRLM_LongRunHighGreyLevelEmphasis" },
    { 461, "PCA1_Bins_1" },
    { 810, "PCA10_GLRLM_LongRunHighGreyLevelEmphasis" },
    { 811, "T1_PCA_1" },
    { 831, "T1T1CE_PCA_1" },
    { 840, "T1T1CE_PCA_10" },
    { 841, "T2_PCA_1" },
    { 921, "PSR_PCA_1" },
    { 941, "PCA1_PCA_1" },
    { 1040, "PCA10_PCA_10" },
  };
  for (const auto& [position, name] : expected)
    EXPECT_EQ(names[position - 1], name) << "position " << position;
}

// One row of the histogram table; percentages holds one entry per bin, so its length is also the
// expected result size.
struct HistogramCase
{
  const char* what;
  std::vector<float> samples;
  int bins;
  std::vector<double> percentages;
};

TEST(PseudoProgressionHistogramFeatures, CountsEachSampleInItsBinAsAPercentageOfAllSamples)
{
  // Ten bins are 25.5 wide and include their upper edge, so 51 falls in bin 2 and 52 in bin 3. In
  // the case with outside samples, 6 of 8 fall in bin 1, which gives 75, and the percentages no
  // longer add up to 100.
  const std::vector<HistogramCase> cases = {
    { "bin 1 includes 0 and ends at 25.5", { 0, 25, 26, 255 }, 10, { 50, 25, 0, 0, 0, 0, 0, 0, 0, 25 } },
    { "an inner edge belongs to the lower bin", { 51, 52 }, 10, { 0, 50, 50, 0, 0, 0, 0, 0, 0, 0 } },
    { "whole-number edges of every bin",
      { 25, 26, 51, 52, 76, 77, 102, 103, 127, 128, 153, 154, 178, 179, 204, 205, 229, 230, 255, 0 },
      10,
      { 10, 10, 10, 10, 10, 10, 10, 10, 10, 10 } },
    { "samples outside 0-255 count in no bin but in the total",
      { 300, -4, 1, 2, 3, 4, 5, 6 },
      10,
      { 75, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    // 255/7 cut to 36.42: the sixth edge is 218.52, so 218.5 stays in bin 6; the last edge is
    // moved to 255 so that 255 (above 7 x 36.42 = 254.94) still counts.
    { "seven bins: width cut to two decimals, last edge 255",
      { 36.42f, 36.43f, 218.5f, 255 },
      7,
      { 25, 25, 0, 0, 0, 25, 25 } },
    { "no bins", { 1, 2 }, 0, {} },
  };
  const PseudoProgressionEstimator estimator;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto result = estimator.GetHistogramFeatures(c.samples, c.bins);
    ASSERT_EQ(result.size(), c.percentages.size());
    for (std::size_t i = 0; i < result.size(); ++i)
      EXPECT_DOUBLE_EQ(result[i], c.percentages[i]) << "bin " << i + 1;
  }
}

TEST(PseudoProgressionHistogramFeatures, AnEmptySampleGivesNotANumberPercentages)
{
  // With no samples each share is 0 / 0, which is not a number, yet the result keeps its ten
  // entries.
  const auto result = PseudoProgressionEstimator().GetHistogramFeatures({}, 10);
  ASSERT_EQ(result.size(), 10u);
  for (const double value : result)
    EXPECT_TRUE(std::isnan(value));
}

TEST(PseudoProgressionHistogramFeatures, WholeRangeHistogramCountsUnitBinsAboveZero)
{
  const PseudoProgressionEstimator estimator;
  // Entry k counts samples above k and up to k + 1. Here 0, -3 and 255.5 fall outside, so 4 of the
  // 7 samples are counted; GetHistogramFeatures, in contrast, puts 0 in its first bin.
  const auto counts = estimator.GetHistogramFeaturesWhole({ 0, 0.5f, 1, 1.5f, 255, 255.5f, -3 });
  ASSERT_EQ(counts.size(), 255u);
  std::vector<double> expected(255, 0.0);
  expected[0] = 2;   // 0.5 and 1
  expected[1] = 1;   // 1.5
  expected[254] = 1; // 255
  EXPECT_EQ(counts, expected);

  // These are counts and not shares, so an empty sample gives zeros here.
  const auto none = estimator.GetHistogramFeaturesWhole({});
  EXPECT_EQ(none, std::vector<double>(255, 0.0));
}

struct IntensityCase
{
  const char* what;
  std::vector<float> samples;
  // minimum, maximum, mean, variance, standard deviation, skewness, kurtosis; NaN where undefined
  std::vector<double> values;
};

TEST(PseudoProgressionIntensityFeatures, MatchHandComputedMoments)
{
  const double nan = std::nan("");
  // Variance divides by n - 1, while the third and fourth moments divide by n. For 1 2 3 4 the
  // squared deviations sum to 5, so the variance is 5/3; the fourth powers sum to 10.25, and 10.25
  // / 4 / (5/3)^2 = 0.9225, with no 3 subtracted. One sample leaves 0 / 0 for the variance, and
  // equal samples leave 0 / 0 for skewness and kurtosis.
  const std::vector<IntensityCase> cases = {
    { "1 2 3 4", { 1, 2, 3, 4 }, { 1, 4, 2.5, 5.0 / 3, 1.2909944, 0, 0.9225 } },
    { "0 10 10 40", { 0, 10, 10, 40 }, { 0, 40, 15, 300, 17.3205081, 0.5773503, 1.2291667 } },
    { "one sample", { 7 }, { 7, 7, 7, nan, nan, nan, nan } },
    { "equal samples", { 5, 5, 5 }, { 5, 5, 5, 0, 0, nan, nan } },
    { "empty sample", {}, { nan, nan, nan, nan, nan, nan, nan } },
  };
  const PseudoProgressionEstimator estimator;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto result = estimator.GetIntensityFeatures(c.samples);
    ASSERT_EQ(result.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
    {
      // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not accept an
      // expected NaN.
      if (std::isnan(c.values[i]))
        EXPECT_TRUE(std::isnan(result[i])) << "value " << i;
      else
        EXPECT_NEAR(result[i], c.values[i], 1e-6) << "value " << i;
    }
  }
}
} // namespace
