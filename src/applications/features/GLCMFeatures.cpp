#include "GLCMFeatures.h"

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
#include <vector>

namespace
{
constexpr std::size_t MeasureCount = 8;
// Names in the order the measures are read and stored.
const std::array<const char*, MeasureCount> MeasureNames = { "Energy",      "Entropy",        "Homogeneity",
                                                             "Contrast",    "ClusterShade",   "ClusterProminence",
                                                             "Correlation", "AutoCorrelation" };
// The eight measures of ITK's texture-feature filter, computed the same way
// (same types, same order of the sums) straight from the pair counts of a
// bins x bins matrix, cell (i, j) at i + bins j.
std::array<double, MeasureCount> MeasuresFromCounts(const std::vector<double>& counts, std::size_t bins)
{
  double totalFrequency = 0;
  for (const double count : counts)
  {
    totalFrequency += count;
  }
  if (totalFrequency == 0)
  {
    // Every relative frequency is 0/0: ITK's sums all turn NaN except the
    // entropy, whose term is skipped for frequencies not above 0.0001.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return { nan, 0.0, nan, nan, nan, nan, nan, nan };
  }
  // The cells are visited in the order of their position (i fastest), the
  // row and column counted along instead of divided out.
  // A relative frequency is worked out again wherever it is used (the same
  // quotient each time) rather than stored.
  std::vector<double> marginalSums(bins, 0.0);
  double pixelMean = 0;
  for (std::size_t cell = 0, i0 = 0; cell < counts.size(); ++cell, i0 = i0 + 1 == bins ? 0 : i0 + 1)
  {
    if (counts[cell] == 0)
    {
      continue;
    }
    const double relative = counts[cell] / totalFrequency;
    pixelMean += static_cast<long>(i0) * relative;
    marginalSums[i0] += relative;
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
  for (std::size_t cell = 0, i0 = 0; cell < counts.size(); ++cell, i0 = i0 + 1 == bins ? 0 : i0 + 1)
  {
    if (counts[cell] != 0)
    {
      pixelVariance += (static_cast<long>(i0) - pixelMean) * (static_cast<long>(i0) - pixelMean) *
                       (counts[cell] / totalFrequency);
    }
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
  for (std::size_t cell = 0, column = 0, row = 0; cell < counts.size();
       ++cell, column = column + 1 == bins ? 0 : column + 1, row += column == 0)
  {
    const double frequency = counts[cell] / totalFrequency;
    // A frequency of one pair or more is far from 0 unless the matrix holds
    // astronomically many pairs: the close comparison is made only then.
    if (counts[cell] == 0 || (frequency < 1e-12 && itk::Math::AlmostEquals(frequency, 0.0)))
    {
      continue;
    }
    const long i0 = static_cast<long>(column);
    const long i1 = static_cast<long>(row);
    energy += frequency * frequency;
    entropy -= (frequency > 0.0001) ? frequency * logarithm(counts[cell], frequency) / log2 : 0;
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
// "<measure>_Offset_<position>", made once for the first positions.
std::string OffsetName(std::size_t measure, std::size_t position)
{
  constexpr std::size_t Kept = 64;
  static const std::vector<std::string> names = []
  {
    std::vector<std::string> made;
    for (std::size_t p = 0; p < Kept; ++p)
    {
      for (std::size_t m = 0; m < MeasureCount; ++m)
      {
        made.push_back(std::string(MeasureNames[m]) + "_Offset_" + std::to_string(p));
      }
    }
    return made;
  }();
  if (position < Kept)
  {
    return names[position * MeasureCount + measure];
  }
  return std::string(MeasureNames[measure]) + "_Offset_" + std::to_string(position);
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
  const bool rangeGiven =
    this->m_quantizationType != 2 || RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, minimum, maximum);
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
  std::vector<std::vector<double>> counts;
  if (rangeGiven)
  {
    const TImage* image = this->m_inputImage;
    const TImage* mask = this->m_inputMask;
    const auto region = image->GetBufferedRegion();
    const auto maskRegion = mask->GetBufferedRegion();
    constexpr unsigned int D = TImage::ImageDimension;
    // The bin edges of ITK's co-occurrence histogram over
    // [minimum, maximum + 1), computed as its Initialize does (a single
    // precision width): bin j holds [binMinima[j], binMinima[j + 1]).
    const double lower = minimum;
    const double upper = static_cast<float>(maximum + 1);
    const float interval = (static_cast<float>(upper) - static_cast<float>(lower)) / static_cast<float>(bins);
    std::vector<double> binMinima(bins);
    for (std::size_t j = 0; j < bins; ++j)
    {
      binMinima[j] = lower + (static_cast<float>(j) * interval);
    }
    const double binMaximum = upper;

    // The box of the region's voxels (mask above 0: it holds every pair's
    // centre and neighbour), widened by the offsets' reach so that a
    // neighbour is always a position of the array: outside the region it
    // holds the extra bin `bins`, whose pairs are counted into a spare row
    // and column of the matrix and left out. No bounds test and no branch per
    // pair.
    std::array<long, D> low{}, size{}, reach{}, padded{}, stride{}, bufferStride{};
    bool empty = this->m_maskPixelCount == 0;
    std::size_t positions = 1;
    for (unsigned int a = 0; a < D && !empty; ++a)
    {
      low[a] = std::max(this->m_maskLow[a], region.GetIndex()[a]);
      const long high =
        std::min(this->m_maskHigh[a], region.GetIndex()[a] + static_cast<long>(region.GetSize()[a]) - 1);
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
    const std::size_t side = bins + 1;
    std::vector<std::vector<std::uint32_t>> ordered(offsetCount, std::vector<std::uint32_t>(side * side, 0));
    if (!empty)
    {
      const std::uint16_t outside = static_cast<std::uint16_t>(bins);
      std::vector<std::uint16_t> voxelBins(positions, outside);
      struct RecentBin
      {
        std::uint32_t bits = 0;
        long bin = -1;
      };
      std::array<RecentBin, 61> recentBins{};
      // The positions of the region's voxels, in buffer order.
      std::vector<std::size_t> centrePositions;
      centrePositions.reserve(static_cast<std::size_t>(this->m_maskPixelCount));
      const float* values = image->GetBufferPointer();
      const float* maskValues = mask->GetBufferPointer();
      // Mask and image share their buffered region (checked above).
      (void)maskRegion;
      std::size_t lines = 1;
      for (unsigned int a = 1; a < D; ++a)
      {
        lines *= static_cast<std::size_t>(size[a]);
      }
      for (std::size_t line = 0; line < lines; ++line)
      {
        long paddedStart = reach[0], bufferStart = low[0] - region.GetIndex()[0];
        std::size_t rest = line;
        for (unsigned int a = 1; a < D; ++a)
        {
          const long at = static_cast<long>(rest % static_cast<std::size_t>(size[a]));
          rest /= static_cast<std::size_t>(size[a]);
          paddedStart += (at + reach[a]) * stride[a];
          bufferStart += (at + low[a] - region.GetIndex()[a]) * bufferStride[a];
        }
        for (long x = 0; x < size[0]; ++x)
        {
          const float value = values[bufferStart + x];
          if (maskValues[bufferStart + x] == 1.0f && value >= minimum && value <= maximum && value < binMaximum)
          {
            // Regions often hold few distinct values: the bins of recent
            // values are remembered by their bit pattern.
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            RecentBin& recent = recentBins[(bits ^ (bits >> 13)) % recentBins.size()];
            long bin = recent.bin;
            if (recent.bits != bits || bin < 0)
            {
              // The quotient finds the bin up to rounding; the edges decide.
              const double measurement = value;
              bin = static_cast<long>((measurement - lower) / static_cast<double>(interval));
              bin = std::clamp(bin, 0L, static_cast<long>(bins) - 1);
              while (bin > 0 && binMinima[bin] > measurement)
              {
                --bin;
              }
              while (bin + 1 < static_cast<long>(bins) && binMinima[bin + 1] <= measurement)
              {
                ++bin;
              }
              recent = { bits, bin };
            }
            voxelBins[static_cast<std::size_t>(paddedStart + x)] = static_cast<std::uint16_t>(bin);
            centrePositions.push_back(static_cast<std::size_t>(paddedStart + x));
          }
        }
      }
      // Ordered pairs (centre, neighbour) in whole numbers, each offset on
      // its own (on several threads for a large box); each pair counts in
      // both orders, which the symmetric sum below adds.
      std::vector<long> steps(offsetCount, 0);
      for (std::size_t o = 0; o < offsetCount; ++o)
      {
        for (unsigned int a = 0; a < D; ++a)
        {
          steps[o] += (*offsets)[o][a] * stride[a];
        }
      }
      const std::uint16_t* levels = voxelBins.data();
      if (positions * offsetCount > (std::size_t{ 1 } << 22))
      {
        // A large box: each offset on its own thread, into four partial
        // matrices taken in turn, so that neighbouring pairs of the same
        // cell do not wait on one another's count.
        auto countOffset = [&](itk::SizeValueType o)
        {
          constexpr std::size_t Ways = 4;
          const std::size_t cellCount = side * side;
          std::vector<std::uint32_t> partial(Ways * cellCount, 0);
          const long step = steps[o];
          const std::size_t centres = centrePositions.size();
          for (std::size_t k = 0; k < centres; ++k)
          {
            const std::size_t position = centrePositions[k];
            ++partial[(k % Ways) * cellCount + levels[position] +
                      side * levels[static_cast<std::size_t>(static_cast<long>(position) + step)]];
          }
          std::uint32_t* cells = ordered[o].data();
          for (std::size_t way = 0; way < Ways; ++way)
          {
            for (std::size_t cell = 0; cell < cellCount; ++cell)
            {
              cells[cell] += partial[way * cellCount + cell];
            }
          }
        };
        auto threader = itk::MultiThreaderBase::New();
        threader->ParallelizeArray(0, offsetCount, countOffset, nullptr);
      }
      else
      {
        // A small box (a slice): every offset's pairs in one pass over the
        // region's voxels.
        const std::size_t cellCount = side * side;
        std::vector<std::uint32_t> all(offsetCount * cellCount, 0);
        for (const std::size_t position : centrePositions)
        {
          const std::size_t centre = levels[position];
          for (std::size_t o = 0; o < offsetCount; ++o)
          {
            ++all[o * cellCount + centre +
                  side * levels[static_cast<std::size_t>(static_cast<long>(position) + steps[o])]];
          }
        }
        for (std::size_t o = 0; o < offsetCount; ++o)
        {
          std::copy(all.begin() + static_cast<long>(o * cellCount), all.begin() + static_cast<long>((o + 1) * cellCount),
                    ordered[o].begin());
        }
      }
    }
    counts.assign(offsetCount, std::vector<double>(bins * bins, 0.0));
    for (std::size_t o = 0; o < offsetCount; ++o)
    {
      for (std::size_t i = 0; i < bins; ++i)
      {
        for (std::size_t j = 0; j < bins; ++j)
        {
          counts[o][i + bins * j] = static_cast<double>(ordered[o][i + side * j]) + ordered[o][j + side * i];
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
  auto measure = [&](const std::vector<std::size_t>& chosen, const OffsetVectorType* matrixOffsets)
  {
    if (rangeGiven)
    {
      if (chosen.size() == 1)
      {
        return MeasuresFromCounts(counts[chosen.front()], bins);
      }
      std::vector<double> sum(bins * bins, 0.0);
      for (const std::size_t o : chosen)
      {
        for (std::size_t cell = 0; cell < sum.size(); ++cell)
        {
          sum[cell] += counts[o][cell];
        }
      }
      return MeasuresFromCounts(sum, bins);
    }
    matrixFilter->SetOffsets(matrixOffsets);
    matrixFilter->Update();
    measureFilter->SetInput(matrixFilter->GetOutput());
    measureFilter->Update();
    return std::array<double, MeasureCount>{ measureFilter->GetEnergy(),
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

  if (m_offsetSelector == "Average")
  {
    std::array<double, MeasureCount> sums{};
    std::size_t position = 0;
    for (const auto& offset : *offsets)
    {
      const auto values = measure({ position++ }, rangeGiven ? nullptr : single(offset));
      for (std::size_t m = 0; m < MeasureCount; ++m)
      {
        sums[m] += values[m];
      }
    }
    const double count = static_cast<double>(offsets->size());
    for (std::size_t m = 0; m < MeasureCount; ++m)
    {
      this->m_features[MeasureNames[m]] = sums[m] / count;
    }
  }
  else if (m_offsetSelector == "ITKDefault" || m_offsetSelector == "Combined")
  {
    std::vector<std::size_t> all(offsetCount);
    for (std::size_t o = 0; o < offsetCount; ++o)
    {
      all[o] = o;
    }
    const auto values = measure(all, offsets);
    for (std::size_t m = 0; m < MeasureCount; ++m)
    {
      this->m_features[MeasureNames[m]] = values[m];
    }
  }
  else
  {
    std::size_t position = 0;
    for (const auto& offset : *offsets)
    {
      const auto values = measure({ position }, rangeGiven ? nullptr : single(offset));
      for (std::size_t m = 0; m < MeasureCount; ++m)
      {
        this->m_features[OffsetName(m, position)] = values[m];
      }
      ++position;
    }
  }
  this->m_algorithmDone = true;
}

template class GLCMFeatures<itk::Image<float, 2>>;
template class GLCMFeatures<itk::Image<float, 3>>;
