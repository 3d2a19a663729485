#include "GLRLMFeatures.h"

#include "FeatureParameterError.h"
#include "FeatureThreads.h"
#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToRunLengthFeaturesFilter.h"
#include "itkScalarImageToRunLengthMatrixFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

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
template <class TImage, class THistogram>
class RunCounter
{
public:
  static constexpr unsigned int D = TImage::ImageDimension;
  using IndexType = typename TImage::IndexType;
  using OffsetType = itk::Offset<D>;

  RunCounter(const TImage* image, const TImage* mask, float minimum, float maximum, const IndexType& low,
             const IndexType& high)
    : m_image(image)
    , m_mask(mask)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_low(low)
    , m_high(high)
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
    std::vector<std::vector<double>> counts(offsets.size());
    ForEachItem(offsets.size(), m_codes.size() * offsets.size(),
                [&](std::size_t o) { counts[o] = CountOffset(offsets[o], *histograms[o], ranges[o]); });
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
  // Codes of the box's voxels: the grey bin of a run's start, NotStart for a
  // voxel that starts no run, Unusual for a start whose bin edges differ from
  // its grey bin's (a value on the first bin's upper edge, NaN): those are
  // worked out again from the value.
  static constexpr std::uint16_t NotStart = 0xffff;
  static constexpr std::uint16_t Unusual = 0xfffe;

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
  std::pair<long, long> EdgeBins(float value) const
  {
    const long last = static_cast<long>(m_binMinima.size()) - 1;
    long minimumBin = 0, maximumBin = 0;
    long found = 0;
    for (long i = 0; i <= last; ++i)
    {
      if (value >= m_binMinima[i] && value < m_binMaxima[i])
      {
        found = i;
      }
    }
    minimumBin = value <= m_binMinima[0] ? 0 : value >= m_binMinima[last] ? last : found;
    maximumBin = value <= m_binMaxima[0] ? 0 : value >= m_binMaxima[last] ? last : found;
    return { minimumBin, maximumBin };
  }

  long GreyBin(const THistogram& histogram, float value) const
  {
    typename THistogram::MeasurementVectorType measurement(2);
    measurement[0] = value;
    measurement[1] = histogram.GetBinMin(1, 0);
    typename THistogram::IndexType index(2);
    histogram.GetIndex(measurement, index);
    return index[0];
  }

  void PrepareCodes(const THistogram& histogram)
  {
    const long bins = static_cast<long>(histogram.GetSize(0));
    m_binMinima.resize(bins);
    m_binMaxima.resize(bins);
    for (long i = 0; i < bins; ++i)
    {
      m_binMinima[i] = histogram.GetBinMin(0, i);
      m_binMaxima[i] = histogram.GetBinMax(0, i);
    }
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
    m_codes.assign(voxels, NotStart);
    const float* values = m_image->GetBufferPointer();
    const float* maskValues = m_mask->GetBufferPointer();
    const long rows = static_cast<long>(voxels) / m_boxSize[0];
    ForEachItem(
      static_cast<std::size_t>(rows), voxels,
      [&](std::size_t row)
      {
        const long buffer = BufferPosition(static_cast<long>(row) * m_boxSize[0]);
        std::uint16_t* codes = m_codes.data() + row * static_cast<std::size_t>(m_boxSize[0]);
        for (long x = 0; x < m_boxSize[0]; ++x)
        {
          const float value = values[buffer + x];
          if (maskValues[buffer + x] != 1.0f || value < m_minimum || value > m_maximum)
          {
            continue;
          }
          const auto [minimumBin, maximumBin] = EdgeBins(value);
          const long grey = GreyBin(histogram, value);
          codes[x] = minimumBin == maximumBin && minimumBin == grey ? static_cast<std::uint16_t>(grey) : Unusual;
        }
      });
    m_anyUnusual = std::find(m_codes.begin(), m_codes.end(), Unusual) != m_codes.end();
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

  std::vector<double> CountOffset(OffsetType offset, const THistogram& histogram,
                                  const std::pair<double, double>& range) const
  {
    // The filter's turn of the offset: the last non-zero component positive.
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
      if (bin == Unknown)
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
      grey = code;
      long minimumBin = code, maximumBin = code;
      if (code == Unusual)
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
        if (code == NotStart)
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

    if (!m_anyUnusual)
    {
      CountInBufferOrder(offset, boxStep, greyBins, counts, binOfLength, distanceBin);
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
          if (code == NotStart)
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

  // The runs of one offset when every start's bin edges are its grey bin's:
  // a voxel then carries on the run of the voxel one step back exactly when
  // both have the same grey bin (bins do not overlap, and a voxel off the
  // region or the range is in none), so the runs are followed in buffer
  // order, each voxel once, with the lengths of the last step's voxels in a
  // ring: no walk across slices, which would miss the cache at every step.
  template <class BinOfLength, class DistanceBin>
  void CountInBufferOrder(const OffsetType& offset, long boxStep, long greyBins, std::vector<double>& counts,
                          BinOfLength& binOfLength, DistanceBin& distanceBin) const
  {
    // Inside the box a voxel one step back comes earlier in buffer order, so
    // a step that is not forward in the buffer never joins two voxels of the
    // box: every run is one voxel long then.
    const bool joins = boxStep > 0;
    const std::size_t ringSize = joins ? static_cast<std::size_t>(boxStep) : 1;
    std::vector<std::uint32_t> ring(ringSize, 0);
    // Row by row (x fastest): whether the rows one step back and one step on
    // lie in the box, and the stretch of x where the voxel one step back
    // (on) lies in the box too.
    const long width = m_boxSize[0];
    const long backFirst = std::max(0L, static_cast<long>(offset[0]));
    const long backEnd = std::min(width, width + static_cast<long>(offset[0]));
    const long onFirst = std::max(0L, -static_cast<long>(offset[0]));
    const long onEnd = std::min(width, width - static_cast<long>(offset[0]));
    const std::size_t rows = m_codes.size() / static_cast<std::size_t>(width);
    std::array<long, D> at{};
    std::size_t slot = 0;
    const std::uint16_t* codes = m_codes.data();
    for (std::size_t row = 0; row < rows; ++row)
    {
      bool backRow = joins, onRow = joins;
      for (unsigned int a = 1; a < D; ++a)
      {
        backRow = backRow && at[a] - offset[a] >= 0 && at[a] - offset[a] < m_boxSize[a];
        onRow = onRow && at[a] + offset[a] >= 0 && at[a] + offset[a] < m_boxSize[a];
      }
      const std::size_t rowStart = row * static_cast<std::size_t>(width);
      for (long x = 0; x < width; ++x)
      {
        const std::size_t position = rowStart + static_cast<std::size_t>(x);
        const std::uint16_t code = codes[position];
        std::uint32_t& length = ring[slot]; // the length one step back, then here
        if (++slot == ringSize)
        {
          slot = 0;
        }
        if (code == NotStart)
        {
          length = 0;
          continue;
        }
        const bool carriedOn =
          length > 0 && backRow && x >= backFirst && x < backEnd && codes[position - ringSize] == code;
        length = carriedOn ? length + 1 : 1;
        if (onRow && x >= onFirst && x < onEnd && codes[position + ringSize] == code)
        {
          continue; // the run goes on
        }
        long bin = binOfLength(static_cast<long>(length));
        if (bin == NearEdge)
        {
          IndexType firstIndex, lastIndex;
          lastIndex[0] = x + m_low[0];
          for (unsigned int a = 1; a < D; ++a)
          {
            lastIndex[a] = at[a] + m_low[a];
          }
          for (unsigned int a = 0; a < D; ++a)
          {
            firstIndex[a] = lastIndex[a] - (static_cast<long>(length) - 1) * offset[a];
          }
          typename TImage::PointType firstPoint, lastPoint;
          m_image->TransformIndexToPhysicalPoint(firstIndex, firstPoint);
          m_image->TransformIndexToPhysicalPoint(lastIndex, lastPoint);
          bin = distanceBin(firstPoint.EuclideanDistanceTo(lastPoint));
        }
        if (bin >= 0)
        {
          counts[static_cast<std::size_t>(code + greyBins * bin)] += 1;
        }
      }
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

  static constexpr long NearEdge = -3;
  bool m_anyUnusual = false;
  const TImage* m_image;
  const TImage* m_mask;
  float m_minimum;
  float m_maximum;
  IndexType m_low;
  IndexType m_high;
  std::vector<double> m_binMinima, m_binMaxima;
  std::array<long, D> m_boxSize{}, m_boxStride{}, m_bufferStride{};
  long m_boxStart = 0;
  std::vector<std::uint16_t> m_codes;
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

  const bool average = m_offsetSelector == "Average";
  const bool individual = m_offsetSelector == "Individual";
  const bool combined = m_offsetSelector == "ITKDefault" || m_offsetSelector == "Combined";
  if (!average && !individual && !combined)
  {
    throw FeatureParameterError("Offset", m_offsetSelector,
                                "The run-length offset selector must be 'Average', 'Individual', 'Combined' or "
                                "'ITKDefault'.",
                                "GLRLM");
  }

  auto offsets = this->m_offsets.IsNotNull() ? this->m_offsets : OffsetVectorType::New();
  const double roiPixels = static_cast<double>(this->m_maskPixelCount);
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
  if (this->m_quantizationType != 2 ||
      RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, regionMinimum, regionMaximum))
  {
    minimum = regionMinimum;
    maximum = regionMaximum;
  }
  RunCounter<TImage, HistogramType> counter(this->m_inputImage, this->m_inputMask, minimum, maximum,
                                            this->m_maskLow, this->m_maskHigh);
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
