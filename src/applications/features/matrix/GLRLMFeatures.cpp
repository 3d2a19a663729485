#include "GLRLMFeatures.h"

#include "FeatureParameterError.h"
#include "HistogramAxis.h"
#include "ParallelWork.h"
#include "RecentResults.h"
#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToRunLengthFeaturesFilter.h"
#include "itkScalarImageToRunLengthMatrixFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The run-length histogram of a region, counted the way ITK's run-length
// matrix filter counts it, in one pass per offset over the region's bounding
// box instead of a neighbourhood iterator over the whole image, with the
// offsets on several threads.
//
// The filter's rules, kept here: the offset is turned so that its last
// non-zero component is positive; voxels are visited in buffer order, and a
// voxel on mask value 1 whose value lies in [minimum, maximum] and that no
// earlier run covered starts a run; the run goes on along the offset while
// the next voxel is on mask value 1 (outside, the image the filter is handed
// holds NaN) and inside the start's bin (the bin edges from the histogram's
// GetBinMinFromValue and GetBinMaxFromValue, the last bin closed); the run is
// counted at (start value, distance between its first and last voxel) when
// the distance lies in the distance range. Along one line of the offset a
// run ends before the next one starts, so a run never meets a voxel an
// earlier run covered: no mark per voxel is needed.
//
// When the histogram's bins follow one another without gap or overlap (each
// bin's upper edge is the next one's lower edge, none empty), the run's bin
// test is a test of the bin holding the next voxel's value, so the runs are
// followed in buffer order with the bins worked out once per voxel;
// otherwise each line of the offset is walked.
template <class TImage, class THistogram>
class RunCounter
{
public:
  static constexpr unsigned int D = TImage::ImageDimension;
  using IndexType = typename TImage::IndexType;
  using OffsetType = itk::Offset<D>;

  RunCounter(const TImage* image, const TImage* mask, float minimum, float maximum, const IndexType& low,
             const IndexType& high)
    : m_image(image), m_mask(mask), m_minimum(minimum), m_maximum(maximum), m_low(low), m_high(high)
  {
    // Only voxels of the image can start or carry a run.
    const auto region = image->GetBufferedRegion();
    for (unsigned int a = 0; a < D; ++a)
    {
      m_low[a] = std::max(m_low[a], region.GetIndex()[a]);
      m_high[a] = std::min(m_high[a], region.GetIndex()[a] + static_cast<long>(region.GetSize()[a]) - 1);
    }
  }

  // Counts the runs of every offset into the histogram of the same position
  // (each Initialize'd as the filter does; only the frequencies change); a
  // run counts when its distance lies in the offset's range.
  void Count(const std::vector<OffsetType>& offsets, const std::vector<THistogram*>& histograms,
             const std::vector<std::pair<double, double>>& ranges)
  {
    if (offsets.empty() || !HasBox())
    {
      return;
    }
    PrepareCodes(*histograms.front());
    // An offset and its opposite are turned into the same offset, so they
    // count the same runs: each such count is made once.
    std::vector<std::size_t> sameAs(offsets.size());
    std::vector<std::size_t> counted;
    for (std::size_t o = 0; o < offsets.size(); ++o)
    {
      sameAs[o] = o;
      for (std::size_t e = 0; e < o && sameAs[o] == o; ++e)
      {
        if (Turned(offsets[e]) == Turned(offsets[o]) && ranges[e] == ranges[o] &&
            SameDistanceBins(*histograms[e], *histograms[o]))
        {
          sameAs[o] = sameAs[e];
        }
      }
      if (sameAs[o] == o)
      {
        counted.push_back(o);
      }
    }
    std::vector<std::vector<double>> counts(offsets.size());
    orvel::RunJobs(
      counted.size(),
      [&](std::size_t k)
      {
        const std::size_t o = counted[k];
        counts[o] = CountOffset(offsets[o], *histograms[o], ranges[o]);
      },
      orvel::WorkersForVoxels(m_codes.size() * counted.size()));
    for (std::size_t o = 0; o < offsets.size(); ++o)
    {
      if (sameAs[o] != o)
      {
        counts[o] = counts[sameAs[o]];
      }
    }
    for (std::size_t o = 0; o < offsets.size(); ++o)
    {
      typename THistogram::IndexType index(2);
      const long bins = static_cast<long>(histograms[o]->GetSize(0));
      for (std::size_t cell = 0; cell < counts[o].size(); ++cell)
      {
        if (counts[o][cell] > 0)
        {
          index[0] = static_cast<long>(cell) % bins;
          index[1] = static_cast<long>(cell) / bins;
          histograms[o]->IncreaseFrequencyOfIndex(index, counts[o][cell]);
        }
      }
    }
  }

private:
  // Codes of the box's voxels. The low bits hold the bin a run goes on
  // through: the bin whose edges hold the value (the last bin closed), NoBin
  // off mask value 1 or outside every bin. NotStart marks a voxel that
  // starts no run; Unusual a start whose grey bin or bin edges differ from
  // the bin it goes on through (a value on the first bin's upper edge, NaN):
  // its run's bins are worked out again from the value. A start without a
  // mark has that bin as grey bin and as run bin.
  static constexpr std::uint16_t BinBits = 0x3fff;
  static constexpr std::uint16_t NoBin = BinBits;
  static constexpr std::uint16_t Unusual = 0x4000;
  static constexpr std::uint16_t NotStart = 0x8000;

  bool HasBox() const
  {
    for (unsigned int a = 0; a < D; ++a)
    {
      if (m_low[a] > m_high[a])
      {
        return false;
      }
    }
    return true;
  }

  // The first and the last of the histogram's grey bins holding the value, as
  // its GetBinMinFromValue and GetBinMaxFromValue choose them.
  std::pair<long, long> EdgeBins(float value) const { return m_greyAxis->EdgeBins(value); }

  // The bin a run goes on through at this value when the bins are tidy (see
  // m_tidyBins): the bin whose edges hold it, the last bin closed.
  std::uint16_t RunBin(float value) const
  {
    const long last = static_cast<long>(m_binMinima.size()) - 1;
    const long bin =
      static_cast<long>(std::upper_bound(m_binMinima.begin(), m_binMinima.end(), static_cast<double>(value)) -
                        m_binMinima.begin()) -
      1;
    if (bin >= 0 && value < m_binMaxima[bin])
    {
      return static_cast<std::uint16_t>(bin);
    }
    return value == m_binMaxima[last] ? static_cast<std::uint16_t>(last) : NoBin;
  }

  // The grey bin of a run's start: the histogram's index of the value on
  // the grey axis.
  long GreyBin(const THistogram&, float value) const { return m_greyAxis->Index(value); }

  void PrepareCodes(const THistogram& histogram)
  {
    m_greyAxis = std::make_unique<HistogramAxis>(histogram, 0);
    const long bins = m_greyAxis->Bins();
    m_binMinima = m_greyAxis->Minima();
    m_binMaxima = m_greyAxis->Maxima();
    m_tidyBins = m_greyAxis->Tidy() && bins <= static_cast<long>(BinBits);
    const auto region = m_image->GetBufferedRegion();
    m_boxSize.fill(1);
    std::size_t voxels = 1;
    for (unsigned int a = 0; a < D; ++a)
    {
      m_boxSize[a] = m_high[a] - m_low[a] + 1;
      voxels *= static_cast<std::size_t>(m_boxSize[a]);
    }
    m_bufferStride[0] = 1;
    m_boxStride[0] = 1;
    for (unsigned int a = 1; a < D; ++a)
    {
      m_bufferStride[a] = m_bufferStride[a - 1] * static_cast<long>(region.GetSize()[a - 1]);
      m_boxStride[a] = m_boxStride[a - 1] * m_boxSize[a - 1];
    }
    m_boxStart = 0;
    for (unsigned int a = 0; a < D; ++a)
    {
      m_boxStart += (m_low[a] - region.GetIndex()[a]) * m_bufferStride[a];
    }
    m_codes.assign(voxels, NotStart | NoBin);
    const float* values = m_image->GetBufferPointer();
    const float* maskValues = m_mask->GetBufferPointer();
    const std::size_t rows = voxels / static_cast<std::size_t>(m_boxSize[0]);
    // Rows in groups, each group with its own memory of the codes of the
    // values it met: a code is a function of the value alone.
    constexpr std::size_t GroupRows = 64;
    orvel::RunJobs((rows + GroupRows - 1) / GroupRows,
                   [&](std::size_t group)
                   {
                     RecentResults<float, std::uint16_t> recent;
                     // A voxel on mask value 1 with this value.
                     auto code = [&](float value) -> std::uint16_t
                     {
                       const std::uint16_t runBin = m_tidyBins ? RunBin(value) : NoBin;
                       if (value < m_minimum || value > m_maximum)
                       {
                         return NotStart | runBin;
                       }
                       const auto [minimumBin, maximumBin] = EdgeBins(value);
                       const long grey = GreyBin(histogram, value);
                       const bool plain =
                         m_tidyBins && minimumBin == maximumBin && minimumBin == grey && grey == runBin;
                       return plain ? runBin : static_cast<std::uint16_t>(Unusual | runBin);
                     };
                     for (std::size_t row = group * GroupRows; row < std::min(rows, (group + 1) * GroupRows); ++row)
                     {
                       const long buffer = BufferPosition(static_cast<long>(row) * m_boxSize[0]);
                       std::uint16_t* codes = m_codes.data() + row * static_cast<std::size_t>(m_boxSize[0]);
                       for (long x = 0; x < m_boxSize[0]; ++x)
                       {
                         if (maskValues[buffer + x] == 1.0f)
                         {
                           codes[x] = recent.Get(values[buffer + x], code);
                         }
                       }
                     }
                   },
                   orvel::WorkersForVoxels(voxels));
    // Each row's stretch from its first to its last voxel with a code.
    m_rowFirst.assign(rows, 0);
    m_rowEnd.assign(rows, 0);
    orvel::RunJobs(
      rows,
      [&](std::size_t row)
      {
        const std::uint16_t* codes = m_codes.data() + row * static_cast<std::size_t>(m_boxSize[0]);
        long first = 0, end = m_boxSize[0];
        while (first < end && codes[first] == (NotStart | NoBin))
        {
          ++first;
        }
        while (end > first && codes[end - 1] == (NotStart | NoBin))
        {
          --end;
        }
        m_rowFirst[row] = first;
        m_rowEnd[row] = end;
      },
      orvel::WorkersForVoxels(voxels));
    m_anyIrregular =
      std::any_of(m_codes.begin(), m_codes.end(),
                  [](std::uint16_t code)
                  { return (code & Unusual) != 0 || ((code & NotStart) != 0 && (code & BinBits) != NoBin); });
  }

  // Buffer position of a box position.
  long BufferPosition(long boxPosition) const
  {
    long buffer = m_boxStart;
    for (int a = static_cast<int>(D) - 1; a >= 0; --a)
    {
      buffer += (boxPosition / m_boxStride[a]) * m_bufferStride[a];
      boxPosition %= m_boxStride[a];
    }
    return buffer;
  }

  // The filter's turn of an offset: its last non-zero component positive.
  static OffsetType Turned(OffsetType offset)
  {
    int sign = 1;
    bool metLastNonZero = false;
    for (int i = static_cast<int>(D) - 1; i >= 0; --i)
    {
      if (metLastNonZero)
      {
        offset[i] *= sign;
      }
      else if (offset[i] != 0)
      {
        sign = offset[i] > 0 ? 1 : -1;
        metLastNonZero = true;
        offset[i] *= sign;
      }
    }
    return offset;
  }

  // Whether two histograms have the same distance bins.
  static bool SameDistanceBins(const THistogram& a, const THistogram& b)
  {
    if (&a == &b)
    {
      return true;
    }
    if (a.GetSize(1) != b.GetSize(1))
    {
      return false;
    }
    for (itk::SizeValueType j = 0; j < a.GetSize(1); ++j)
    {
      if (a.GetBinMin(1, j) != b.GetBinMin(1, j) || a.GetBinMax(1, j) != b.GetBinMax(1, j))
      {
        return false;
      }
    }
    return true;
  }

  std::vector<double> CountOffset(OffsetType offset, const THistogram& histogram,
                                  const std::pair<double, double>& range) const
  {
    offset = Turned(offset);
    bool metLastNonZero = false;
    for (unsigned int a = 0; a < D; ++a)
    {
      metLastNonZero = metLastNonZero || offset[a] != 0;
    }
    const long greyBins = static_cast<long>(histogram.GetSize(0));
    const long distanceBins = static_cast<long>(histogram.GetSize(1));
    std::vector<double> counts(static_cast<std::size_t>(greyBins * distanceBins), 0.0);
    long boxStep = 0, bufferStep = 0;
    for (unsigned int a = 0; a < D; ++a)
    {
      boxStep += offset[a] * m_boxStride[a];
      bufferStep += offset[a] * m_bufferStride[a];
    }

    // The distance bin of each run length, from the length of the offset
    // where no bin edge is near, else from the end points as the filter
    // computes it.
    const double minimumDistance = histogram.GetBinMin(1, 0);
    const double maximumDistance = histogram.GetBinMax(1, distanceBins - 1);
    std::vector<double> edges{ minimumDistance, maximumDistance, range.first, range.second };
    for (long j = 0; j < distanceBins; ++j)
    {
      edges.push_back(histogram.GetBinMin(1, j));
      edges.push_back(histogram.GetBinMax(1, j));
    }
    typename TImage::PointType origin = m_image->GetOrigin();
    IndexType zero;
    zero.Fill(0);
    IndexType step;
    for (unsigned int a = 0; a < D; ++a)
    {
      step[a] = offset[a];
    }
    typename TImage::PointType stepEnd;
    m_image->TransformIndexToPhysicalPoint(step, stepEnd);
    m_image->TransformIndexToPhysicalPoint(zero, origin);
    const double stepLength = origin.EuclideanDistanceTo(stepEnd);
    double scale = 1;
    for (unsigned int a = 0; a < D; ++a)
    {
      scale += std::abs(m_image->GetOrigin()[a]) +
               m_image->GetSpacing()[a] * static_cast<double>(m_image->GetBufferedRegion().GetSize()[a]);
    }
    const double tolerance = 1e-9 * scale;
    constexpr long Unknown = -2, OutOfRange = -1;
    std::vector<long> lengthBins;
    typename THistogram::MeasurementVectorType measurement(2);
    measurement[0] = histogram.GetBinMin(0, 0);
    typename THistogram::IndexType histogramIndex(2);
    auto distanceBin = [&](double distance)
    {
      if (!(distance >= range.first && distance <= range.second))
      {
        return OutOfRange;
      }
      measurement[1] = distance;
      histogram.GetIndex(measurement, histogramIndex);
      return static_cast<long>(histogramIndex[1]);
    };
    auto binOfLength = [&](long length)
    {
      if (static_cast<std::size_t>(length) >= lengthBins.size())
      {
        lengthBins.resize(static_cast<std::size_t>(length) + 1, Unknown);
      }
      long& bin = lengthBins[static_cast<std::size_t>(length)];
      if (bin == Unknown && length == 1)
      {
        // A run of one voxel: its first and last voxel are the same point,
        // at distance exactly 0.
        bin = distanceBin(0.0);
      }
      else if (bin == Unknown)
      {
        const double distance = static_cast<double>(length - 1) * stepLength;
        bool near = false;
        for (const double edge : edges)
        {
          near = near || std::abs(distance - edge) <= tolerance;
        }
        bin = near ? NearEdge : distanceBin(distance);
      }
      return bin;
    };

    const float* values = m_image->GetBufferPointer();
    const float* maskValues = m_mask->GetBufferPointer();
    const std::size_t voxels = m_codes.size();
    // The start's grey bin and the edges of the bin its run stays in.
    auto startBins = [&](std::uint16_t code, float value, long& grey, double& binLow, double& binHigh)
    {
      grey = code & BinBits;
      long minimumBin = grey, maximumBin = grey;
      if (code & Unusual)
      {
        grey = GreyBin(histogram, value);
        std::tie(minimumBin, maximumBin) = EdgeBins(value);
      }
      binLow = m_binMinima[minimumBin];
      binHigh = m_binMaxima[maximumBin];
    };
    auto inBin = [&](long bufferPosition, double binLow, double binHigh)
    {
      const float value = values[bufferPosition];
      return maskValues[bufferPosition] == 1.0f && value >= binLow &&
             (value < binHigh || (value == binHigh && binHigh == m_binMaxima.back()));
    };
    if (!metLastNonZero)
    {
      // A zero offset: the filter's walk meets its own start, counted as
      // covered, and drops the run, unless the start lies outside its own bin
      // edges; such a run has distance 0.
      for (std::size_t boxPosition = 0; boxPosition < voxels; ++boxPosition)
      {
        const std::uint16_t code = m_codes[boxPosition];
        if (code & NotStart)
        {
          continue;
        }
        const long bufferPosition = BufferPosition(static_cast<long>(boxPosition));
        long grey = 0;
        double binLow = 0, binHigh = 0;
        startBins(code, values[bufferPosition], grey, binLow, binHigh);
        const long bin = distanceBin(0.0);
        if (!inBin(bufferPosition, binLow, binHigh) && bin >= 0)
        {
          counts[static_cast<std::size_t>(grey + greyBins * bin)] += 1;
        }
      }
      return counts;
    }

    if (m_tidyBins && !m_anyIrregular)
    {
      // The bins of every length a run in the box can have.
      long longest = 1;
      for (unsigned int a = 0; a < D; ++a)
      {
        longest = std::max(longest, m_boxSize[a]);
      }
      std::vector<long> binsOfLengths(static_cast<std::size_t>(longest) + 1, OutOfRange);
      for (long length = 1; length <= longest; ++length)
      {
        binsOfLengths[static_cast<std::size_t>(length)] = binOfLength(length);
      }
      // A step to another row joins no two voxels of one row: the rows are
      // taken whole, several voxels at a time.
      long rowStep = 0;
      for (unsigned int a = D - 1; a >= 1; --a)
      {
        rowStep = rowStep * m_boxSize[a] + offset[a];
      }
      if (rowStep > 0 && static_cast<std::size_t>(longest) <= std::numeric_limits<std::uint16_t>::max())
      {
        CountPlainAcrossRows(offset, rowStep, greyBins, distanceBins, binsOfLengths, counts, distanceBin);
      }
      else
      {
        CountPlainInBufferOrder(offset, boxStep, greyBins, distanceBins, binsOfLengths, counts, distanceBin);
      }
      return counts;
    }
    if (m_tidyBins)
    {
      CountInBufferOrder(offset, boxStep, greyBins, counts, binOfLength, distanceBin, histogram);
      return counts;
    }

    std::array<long, D> at{};
    std::array<long, D> p{};
    auto inside = [&]()
    {
      for (unsigned int a = 0; a < D; ++a)
      {
        if (p[a] < 0 || p[a] >= m_boxSize[a])
        {
          return false;
        }
      }
      return true;
    };
    for (std::size_t first = 0; first < voxels; ++first)
    {
      // A line of the offset starts where the voxel one step back leaves the
      // box; it is followed to its end.
      bool lineStart = false;
      for (unsigned int a = 0; a < D; ++a)
      {
        const long back = at[a] - offset[a];
        lineStart = lineStart || back < 0 || back >= m_boxSize[a];
      }
      if (lineStart)
      {
        p = at;
        long boxPosition = static_cast<long>(first);
        long bufferPosition = BufferPosition(boxPosition);
        auto advance = [&]()
        {
          for (unsigned int a = 0; a < D; ++a)
          {
            p[a] += offset[a];
          }
          boxPosition += boxStep;
          bufferPosition += bufferStep;
        };
        while (inside())
        {
          const std::uint16_t code = m_codes[static_cast<std::size_t>(boxPosition)];
          if (code & NotStart)
          {
            advance();
            continue;
          }
          long grey = 0;
          double binLow = 0, binHigh = 0;
          startBins(code, values[bufferPosition], grey, binLow, binHigh);
          const std::array<long, D> start = p;
          long length = 1;
          advance();
          while (inside() && inBin(bufferPosition, binLow, binHigh))
          {
            ++length;
            advance();
          }
          long bin = binOfLength(length);
          if (bin == NearEdge)
          {
            IndexType firstIndex, lastIndex;
            for (unsigned int a = 0; a < D; ++a)
            {
              firstIndex[a] = start[a] + m_low[a];
              lastIndex[a] = start[a] + m_low[a] + (length - 1) * offset[a];
            }
            typename TImage::PointType firstPoint, lastPoint;
            m_image->TransformIndexToPhysicalPoint(firstIndex, firstPoint);
            m_image->TransformIndexToPhysicalPoint(lastIndex, lastPoint);
            bin = distanceBin(firstPoint.EuclideanDistanceTo(lastPoint));
          }
          if (bin >= 0)
          {
            counts[static_cast<std::size_t>(grey + greyBins * bin)] += 1;
          }
        }
      }
      for (unsigned int a = 0; a < D; ++a)
      {
        if (++at[a] < m_boxSize[a])
        {
          break;
        }
        at[a] = 0;
      }
    }
    return counts;
  }

  // The runs of one offset with tidy bins: a voxel carries on the run of the
  // voxel one step back exactly when its run bin lies between the run's
  // lowest and highest bin (one bin for a plain start; bins do not overlap,
  // and a voxel off the region or outside every bin is in none), so the runs
  // are followed in buffer order, each voxel once, with the runs of the last
  // step's voxels in a ring: no walk across slices, which would miss the
  // cache at every step.
  template <class BinOfLength, class DistanceBin>
  void CountInBufferOrder(const OffsetType& offset, long boxStep, long greyBins, std::vector<double>& counts,
                          BinOfLength& binOfLength, DistanceBin& distanceBin, const THistogram& histogram) const
  {
    // Inside the box a voxel one step back comes earlier in buffer order, so
    // a step that is not forward in the buffer never joins two voxels of the
    // box: every run is one voxel long then.
    const bool joins = boxStep > 0;
    const std::size_t ringSize = joins ? static_cast<std::size_t>(boxStep) : 1;
    // The run through a voxel: its length so far (0: none), the bins it goes
    // on through and the grey bin it is counted at.
    struct Run
    {
      std::uint32_t length = 0;
      std::uint16_t lowBin = 0;
      std::uint16_t highBin = 0;
      std::uint16_t grey = 0;
    };
    std::vector<Run> ring(ringSize);
    const long width = m_boxSize[0];
    const float* values = m_image->GetBufferPointer();
    std::size_t slot = 0;
    const std::uint16_t* codes = m_codes.data();
    ForEachRow(offset, joins,
               [&](std::size_t row, const std::array<long, D>& at, const Stretch& back, const Stretch& on)
               {
                 const std::size_t rowStart = row * static_cast<std::size_t>(width);
                 for (long x = 0; x < width; ++x)
                 {
                   const std::size_t position = rowStart + static_cast<std::size_t>(x);
                   const std::uint16_t code = codes[position];
                   Run& run = ring[slot]; // the run one step back, then here
                   if (++slot == ringSize)
                   {
                     slot = 0;
                   }
                   const std::uint16_t bin = code & BinBits;
                   if (run.length > 0 && back.Holds(x) && bin >= run.lowBin && bin <= run.highBin)
                   {
                     ++run.length;
                   }
                   else if (code & NotStart)
                   {
                     run.length = 0;
                     continue;
                   }
                   else if (code & Unusual)
                   {
                     const float value = values[BufferPosition(static_cast<long>(position))];
                     const auto [minimumBin, maximumBin] = EdgeBins(value);
                     run = { 1, static_cast<std::uint16_t>(minimumBin), static_cast<std::uint16_t>(maximumBin),
                             static_cast<std::uint16_t>(GreyBin(histogram, value)) };
                   }
                   else
                   {
                     run = { 1, bin, bin, bin };
                   }
                   if (on.Holds(x))
                   {
                     const std::uint16_t next = codes[position + ringSize] & BinBits;
                     if (next >= run.lowBin && next <= run.highBin)
                     {
                       continue; // the run goes on
                     }
                   }
                   const long length = static_cast<long>(run.length);
                   long distance = binOfLength(length);
                   if (distance == NearEdge)
                   {
                     distance = EndPointsBin(offset, x, at, length, distanceBin);
                   }
                   if (distance >= 0)
                   {
                     counts[static_cast<std::size_t>(run.grey + greyBins * distance)] += 1;
                   }
                 }
               });
  }

  // A stretch [first, end) of x.
  struct Stretch
  {
    long first = 0;
    long end = 0;
    bool Holds(long x) const { return x >= first && x < end; }
  };

  // The box's rows (x fastest) for the walk of an offset: visit(row, at,
  // back, on) with the row's coordinates (at[0] = 0) and the stretches of x
  // where the voxel one step back (on) lies in the box, empty on a row whose
  // row one step back (on) does not or when the step joins no voxels.
  template <class Visit>
  void ForEachRow(const OffsetType& offset, bool joins, Visit visit) const
  {
    const long width = m_boxSize[0];
    const Stretch back{ std::max(0L, static_cast<long>(offset[0])),
                        std::min(width, width + static_cast<long>(offset[0])) };
    const Stretch on{ std::max(0L, -static_cast<long>(offset[0])),
                      std::min(width, width - static_cast<long>(offset[0])) };
    const std::size_t rows = m_codes.size() / static_cast<std::size_t>(width);
    std::array<long, D> at{};
    for (std::size_t row = 0; row < rows; ++row)
    {
      bool backRow = joins, onRow = joins;
      for (unsigned int a = 1; a < D; ++a)
      {
        backRow = backRow && at[a] - offset[a] >= 0 && at[a] - offset[a] < m_boxSize[a];
        onRow = onRow && at[a] + offset[a] >= 0 && at[a] + offset[a] < m_boxSize[a];
      }
      visit(row, at, backRow ? back : Stretch{}, onRow ? on : Stretch{});
      for (unsigned int a = 1; a < D; ++a)
      {
        if (++at[a] < m_boxSize[a])
        {
          break;
        }
        at[a] = 0;
      }
    }
  }

  // The distance bin of a run ending at (x, at) of the box, from the
  // physical points of its ends, as the filter computes it.
  template <class DistanceBin>
  long EndPointsBin(const OffsetType& offset, long x, const std::array<long, D>& at, long length,
                    DistanceBin& distanceBin) const
  {
    IndexType firstIndex, lastIndex;
    lastIndex[0] = x + m_low[0];
    for (unsigned int a = 1; a < D; ++a)
    {
      lastIndex[a] = at[a] + m_low[a];
    }
    for (unsigned int a = 0; a < D; ++a)
    {
      firstIndex[a] = lastIndex[a] - (length - 1) * offset[a];
    }
    typename TImage::PointType firstPoint, lastPoint;
    m_image->TransformIndexToPhysicalPoint(firstIndex, firstPoint);
    m_image->TransformIndexToPhysicalPoint(lastIndex, lastPoint);
    return distanceBin(firstPoint.EuclideanDistanceTo(lastPoint));
  }

  // The runs of one offset when every voxel is plain (tidy bins, no
  // Unusual start, no voxel that carries a run without starting one): a run
  // goes on exactly while the next voxel has the same code. The same walk as
  // CountInBufferOrder with the run lengths alone in the ring, written so
  // that the data choose no branch: noisy regions end a run at nearly every
  // other voxel, which no branch predictor foresees. The distance bin of
  // each length comes from binsOfLengths (NearEdge: from the end points).
  template <class DistanceBin>
  void CountPlainInBufferOrder(const OffsetType& offset, long boxStep, long greyBins, long distanceBins,
                               const std::vector<long>& binsOfLengths, std::vector<double>& counts,
                               DistanceBin& distanceBin) const
  {
    const bool joins = boxStep > 0;
    const std::size_t ringSize = joins ? static_cast<std::size_t>(boxStep) : 1;
    std::vector<std::uint32_t> ring(ringSize, 0);
    // Whole-number counts with a spare grey row for voxels without a bin,
    // which count 0 there; four tallies of each cell side by side, taken in turn along x, so that
    // neighbouring voxels adding to the same cell do not wait on one
    // another's count.
    constexpr std::size_t Ways = 4;
    const long stride = greyBins + 1;
    const std::size_t cells = static_cast<std::size_t>(stride * distanceBins);
    std::vector<std::uint64_t> tally(Ways * cells, 0);
    const long width = m_boxSize[0];
    const std::uint16_t* codes = m_codes.data();
    ForEachRow(
      offset, joins,
      [&](std::size_t row, const std::array<long, D>& at, const Stretch& backStretch, const Stretch& onStretch)
      {
        const std::size_t rowStart = row * static_cast<std::size_t>(width);
        // Only the row's stretch between its first and last voxel with a code
        // can hold a run: a voxel before or after it is never compared with.
        const long first = m_rowFirst[row], end = m_rowEnd[row];
        // Whether the voxels one step back (on) lie in the box: 1 all of the
        // row's stretch, 0 none, 2 some (looked at voxel by voxel).
        auto coverage = [first, end](const Stretch& stretch) {
          return stretch.first <= first && end <= stretch.end   ? 1
                 : stretch.end <= first || end <= stretch.first ? 0
                                                                : 2;
        };
        auto walk = [&](auto backCoverage, auto onCoverage)
        {
          constexpr int BackCoverage = decltype(backCoverage)::value;
          constexpr int OnCoverage = decltype(onCoverage)::value;
          // Plain pointers and whole-number selects: the loop keeps its
          // state in registers and no branch follows the data.
          const std::uint16_t* const rowCodes = codes + rowStart;
          const long* const lengthBins = binsOfLengths.data();
          std::uint32_t* const lengths = ring.data();
          std::uint64_t* const counted = tally.data();
          const long back = static_cast<long>(ringSize);
          std::size_t slot = (rowStart + static_cast<std::size_t>(first)) % ringSize;
          for (long x = first; x < end; ++x)
          {
            const std::uint16_t code = rowCodes[x];
            std::uint32_t& length = lengths[slot]; // the length one step back, then here
            slot = slot + 1 == ringSize ? 0 : slot + 1;
            const bool hasBack =
              BackCoverage == 2 ? (x >= backStretch.first) & (x < backStretch.end) : BackCoverage == 1;
            const bool hasOn = OnCoverage == 2 ? (x >= onStretch.first) & (x < onStretch.end) : OnCoverage == 1;
            const bool hasBin = (code & NotStart) == 0;
            const std::uint32_t carriedOn =
              static_cast<std::uint32_t>(hasBin & hasBack & (rowCodes[hasBack ? x - back : x] == code));
            const bool goesOn = hasOn & (rowCodes[hasOn ? x + back : x] == code);
            const std::uint32_t here = (length & (0u - carriedOn)) + 1u;
            length = here;
            const bool ends = hasBin & !goesOn;
            long distance = lengthBins[here];
            if (distance < 0)
            {
              if (!ends || distance != NearEdge)
              {
                continue;
              }
              distance = EndPointsBin(offset, x, at, static_cast<long>(here), distanceBin);
              if (distance < 0)
              {
                continue;
              }
            }
            const std::size_t cell =
              static_cast<std::size_t>((hasBin ? static_cast<long>(code) : greyBins) + stride * distance);
            counted[cell * Ways + (static_cast<std::size_t>(x) & (Ways - 1))] += ends;
          }
        };
        using Some = std::integral_constant<int, 2>;
        using All = std::integral_constant<int, 1>;
        using None = std::integral_constant<int, 0>;
        const int backCoverage = coverage(backStretch), onCoverage = coverage(onStretch);
        if (backCoverage == 1 && onCoverage == 1)
        {
          walk(All{}, All{});
        }
        else if (backCoverage == 0 && onCoverage == 0)
        {
          walk(None{}, None{});
        }
        else if (backCoverage == 1 && onCoverage == 0)
        {
          walk(All{}, None{});
        }
        else if (backCoverage == 0 && onCoverage == 1)
        {
          walk(None{}, All{});
        }
        else
        {
          walk(Some{}, Some{});
        }
      });
    for (long distance = 0; distance < distanceBins; ++distance)
    {
      for (long grey = 0; grey < greyBins; ++grey)
      {
        std::uint64_t total = 0;
        for (std::size_t way = 0; way < Ways; ++way)
        {
          total += tally[static_cast<std::size_t>(grey + stride * distance) * Ways + way];
        }
        counts[static_cast<std::size_t>(grey + greyBins * distance)] += static_cast<double>(total);
      }
    }
  }

  // The runs of one plain offset (as CountPlainInBufferOrder) that steps
  // rowStep rows forward: the voxel one step back lies rowStep rows before,
  // so a row's run lengths follow from the row rowStep before alone and a
  // row is worked out several voxels at a time. The lengths of the last
  // rowStep + 1 rows are kept.
  //
  // A run of n voxels has exactly one voxel whose length so far is L for
  // each L from 1 to n, so the runs of grey g and length L number
  // V(g, L) - V(g, L + 1), V(g, L) counting the voxels of grey g whose
  // length so far is L. The lengths of one distance bin follow one another,
  // so a bin's runs are V(g, first length) - V(g, first length after it):
  // only the voxels whose length so far is the first of a bin (1 for the
  // starts of runs) are counted, by grey. Runs whose length lies near a bin
  // edge are binned one by one from their end points, as before.
  template <class DistanceBin>
  void CountPlainAcrossRows(const OffsetType& offset, long rowStep, long greyBins, long distanceBins,
                            const std::vector<long>& binsOfLengths, std::vector<double>& counts,
                            DistanceBin& distanceBin) const
  {
    const long width = m_boxSize[0];
    const long across = static_cast<long>(offset[0]);
    const long longest = static_cast<long>(binsOfLengths.size()) - 1;
    // The lengths where the distance bin changes (1 first), each with its
    // column of V; the bins of the lengths from one to the next.
    std::vector<long> column(static_cast<std::size_t>(longest) + 2, -1);
    std::vector<long> firstLengths;
    for (long length = 1; length <= longest + 1; ++length)
    {
      const long bin = length <= longest ? binsOfLengths[static_cast<std::size_t>(length)] : OutOfRangeBin;
      if (length == 1 || bin != binsOfLengths[static_cast<std::size_t>(length) - 1])
      {
        column[static_cast<std::size_t>(length)] = static_cast<long>(firstLengths.size());
        firstLengths.push_back(length);
      }
    }
    // The shortest length above 1 that is the first of a bin or near an edge.
    long rare = std::numeric_limits<long>::max();
    for (long length = 2; length <= longest; ++length)
    {
      if (column[static_cast<std::size_t>(length)] >= 0 || binsOfLengths[static_cast<std::size_t>(length)] == NearEdge)
      {
        rare = length;
        break;
      }
    }
    const std::size_t columns = firstLengths.size();
    std::vector<std::uint64_t> firsts(static_cast<std::size_t>(greyBins) * columns, 0);
    const long stride = greyBins;
    std::vector<std::uint64_t> nearEdge(static_cast<std::size_t>(greyBins * distanceBins), 0);

    const std::size_t ringRows = static_cast<std::size_t>(rowStep) + 1;
    const std::size_t ringWidth = static_cast<std::size_t>(width);
    std::vector<std::uint16_t> ring(ringRows * ringWidth, 0);
    const std::uint16_t* codes = m_codes.data();
    const long boxStep = across + rowStep * width;
    // A voxel of a run (code its grey) whose length so far is length.
    auto countVoxel = [&](long x, const std::array<long, D>& at, std::uint16_t code, std::uint32_t length, bool ends)
    {
      const long atColumn = column[length];
      if (atColumn >= 0)
      {
        ++firsts[static_cast<std::size_t>(code) * columns + static_cast<std::size_t>(atColumn)];
      }
      if (ends && binsOfLengths[length] == NearEdge)
      {
        const long distance = EndPointsBin(offset, x, at, static_cast<long>(length), distanceBin);
        if (distance >= 0)
        {
          ++nearEdge[static_cast<std::size_t>(static_cast<long>(code) + stride * distance)];
        }
      }
    };
#if defined(__SSE2__)
    // The starts of runs by grey, eight voxels at a time: each of the eight
    // places of a block adds to its own tallies (a spare grey for voxels
    // without a bin), so that neighbouring voxels of one grey do not wait on
    // one another's count.
    const long tallyStride = greyBins + 1;
    std::vector<std::uint64_t> startTallies(8 * static_cast<std::size_t>(tallyStride), 0);
#endif
    ForEachRow(
      offset, true,
      [&](std::size_t row, const std::array<long, D>& at, const Stretch& backStretch, const Stretch& onStretch)
      {
        const long first = m_rowFirst[row], end = m_rowEnd[row];
        if (first >= end)
        {
          return;
        }
        const std::size_t rowStart = row * static_cast<std::size_t>(width);
        const std::uint16_t* const rowCodes = codes + rowStart;
        // The lengths of this row, and of the row one step back (read at
        // x - across, only where the voxel one step back lies in the box).
        std::uint16_t* const lengths = ring.data() + (row % ringRows) * ringWidth;
        const std::uint16_t* const backRowLengths =
          ring.data() + ((row + ringRows - static_cast<std::size_t>(rowStep)) % ringRows) * ringWidth;
        const bool anyBack = backStretch.first < backStretch.end;
        const bool anyOn = onStretch.first < onStretch.end;
        // The codes one step back start at this position of the box (read
        // only where that voxel lies in the box).
        const long backStart = static_cast<long>(rowStart) - (anyBack ? boxStep : 0);
        const std::uint16_t* const onCodes = anyOn ? rowCodes + boxStep : rowCodes;
        auto one = [&](long x)
        {
          const std::uint16_t code = rowCodes[x];
          const bool hasBin = (code & NotStart) == 0;
          const bool hasBack = anyBack && x >= backStretch.first && x < backStretch.end;
          const bool hasOn = anyOn && x >= onStretch.first && x < onStretch.end;
          const bool carried = hasBin && hasBack && codes[backStart + x] == code;
          const std::uint32_t here = carried ? static_cast<std::uint32_t>(backRowLengths[x - across]) + 1u : 1u;
          lengths[x] = static_cast<std::uint16_t>(here);
          if (hasBin)
          {
            countVoxel(x, at, code, here, !(hasOn && onCodes[x] == code));
          }
        };
        // Where every voxel has its neighbour one step back and on in the
        // box (or none of them has), eight at a time.
        long from = first, to = end;
        if (anyBack)
        {
          from = std::max(from, backStretch.first);
          to = std::min(to, backStretch.end);
        }
        if (anyOn)
        {
          from = std::max(from, onStretch.first);
          to = std::min(to, onStretch.end);
        }
        long x = first;
        for (; x < std::min(from, end); ++x)
        {
          one(x);
        }
#if defined(__SSE2__)
        {
          const __m128i notStart = _mm_set1_epi16(static_cast<short>(NotStart));
          const __m128i unit = _mm_set1_epi16(1);
          const __m128i zero = _mm_setzero_si128();
          const __m128i spare = _mm_set1_epi16(static_cast<short>(greyBins));
          const __m128i belowRare =
            _mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(std::min<long>(rare - 1, 0xffff))));
          for (; x + 8 <= to; x += 8)
          {
            const __m128i code = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowCodes + x));
            const __m128i hasBin = _mm_cmpeq_epi16(_mm_and_si128(code, notStart), zero);
            __m128i here = unit;
            if (anyBack)
            {
              const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + (backStart + x)));
              const __m128i carried = _mm_and_si128(hasBin, _mm_cmpeq_epi16(back, code));
              const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(backRowLengths + (x - across)));
              here = _mm_add_epi16(_mm_and_si128(before, carried), unit);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lengths + x), here);
            const __m128i starts = _mm_and_si128(hasBin, _mm_cmpeq_epi16(here, unit));
            alignas(16) std::uint16_t tallied[8], added[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(tallied),
                            _mm_or_si128(_mm_and_si128(hasBin, code), _mm_andnot_si128(hasBin, spare)));
            _mm_store_si128(reinterpret_cast<__m128i*>(added), _mm_and_si128(starts, unit));
            for (std::size_t lane = 0; lane < 8; ++lane)
            {
              startTallies[lane * static_cast<std::size_t>(tallyStride) + tallied[lane]] += added[lane];
            }
            // Voxels whose length so far reaches the first length of a
            // later bin, or one near an edge: one by one.
            const __m128i reaching = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_subs_epu16(here, belowRare), zero), hasBin);
            unsigned int lanes = static_cast<unsigned int>(_mm_movemask_epi8(reaching)) & 0x5555u;
            while (lanes != 0)
            {
              const long v = x + static_cast<long>(__builtin_ctz(lanes)) / 2;
              lanes &= lanes - 1;
              const std::uint16_t laneCode = rowCodes[v];
              const std::uint32_t length = lengths[v];
              const long atColumn = column[length];
              // Starts were counted above; only later first lengths here.
              if (atColumn > 0)
              {
                ++firsts[static_cast<std::size_t>(laneCode) * columns + static_cast<std::size_t>(atColumn)];
              }
              if (binsOfLengths[length] == NearEdge && !(anyOn && onCodes[v] == laneCode))
              {
                const long distance = EndPointsBin(offset, v, at, static_cast<long>(length), distanceBin);
                if (distance >= 0)
                {
                  ++nearEdge[static_cast<std::size_t>(static_cast<long>(laneCode) + stride * distance)];
                }
              }
            }
          }
        }
#endif
        for (; x < end; ++x)
        {
          one(x);
        }
      });
#if defined(__SSE2__)
    for (std::size_t lane = 0; lane < 8; ++lane)
    {
      for (long grey = 0; grey < greyBins; ++grey)
      {
        firsts[static_cast<std::size_t>(grey) * columns] +=
          startTallies[lane * static_cast<std::size_t>(tallyStride) + static_cast<std::size_t>(grey)];
      }
    }
#endif
    // Each bin's runs: the voxels at its first length less those at the
    // first length after it.
    for (std::size_t k = 0; k + 1 < columns; ++k)
    {
      const long distance = binsOfLengths[static_cast<std::size_t>(firstLengths[k])];
      if (distance < 0)
      {
        continue;
      }
      for (long grey = 0; grey < greyBins; ++grey)
      {
        const std::size_t base = static_cast<std::size_t>(grey) * columns;
        counts[static_cast<std::size_t>(grey + greyBins * distance)] +=
          static_cast<double>(firsts[base + k] - firsts[base + k + 1]);
      }
    }
    for (long distance = 0; distance < distanceBins; ++distance)
    {
      for (long grey = 0; grey < greyBins; ++grey)
      {
        counts[static_cast<std::size_t>(grey + greyBins * distance)] +=
          static_cast<double>(nearEdge[static_cast<std::size_t>(grey + stride * distance)]);
      }
    }
  }

  static constexpr long NearEdge = -3;
  static constexpr long OutOfRangeBin = -1;
  // Whether each bin's upper edge is the next one's lower edge and no bin
  // is empty (and the bins fit the codes).
  bool m_tidyBins = false;
  // Whether a voxel starts an Unusual run or carries runs without starting
  // one.
  bool m_anyIrregular = false;
  const TImage* m_image;
  const TImage* m_mask;
  float m_minimum;
  float m_maximum;
  IndexType m_low;
  IndexType m_high;
  std::unique_ptr<HistogramAxis> m_greyAxis;
  std::vector<double> m_binMinima, m_binMaxima;
  std::array<long, D> m_boxSize{}, m_boxStride{}, m_bufferStride{};
  long m_boxStart = 0;
  std::vector<std::uint16_t> m_codes;
  std::vector<long> m_rowFirst, m_rowEnd;
};

constexpr std::size_t MeasureCount = 10;
const std::array<const char*, MeasureCount> MeasureNames = { "ShortRunEmphasis",
                                                             "LongRunEmphasis",
                                                             "GreyLevelNonuniformity",
                                                             "RunLengthNonuniformity",
                                                             "LowGreyLevelRunEmphasis",
                                                             "HighGreyLevelRunEmphasis",
                                                             "ShortRunLowGreyLevelEmphasis",
                                                             "ShortRunHighGreyLevelEmphasis",
                                                             "LongRunLowGreyLevelEmphasis",
                                                             "LongRunHighGreyLevelEmphasis" };
// Ten measures, then the total number of runs and the run percentage.
constexpr std::size_t ValueCount = MeasureCount + 2;
} // namespace

template <class TImage>
void GLRLMFeatures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("GLRLM");
  this->CheckBins("GLRLM");
  this->m_features.clear();

  using MatrixFilterType =
    itk::Statistics::ScalarImageToRunLengthMatrixFilter<TImage, itk::Statistics::DenseFrequencyContainer2>;
  // The run-length filter's own histogram type; the filter itself is not run.
  using HistogramType = typename MatrixFilterType::HistogramType;
  using MeasureFilterType = itk::Statistics::HistogramToRunLengthFeaturesFilter<HistogramType>;
  using OffsetVectorType = typename TextureFeatureBase<TImage>::OffsetVectorType;
  constexpr unsigned int D = TImage::ImageDimension;

  const bool average = m_offsetSelector == TextureOffsetSelector::Average;
  const bool individual = m_offsetSelector == TextureOffsetSelector::Individual;
  const bool combined = m_offsetSelector == TextureOffsetSelector::Combined;
  if (!average && !individual && !combined)
  {
    throw FeatureParameterError("Offset", TextureOffsetSelectorName(m_offsetSelector),
                                "The run-length features need an offset selector: 'Average', 'Individual' or 'Combined'.",
                                "GLRLM");
  }

  auto offsets = this->m_offsets.IsNotNull() ? this->m_offsets : OffsetVectorType::New();
  const double roiPixels = static_cast<double>(this->MaskPixelCount());
  const auto spacing = this->m_inputImage->GetSpacing();
  auto physicalLength = [&spacing](const itk::Offset<D>& offset)
  {
    double sum = 0;
    for (unsigned int k = 0; k < D; ++k)
    {
      const double step = std::abs(static_cast<double>(offset[k])) * spacing[k];
      sum += step * step;
    }
    return std::sqrt(sum);
  };

  // The filter's own range when none is given: every value.
  float minimum = itk::NumericTraits<float>::NonpositiveMin();
  float maximum = itk::NumericTraits<float>::max();
  float regionMinimum = this->m_minimum;
  float regionMaximum = this->m_maximum;
  // "Equal" splits the region's own values; without a region voxel there is
  // no run whatever the range.
  if (this->m_quantizationType != QuantizationType::Equal ||
      RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, regionMinimum, regionMaximum))
  {
    minimum = regionMinimum;
    maximum = regionMaximum;
  }
  RunCounter<TImage, HistogramType> counter(this->m_inputImage, this->m_inputMask, minimum, maximum, this->MaskLow(),
                                            this->MaskHigh());
  // An empty histogram laid out as the run-length filter lays out its own.
  auto makeHistogram = [&](double maximumDistance)
  {
    auto histogram = HistogramType::New();
    histogram->SetMeasurementVectorSize(2);
    typename HistogramType::SizeType size(2);
    size.Fill(this->m_Bins);
    typename HistogramType::MeasurementVectorType lower(2), upper(2);
    lower[0] = minimum;
    lower[1] = 0;
    upper[0] = maximum;
    upper[1] = maximumDistance;
    histogram->Initialize(size, lower, upper);
    return histogram;
  };
  auto measure = [&](const HistogramType* histogram)
  {
    auto measureFilter = MeasureFilterType::New();
    measureFilter->SetInput(histogram);
    measureFilter->Update();
    const double runs = static_cast<double>(measureFilter->GetTotalNumberOfRuns());
    return std::array<double, ValueCount>{ measureFilter->GetShortRunEmphasis(),
                                           measureFilter->GetLongRunEmphasis(),
                                           measureFilter->GetGreyLevelNonuniformity(),
                                           measureFilter->GetRunLengthNonuniformity(),
                                           measureFilter->GetLowGreyLevelRunEmphasis(),
                                           measureFilter->GetHighGreyLevelRunEmphasis(),
                                           measureFilter->GetShortRunLowGreyLevelEmphasis(),
                                           measureFilter->GetShortRunHighGreyLevelEmphasis(),
                                           measureFilter->GetLongRunLowGreyLevelEmphasis(),
                                           measureFilter->GetLongRunHighGreyLevelEmphasis(),
                                           runs,
                                           runs / roiPixels };
  };
  const std::vector<itk::Offset<D>> offsetList(offsets->begin(), offsets->end());
  auto valueName = [](std::size_t m) -> std::string
  {
    if (m < MeasureCount)
    {
      return MeasureNames[m];
    }
    return m == MeasureCount ? "TotalRuns" : "RunPercentage";
  };

  if (combined)
  {
    double maximumDistance = itk::NumericTraits<double>::max();
    if (m_maxDistance != -1)
    {
      maximumDistance = m_maxDistance;
    }
    else if (!offsets->empty())
    {
      double longest = 0;
      for (const auto& offset : *offsets)
      {
        longest = std::max(longest, physicalLength(offset));
      }
      m_maxDistance = longest;
      maximumDistance = longest;
    }
    // One histogram for all offsets: every offset counts into it.
    auto histogram = makeHistogram(maximumDistance);
    counter.Count(offsetList, std::vector<HistogramType*>(offsetList.size(), histogram.GetPointer()),
                  std::vector<std::pair<double, double>>(offsetList.size(), { 0.0, maximumDistance }));
    const auto values = measure(histogram);
    for (std::size_t m = 0; m < MeasureCount; ++m)
    {
      this->m_features[MeasureNames[m]] = values[m];
    }
    this->m_algorithmDone = true;
    return;
  }

  std::vector<typename HistogramType::Pointer> histograms;
  std::vector<HistogramType*> targets;
  std::vector<std::pair<double, double>> ranges;
  for (const auto& offset : offsetList)
  {
    const double maximumDistance = m_maxDistance == -1 ? physicalLength(offset) : m_maxDistance;
    histograms.push_back(makeHistogram(maximumDistance));
    targets.push_back(histograms.back().GetPointer());
    ranges.emplace_back(0.0, maximumDistance);
  }
  counter.Count(offsetList, targets, ranges);
  std::array<double, ValueCount> sums{};
  for (std::size_t position = 0; position < histograms.size(); ++position)
  {
    const auto values = measure(histograms[position]);
    for (std::size_t m = 0; m < ValueCount; ++m)
    {
      if (individual)
      {
        this->m_features[valueName(m) + "_Offset_" + std::to_string(position)] = values[m];
      }
      sums[m] += values[m];
    }
  }
  if (average)
  {
    const double count = static_cast<double>(offsets->size());
    for (std::size_t m = 0; m < ValueCount; ++m)
    {
      this->m_features[valueName(m)] = sums[m] / count;
    }
  }
  this->m_algorithmDone = true;
}

template class GLRLMFeatures<itk::Image<float, 2>>;
template class GLRLMFeatures<itk::Image<float, 3>>;
