/*
 * Computes run-length texture features of the region where the mask is 1, using ITK's run-length
 * matrix and measure filters, and stores them by name in the feature map. Update checks the input
 * and the offset selector, then sets up one matrix filter with the masked image, bins and value
 * range. That filter runs either once over all offsets together or once per offset, and the
 * results are averaged or stored separately. The distance range has to be set before each run,
 * because it shapes the matrix that the measures are read from.
 */
#include "GLRLMFeatures.h"

#include "FeatureParameterError.h"
#include "TextureRange.h"

#include "itkDenseFrequencyContainer2.h"
#include "itkHistogramToRunLengthFeaturesFilter.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkScalarImageToRunLengthMatrixFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
// The image with NaN wherever the mask is not 1. ITK's run-length filter
// starts runs only inside the mask but lets them run on through any voxel of
// the same bin; a NaN fails its bin test, so every run ends at the region's
// border and tissue outside the region never lengthens a run.
template <class TImage>
typename TImage::Pointer ImageInsideRegion(const TImage* image, const TImage* mask)
{
  auto inside = TImage::New();
  inside->CopyInformation(image);
  inside->SetRegions(image->GetBufferedRegion());
  inside->Allocate();
  itk::ImageRegionConstIterator<TImage> imageIt(image, image->GetBufferedRegion());
  // The mask is walked over the image's buffered region in step with the image, so it must cover
  // that region.
  itk::ImageRegionConstIterator<TImage> maskIt(mask, image->GetBufferedRegion());
  itk::ImageRegionIterator<TImage> insideIt(inside, image->GetBufferedRegion());
  for (; !imageIt.IsAtEnd(); ++imageIt, ++maskIt, ++insideIt)
  {
    insideIt.Set(maskIt.Get() == 1.0f ? imageIt.Get() : std::numeric_limits<float>::quiet_NaN());
  }
  return inside;
}

constexpr std::size_t MeasureCount = 10;
// Names and values are paired by index alone, so this order must match the array that the measure
// lambda returns.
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

// Does nothing while the done flag is set. The old features are cleared before the selector is
// checked, so a bad selector leaves the map empty and the flag unset, and the next call starts
// again.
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
  using HistogramType = typename MatrixFilterType::HistogramType;
  using MeasureFilterType = itk::Statistics::HistogramToRunLengthFeaturesFilter<HistogramType>;
  using OffsetVectorType = typename TextureFeatureBase<TImage>::OffsetVectorType;
  constexpr unsigned int D = TImage::ImageDimension;

  // The selector is matched exactly, case included. Unlike the co-occurrence features, where
  // unknown text means one matrix per offset, anything else is refused here.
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

  // Missing offsets are treated as an empty list, so the loops below need no null check.
  auto offsets = this->m_offsets.IsNotNull() ? this->m_offsets : OffsetVectorType::New();
  const double roiPixels = static_cast<double>(this->m_maskIndices.size());
  const auto spacing = this->m_inputImage->GetSpacing();
  // Length of one offset step in physical units: offset (1, 0, 1) with spacing (0.5, 0.5, 2) gives
  // the square root of 0.25 + 4, about 2.06.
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

  auto matrixFilter = MatrixFilterType::New();
  matrixFilter->SetInput(ImageInsideRegion<TImage>(this->m_inputImage, this->m_inputMask));
  matrixFilter->SetMaskImage(this->m_inputMask);
  matrixFilter->SetInsidePixelValue(1.0f);
  matrixFilter->SetNumberOfBinsPerAxis(this->m_Bins);
  // Working copies: the region's own range may replace them for this run while the configured
  // members stay as set.
  float minimum = this->m_minimum;
  float maximum = this->m_maximum;
  // "Equal" splits the region's own values; without a region voxel there is
  // no run whatever the range.
  if (this->m_quantizationType != 2 ||
      RegionValueRange<TImage>(this->m_inputImage, this->m_inputMask, minimum, maximum))
  {
    // Quantization types other than 2 skip the search and use the configured range. If type 2
    // finds no region voxel, the filter's range is left untouched.
    matrixFilter->SetPixelValueMinMax(minimum, maximum);
  }
  // -1 stands for no limit given; the range is then derived from the offsets further down. The
  // run-length bins divide this range, so changing the limit moves every bin edge.
  if (m_maxDistance != -1)
  {
    matrixFilter->SetDistanceValueMinMax(0, m_maxDistance);
  }
  auto measureFilter = MeasureFilterType::New();

  // The run-length filter takes a non-const container (it never changes it).
  auto measure = [&](OffsetVectorType* matrixOffsets)
  {
    // Update computes the matrix at once, so the distance range must already be right for these
    // offsets. The image, mask and bins set above are reused from call to call.
    matrixFilter->SetOffsets(matrixOffsets);
    matrixFilter->Update();
    measureFilter->SetInput(matrixFilter->GetOutput());
    measureFilter->Update();
    const double runs = static_cast<double>(measureFilter->GetTotalNumberOfRuns());
    // Same order as MeasureNames, followed by the two run counts. The percentage is runs per
    // region voxel: 40 runs in 100 voxels give 0.4.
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
  // Index 10 is the total number of runs and index 11 the run percentage, the two values that have
  // no entry in MeasureNames.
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
    // One matrix holds the runs of all offsets, so they share one range, set by the longest step:
    // with spacing 1, offsets (1, 0) and (1, 1) give about 1.41.
    if (m_maxDistance == -1 && !offsets->empty())
    {
      double longest = 0;
      for (const auto& offset : *offsets)
      {
        longest = std::max(longest, physicalLength(offset));
      }
      m_maxDistance = longest;
      matrixFilter->SetDistanceValueMinMax(0, m_maxDistance);
    }
    const auto values = measure(offsets);
    // Only the ten measures are stored in this mode; the total and the percentage are left out.
    for (std::size_t m = 0; m < MeasureCount; ++m)
    {
      this->m_features[MeasureNames[m]] = values[m];
    }
    this->m_algorithmDone = true;
    return;
  }

  std::array<double, ValueCount> sums{};
  std::size_t position = 0;
  for (const auto& offset : *offsets)
  {
    // Without a given limit each offset gets a range of its own length, so it is set anew before
    // every matrix: with spacing 1, offset (1, 0) gets 0 to 1 and (1, 1) gets 0 to about 1.41.
    if (m_maxDistance == -1)
    {
      matrixFilter->SetDistanceValueMinMax(0, physicalLength(offset));
    }
    auto container = OffsetVectorType::New();
    container->push_back(offset);
    const auto values = measure(container);
    for (std::size_t m = 0; m < ValueCount; ++m)
    {
      if (individual)
      {
        // The suffix is the offset's place in the list, as in "ShortRunEmphasis_Offset_0", so
        // reordering the offsets changes which direction a name refers to.
        this->m_features[valueName(m) + "_Offset_" + std::to_string(position)] = values[m];
      }
      sums[m] += values[m];
    }
    ++position;
  }
  if (average)
  {
    // With no offsets this is 0/0, and all twelve averaged values are stored as NaN.
    const double count = static_cast<double>(offsets->size());
    for (std::size_t m = 0; m < ValueCount; ++m)
    {
      this->m_features[valueName(m)] = sums[m] / count;
    }
  }
  // Set last, so an exception from a filter leaves the flag unset; features stored up to then are
  // cleared by the next call.
  this->m_algorithmDone = true;
}

// Update is defined only here, so these two lines decide which image types can be linked: float
// images in two and three dimensions.
template class GLRLMFeatures<itk::Image<float, 2>>;
template class GLRLMFeatures<itk::Image<float, 3>>;
