/*
 * Exercises the plain statistics functions with small inputs whose results can be worked out by
 * hand, then repeats some of them through the predictor classes. The tests compare through
 * ExpectValues, so an undefined result (NaN) can be stated as an expected value like a number. No
 * files are read or written.
 */
#include "RegionStatistics.h"
#include "EGFRvIIIIndexPredictor.h"
#include "MolecularSubtypePredictor.h"
#include "SurvivalPredictor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

// Region intensity statistics: mean and deviation, histogram counts and the
// three predictors' volume layouts.
namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// EXPECT_DOUBLE_EQ fails when both sides are NaN, so expected NaNs take their own branch. The
// ASSERT on the sizes leaves this helper early, which keeps actual[i] inside the vector.
void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected)
{
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    if (std::isnan(expected[i]))
    {
      EXPECT_TRUE(std::isnan(actual[i])) << "position " << i + 1 << " is " << actual[i];
    }
    else
    {
      EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "position " << i + 1;
    }
  }
}

TEST(RegionStatistics, MeanAndSampleDeviation)
{
  // The squared distances from 2.5 add up to 2.25 + 0.25 + 0.25 + 2.25 = 5, divided by n - 1 = 3.
  ExpectValues(RegionStatistics::StatisticalFeatures({ 1, 2, 3, 4 }), { 2.5, std::sqrt(5.0 / 3.0) });
  ExpectValues(RegionStatistics::StatisticalFeatures({ 7 }), { 7, NaN });
  // The n - 1 of an empty list is the largest unsigned number: deviation 0.
  ExpectValues(RegionStatistics::StatisticalFeatures({}), { NaN, 0 });
  SurvivalPredictor survival;
  ExpectValues(survival.GetStatisticalFeatures({ 1, 2, 3, 4 }), { 2.5, std::sqrt(5.0 / 3.0) });
}

TEST(RegionStatistics, HistogramBinsReachFromZeroTo255AndShareEdgesWithTheLowerBin)
{
  struct Case
  {
    // Centre of the first bin, distance between centres and the last centre; inner edges lie
    // midway between centres, so 10, 20, 50 gives edges 20 and 40.
    double start, step, end;
    std::vector<double> samples;
    std::vector<double> counts;
  };
  const Case cases[] = {
    // Bins [0, 20], (20, 40], (40, 255]; 300 and -1 are counted nowhere.
    { 10, 20, 50, { 0, 20, 20.5, 40, 60, 300, -1 }, { 2, 2, 1 } },
    // One bin from 0 to 255.
    { 30, 5, 30, { 0, 128, 255, 255.5 }, { 3 } },
    // Centres 0.5, 0.75, 1.0: [0, 0.625], (0.625, 0.875], (0.875, 255].
    { 0.5, 0.25, 1.0, { 0.6, 0.75, 0.9, 200 }, { 1, 1, 2 } },
    // No bin when the start lies above the end.
    { 50, 10, 40, { 1, 2 }, {} },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.start);
    ExpectValues(RegionStatistics::HistogramFeatures(c.samples, c.start, c.step, c.end), c.counts);
  }
  EGFRvIIIIndexPredictor egfr;
  ExpectValues(egfr.GetHistogramFeatures({ 0, 20, 20.5, 40, 60 }, 10, 20, 50), { 2, 2, 1 });
}

TEST(RegionStatistics, HistogramRefusesStepsThatNeverReachTheEnd)
{
  for (const double step : { 0.0, -1.0, NaN, std::numeric_limits<double>::infinity() })
  {
    EXPECT_THROW(RegionStatistics::HistogramFeatures({ 1 }, 0, step, 10), std::invalid_argument) << step;
  }
  EXPECT_THROW(RegionStatistics::HistogramFeatures({ 1 }, NaN, 1, 10), std::invalid_argument);
  // No finite step arrives at an infinite end, so the limits are checked as well as the step.
  EXPECT_THROW(RegionStatistics::HistogramFeatures({ 1 }, 0, 1, std::numeric_limits<double>::infinity()),
               std::invalid_argument);
}

TEST(RegionStatistics, EachPredictorHasItsOwnVolumeLayout)
{
  EGFRvIIIIndexPredictor egfr;
  SurvivalPredictor survival;
  MolecularSubtypePredictor subtype;
  // With 50 as edema and 30 + 10 = 40 as core: 40 / 1000 is 4 %, 50 / 1000 is 5 %, 30 / 40 is 75
  // %, 10 / 40 is 25 % and 50 / 40 is 125 %. The survival layout ends in 25 instead, and the
  // subtype layout stops after seven values and holds fractions, not percentages.
  ExpectValues(egfr.GetVolumetricFeatures(50, 30, 10, 1000), { 30, 10, 50, 1000, 40, 4, 5, 75, 25, 125 });
  ExpectValues(survival.GetVolumetricFeatures(50, 30, 10, 1000), { 30, 10, 50, 1000, 40, 4, 5, 75, 25, 25 });
  ExpectValues(subtype.GetVolumetricFeatures(50, 30, 10, 1000), { 30, 10, 50, 1000, 40, 0.04, 0.05 });

  // Without tumour core the shares of the core are not numbers; edema over an
  // empty core is infinite.
  const double inf = std::numeric_limits<double>::infinity();
  ExpectValues(egfr.GetVolumetricFeatures(50, 0, 0, 1000), { 0, 0, 50, 1000, 0, 0, 5, NaN, NaN, inf });
  ExpectValues(egfr.GetVolumetricFeatures(0, 0, 0, 1000), { 0, 0, 0, 1000, 0, 0, 0, NaN, NaN, NaN });
}
} // namespace
