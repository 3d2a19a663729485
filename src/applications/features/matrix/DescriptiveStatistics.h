#pragma once

#include <vector>

// One sample of numbers (the voxel values of a region, the bin indices of a
// histogram, one feature's values over the lattice windows of a run) with its
// sorted copy, its moments computed at once and its order statistics computed
// on first request. Value class: copies carry samples, numbers and caches.
//
// Conventions: the variance divides by (count - 1); skewness and kurtosis are
// the plain third and fourth standardised moments over count (no 3 subtracted);
// percentiles pick an element of the sorted sample without interpolation.
// Arithmetic never traps: an empty or one-value sample gives NaN where the
// formula divides by zero.
template <class T>
class DescriptiveStatistics
{
public:
  DescriptiveStatistics() = default;

  // Replaces the sample; the argument may be this object's own sample.
  void SetInput(const std::vector<T>& values);
  // The same, taking the sample over instead of copying it.
  void SetInput(std::vector<T>&& values);

  double GetCount() const { return m_count; }
  double GetSum() const { return m_sum; }
  double GetMean() const { return m_mean; }
  double GetVariance() const { return m_variance; }
  // NaN for an empty sample.
  double GetMinimum() const { return m_minimum; }
  double GetMaximum() const { return m_maximum; }
  double GetSumOfSquares() const { return m_sumOfSquares; }

  double GetStandardDeviation();
  double GetSkewness();
  double GetKurtosis();
  // Most frequent value, the smaller one on ties; NaN for an empty sample.
  T GetMode();
  // Middle element, or the mean of the two middle elements; NaN for an empty
  // sample.
  T GetMedian();
  // Element floor(p * n / 100) of the sorted sample (p whole percent below
  // 100; larger p give the largest element); NaN for an empty sample.
  T GetPercentile(unsigned int percent) const;
  // Mean absolute deviation from their own mean of the values between the low
  // and high percentiles (both included). A percentage of 0 uses the minimum,
  // after a notice on the error stream.
  double GetRobustMeanAbsoluteDeviation(unsigned int lowPercent, unsigned int highPercent) const;

  // The minimum and maximum of the values as GetMinimum and GetMaximum give
  // them for that sample, without the rest of SetInput's work.
  static void Range(const std::vector<T>& values, double& minimum, double& maximum);

  const std::vector<T>& GetSamples() const { return m_samples; }
  // Ascending; NaN values, if any, come last.
  const std::vector<T>& GetSortedSamples() const { return m_sorted; }

private:
  T PercentileBound(unsigned int percent) const;
  void ComputeMoments();

  std::vector<T> m_samples;
  std::vector<T> m_sorted;
  double m_count = 0;
  double m_sum = 0;
  double m_mean = 0;
  double m_variance = 0;
  double m_standardDeviation = 0;
  double m_kurtosis = 0;
  double m_skewness = 0;
  double m_maximum = 0;
  double m_minimum = 0;
  double m_sumOfSquares = 0;
  T m_mode = T();
  T m_median = T();

  bool m_standardDeviationValid = false;
  bool m_kurtosisValid = false;
  bool m_skewnessValid = false;
  bool m_modeValid = false;
  bool m_medianValid = false;
};

extern template class DescriptiveStatistics<float>;
extern template class DescriptiveStatistics<double>;
