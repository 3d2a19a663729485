#include "GLCMFeatures.h"

#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToTextureFeaturesFilter.h"
#include "itkScalarImageToCooccurrenceMatrixFilter.h"

#include <array>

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

  auto matrixFilter = MatrixFilterType::New();
  matrixFilter->SetInput(this->m_inputImage);
  matrixFilter->SetMaskImage(this->m_inputMask);
  matrixFilter->SetNumberOfBinsPerAxis(this->m_Bins);
  float minimum = this->m_minimum;
  float maximum = this->m_maximum;
  // "Equal" splits the region's own values; without a region voxel the
  // matrix stays empty whatever the range.
  if (this->m_quantizationType != 2 ||
      RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, minimum, maximum))
  {
    matrixFilter->SetPixelValueMinMax(minimum, maximum);
  }
  auto measureFilter = MeasureFilterType::New();

  // Runs the matrix over the given offsets and reads the eight measures.
  auto measure = [&](const OffsetVectorType* matrixOffsets) {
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
  auto single = [](const itk::Offset<TImage::ImageDimension>& offset) {
    auto container = OffsetVectorType::New();
    container->push_back(offset);
    return container;
  };

  if (m_offsetSelector == "Average")
  {
    std::array<double, MeasureCount> sums{};
    for (const auto& offset : *offsets)
    {
      const auto values = measure(single(offset));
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
    const auto values = measure(offsets);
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
      const auto values = measure(single(offset));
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
