#include "DescriptiveStatistics.h"

#include "RecentResults.h"

#include "ParallelWork.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

namespace
{
// Strict weak order with NaN after every number, so that sorting a sample
// that holds NaN stays well defined.
template <class T>
bool LessWithNaNLast(T a, T b)
{
  if (std::isnan(a))
  {
    return false;
  }
  if (std::isnan(b))
  {
    return true;
  }
  return a < b;
}

// Sorts numbers without NaN and without -0 ascending by their bit patterns
// (least significant digit first, 11 bits a pass): linear time on the
// millions of voxel values of a brain-sized region. Without NaN and -0 the
// ascending order of the values is unique, so the result is the one a
// comparison sort gives.
template <class T, class Bits>
void RadixSort(std::vector<T>& values)
{
  constexpr unsigned int DigitBits = 11;
  constexpr std::size_t Buckets = std::size_t{ 1 } << DigitBits;
  constexpr unsigned int Passes = (8 * sizeof(Bits) + DigitBits - 1) / DigitBits;
  constexpr Bits SignBit = Bits{ 1 } << (8 * sizeof(Bits) - 1);
  const std::size_t n = values.size();
  // Each pass is split into ranges of keys, on several threads for a large
  // sample: every range counts its digits, a range's keys go after those of
  // the same digit in the ranges before it, so each pass places every key
  // where the one pass in order places it.
  constexpr std::size_t RangeKeys = std::size_t{ 1 } << 17;
  const std::size_t ranges = std::max<std::size_t>(1, (n + RangeKeys - 1) / RangeKeys);
  const std::size_t workers = orvel::WorkersForVoxels(n);
  // Both key buffers are written before they are read: left uninitialised,
  // so that their pages are touched once.
  std::unique_ptr<Bits[]> keys(new Bits[n]), other(new Bits[n]);
  std::vector<std::size_t> totals(Passes * Buckets, 0);
  {
    std::vector<std::vector<std::size_t>> rangeTotals(ranges);
    orvel::RunRanges(
      n, RangeKeys,
      [&](std::size_t first, std::size_t last)
      {
        std::vector<std::size_t> counted(Passes * Buckets, 0);
        for (std::size_t i = first; i < last; ++i)
        {
          Bits bits;
          std::memcpy(&bits, &values[i], sizeof(Bits));
          // Negative numbers: all bits flipped; others: the sign bit set.
          const Bits key = (bits & SignBit) ? static_cast<Bits>(~bits) : static_cast<Bits>(bits | SignBit);
          keys[i] = key;
          for (unsigned int pass = 0; pass < Passes; ++pass)
          {
            ++counted[pass * Buckets + ((key >> (pass * DigitBits)) & (Buckets - 1))];
          }
        }
        rangeTotals[first / RangeKeys] = std::move(counted);
      },
      workers);
    for (const std::vector<std::size_t>& counted : rangeTotals)
    {
      for (std::size_t k = 0; k < counted.size(); ++k)
      {
        totals[k] += counted[k];
      }
    }
  }
  std::vector<std::size_t> places(ranges * Buckets);
  for (unsigned int pass = 0; pass < Passes; ++pass)
  {
    const std::size_t* total = totals.data() + pass * Buckets;
    if (std::find(total, total + Buckets, n) != total + Buckets)
    {
      continue; // every key has the same digit here
    }
    const unsigned int shift = pass * DigitBits;
    // The digits of each range as the keys now lie.
    std::fill(places.begin(), places.end(), 0);
    orvel::RunRanges(
      n, RangeKeys,
      [&](std::size_t first, std::size_t last)
      {
        std::size_t* count = places.data() + (first / RangeKeys) * Buckets;
        for (std::size_t i = first; i < last; ++i)
        {
          ++count[(keys[i] >> shift) & (Buckets - 1)];
        }
      },
      workers);
    std::size_t position = 0;
    for (std::size_t b = 0; b < Buckets; ++b)
    {
      for (std::size_t r = 0; r < ranges; ++r)
      {
        const std::size_t here = places[r * Buckets + b];
        places[r * Buckets + b] = position;
        position += here;
      }
    }
    orvel::RunRanges(
      n, RangeKeys,
      [&](std::size_t first, std::size_t last)
      {
        std::size_t* place = places.data() + (first / RangeKeys) * Buckets;
        for (std::size_t i = first; i < last; ++i)
        {
          other[place[(keys[i] >> shift) & (Buckets - 1)]++] = keys[i];
        }
      },
      workers);
    keys.swap(other);
  }
  orvel::RunRanges(
    n, RangeKeys,
    [&](std::size_t first, std::size_t last)
    {
      for (std::size_t i = first; i < last; ++i)
      {
        const Bits bits = (keys[i] & SignBit) ? static_cast<Bits>(keys[i] & ~SignBit) : static_cast<Bits>(~keys[i]);
        std::memcpy(&values[i], &bits, sizeof(Bits));
      }
    },
    workers);
}

// The sums of two terms of each value over the sample (the third and the
// fourth power of its distance from the mean, say), each added in the
// sample's order. For a large sample the terms are worked out on several
// threads a million at a time, each block of values remembering the terms
// of the values it met (the terms depend on the value alone, and a
// scanner's region holds few distinct values), and then added in order, so
// each sum is the one a plain loop gives.
template <class T, class Terms>
std::pair<double, double> SumInOrder(const std::vector<T>& samples, Terms terms)
{
  const std::size_t n = samples.size();
  double first = 0, second = 0;
  constexpr std::size_t Small = 1 << 16;
  if (n < Small)
  {
    for (const T value : samples)
    {
      const std::pair<double, double> both = terms(value);
      first += both.first;
      second += both.second;
    }
    return { first, second };
  }
  // Chunks small enough that their terms stay in cache and the one buffer
  // is reused (not millions of pairs faulted in per sample).
  constexpr std::size_t Chunk = 1 << 16;
  constexpr std::size_t Block = 1 << 12;
  std::vector<std::pair<double, double>> computed(std::min(n, Chunk));
  for (std::size_t start = 0; start < n; start += Chunk)
  {
    const std::size_t count = std::min(Chunk, n - start);
    orvel::RunRanges(count, Block,
                     [&](std::size_t from, std::size_t to)
                     {
                       RecentResults<T, std::pair<double, double>> recent;
                       for (std::size_t i = from; i < to; ++i)
                       {
                         computed[i] = recent.Get(samples[start + i], terms);
                       }
                     });
    for (std::size_t i = 0; i < count; ++i)
    {
      first += computed[i].first;
      second += computed[i].second;
    }
  }
  return { first, second };
}

// Ascending with NaN last.
template <class T>
void SortSample(std::vector<T>& values)
{
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  // A sample in order already (a histogram's bin indices, say) stays as it
  // is.
  if (std::is_sorted(values.begin(), values.end(), LessWithNaNLast<T>))
  {
    return;
  }
  const bool plain =
    std::none_of(values.begin(), values.end(), [](T v) { return std::isnan(v) || (v == 0 && std::signbit(v)); });
  if (plain && values.size() > 4096)
  {
    RadixSort<T, Bits>(values);
  }
  else
  {
    std::sort(values.begin(), values.end(), LessWithNaNLast<T>);
  }
}
} // namespace

template <class T>
void DescriptiveStatistics<T>::SetInput(std::vector<T>&& values)
{
  if (&values != &m_samples)
  {
    m_samples = std::move(values);
  }
  SetInput(m_samples);
}

template <class T>
void DescriptiveStatistics<T>::SetInput(const std::vector<T>& values)
{
  if (&values != &m_samples)
  {
    m_samples = values;
  }
  m_count = static_cast<double>(m_samples.size());
  m_standardDeviationValid = m_kurtosisValid = m_skewnessValid = m_modeValid = m_medianValid = false;

  // The sorted copy and the sums in sample order are independent: for a
  // large sample they are worked out side by side.
  double squaredDeviations = 0;
  auto sums = [this, &squaredDeviations]()
  {
    m_sum = 0;
    for (const T value : m_samples)
    {
      m_sum += static_cast<double>(value);
    }
    m_mean = m_sum / m_count;

    Range(m_samples, m_minimum, m_maximum);

    m_sumOfSquares = 0;
    for (const T value : m_samples)
    {
      const double x = static_cast<double>(value);
      m_sumOfSquares += x * x;
      squaredDeviations += (x - m_mean) * (x - m_mean);
    }
  };
  auto sort = [this]()
  {
    m_sorted = m_samples;
    SortSample(m_sorted);
  };
  orvel::RunJobs(
    2, [&](std::size_t job) { job == 0 ? sort() : sums(); }, m_samples.size() < (std::size_t{ 1 } << 16) ? 1 : 2);
  // An empty sample has no spread at all: NaN rather than 0 / -1.
  m_variance = m_samples.empty() ? std::numeric_limits<double>::quiet_NaN() : squaredDeviations / (m_count - 1);
}

template <class T>
void DescriptiveStatistics<T>::Range(const std::vector<T>& values, double& minimum, double& maximum)
{
  // Minimum and maximum of the numbers; NaN only when there is none.
  minimum = std::numeric_limits<double>::quiet_NaN();
  maximum = std::numeric_limits<double>::quiet_NaN();
  bool first = true;
  for (const T value : values)
  {
    if (std::isnan(value))
    {
      continue;
    }
    if (first || value < minimum)
    {
      minimum = value;
    }
    if (first || value >= maximum)
    {
      maximum = value;
    }
    first = false;
  }
}

template <class T>
double DescriptiveStatistics<T>::GetStandardDeviation()
{
  if (!m_standardDeviationValid)
  {
    m_standardDeviation = std::sqrt(m_variance);
    m_standardDeviationValid = true;
  }
  return m_standardDeviation;
}

template <class T>
void DescriptiveStatistics<T>::ComputeMoments()
{
  // Skewness and kurtosis come from one pass over the sample.
  const double deviation = GetStandardDeviation();
  const double mean = m_mean;
  const auto [third, fourth] = SumInOrder(m_samples,
                                          [mean, deviation](T value)
                                          {
                                            const double z = (static_cast<double>(value) - mean) / deviation;
                                            return std::pair<double, double>{ std::pow(z, 3.0), std::pow(z, 4.0) };
                                          });
  m_skewness = third / m_count;
  m_kurtosis = fourth / m_count;
  m_skewnessValid = m_kurtosisValid = true;
}

template <class T>
double DescriptiveStatistics<T>::GetSkewness()
{
  if (!m_skewnessValid)
  {
    ComputeMoments();
  }
  return m_skewness;
}

template <class T>
double DescriptiveStatistics<T>::GetKurtosis()
{
  if (!m_kurtosisValid)
  {
    ComputeMoments();
  }
  return m_kurtosis;
}

template <class T>
T DescriptiveStatistics<T>::GetMode()
{
  if (m_modeValid)
  {
    return m_mode;
  }
  if (m_sorted.empty())
  {
    return std::numeric_limits<T>::quiet_NaN();
  }
  // Runs of equal values in the sorted sample; a later run wins only when it
  // is strictly longer, so ties go to the smaller value.
  T mode = m_sorted.front();
  std::size_t bestLength = 1;
  std::size_t runStart = 0;
  for (std::size_t i = 1; i <= m_sorted.size(); ++i)
  {
    if (i == m_sorted.size() || !(m_sorted[i] == m_sorted[runStart]))
    {
      const std::size_t length = i - runStart;
      if (length > bestLength)
      {
        bestLength = length;
        mode = m_sorted[runStart];
      }
      runStart = i;
    }
  }
  m_mode = mode;
  m_modeValid = true;
  return m_mode;
}

template <class T>
T DescriptiveStatistics<T>::GetMedian()
{
  if (m_medianValid)
  {
    return m_median;
  }
  if (m_sorted.empty())
  {
    return std::numeric_limits<T>::quiet_NaN();
  }
  const std::size_t n = m_sorted.size();
  if (n % 2 == 1)
  {
    m_median = m_sorted[n / 2];
  }
  else
  {
    m_median = (m_sorted[n / 2 - 1] + m_sorted[n / 2]) * static_cast<T>(0.5);
  }
  m_medianValid = true;
  return m_median;
}

template <class T>
T DescriptiveStatistics<T>::GetPercentile(unsigned int percent) const
{
  if (m_sorted.empty())
  {
    return std::numeric_limits<T>::quiet_NaN();
  }
  const std::size_t n = m_sorted.size();
  const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(percent) * n / 100, n - 1);
  return m_sorted[index];
}

template <class T>
T DescriptiveStatistics<T>::PercentileBound(unsigned int percent) const
{
  if (percent == 0)
  {
    std::cerr << "Cannot calculate percentile less than 1. Giving Minimum, instead.\n";
    return static_cast<T>(m_minimum);
  }
  return GetPercentile(percent);
}

template <class T>
double DescriptiveStatistics<T>::GetRobustMeanAbsoluteDeviation(unsigned int lowPercent, unsigned int highPercent) const
{
  const T lower = PercentileBound(lowPercent);
  const T upper = PercentileBound(highPercent);
  // The values within the bounds, in sorted order (NaN, sorted last, is
  // never within them).
  std::size_t kept = 0;
  double sum = 0;
  for (const T value : m_sorted)
  {
    if (lower <= value && value <= upper)
    {
      sum += static_cast<double>(value);
      ++kept;
    }
  }
  const double mean = sum / static_cast<double>(kept);
  double deviations = 0;
  for (const T value : m_sorted)
  {
    if (lower <= value && value <= upper)
    {
      deviations += std::abs(static_cast<double>(value) - mean);
    }
  }
  return deviations / static_cast<double>(kept);
}

template class DescriptiveStatistics<float>;
template class DescriptiveStatistics<double>;
