#include "GLCMFeatures.h"

#include "ParallelWork.h"
#include "RecentResults.h"
#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToTextureFeaturesFilter.h"
#include "itkMultiThreaderBase.h"
#include "itkScalarImageToCooccurrenceMatrixFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
constexpr std::size_t MeasureCount = 8;
using Measures = std::array<double, MeasureCount>;
// Names in the order the measures are read and stored.
const std::array<const char*, MeasureCount> MeasureNames = { "Energy",      "Entropy",        "Homogeneity",
                                                             "Contrast",    "ClusterShade",   "ClusterProminence",
                                                             "Correlation", "AutoCorrelation" };

// A cell of a symmetric co-occurrence matrix holding pairs: bins i0 (column)
// and i1 (row), its pair count and relative frequency.
struct Cell
{
  long i0 = 0;
  long i1 = 0;
  double count = 0;
  double frequency = 0;
};

// The eight measures of ITK's texture-feature filter, computed the same way
// (same types, same order of the sums) from the cells of a bins x bins
// matrix that hold pairs, in the order of their position i0 + bins i1; the
// cells left out hold none and add nothing to any sum. marginalSums is
// scratch space.
Measures MeasuresFromCells(Cell* cells, std::size_t cellsHeld, double totalFrequency, std::size_t bins,
                           std::vector<double>& marginalSums)
{
  if (totalFrequency == 0)
  {
    // Every relative frequency is 0/0: ITK's sums all turn NaN except the
    // entropy, whose term is skipped for frequencies not above 0.0001.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return { nan, 0.0, nan, nan, nan, nan, nan, nan };
  }
  marginalSums.assign(bins, 0.0);
  double pixelMean = 0;
  Cell* const end = cells + cellsHeld;
  for (Cell* cell = cells; cell != end; ++cell)
  {
    cell->frequency = cell->count / totalFrequency;
    pixelMean += cell->i0 * cell->frequency;
    marginalSums[static_cast<std::size_t>(cell->i0)] += cell->frequency;
  }
  double marginalMean = marginalSums[0];
  double marginalDevSquared = 0;
  for (std::size_t arrayIndex = 1; arrayIndex < bins; ++arrayIndex)
  {
    const int k = static_cast<int>(arrayIndex) + 1;
    const double previousMean = marginalMean;
    const double x = marginalSums[arrayIndex];
    const double mean = previousMean + (x - previousMean) / k;
    marginalDevSquared = marginalDevSquared + (x - previousMean) * (x - mean);
    marginalMean = mean;
  }
  marginalDevSquared = marginalDevSquared / bins;
  double pixelVariance = 0;
  for (const Cell* cell = cells; cell != end; ++cell)
  {
    pixelVariance += (cell->i0 - pixelMean) * (cell->i0 - pixelMean) * cell->frequency;
  }
  double pixelVarianceSquared = pixelVariance * pixelVariance;
  if (itk::Math::FloatAlmostEqual(pixelVarianceSquared, 0.0, 4, 2 * itk::NumericTraits<double>::epsilon()))
  {
    pixelVarianceSquared = 1.;
  }
  const double log2 = std::log(2.0);
  // The logarithm of a relative frequency depends on the count alone; small
  // counts repeat across the cells, so each is taken once.
  constexpr std::size_t RememberedCounts = 1024;
  std::array<double, RememberedCounts> logarithms;
  std::array<bool, RememberedCounts> known{};
  auto logarithm = [&](double count, double frequency)
  {
    if (count < static_cast<double>(RememberedCounts))
    {
      const std::size_t k = static_cast<std::size_t>(count);
      if (!known[k])
      {
        logarithms[k] = std::log(frequency);
        known[k] = true;
      }
      return logarithms[k];
    }
    return std::log(frequency);
  };
  double energy = 0, entropy = 0, correlation = 0, inverseDifferenceMoment = 0, inertia = 0, clusterShade = 0,
         clusterProminence = 0, haralickCorrelation = 0;
  for (const Cell* at = cells; at != end; ++at)
  {
    const Cell& cell = *at;
    const double frequency = cell.frequency;
    // A frequency of one pair or more is far from 0 unless the matrix holds
    // astronomically many pairs: the close comparison is made only then.
    if (frequency < 1e-12 && itk::Math::AlmostEquals(frequency, 0.0))
    {
      continue;
    }
    const long i0 = cell.i0;
    const long i1 = cell.i1;
    energy += frequency * frequency;
    entropy -= (frequency > 0.0001) ? frequency * logarithm(cell.count, frequency) / log2 : 0;
    correlation += ((i0 - pixelMean) * (i1 - pixelMean) * frequency) / pixelVarianceSquared;
    inverseDifferenceMoment += frequency / (1.0 + (i0 - i1) * (i0 - i1));
    inertia += (i0 - i1) * (i0 - i1) * frequency;
    const double sum = (i0 - pixelMean) + (i1 - pixelMean);
    const double cube = sum * sum * sum;
    clusterShade += cube * frequency;
    clusterProminence += cube * sum * frequency;
    haralickCorrelation += i0 * i1 * frequency;
  }
  haralickCorrelation = (haralickCorrelation - marginalMean * marginalMean) / marginalDevSquared;
  return {
    energy, entropy, inverseDifferenceMoment, inertia, clusterShade, clusterProminence, correlation, haralickCorrelation
  };
}

// Working arrays of one thread's computations, kept from one region to the
// next so that slice after slice or window after window allocates nothing;
// those grown past a few megabytes (a whole volume's box) are given back
// when the computation ends.
struct Scratch
{
  std::vector<std::uint32_t> ordered;
  std::vector<std::uint32_t> more;
  std::vector<std::uint16_t> voxelBins;
  std::vector<double> binMinima;
  std::vector<long> steps;
  std::vector<std::size_t> counted;
  std::vector<std::size_t> mirrorOf;
  std::vector<Cell> cells;
  std::vector<double> marginalSums;
};

template <class T>
void Zeroed(std::vector<T>& array, std::size_t count)
{
  array.resize(count);
  std::memset(array.data(), 0, count * sizeof(T));
}

class ThreadScratch
{
public:
  ThreadScratch() : m_scratch(Kept()) {}
  ~ThreadScratch()
  {
    constexpr std::size_t Bytes = std::size_t{ 4 } << 20;
    auto giveBack = [](auto& array)
    {
      if (array.capacity() * sizeof(array[0]) > Bytes)
      {
        std::remove_reference_t<decltype(array)>().swap(array);
      }
    };
    giveBack(m_scratch.ordered);
    giveBack(m_scratch.voxelBins);
    giveBack(m_scratch.cells);
  }
  Scratch& operator*() { return m_scratch; }

private:
  static Scratch& Kept()
  {
    thread_local Scratch scratch;
    return scratch;
  }
  Scratch& m_scratch;
};

// The cells holding pairs of the symmetric matrix of the chosen offsets, in
// position order, written from cells[0] on (room for bins x bins), with
// their number and total count. ordered holds one matrix per offset
// of ordered pairs (centre bin, neighbour bin) at centre + side neighbour,
// the bins of region voxels from 1 (0 is outside the region); each pair
// counts in both orders. Counts stay whole numbers, so sums are exact.
double SymmetricCells(const std::uint32_t* ordered, std::size_t side, const std::size_t* chosen,
                      std::size_t chosenCount, Cell* cells, std::size_t& cellsHeld)
{
  const std::size_t cellCount = side * side;
  const std::size_t bins = side - 1;
  std::size_t held = 0;
  std::uint64_t total = 0;
  if (chosenCount == 1)
  {
    const std::uint32_t* matrix = ordered + chosen[0] * cellCount;
    for (std::size_t j = 1; j <= bins; ++j)
    {
      for (std::size_t i = 1; i <= bins; ++i)
      {
        // Every cell is written and only those with pairs kept: no branch
        // on a count.
        const std::uint64_t count = std::uint64_t{ matrix[i + side * j] } + matrix[j + side * i];
        cells[held] = { static_cast<long>(i - 1), static_cast<long>(j - 1), static_cast<double>(count), 0.0 };
        held += count != 0;
        total += count;
      }
    }
    cellsHeld = held;
    return static_cast<double>(total);
  }
  for (std::size_t j = 0; j < bins; ++j)
  {
    for (std::size_t i = 0; i < bins; ++i)
    {
      std::uint64_t count = 0;
      for (std::size_t c = 0; c < chosenCount; ++c)
      {
        const std::uint32_t* matrix = ordered + chosen[c] * cellCount;
        count += std::uint64_t{ matrix[(i + 1) + side * (j + 1)] } + matrix[(j + 1) + side * (i + 1)];
      }
      cells[held] = { static_cast<long>(i), static_cast<long>(j), static_cast<double>(count), 0.0 };
      held += count != 0;
      total += count;
    }
  }
  cellsHeld = held;
  return static_cast<double>(total);
}

// The level (bin + 1) of the voxels of ITK's co-occurrence histogram over
// [minimum, maximum + 1): 0 off mask value 1 or outside [minimum, maximum],
// else 1 + the number of bins j >= 1 whose lower edge is at most the value
// (the edges do not decrease). For a float value v and an edge e,
// v >= e exactly when v is at least the smallest float not below e, so up
// to MaximumFloatEdges bins the edges are compared as floats, four voxels
// at once; with more bins each value's bin is searched from its quotient,
// the bins of recent values remembered.
class RowQuantiser
{
public:
  static constexpr std::size_t MaximumFloatEdges = 32;

  RowQuantiser(float minimum, float maximum, double binMaximum, const std::vector<double>& binMinima, float interval)
    : m_minimum(minimum), m_maximum(maximum), m_binMaximum(binMaximum), m_binMinima(binMinima),
      m_scale(interval > 0 ? 1.0 / static_cast<double>(interval) : 0.0)
  {
    const std::size_t bins = binMinima.size();
    m_floatEdges = bins <= MaximumFloatEdges && static_cast<double>(static_cast<float>(binMaximum)) == binMaximum;
    for (std::size_t j = 1; j < bins && m_floatEdges; ++j)
    {
      float edge = static_cast<float>(binMinima[j]);
      if (static_cast<double>(edge) < binMinima[j])
      {
        edge = std::nextafter(edge, std::numeric_limits<float>::infinity());
      }
      m_edges[m_edgeCount++] = Floats{ edge, edge, edge, edge };
    }
    // Up to a multiple of four edges with NaN, which no value reaches.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    while (m_edgeCount % 4 != 0)
    {
      m_edges[m_edgeCount++] = Floats{ nan, nan, nan, nan };
    }
  }

  void Row(const float* values, const float* mask, std::size_t count, std::uint16_t* levels)
  {
    std::size_t x = 0;
    if (m_floatEdges)
    {
      // Sixteen voxels a step, as four independent sums, the edges four at
      // a time.
      for (; x + 16 <= count; x += 16)
      {
        const Floats v0 = Load(values + x), v1 = Load(values + x + 4), v2 = Load(values + x + 8),
                     v3 = Load(values + x + 12);
        Words l0 = { 1, 1, 1, 1 }, l1 = l0, l2 = l0, l3 = l0;
        for (std::size_t j = 0; j < m_edgeCount; j += 4)
        {
          const Floats e0 = m_edges[j], e1 = m_edges[j + 1], e2 = m_edges[j + 2], e3 = m_edges[j + 3];
          l0 -= (v0 >= e0) + (v0 >= e1) + (v0 >= e2) + (v0 >= e3);
          l1 -= (v1 >= e0) + (v1 >= e1) + (v1 >= e2) + (v1 >= e3);
          l2 -= (v2 >= e0) + (v2 >= e1) + (v2 >= e2) + (v2 >= e3);
          l3 -= (v3 >= e0) + (v3 >= e1) + (v3 >= e2) + (v3 >= e3);
        }
        Store(l0 & Counted(values + x, mask + x), levels + x);
        Store(l1 & Counted(values + x + 4, mask + x + 4), levels + x + 4);
        Store(l2 & Counted(values + x + 8, mask + x + 8), levels + x + 8);
        Store(l3 & Counted(values + x + 12, mask + x + 12), levels + x + 12);
      }
      for (; x + 4 <= count; x += 4)
      {
        const Floats value = Load(values + x);
        Words level = { 1, 1, 1, 1 };
        for (std::size_t j = 0; j < m_edgeCount; ++j)
        {
          level -= value >= m_edges[j];
        }
        Store(level & Counted(values + x, mask + x), levels + x);
      }
    }
    for (; x < count; ++x)
    {
      const float value = values[x];
      const bool counted = (mask[x] == 1.0f) & (value >= m_minimum) & (value <= m_maximum) & (value < m_binMaximum);
      levels[x] = counted ? m_recent.Get(value, [this](float v) { return Search(v); }) : 0;
    }
  }

private:
  using Floats = float __attribute__((vector_size(16)));
  using Words = std::int32_t __attribute__((vector_size(16)));
  using Shorts = std::int16_t __attribute__((vector_size(8)));

  static Floats Load(const float* from)
  {
    Floats loaded;
    std::memcpy(&loaded, from, sizeof(loaded));
    return loaded;
  }

  static void Store(Words level, std::uint16_t* to)
  {
    const Shorts narrow = __builtin_convertvector(level, Shorts);
    std::memcpy(to, &narrow, sizeof(narrow));
  }

  // -1 for the four voxels that are binned, 0 for the others (comparisons
  // give -1 where true).
  Words Counted(const float* values, const float* mask) const
  {
    const Floats one = { 1.0f, 1.0f, 1.0f, 1.0f };
    const Floats low = { m_minimum, m_minimum, m_minimum, m_minimum };
    const Floats high = { m_maximum, m_maximum, m_maximum, m_maximum };
    const float top = static_cast<float>(m_binMaximum);
    const Floats above = { top, top, top, top };
    const Floats value = Load(values), maskValue = Load(mask);
    return (maskValue == one) & (value >= low) & (value <= high) & (value < above);
  }

  // The quotient finds the bin up to rounding; the edges decide.
  std::uint16_t Search(float value) const
  {
    const double measurement = value;
    const long last = static_cast<long>(m_binMinima.size()) - 1;
    long bin = static_cast<long>(std::clamp((measurement - m_binMinima[0]) * m_scale, 0.0, static_cast<double>(last)));
    while (bin > 0 && m_binMinima[bin] > measurement)
    {
      --bin;
    }
    while (bin < last && m_binMinima[bin + 1] <= measurement)
    {
      ++bin;
    }
    return static_cast<std::uint16_t>(bin + 1);
  }

  float m_minimum;
  float m_maximum;
  double m_binMaximum;
  const std::vector<double>& m_binMinima;
  double m_scale;
  bool m_floatEdges = false;
  // The float edges, each in every lane.
  std::array<Floats, MaximumFloatEdges> m_edges;
  std::size_t m_edgeCount = 0;
  RecentResults<float, std::uint16_t, 6> m_recent;
};

// Ordered pairs (centre, neighbour) of the region's voxels along one row of
// the padded box, for one offset or four at once (each centre's level read
// once, the steps held in registers).
void CountRowPairs(const std::uint16_t* levels, long width, long step, std::size_t side, std::uint32_t* matrix)
{
  for (long x = 0; x < width; ++x)
  {
    const std::size_t centre = levels[x];
    if (centre != 0)
    {
      ++matrix[centre + side * levels[x + step]];
    }
  }
}

// With more sets of matrices (sets 2 or 4: set k for the voxels whose x
// leaves k - 1 over sets; matrices then holds sets x 4 pointers, set by
// set) neighbouring pairs of the same cell do not wait on one another's
// count.
template <std::size_t Sets>
void CountRowPairsOfFour(const std::uint16_t* levels, long width, const long* steps, std::size_t side,
                         std::uint32_t* const* matrices)
{
  const long s0 = steps[0], s1 = steps[1], s2 = steps[2], s3 = steps[3];
  std::array<std::uint32_t*, 4 * Sets> m;
  std::copy(matrices, matrices + 4 * Sets, m.begin());
  auto count = [&](long x, std::size_t set)
  {
    const std::size_t centre = levels[x];
    if (centre != 0)
    {
      ++m[4 * set][centre + side * levels[x + s0]];
      ++m[4 * set + 1][centre + side * levels[x + s1]];
      ++m[4 * set + 2][centre + side * levels[x + s2]];
      ++m[4 * set + 3][centre + side * levels[x + s3]];
    }
  };
  long x = 0;
  for (; x + static_cast<long>(Sets) <= width; x += static_cast<long>(Sets))
  {
    for (std::size_t set = 0; set < Sets; ++set)
    {
      count(x + static_cast<long>(set), set);
    }
  }
  for (; x < width; ++x)
  {
    count(x, 0);
  }
}

// "<measure>_Offset_<position>" for the first positions, position-major:
// value k of a per-offset computation is named entry k.
constexpr std::size_t NamedPositions = 64;
const std::vector<std::string>& OffsetNames()
{
  static const std::vector<std::string> names = []
  {
    std::vector<std::string> made;
    for (std::size_t p = 0; p < NamedPositions; ++p)
    {
      for (std::size_t m = 0; m < MeasureCount; ++m)
      {
        made.push_back(std::string(MeasureNames[m]) + "_Offset_" + std::to_string(p));
      }
    }
    return made;
  }();
  return names;
}

const std::vector<std::string>& PlainNames()
{
  static const std::vector<std::string> names(MeasureNames.begin(), MeasureNames.end());
  return names;
}
} // namespace

template <class TImage>
void GLCMFeatures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("GLCM");
  this->CheckBins("GLCM");
  this->m_features.clear();
  m_resultMapFilled = false;
  m_values.clear();

  using MatrixFilterType =
    itk::Statistics::ScalarImageToCooccurrenceMatrixFilter<TImage, itk::Statistics::DenseFrequencyContainer2>;
  using HistogramType = typename MatrixFilterType::HistogramType;
  using MeasureFilterType = itk::Statistics::HistogramToTextureFeaturesFilter<HistogramType>;
  using OffsetVectorType = typename TextureFeatureBase<TImage>::OffsetVectorType;

  auto offsets = this->m_offsets.IsNotNull() ? this->m_offsets : OffsetVectorType::New();

  float minimum = this->m_minimum;
  float maximum = this->m_maximum;
  // "Equal" splits the region's own values; without a region voxel the
  // matrix stays empty whatever the range.
  const bool rangeGiven = this->m_quantizationType != QuantizationType::Equal ||
                          RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, minimum, maximum);
  typename MeasureFilterType::Pointer measureFilter;
  typename MatrixFilterType::Pointer matrixFilter;

  // The co-occurrence pairs of every offset, counted in one pass over the
  // region's voxels (each voxel's bin found once) instead of one pass over
  // the whole image per offset. The pairs are those ITK's co-occurrence
  // filter counts: centre and neighbour inside the image, both on mask value
  // 1, both values within [minimum, maximum], each pair in both orders; the
  // bins are those of its histogram over [minimum, maximum + 1).
  const std::size_t bins = this->m_Bins;
  const std::size_t offsetCount = offsets->size();
  // One matrix of ordered pairs per offset, side x side: bin b of a region
  // voxel is row and column b + 1; row and column 0 gather the pairs whose
  // neighbour lies outside the region, which are left out.
  const std::size_t side = bins + 1;
  const std::size_t cellCount = side * side;
  ThreadScratch scratch;
  std::vector<std::uint32_t>& ordered = (*scratch).ordered;
  if (rangeGiven)
  {
    Zeroed(ordered, offsetCount * cellCount);
    const TImage* image = this->m_inputImage;
    const TImage* mask = this->m_inputMask;
    const auto region = image->GetBufferedRegion();
    constexpr unsigned int D = TImage::ImageDimension;
    // The bin edges of ITK's co-occurrence histogram over
    // [minimum, maximum + 1), computed as its Initialize does (a single
    // precision width): bin j holds [binMinima[j], binMinima[j + 1]).
    const double lower = minimum;
    const double upper = static_cast<float>(maximum + 1);
    const float interval = (static_cast<float>(upper) - static_cast<float>(lower)) / static_cast<float>(bins);
    std::vector<double>& binMinima = (*scratch).binMinima;
    binMinima.resize(bins);
    for (std::size_t j = 0; j < bins; ++j)
    {
      binMinima[j] = lower + (static_cast<float>(j) * interval);
    }
    const double binMaximum = upper;

    // The box of the region's voxels (mask above 0: it holds every pair's
    // centre and neighbour), widened by the offsets' reach so that a
    // neighbour is always a position of the array: outside the region it
    // holds 0, whose pairs land in the matrices' spare row and column. No
    // bounds test and no branch per pair. A plane's box is its whole region
    // (slices and windows come cut to their region): the mask is not
    // searched for its box first.
    constexpr bool wholeRegion = D == 2;
    std::array<long, D> low{}, size{}, reach{}, padded{}, stride{}, bufferStride{};
    bool empty = wholeRegion ? region.GetNumberOfPixels() == 0 : this->MaskPixelCount() == 0;
    std::size_t positions = 1;
    for (unsigned int a = 0; a < D && !empty; ++a)
    {
      const long regionHigh = region.GetIndex()[a] + static_cast<long>(region.GetSize()[a]) - 1;
      low[a] = wholeRegion ? region.GetIndex()[a] : std::max(this->MaskLow()[a], region.GetIndex()[a]);
      const long high = wholeRegion ? regionHigh : std::min(this->MaskHigh()[a], regionHigh);
      empty = high < low[a];
      size[a] = high - low[a] + 1;
      for (const auto& offset : *offsets)
      {
        reach[a] = std::max(reach[a], std::abs(static_cast<long>(offset[a])));
      }
      padded[a] = size[a] + 2 * reach[a];
      stride[a] = a == 0 ? 1 : stride[a - 1] * padded[a - 1];
      bufferStride[a] = a == 0 ? 1 : bufferStride[a - 1] * static_cast<long>(region.GetSize()[a - 1]);
      positions *= static_cast<std::size_t>(padded[a]);
    }
    if (!empty)
    {
      const float* values = image->GetBufferPointer();
      // Mask and image share their buffered region (checked above).
      const float* maskValues = mask->GetBufferPointer();
      // The box's lines (x fastest): their first position in the padded
      // array and in the buffer.
      std::size_t lines = 1;
      for (unsigned int a = 1; a < D; ++a)
      {
        lines *= static_cast<std::size_t>(size[a]);
      }
      auto lineStart = [&](std::size_t line, long& paddedStart, long& bufferStart)
      {
        paddedStart = reach[0];
        bufferStart = low[0] - region.GetIndex()[0];
        for (unsigned int a = 1; a < D; ++a)
        {
          const long at = static_cast<long>(line % static_cast<std::size_t>(size[a]));
          line /= static_cast<std::size_t>(size[a]);
          paddedStart += (at + reach[a]) * stride[a];
          bufferStart += (at + low[a] - region.GetIndex()[a]) * bufferStride[a];
        }
      };
      std::vector<long>& steps = (*scratch).steps;
      steps.assign(offsetCount, 0);
      for (std::size_t o = 0; o < offsetCount; ++o)
      {
        for (unsigned int a = 0; a < D; ++a)
        {
          steps[o] += (*offsets)[o][a] * stride[a];
        }
      }
      // An offset and its opposite pair the same voxels the other way round:
      // the pairs of the first are counted, the matrix of the second is
      // their transpose (in the cells of region voxels, the only ones read).
      std::vector<std::size_t>& counted = (*scratch).counted;
      std::vector<std::size_t>& mirrorOf = (*scratch).mirrorOf;
      counted.clear();
      mirrorOf.assign(offsetCount, offsetCount);
      for (std::size_t o = 0; o < offsetCount; ++o)
      {
        for (std::size_t e = 0; e < o && mirrorOf[o] == offsetCount; ++e)
        {
          bool opposite = mirrorOf[e] == offsetCount && steps[o] != 0;
          for (unsigned int a = 0; a < D; ++a)
          {
            opposite = opposite && (*offsets)[e][a] == -(*offsets)[o][a];
          }
          if (opposite)
          {
            mirrorOf[o] = e;
          }
        }
        if (mirrorOf[o] == offsetCount)
        {
          counted.push_back(o);
        }
      }
      // Bin + 1 of each region voxel, 0 elsewhere (the margin too).
      std::vector<std::uint16_t>& voxelBins = (*scratch).voxelBins;
      Zeroed(voxelBins, positions);
      std::uint16_t* levels = voxelBins.data();
      // Ordered pairs (centre, neighbour) in whole numbers; each pair counts
      // in both orders, which the symmetric sums add. Pairs with a voxel
      // outside the region land in the spare row or column.
      if (positions * offsetCount > (std::size_t{ 1 } << 22))
      {
        // A large box: the bins line by line, then each offset on its own
        // thread over the box, into four partial matrices taken in turn, so
        // that neighbouring pairs of the same cell do not wait on one
        // another's count.
        constexpr std::size_t GroupLines = 64;
        orvel::RunJobs((lines + GroupLines - 1) / GroupLines,
                       [&](std::size_t group)
                       {
                         RowQuantiser quantiser(minimum, maximum, binMaximum, binMinima, interval);
                         for (std::size_t line = group * GroupLines; line < std::min(lines, (group + 1) * GroupLines);
                              ++line)
                         {
                           long paddedStart = 0, bufferStart = 0;
                           lineStart(line, paddedStart, bufferStart);
                           quantiser.Row(values + bufferStart, maskValues + bufferStart,
                                         static_cast<std::size_t>(size[0]), levels + paddedStart);
                         }
                       },
                       orvel::WorkersForVoxels(positions));
        // Each line's stretch from its first to its last region voxel: a
        // centre outside the region only counts into the spare row, which is
        // never read, so the pairs are counted along the stretches alone.
        std::vector<long> lineFirst(lines, 0), lineEnd(lines, 0);
        orvel::RunJobs(
          lines,
          [&](std::size_t line)
          {
            long paddedStart = 0, bufferStart = 0;
            lineStart(line, paddedStart, bufferStart);
            const std::uint16_t* centres = levels + paddedStart;
            long first = 0, end = size[0];
            while (first < end && centres[first] == 0)
            {
              ++first;
            }
            while (end > first && centres[end - 1] == 0)
            {
              --end;
            }
            lineFirst[line] = first;
            lineEnd[line] = end;
          },
          orvel::WorkersForVoxels(positions));
        auto countOffset = [&](std::size_t o)
        {
          // Four tallies of each cell side by side, taken in turn along x.
          constexpr std::size_t Ways = 4;
          std::vector<std::uint32_t> partial(Ways * cellCount, 0);
          std::uint32_t* const tallies = partial.data();
          const long step = steps[o];
          for (std::size_t line = 0; line < lines; ++line)
          {
            long paddedStart = 0, bufferStart = 0;
            lineStart(line, paddedStart, bufferStart);
            const std::uint16_t* centres = levels + paddedStart;
            const std::uint16_t* neighbours = centres + step;
            for (long x = lineFirst[line]; x < lineEnd[line]; ++x)
            {
              ++tallies[(centres[x] + side * neighbours[x]) * Ways + (static_cast<std::size_t>(x) & (Ways - 1))];
            }
          }
          std::uint32_t* cells = ordered.data() + o * cellCount;
          for (std::size_t cell = 0; cell < cellCount; ++cell)
          {
            for (std::size_t way = 0; way < Ways; ++way)
            {
              cells[cell] += tallies[cell * Ways + way];
            }
          }
        };
        orvel::RunJobs(
          counted.size(), [&](std::size_t k) { countOffset(counted[k]); },
          orvel::WorkersForVoxels(positions * counted.size()));
      }
      else
      {
        // A small box (a slice, a lattice window): each line's levels, then
        // up to four offsets' pairs in one pass along it. The pairs of a
        // line reach levels of later lines, so the lines are binned first.
        RowQuantiser quantiser(minimum, maximum, binMaximum, binMinima, interval);
        for (std::size_t line = 0; line < lines; ++line)
        {
          long paddedStart = 0, bufferStart = 0;
          lineStart(line, paddedStart, bufferStart);
          quantiser.Row(values + bufferStart, maskValues + bufferStart, static_cast<std::size_t>(size[0]),
                        levels + paddedStart);
        }
        // A box of some thousand voxels counts into four sets of matrices.
        std::vector<std::uint32_t>& more = (*scratch).more;
        constexpr std::size_t MoreSets = 3;
        const bool fourSets = positions >= 16384;
        if (fourSets)
        {
          Zeroed(more, MoreSets * offsetCount * cellCount);
        }
        for (std::size_t line = 0; line < lines; ++line)
        {
          long paddedStart = 0, bufferStart = 0;
          lineStart(line, paddedStart, bufferStart);
          std::size_t k = 0;
          for (; k + 4 <= counted.size(); k += 4)
          {
            const long four[4] = { steps[counted[k]], steps[counted[k + 1]], steps[counted[k + 2]],
                                   steps[counted[k + 3]] };
            std::array<std::uint32_t*, 4 * (MoreSets + 1)> matrices;
            for (std::size_t set = 0; set <= MoreSets; ++set)
            {
              std::uint32_t* base = set == 0 ? ordered.data() : more.data() + (set - 1) * offsetCount * cellCount;
              for (std::size_t n = 0; n < 4; ++n)
              {
                matrices[4 * set + n] = base + counted[k + n] * cellCount;
              }
            }
            if (fourSets)
            {
              CountRowPairsOfFour<MoreSets + 1>(levels + paddedStart, size[0], four, side, matrices.data());
            }
            else
            {
              CountRowPairsOfFour<1>(levels + paddedStart, size[0], four, side, matrices.data());
            }
          }
          for (; k < counted.size(); ++k)
          {
            CountRowPairs(levels + paddedStart, size[0], steps[counted[k]], side,
                          ordered.data() + counted[k] * cellCount);
          }
        }
        if (fourSets)
        {
          for (std::size_t set = 0; set < MoreSets; ++set)
          {
            for (std::size_t cell = 0; cell < offsetCount * cellCount; ++cell)
            {
              ordered[cell] += more[set * offsetCount * cellCount + cell];
            }
          }
        }
      }
      for (std::size_t o = 0; o < offsetCount; ++o)
      {
        if (mirrorOf[o] == offsetCount)
        {
          continue;
        }
        const std::uint32_t* first = ordered.data() + mirrorOf[o] * cellCount;
        std::uint32_t* second = ordered.data() + o * cellCount;
        for (std::size_t j = 0; j < side; ++j)
        {
          for (std::size_t i = 0; i < side; ++i)
          {
            second[i + side * j] = first[j + side * i];
          }
        }
      }
    }
  }
  else
  {
    measureFilter = MeasureFilterType::New();
    matrixFilter = MatrixFilterType::New();
    matrixFilter->SetInput(this->m_inputImage);
    matrixFilter->SetMaskImage(this->m_inputMask);
    matrixFilter->SetNumberOfBinsPerAxis(this->m_Bins);
  }

  // The eight measures of the pairs of the chosen offsets (positions into
  // the offset list).
  std::vector<Cell>& cells = (*scratch).cells;
  if (rangeGiven && cells.size() < bins * bins)
  {
    cells.resize(bins * bins);
  }
  std::vector<double>& marginalSums = (*scratch).marginalSums;
  auto measure = [&](const std::size_t* chosen, std::size_t chosenCount, const OffsetVectorType* matrixOffsets)
  {
    if (rangeGiven)
    {
      std::size_t held = 0;
      const double total = SymmetricCells(ordered.data(), side, chosen, chosenCount, cells.data(), held);
      return MeasuresFromCells(cells.data(), held, total, bins, marginalSums);
    }
    matrixFilter->SetOffsets(matrixOffsets);
    matrixFilter->Update();
    measureFilter->SetInput(matrixFilter->GetOutput());
    measureFilter->Update();
    return Measures{ measureFilter->GetEnergy(),
                     measureFilter->GetEntropy(),
                     measureFilter->GetInverseDifferenceMoment(),
                     measureFilter->GetInertia(),
                     measureFilter->GetClusterShade(),
                     measureFilter->GetClusterProminence(),
                     measureFilter->GetCorrelation(),
                     measureFilter->GetHaralickCorrelation() };
  };
  auto single = [](const itk::Offset<TImage::ImageDimension>& offset)
  {
    auto container = OffsetVectorType::New();
    container->push_back(offset);
    return container;
  };

  if (m_offsetSelector == TextureOffsetSelector::Average)
  {
    m_perOffset = false;
    Measures sums{};
    for (std::size_t position = 0; position < offsetCount; ++position)
    {
      const auto values = measure(&position, 1, rangeGiven ? nullptr : single((*offsets)[position]));
      for (std::size_t m = 0; m < MeasureCount; ++m)
      {
        sums[m] += values[m];
      }
    }
    const double count = static_cast<double>(offsetCount);
    for (std::size_t m = 0; m < MeasureCount; ++m)
    {
      m_values.push_back(sums[m] / count);
    }
  }
  else if (m_offsetSelector == TextureOffsetSelector::Combined)
  {
    m_perOffset = false;
    std::vector<std::size_t> all(offsetCount);
    for (std::size_t o = 0; o < offsetCount; ++o)
    {
      all[o] = o;
    }
    const auto values = measure(all.data(), offsetCount, offsets);
    m_values.assign(values.begin(), values.end());
  }
  else
  {
    m_perOffset = true;
    m_values.reserve(offsetCount * MeasureCount);
    for (std::size_t position = 0; position < offsetCount; ++position)
    {
      const auto values = measure(&position, 1, rangeGiven ? nullptr : single((*offsets)[position]));
      m_values.insert(m_values.end(), values.begin(), values.end());
    }
    m_laterNames.clear();
    for (std::size_t position = NamedPositions; position < offsetCount; ++position)
    {
      for (std::size_t m = 0; m < MeasureCount; ++m)
      {
        m_laterNames.push_back(std::string(MeasureNames[m]) + "_Offset_" + std::to_string(position));
      }
    }
  }
  this->m_algorithmDone = true;
}

template <class TImage>
const std::vector<double>& GLCMFeatures<TImage>::GetValues()
{
  if (!this->m_algorithmDone)
  {
    Update();
  }
  return m_values;
}

template <class TImage>
const std::string& GLCMFeatures<TImage>::ValueName(std::size_t k) const
{
  if (!m_perOffset)
  {
    return PlainNames().at(k);
  }
  const std::size_t named = NamedPositions * MeasureCount;
  return k < named ? OffsetNames()[k] : m_laterNames.at(k - named);
}

template <class TImage>
void GLCMFeatures<TImage>::FillResultMap()
{
  if (m_resultMapFilled || !this->m_algorithmDone)
  {
    return;
  }
  this->m_features.clear();
  for (std::size_t k = 0; k < m_values.size(); ++k)
  {
    this->m_features.emplace(ValueName(k), m_values[k]);
  }
  m_resultMapFilled = true;
}

template class GLCMFeatures<itk::Image<float, 2>>;
template class GLCMFeatures<itk::Image<float, 3>>;
