#include "GLCMFeatures.h"

#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToTextureFeaturesFilter.h"
#include "itkScalarImageToCooccurrenceMatrixFilter.h"

#include <array>
#include <vector>

namespace
{
constexpr std::size_t MeasureCount = 8;
// Names in the order the measures are read and stored.
const std::array<const char*, MeasureCount> MeasureNames = { "Energy",       "Entropy",           "Homogeneity",
                                                             "Contrast",     "ClusterShade",      "ClusterProminence",
                                                             "Correlation",  "AutoCorrelation" };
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
  const bool rangeGiven = this->m_quantizationType != 2 ||
                          RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, minimum, maximum);
  auto measureFilter = MeasureFilterType::New();
  auto matrixFilter = MatrixFilterType::New();

  // The co-occurrence pairs of every offset, counted in one pass over the
  // region's voxels (each voxel's bin found once) instead of one pass over
  // the whole image per offset. The pairs are those ITK's co-occurrence
  // filter counts: centre and neighbour inside the image, both on mask value
  // 1, both values within [minimum, maximum], each pair in both orders; the
  // bins are those of its histogram over [minimum, maximum + 1).
  const std::size_t bins = this->m_Bins;
  const std::size_t offsetCount = offsets->size();
  std::vector<std::vector<double>> counts;
  typename HistogramType::Pointer layout;
  if (rangeGiven)
  {
    layout = HistogramType::New();
    layout->SetMeasurementVectorSize(2);
    typename HistogramType::SizeType size(2);
    size.Fill(this->m_Bins);
    typename HistogramType::MeasurementVectorType lower(2), upper(2);
    lower.Fill(minimum);
    upper.Fill(maximum + 1);
    layout->Initialize(size, lower, upper);

    const TImage* image = this->m_inputImage;
    const TImage* mask = this->m_inputMask;
    const auto region = image->GetBufferedRegion();
    const auto maskRegion = mask->GetBufferedRegion();
    constexpr unsigned int D = TImage::ImageDimension;
    // Bin of a voxel on the region, -1 elsewhere; found once per voxel.
    auto binAt = [&](const typename TImage::IndexType& index) -> long {
      if (!maskRegion.IsInside(index) || mask->GetPixel(index) != 1.0f)
      {
        return -1;
      }
      const float value = image->GetPixel(index);
      if (value < minimum || value > maximum)
      {
        return -1;
      }
      typename HistogramType::MeasurementVectorType pair(2);
      pair.Fill(value);
      typename HistogramType::IndexType bin(2);
      layout->GetIndex(pair, bin);
      return bin[0];
    };
    std::vector<int> voxelBins(region.GetNumberOfPixels(), -2);
    auto cachedBin = [&](const typename TImage::IndexType& index) -> long {
      const std::size_t position = image->ComputeOffset(index);
      if (voxelBins[position] == -2)
      {
        voxelBins[position] = static_cast<int>(binAt(index));
      }
      return voxelBins[position];
    };
    counts.assign(offsetCount, std::vector<double>(bins * bins, 0.0));
    for (const auto& centre : this->m_maskIndices)
    {
      if (!region.IsInside(centre))
      {
        continue;
      }
      const long centreBin = cachedBin(centre);
      if (centreBin < 0)
      {
        continue;
      }
      std::size_t o = 0;
      for (const auto& offset : *offsets)
      {
        typename TImage::IndexType neighbour;
        for (unsigned int a = 0; a < D; ++a)
        {
          neighbour[a] = centre[a] + offset[a];
        }
        if (region.IsInside(neighbour))
        {
          const long neighbourBin = cachedBin(neighbour);
          if (neighbourBin >= 0)
          {
            counts[o][centreBin + bins * neighbourBin] += 1;
            counts[o][neighbourBin + bins * centreBin] += 1;
          }
        }
        ++o;
      }
    }
  }
  else
  {
    matrixFilter->SetInput(this->m_inputImage);
    matrixFilter->SetMaskImage(this->m_inputMask);
    matrixFilter->SetNumberOfBinsPerAxis(this->m_Bins);
  }

  // The eight measures of the pairs of the chosen offsets (positions into
  // the offset list).
  auto measure = [&](const std::vector<std::size_t>& chosen, const OffsetVectorType* matrixOffsets) {
    if (rangeGiven)
    {
      auto histogram = HistogramType::New();
      histogram->SetMeasurementVectorSize(2);
      typename HistogramType::SizeType size(2);
      size.Fill(this->m_Bins);
      typename HistogramType::MeasurementVectorType lower(2), upper(2);
      lower.Fill(minimum);
      upper.Fill(maximum + 1);
      histogram->Initialize(size, lower, upper);
      for (std::size_t cell = 0; cell < bins * bins; ++cell)
      {
        double total = 0;
        for (const std::size_t o : chosen)
        {
          total += counts[o][cell];
        }
        if (total != 0)
        {
          histogram->SetFrequency(cell, static_cast<typename HistogramType::AbsoluteFrequencyType>(total));
        }
      }
      measureFilter->SetInput(histogram);
    }
    else
    {
      matrixFilter->SetOffsets(matrixOffsets);
      matrixFilter->Update();
      measureFilter->SetInput(matrixFilter->GetOutput());
    }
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
  auto single = [](const itk::Offset<TImage::ImageDimension>& offset) {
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
      const auto values = measure({ position++ }, single(offset));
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
      const auto values = measure({ position }, single(offset));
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
