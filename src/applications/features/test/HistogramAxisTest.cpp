#include "HistogramAxis.h"

#include "itkHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Histogram = itk::Statistics::Histogram<double>;

// A histogram laid out as the families lay theirs out: bins over
// [lower, upper] on the first axis (a second axis of one bin beside it, as
// the run-length histogram has).
Histogram::Pointer MakeHistogram(unsigned int bins, double lower, double upper, bool clip = true)
{
  auto histogram = Histogram::New();
  histogram->SetMeasurementVectorSize(2);
  Histogram::SizeType size(2);
  size[0] = bins;
  size[1] = 1;
  Histogram::MeasurementVectorType low(2), high(2);
  low[0] = lower;
  low[1] = 0;
  high[0] = upper;
  high[1] = 1;
  histogram->Initialize(size, low, high);
  histogram->SetClipBinsAtEnds(clip);
  return histogram;
}

TEST(HistogramAxis, FindsTheBinsTheHistogramFinds)
{
  // Histograms of a 16-bit scan's region (whole-number edges, values on
  // them), of a resampled region (edges and values between whole numbers),
  // of one value (every bin empty), unclipped, and of many bins; the values
  // on and beside every edge, below and above the range, and NaN.
  struct Case
  {
    unsigned int bins;
    double lower, upper;
    bool clip;
  };
  const std::vector<Case> cases = { { 16, 229, 918, true }, { 8, 229, 549, true },      { 10, 0.37, 712.9, true },
                                    { 4, 500, 500, true },  { 16, -1024, 3071, false }, { 300, -3.5, 2.75, true } };
  for (const Case& c : cases)
  {
    const auto histogram = MakeHistogram(c.bins, c.lower, c.upper, c.clip);
    const HistogramAxis axis(*histogram, 0);
    ASSERT_EQ(axis.Bins(), static_cast<long>(c.bins));
    std::vector<float> values = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::infinity() };
    for (unsigned int j = 0; j < c.bins; ++j)
    {
      for (const double edge : { histogram->GetBinMin(0, j), histogram->GetBinMax(0, j) })
      {
        const float near = static_cast<float>(edge);
        values.insert(values.end(), { near, std::nextafter(near, -1e30f), std::nextafter(near, 1e30f), std::round(near),
                                      near - 1, near + 1 });
      }
    }
    for (const float value : values)
    {
      const std::string what = std::to_string(c.bins) + " bins over [" + std::to_string(c.lower) + ", " +
                               std::to_string(c.upper) + "], value " + std::to_string(value);
      Histogram::MeasurementVectorType measurement(2);
      measurement[0] = value;
      measurement[1] = histogram->GetBinMin(1, 0);
      Histogram::IndexType index(2);
      histogram->GetIndex(measurement, index);
      EXPECT_EQ(axis.Index(value), index[0]) << what;
      const auto [lowest, highest] = axis.EdgeBins(value);
      EXPECT_EQ(axis.Minima()[lowest], histogram->GetBinMinFromValue(0, value)) << what;
      EXPECT_EQ(axis.Maxima()[highest], histogram->GetBinMaxFromValue(0, value)) << what;
    }
  }
}
} // namespace
