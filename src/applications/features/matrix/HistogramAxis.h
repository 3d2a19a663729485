#pragma once

#include "itkMath.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// One axis of an ITK histogram, its bins looked up as the histogram's own
// GetIndex, GetBinMinFromValue and GetBinMaxFromValue find them, but
// without their measurement vector on the heap per call: the families look
// up a bin for every voxel of a region whose values (a resampled image's)
// rarely repeat.
class HistogramAxis
{
public:
  template <class THistogram>
  HistogramAxis(const THistogram& histogram, unsigned int dimension) : m_clipBinsAtEnds(histogram.GetClipBinsAtEnds())
  {
    const long bins = static_cast<long>(histogram.GetSize(dimension));
    for (long i = 0; i < bins; ++i)
    {
      m_minima.push_back(histogram.GetBinMin(dimension, i));
      m_maxima.push_back(histogram.GetBinMax(dimension, i));
    }
    m_tidy = bins > 0;
    for (long i = 0; i < bins && m_tidy; ++i)
    {
      m_tidy = m_minima[i] < m_maxima[i] && (i + 1 == bins || m_maxima[i] == m_minima[i + 1]);
    }
  }

  // Whether each bin's upper edge is the next one's lower edge and no bin
  // is empty: then a value lies in one bin at most.
  bool Tidy() const { return m_tidy; }

  long Bins() const { return static_cast<long>(m_minima.size()); }
  const std::vector<double>& Minima() const { return m_minima; }
  const std::vector<double>& Maxima() const { return m_maxima; }

  // The histogram's GetIndex on this axis: the number of bins for a value
  // outside the bins while their ends are clipped (GetIndex answers false
  // then).
  long Index(double value) const
  {
    const long last = Bins() - 1;
    if (value < m_minima[0])
    {
      return m_clipBinsAtEnds ? last + 1 : 0;
    }
    if (value >= m_maxima[last])
    {
      return !m_clipBinsAtEnds || itk::Math::AlmostEquals(value, m_maxima[last]) ? last : last + 1;
    }
    // Its search: a value equal to a bin's lower edge, or inside a bin,
    // stops it (NaN stops it at once).
    long begin = 0, end = last;
    long middle = (end + 1) / 2;
    while (true)
    {
      const double lower = m_minima[middle];
      if (value < lower)
      {
        end = middle - 1;
      }
      else if (value > lower)
      {
        if (value < m_maxima[middle] && value >= lower)
        {
          return middle;
        }
        begin = middle + 1;
      }
      else
      {
        return middle;
      }
      middle = begin + (end - begin) / 2;
    }
  }

  // The bins whose lower and whose upper edge GetBinMinFromValue and
  // GetBinMaxFromValue give for the value: at either end the end bin, else
  // the last bin holding the value (0 when none does).
  std::pair<long, long> EdgeBins(float value) const
  {
    const long last = Bins() - 1;
    long found = 0;
    if (m_tidy)
    {
      const long bin =
        static_cast<long>(std::upper_bound(m_minima.begin(), m_minima.end(), static_cast<double>(value)) -
                          m_minima.begin()) -
        1;
      found = bin >= 0 && value < m_maxima[bin] ? bin : 0;
    }
    else
    {
      for (long i = 0; i <= last; ++i)
      {
        if (value >= m_minima[i] && value < m_maxima[i])
        {
          found = i;
        }
      }
    }
    const long lowest = value <= m_minima[0] ? 0 : value >= m_minima[last] ? last : found;
    const long highest = value <= m_maxima[0] ? 0 : value >= m_maxima[last] ? last : found;
    return { lowest, highest };
  }

private:
  bool m_clipBinsAtEnds = true;
  bool m_tidy = false;
  std::vector<double> m_minima;
  std::vector<double> m_maxima;
};
