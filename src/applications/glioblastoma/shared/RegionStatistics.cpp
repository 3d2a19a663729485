/*
 * Computes the numbers that describe a tumour region: mean and deviation, histogram counts, and
 * volumes with their ratios. The three functions are independent and keep no state, each returning
 * a list whose order is part of its contract. Only the histogram validates its arguments; the
 * other two let a zero divisor pass through as NaN or infinity.
 */
#include "RegionStatistics.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace RegionStatistics
{
std::vector<double> StatisticalFeatures(const std::vector<double>& samples)
{
  double sum = 0;
  for (const double value : samples)
  {
    sum += value;
  }
  const double mean = sum / static_cast<double>(samples.size());
  // A second pass is needed because the squared deviations are taken from the finished mean. For
  // samples 2 and 4 the mean is 3, the squares add up to 2, the divisor is 1 and the deviation is
  // about 1.414.
  double squares = 0;
  for (const double value : samples)
  {
    squares += (value - mean) * (value - mean);
  }
  // The models were built with this divisor: n - 1 in unsigned arithmetic.
  const auto divisor = static_cast<double>(static_cast<std::uint64_t>(samples.size()) - 1);
  return { mean, std::sqrt(squares / divisor) };
}

std::vector<double> HistogramFeatures(const std::vector<double>& samples, double start, double step, double end)
{
  if (!std::isfinite(start) || !std::isfinite(end))
  {
    throw std::invalid_argument("The histogram start and end must be finite numbers (start " + std::to_string(start) +
                                ", end " + std::to_string(end) + ").");
  }
  // Written as a negated comparison so that NaN is refused too. A step of 0 would keep the loop
  // below at the same centre for ever.
  if (!(step > 0) || !std::isfinite(step))
  {
    throw std::invalid_argument("The histogram step must be a number above 0 (it is " + std::to_string(step) + ").");
  }
  std::vector<std::pair<double, double>> bins;
  for (double centre = start; centre <= end; centre = centre + step)
  {
    bins.emplace_back(step * (-0.5) + centre, step * 0.5 + centre);
  }
  if (bins.empty())
  {
    return {};
  }
  // Only the outer edges move: start 10, step 10, end 30 gives 5-15, 15-25, 25-35, which become
  // 0-15, 15-25, 25-255. A single bin is both first and last and so covers 0-255.
  bins.front().first = 0;
  bins.back().second = 255;

  std::vector<double> counts;
  counts.reserve(bins.size());
  for (const auto& [lower, upper] : bins)
  {
    double count = 0;
    for (const double value : samples)
    {
      // The lower edge is exclusive except at 0, so neighbouring bins do not both count a shared
      // edge: with bins 0-15 and 15-25, a sample of 15 goes to the first only.
      const bool aboveLower = lower == 0 ? lower <= value : lower < value;
      if (aboveLower && value <= upper)
      {
        ++count;
      }
    }
    counts.push_back(count);
  }
  return counts;
}

std::vector<double> VolumetricFeatures(double edema, double enhancing, double nonEnhancing, double whole,
                                       VolumeLayout layout)
{
  const double core = enhancing + nonEnhancing;
  if (layout == VolumeLayout::MolecularSubtype)
  {
    return { enhancing, nonEnhancing, edema, whole, core, core / whole, edema / whole };
  }
  // Only this tenth value separates the two layouts. With edema 50, enhancing 30 and non-enhancing
  // 10 the core is 40, so EGFRvIII gets 125 and the other layout 25.
  const double lastValue =
    layout == VolumeLayout::EGFRvIII ? edema * 100 / core : 100 * nonEnhancing / (nonEnhancing + enhancing);
  return { enhancing,
           nonEnhancing,
           edema,
           whole,
           core,
           core * 100 / whole,
           edema * 100 / whole,
           100 * enhancing / core,
           100 * nonEnhancing / (nonEnhancing + enhancing),
           lastValue };
}
} // namespace RegionStatistics
