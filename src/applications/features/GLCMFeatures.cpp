#include "GLCMFeatures.h"

#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToTextureFeaturesFilter.h"
#include "itkScalarImageToCooccurrenceMatrixFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
  std::vector<double> relative(counts.size());
  std::vector<double> marginalSums(bins, 0.0);
  double pixelMean = 0;
  for (std::size_t cell = 0; cell < counts.size(); ++cell)
  {
    if (counts[cell] == 0)
    {
      continue;
    }
    const long i0 = static_cast<long>(cell % bins);
    relative[cell] = counts[cell] / totalFrequency;
    pixelMean += i0 * relative[cell];
    marginalSums[i0] += relative[cell];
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
  for (std::size_t cell = 0; cell < counts.size(); ++cell)
  {
    if (counts[cell] != 0)
    {
      const long i0 = static_cast<long>(cell % bins);
      pixelVariance += (i0 - pixelMean) * (i0 - pixelMean) * relative[cell];
    }
  }
  double pixelVarianceSquared = pixelVariance * pixelVariance;
  if (itk::Math::FloatAlmostEqual(pixelVarianceSquared, 0.0, 4, 2 * itk::NumericTraits<double>::epsilon()))
  {
    pixelVarianceSquared = 1.;
  }
  const double log2 = std::log(2.0);
  double energy = 0, entropy = 0, correlation = 0, inverseDifferenceMoment = 0, inertia = 0, clusterShade = 0,
         clusterProminence = 0, haralickCorrelation = 0;
  for (std::size_t cell = 0; cell < counts.size(); ++cell)
  {
    const double frequency = relative[cell];
    if (counts[cell] == 0 || itk::Math::AlmostEquals(frequency, 0.0))
    {
      continue;
    }
    const long i0 = static_cast<long>(cell % bins);
    const long i1 = static_cast<long>(cell / bins);
    energy += frequency * frequency;
    entropy -= (frequency > 0.0001) ? frequency * std::log(frequency) / log2 : 0;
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

    // Bin of every voxel of the image, -1 off the region: one sweep over the
    // buffer (the mask lies inside the image).
    const std::size_t pixels = region.GetNumberOfPixels();
    std::vector<int> voxelBins(pixels, -1);
    const float* values = image->GetBufferPointer();
    const float* maskValues = mask->GetBufferPointer();
    const auto maskSize = maskRegion.GetSize();
    const auto maskStart = maskRegion.GetIndex();
    std::array<long, D> stride{};
    stride[0] = 1;
    for (unsigned int a = 1; a < D; ++a)
    {
      stride[a] = stride[a - 1] * static_cast<long>(region.GetSize()[a - 1]);
    }
    const std::size_t maskPixels = maskRegion.GetNumberOfPixels();
    typename TImage::IndexType index = maskStart;
    for (std::size_t m = 0; m < maskPixels; ++m)
    {
      if (maskValues[m] == 1.0f)
      {
        long position = 0;
        for (unsigned int a = 0; a < D; ++a)
        {
          position += (index[a] - region.GetIndex()[a]) * stride[a];
        }
        const float value = values[position];
        if (value >= minimum && value <= maximum && value < binMaximum)
        {
          // The quotient finds the bin up to rounding; the edges decide.
          const double measurement = value;
          long bin = static_cast<long>((measurement - lower) / static_cast<double>(interval));
          bin = std::clamp(bin, 0L, static_cast<long>(bins) - 1);
          while (bin > 0 && binMinima[bin] > measurement)
          {
            --bin;
          }
          while (bin + 1 < static_cast<long>(bins) && binMinima[bin + 1] <= measurement)
          {
            ++bin;
          }
          voxelBins[position] = static_cast<int>(bin);
        }
      }
      for (unsigned int a = 0; a < D; ++a)
      {
        if (++index[a] < maskStart[a] + static_cast<long>(maskSize[a]))
        {
          break;
        }
        index[a] = maskStart[a];
      }
    }

    // Each offset as a step in the buffer, with the margins where it stays
    // inside the image.
    struct Step
    {
      long linear = 0;
      std::array<long, D> low{}, high{};
    };
    std::vector<Step> steps;
    for (const auto& offset : *offsets)
    {
      Step step;
      for (unsigned int a = 0; a < D; ++a)
      {
        step.linear += offset[a] * stride[a];
        step.low[a] = std::max(0L, -static_cast<long>(offset[a]));
        step.high[a] = static_cast<long>(region.GetSize()[a]) - std::max(0L, static_cast<long>(offset[a]));
      }
      steps.push_back(step);
    }
    // Ordered pairs (centre, neighbour) in whole numbers; each pair counts in
    // both orders, which the symmetric sum below adds.
    std::vector<std::vector<std::uint32_t>> ordered(offsetCount, std::vector<std::uint32_t>(bins * bins, 0));
    // Only the bounding box of the region's voxels holds centres.
    std::array<long, D> boxLow{}, boxHigh{};
    boxLow.fill(std::numeric_limits<long>::max());
    boxHigh.fill(-1);
    if (this->m_maskPixelCount > 0)
    {
      for (unsigned int a = 0; a < D; ++a)
      {
        boxLow[a] = this->m_maskLow[a] - region.GetIndex()[a];
        boxHigh[a] = this->m_maskHigh[a] - region.GetIndex()[a];
      }
    }

    // Row by row (x fastest): for each offset the stretch of the row whose
    // neighbours stay inside the image.
    const long width = static_cast<long>(region.GetSize()[0]);
    const std::size_t rows = pixels / static_cast<std::size_t>(width);
    std::array<long, D> at{};
    for (std::size_t row = 0; row < rows; ++row)
    {
      const int* rowBins = voxelBins.data() + row * static_cast<std::size_t>(width);
      bool rowInBox = true;
      for (unsigned int a = 1; a < D; ++a)
      {
        rowInBox = rowInBox && at[a] >= boxLow[a] && at[a] <= boxHigh[a];
      }
      for (std::size_t o = 0; o < offsetCount && rowInBox; ++o)
      {
        const Step& step = steps[o];
        bool inside = true;
        for (unsigned int a = 1; a < D; ++a)
        {
          inside = inside && at[a] >= step.low[a] && at[a] < step.high[a];
        }
        if (!inside)
        {
          continue;
        }
        std::uint32_t* cells = ordered[o].data();
        const int* neighbours = rowBins + step.linear;
        const long xEnd = std::min(step.high[0], boxHigh[0] + 1);
        for (long x = std::max(step.low[0], boxLow[0]); x < xEnd; ++x)
        {
          const int centreBin = rowBins[x];
          const int neighbourBin = neighbours[x];
          if (centreBin >= 0 && neighbourBin >= 0)
          {
            ++cells[centreBin + bins * neighbourBin];
          }
        }
      }
      for (unsigned int a = 1; a < D; ++a)
      {
        if (++at[a] < static_cast<long>(region.GetSize()[a]))
        {
          break;
        }
        at[a] = 0;
      }
    }
    counts.assign(offsetCount, std::vector<double>(bins * bins, 0.0));
    for (std::size_t o = 0; o < offsetCount; ++o)
    {
      for (std::size_t i = 0; i < bins; ++i)
      {
        for (std::size_t j = 0; j < bins; ++j)
        {
          counts[o][i + bins * j] = static_cast<double>(ordered[o][i + bins * j]) + ordered[o][j + bins * i];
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
        this->m_features[std::string(MeasureNames[m]) + "_Offset_" + std::to_string(position)] = values[m];
      }
      ++position;
    }
  }
  this->m_algorithmDone = true;
}

template class GLCMFeatures<itk::Image<float, 2>>;
template class GLCMFeatures<itk::Image<float, 3>>;
