/*
 * Checks DescriptiveStatistics against values worked out by hand or by plain loops, for float and
 * double samples alike. Each test fills an object through SetInput and then asks its getters,
 * which answer for the latest sample. The small samples pin down the formulas and the tie,
 * percentile, empty and NaN rules; the large ones compare sorting and higher moments with
 * straightforward reference code. Several comparisons are exact, so a change in summation order or
 * in the power function used can fail them even when the result is mathematically the same.
 */
#include "DescriptiveStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The fixture holds no state: it exists so that the typed suite can instantiate each test once per
// value type, reachable in the tests as TypeParam.
template <class T>
class DescriptiveStatisticsTest : public ::testing::Test
{
};
using ValueTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DescriptiveStatisticsTest, ValueTypes);

TYPED_TEST(DescriptiveStatisticsTest, MomentsOfASampleMatchHandComputedValues)
{
  DescriptiveStatistics<TypeParam> statistics;
  // The sample is given out of order so that the sorted copy and the untouched original, both
  // compared at the end, cannot be mistaken for each other.
  statistics.SetInput({ 4, 1, 5, 2, 3 });
  EXPECT_EQ(statistics.GetCount(), 5);
  EXPECT_DOUBLE_EQ(statistics.GetSum(), 15);
  EXPECT_DOUBLE_EQ(statistics.GetMean(), 3);
  EXPECT_DOUBLE_EQ(statistics.GetVariance(), 2.5); // 10 / (5 - 1)
  EXPECT_DOUBLE_EQ(statistics.GetStandardDeviation(), std::sqrt(2.5));
  EXPECT_DOUBLE_EQ(statistics.GetSumOfSquares(), 55);
  EXPECT_DOUBLE_EQ(statistics.GetMinimum(), 1);
  EXPECT_DOUBLE_EQ(statistics.GetMaximum(), 5);
  EXPECT_NEAR(statistics.GetSkewness(), 0, 1e-12);
  // Fourth powers of the deviations sum to 34; sd^4 = 6.25; 34 / 6.25 / 5.
  EXPECT_NEAR(statistics.GetKurtosis(), 1.088, 1e-12);
  EXPECT_EQ(statistics.GetMedian(), 3);
  const std::vector<TypeParam> sorted{ 1, 2, 3, 4, 5 };
  EXPECT_EQ(statistics.GetSortedSamples(), sorted);
  const std::vector<TypeParam> original{ 4, 1, 5, 2, 3 };
  EXPECT_EQ(statistics.GetSamples(), original);
}

TYPED_TEST(DescriptiveStatisticsTest, SkewnessSignFollowsTheLongTail)
{
  DescriptiveStatistics<TypeParam> statistics;
  statistics.SetInput({ 1, 1, 1, 10 });
  // mean 3.25, sd = sqrt(60.75 / 3); third powers of the standardised values.
  const double sd = std::sqrt(60.75 / 3);
  // Three values lie 2.25 below the mean and one 6.75 above it. Their squares sum to 3 * 5.0625 +
  // 45.5625 = 60.75, which the variance divides by n - 1 = 3, whereas the mean of the third powers
  // divides by the full count of 4.
  const double expected = (3 * std::pow(-2.25 / sd, 3) + std::pow(6.75 / sd, 3)) / 4;
  EXPECT_NEAR(statistics.GetSkewness(), expected, 1e-12);
  EXPECT_GT(statistics.GetSkewness(), 0);
}

struct OrderCase
{
  std::vector<double> values;
  double mode;
  double median;
};

// Ties in the mode go to the smaller value, whatever the input order: { 3, 1, 2 } has three values
// seen once each, so the mode is 1. The median of an even count may be a value not in the sample,
// such as 1.5 for { 1, 1, 2, 2 }.
TYPED_TEST(DescriptiveStatisticsTest, ModeAndMedianFollowTheTieRules)
{
  const std::vector<OrderCase> cases = {
    { { 1, 2, 2 }, 2, 2 },          { { 1, 1, 2, 2 }, 1, 1.5 }, // tie: the smaller value
    { { 3, 1, 2 }, 1, 2 },                                      // all distinct: the minimum
    { { 1, 2, 3, 4 }, 1, 2.5 },                                 // even count: mean of the middle pair
    { { 5, 5, 5, 1, 9, 9 }, 5, 5 }, { { 7 }, 7, 7 },
  };
  for (const OrderCase& c : cases)
  {
    DescriptiveStatistics<TypeParam> statistics;
    statistics.SetInput(std::vector<TypeParam>(c.values.begin(), c.values.end()));
    EXPECT_EQ(statistics.GetMode(), static_cast<TypeParam>(c.mode)) << "sample of " << c.values.size();
    EXPECT_EQ(statistics.GetMedian(), static_cast<TypeParam>(c.median)) << "sample of " << c.values.size();
  }
}

// The expected values follow from taking the sorted element at index count * percent / 100,
// rounded down. For four values the 25th percentile is index 1 (value 2) and the 90th is index
// 3.6, cut to 3 (value 4); for ten values the 25th is index 2.5, cut to 2 (value 3).
TYPED_TEST(DescriptiveStatisticsTest, PercentilesPickSortedElementsWithoutInterpolation)
{
  struct Case
  {
    std::vector<double> values;
    std::vector<std::pair<unsigned int, double>> percentiles;
  };
  const std::vector<Case> cases = {
    { { 4, 3, 2, 1 }, { { 10, 1 }, { 25, 2 }, { 75, 4 }, { 90, 4 }, { 0, 1 } } },
    { { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }, { { 10, 2 }, { 25, 3 }, { 75, 8 }, { 90, 10 }, { 99, 10 } } },
    // 100 and above would index past the sample: the largest element instead.
    { { 1, 2, 3 }, { { 100, 3 }, { 250, 3 } } },
  };
  for (const Case& c : cases)
  {
    DescriptiveStatistics<TypeParam> statistics;
    statistics.SetInput(std::vector<TypeParam>(c.values.begin(), c.values.end()));
    for (const auto& [percent, expected] : c.percentiles)
    {
      EXPECT_EQ(statistics.GetPercentile(percent), static_cast<TypeParam>(expected))
        << percent << "th percentile of " << c.values.size() << " values";
    }
  }
}

TYPED_TEST(DescriptiveStatisticsTest, RobustMeanAbsoluteDeviationUsesThePercentileWindow)
{
  DescriptiveStatistics<TypeParam> statistics;
  statistics.SetInput({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
  // Bounds 2 and 10: the values 2..10, mean 6, absolute deviations sum to 20.
  EXPECT_NEAR(statistics.GetRobustMeanAbsoluteDeviation(10, 90), 20.0 / 9.0, 1e-12);
  // A percentage of 0 falls back to the minimum: values 1..10, mean 5.5.
  testing::internal::CaptureStderr();
  // With 1 as the lower bound all ten values stay in the window, and their distances from 5.5 sum
  // to 2 * (0.5 + 1.5 + 2.5 + 3.5 + 4.5) = 25. The captured text is compared whole, so the warning
  // must be printed exactly once per call.
  EXPECT_NEAR(statistics.GetRobustMeanAbsoluteDeviation(0, 90), 25.0 / 10.0, 1e-12);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot calculate percentile less than 1. Giving Minimum, instead.\n");
}

TYPED_TEST(DescriptiveStatisticsTest, OneValueGivesNaNSpreadAndThatValueEverywhereElse)
{
  // The sample variance divides by n - 1, which is 0 for one value, so the spread is undefined;
  // skewness and kurtosis are scaled by that spread and become NaN with it. Order statistics need
  // no spread and still have an answer.
  DescriptiveStatistics<TypeParam> statistics;
  statistics.SetInput({ 3.5 });
  EXPECT_DOUBLE_EQ(statistics.GetMean(), 3.5);
  EXPECT_TRUE(std::isnan(statistics.GetVariance()));
  EXPECT_TRUE(std::isnan(statistics.GetStandardDeviation()));
  EXPECT_TRUE(std::isnan(statistics.GetSkewness()));
  EXPECT_TRUE(std::isnan(statistics.GetKurtosis()));
  EXPECT_EQ(statistics.GetMode(), TypeParam(3.5));
  EXPECT_EQ(statistics.GetMedian(), TypeParam(3.5));
  for (const unsigned int percent : { 0u, 10u, 50u, 99u })
  {
    EXPECT_EQ(statistics.GetPercentile(percent), TypeParam(3.5));
  }
}

TYPED_TEST(DescriptiveStatisticsTest, EmptySampleAnswersNaN)
{
  DescriptiveStatistics<TypeParam> statistics;
  // An empty sample is valid input: its count and sum are 0, while whatever needs at least one
  // value answers NaN instead of reading past the end of the sample.
  statistics.SetInput({});
  EXPECT_EQ(statistics.GetCount(), 0);
  EXPECT_EQ(statistics.GetSum(), 0);
  EXPECT_TRUE(std::isnan(statistics.GetMean()));
  EXPECT_TRUE(std::isnan(statistics.GetVariance()));
  EXPECT_TRUE(std::isnan(statistics.GetMinimum()));
  EXPECT_TRUE(std::isnan(statistics.GetMaximum()));
  EXPECT_TRUE(std::isnan(statistics.GetMode()));
  EXPECT_TRUE(std::isnan(statistics.GetPercentile(50)));
  EXPECT_TRUE(std::isnan(statistics.GetMedian()));
  // A sample refilled after an empty one has its own median.
  statistics.SetInput({ 4, 1, 9 });
  EXPECT_EQ(statistics.GetMedian(), TypeParam(4));
  // Emptying the object after a filled sample must bring NaN back; the median 4 of the previous
  // sample must not survive.
  statistics.SetInput({});
  EXPECT_TRUE(std::isnan(statistics.GetMedian()));
}

TYPED_TEST(DescriptiveStatisticsTest, RefillingDescribesOnlyTheNewSample)
{
  DescriptiveStatistics<TypeParam> reused;
  reused.SetInput({ 100, -50, 7, 7, 3 });
  // Ask for every cached value so stale caches would show.
  reused.GetStandardDeviation();
  reused.GetSkewness();
  reused.GetKurtosis();
  reused.GetMode();
  reused.GetMedian();
  // This sample differs from the first in length, order, range and repeated value, so a result
  // kept from the first one would differ from the fresh object's.
  const std::vector<TypeParam> second{ 2, 9, 4, 4 };
  reused.SetInput(second);
  DescriptiveStatistics<TypeParam> fresh;
  fresh.SetInput(second);

  // Both objects run the same arithmetic on the same values, so the results must agree to the last
  // bit and no tolerance is given.
  EXPECT_EQ(reused.GetCount(), fresh.GetCount());
  EXPECT_EQ(reused.GetSum(), fresh.GetSum());
  EXPECT_EQ(reused.GetVariance(), fresh.GetVariance());
  EXPECT_EQ(reused.GetSumOfSquares(), fresh.GetSumOfSquares());
  EXPECT_EQ(reused.GetMinimum(), fresh.GetMinimum());
  EXPECT_EQ(reused.GetMaximum(), fresh.GetMaximum());
  EXPECT_EQ(reused.GetStandardDeviation(), fresh.GetStandardDeviation());
  EXPECT_EQ(reused.GetSkewness(), fresh.GetSkewness());
  EXPECT_EQ(reused.GetKurtosis(), fresh.GetKurtosis());
  EXPECT_EQ(reused.GetMode(), fresh.GetMode());
  EXPECT_EQ(reused.GetMedian(), fresh.GetMedian());
  EXPECT_EQ(reused.GetMode(), TypeParam(4));

  // Its own sample as input is accepted.
  reused.SetInput(reused.GetSamples());
  // 2 + 9 + 4 + 4 = 19, so the sample survives being handed back to the object that holds it.
  EXPECT_EQ(reused.GetSum(), 19);
}

TYPED_TEST(DescriptiveStatisticsTest, NaNValuesSortLastAndLeaveTheRangeToTheNumbers)
{
  const TypeParam nan = std::numeric_limits<TypeParam>::quiet_NaN();
  DescriptiveStatistics<TypeParam> statistics;
  statistics.SetInput({ nan, 3, 1, nan, 2 });
  // NaN compares false with everything, so an ordinary less-than sort has no defined result with
  // NaN present. The rule checked here is numbers ascending first, then the NaN values; the
  // minimum and maximum come from the numbers, while the mean still turns NaN.
  const auto& sorted = statistics.GetSortedSamples();
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0], 1);
  EXPECT_EQ(sorted[1], 2);
  EXPECT_EQ(sorted[2], 3);
  EXPECT_TRUE(std::isnan(sorted[3]) && std::isnan(sorted[4]));
  EXPECT_EQ(statistics.GetMinimum(), 1);
  EXPECT_EQ(statistics.GetMaximum(), 3);
  EXPECT_TRUE(std::isnan(statistics.GetMean()));
}

TYPED_TEST(DescriptiveStatisticsTest, LargeSamplesSortLikeAComparisonSort)
{
  // Samples of brain-region size are sorted by another method than small
  // ones: the order must be the same, with negatives, repeats, tiny and
  // infinite values, and with NaN or -0 mixed in.
  using T = TypeParam;
  // 700,000 values are sorted in ranges on several threads.
  for (const int count : { 60000, 700000 })
  {
    SCOPED_TRACE(std::to_string(count) + " values");
    std::vector<T> sample;
    for (int i = 0; i < count; ++i)
    {
      // The wave gives positive and negative values; rounding every fifth one mixes whole numbers
      // with fractional ones. It stays within about 1003 of zero, which leaves -3000 as the lowest
      // ordinary value.
      const double wave = std::sin(0.37 * i) * 1000 + (i % 7) - 3;
      sample.push_back(static_cast<T>(i % 5 == 0 ? std::round(wave) : wave));
    }
    sample[count - 10] = static_cast<T>(-3000);
    sample[10] = std::numeric_limits<T>::infinity();
    sample[20] = -std::numeric_limits<T>::infinity();
    sample[30] = std::numeric_limits<T>::denorm_min();
    sample[40] = -std::numeric_limits<T>::denorm_min();
    sample[50] = 0;
    sample[60] = std::numeric_limits<T>::max();
    sample[70] = std::numeric_limits<T>::lowest();
    auto sortedByComparison = [](std::vector<T> values)
    {
      // std::sort needs a strict weak ordering, which NaN breaks, so the NaN values are moved
      // behind the numbers first and only the part before them is sorted.
      std::stable_partition(values.begin(), values.end(), [](T v) { return !std::isnan(v); });
      const auto numbers = std::find_if(values.begin(), values.end(), [](T v) { return std::isnan(v); });
      std::sort(values.begin(), numbers);
      return values;
    };
    auto same = [](const std::vector<T>& actual, const std::vector<T>& expected)
    {
      if (actual.size() != expected.size())
      {
        return false;
      }
      for (std::size_t i = 0; i < actual.size(); ++i)
      {
        // Two NaN values count as equal here, since == on them is false. On the other hand 0 and
        // -0 compare equal, so their order among themselves is not checked.
        if (!(actual[i] == expected[i] || (std::isnan(actual[i]) && std::isnan(expected[i]))))
        {
          return false;
        }
      }
      return true;
    };
    DescriptiveStatistics<T> statistics;
    statistics.SetInput(sample);
    EXPECT_TRUE(same(statistics.GetSortedSamples(), sortedByComparison(sample)));
    EXPECT_EQ(statistics.GetSamples(), sample) << "the sample keeps its order";
    // The 50th percentile is the element at count * 50 / 100, that is index 30000 of the 60000
    // values.
    EXPECT_EQ(statistics.GetPercentile(50), sortedByComparison(sample)[count / 2]);
    EXPECT_EQ(statistics.GetSortedSamples()[2], static_cast<T>(-3000)); // after -inf and the lowest
    // Large samples' third and fourth moments, summed in the sample's order as
    // a plain loop sums them (checked exactly, on finite values).
    std::vector<T> finite = sample;
    // The infinities and the two extreme finite values are replaced, because an infinite or
    // overflowing mean and deviation would make both sides NaN, and NaN never equals NaN in the
    // exact checks below.
    finite[10] = 5;
    finite[20] = -5;
    finite[60] = 7;
    finite[70] = -7;
    DescriptiveStatistics<T> moments;
    moments.SetInput(finite);
    double third = 0, fourth = 0;
    for (const T value : finite)
    {
      // Floating-point addition depends on its order, so the reference walks the unsorted sample
      // and adds one std::pow result per value; summing in sorted order, or multiplying out the
      // powers, could change the last bits.
      third += std::pow((static_cast<double>(value) - moments.GetMean()) / moments.GetStandardDeviation(), 3.0);
      fourth += std::pow((static_cast<double>(value) - moments.GetMean()) / moments.GetStandardDeviation(), 4.0);
    }
    EXPECT_EQ(moments.GetSkewness(), third / static_cast<double>(finite.size()));
    EXPECT_EQ(moments.GetKurtosis(), fourth / static_cast<double>(finite.size()));

    std::vector<T> withNaN = sample;
    // One NaN and one negative zero join the infinities and denormals, so the large sort must
    // still put the NaN last.
    withNaN[5] = std::numeric_limits<T>::quiet_NaN();
    withNaN[15] = static_cast<T>(-0.0);
    statistics.SetInput(withNaN);
    EXPECT_TRUE(same(statistics.GetSortedSamples(), sortedByComparison(withNaN)));
    EXPECT_TRUE(std::isnan(statistics.GetSortedSamples().back()));
  }
}

TYPED_TEST(DescriptiveStatisticsTest, ScanSizedSamplesOfRepeatedValuesKeepThePlainLoopsMoments)
{
  // A brain region's sample as a 16-bit scan gives it: hundreds of
  // thousands of whole numbers, each repeated many times, among values seen
  // once (a resampled image's). Skewness and kurtosis are each value's
  // power summed in the sample's order, as a plain loop gives them; a
  // sample already in order (a histogram's bin indices) is described alike.
  using T = TypeParam;
  std::vector<T> sample;
  for (int i = 0; i < 300000; ++i)
  {
    const double wave = std::sin(0.013 * i) * 300 + std::cos(0.0007 * i) * 200 + 600;
    // Eight of nine values are rounded to whole numbers between about 100 and 1100 and so repeat
    // often; every ninth keeps its fraction.
    sample.push_back(static_cast<T>(i % 9 == 0 ? wave : std::round(wave)));
  }
  std::vector<T> ordered = sample;
  std::sort(ordered.begin(), ordered.end());
  for (const auto& values : { sample, ordered })
  {
    DescriptiveStatistics<T> statistics;
    statistics.SetInput(values);
    double third = 0, fourth = 0;
    for (const T value : values)
    {
      const double z = (static_cast<double>(value) - statistics.GetMean()) / statistics.GetStandardDeviation();
      third += std::pow(z, 3.0);
      fourth += std::pow(z, 4.0);
    }
    EXPECT_EQ(statistics.GetSkewness(), third / static_cast<double>(values.size()));
    EXPECT_EQ(statistics.GetKurtosis(), fourth / static_cast<double>(values.size()));
    EXPECT_EQ(statistics.GetSortedSamples(), ordered);
    // 300000 * 90 / 100 = 270000 is the index of the 90th percentile.
    EXPECT_EQ(statistics.GetPercentile(90), ordered[270000]);
  }
}

TYPED_TEST(DescriptiveStatisticsTest, RangeAloneIsTheStatisticsRange)
{
  // The range the texture families take before the rest is described: NaN
  // left out (NaN for no number at all), the first of equal minima and the
  // last of equal maxima (as signed zeros show).
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const std::vector<std::vector<T>> samples = { { 4, 1, 5, 2, 3 },
                                                { nan, 7, -2, nan },
                                                { nan, nan },
                                                {},
                                                { static_cast<T>(0.0), static_cast<T>(-0.0) },
                                                { static_cast<T>(-0.0), static_cast<T>(0.0) } };
  for (const auto& sample : samples)
  {
    DescriptiveStatistics<T> statistics;
    statistics.SetInput(sample);
    // Both start at 1, so an output that is never written cannot pass for the NaN expected of the
    // empty and the all-NaN sample.
    double minimum = 1, maximum = 1;
    DescriptiveStatistics<T>::Range(sample, minimum, maximum);
    for (const auto& [alone, described] :
         { std::pair<double, double>{ minimum, statistics.GetMinimum() }, { maximum, statistics.GetMaximum() } })
    {
      // Comparing the sign bit as well tells 0 from -0, which == does not.
      EXPECT_TRUE((std::isnan(alone) && std::isnan(described)) ||
                  (alone == described && std::signbit(alone) == std::signbit(described)))
        << sample.size() << " values: " << alone << " and " << described;
    }
  }
  double minimum = 0, maximum = 0;
  // Of the equal pair 0 and -0 the minimum is the first, with a clear sign bit, and the maximum is
  // the last, with the sign bit set.
  DescriptiveStatistics<T>::Range({ static_cast<T>(0.0), static_cast<T>(-0.0) }, minimum, maximum);
  EXPECT_FALSE(std::signbit(minimum));
  EXPECT_TRUE(std::signbit(maximum));
}
} // namespace
