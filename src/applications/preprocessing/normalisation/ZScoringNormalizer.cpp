/*
 * Rescales a grayscale volume by the mean and standard deviation of selected voxels. Update()
 * prepares a binary mask, derives an intensity range from the positive values inside it, narrows
 * that range by the optional quantiles, cut-offs and whole-image mean, and measures the voxels
 * that remain. The resulting mean and deviation are applied to every voxel, inside the mask or
 * not. Setting an image or a mask clears the done flag, and GetOutput() runs Update() when that
 * flag is not set. Unusable input is reported by throwing ZScoringError.
 */
#include "ZScoringNormalizer.h"

#include "DescriptiveStatistics.h"
#include "ImageCreation.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkImageDuplicator.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkMaskImageFilter.h>
#include <itkMaskedImageToHistogramFilter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
using ImageType = ZScoringNormalizer::ImageType;

// Update() walks image and mask in step, voxel by voxel, so equal sizes are a precondition there.
// Spacing and origin are compared exactly, without tolerance: 1.0 against 1.0001 is a mismatch.
void CheckSameGrid(const ImageType::Pointer& input, const ImageType::Pointer& mask)
{
  if (input->GetNumberOfComponentsPerPixel() != 1)
  {
    throw ZScoringError("Only grayscale images are supported for normalization (inputImage is non-gray).");
  }
  if (mask->GetNumberOfComponentsPerPixel() != 1)
  {
    throw ZScoringError("Only grayscale images are supported for normalization (maskImage is non-gray).");
  }
  const auto inputSize = input->GetLargestPossibleRegion().GetSize();
  const auto maskSize = mask->GetLargestPossibleRegion().GetSize();
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (inputSize[d] != maskSize[d])
    {
      throw ZScoringError("Size mismatch between inputImage and maskImage.");
    }
    if (input->GetSpacing()[d] != mask->GetSpacing()[d])
    {
      throw ZScoringError("Spacing mismatch between inputImage and maskImage.");
    }
    if (input->GetOrigin()[d] != mask->GetOrigin()[d])
    {
      throw ZScoringError("Origin mismatch between inputImage and maskImage.");
    }
  }
}
} // namespace

void ZScoringNormalizer::SetInputImage(const ImageType::Pointer& image)
{
  m_inputImage = image;
  m_algorithmDone = false;
}

void ZScoringNormalizer::SetInputMask(const ImageType::Pointer& mask)
{
  m_maskImage = mask;
  m_algorithmDone = false;
}

// Stores the numbers as given; Update() interprets them. The quantile pair and the cut-off pair
// each take effect only if both of their numbers are non-zero, and a quantile above 1 is read as a
// percentage.
void ZScoringNormalizer::SetParameters(float quantLower, float quantUpper, float cutoffLower, float cutoffUpper,
                                       bool wholeImageMeanThreshold)
{
  m_quantLower = quantLower;
  m_quantUpper = quantUpper;
  m_cutoffLower = cutoffLower;
  m_cutoffUpper = cutoffUpper;
  m_wholeImageMeanThreshold = wholeImageMeanThreshold;
}

// With positiveOnly, zeros and negative values are left out, which is how voxels zeroed by masking
// stay out of the figures. The list may then be empty; Update() tests the results for being finite
// to notice that.
std::map<std::string, double> ZScoringNormalizer::GetStatistics(const ImageType::Pointer& image, bool positiveOnly)
{
  std::vector<float> values;
  values.reserve(image->GetLargestPossibleRegion().GetNumberOfPixels());
  itk::ImageRegionConstIterator<ImageType> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (!positiveOnly || it.Get() > 0)
    {
      values.push_back(it.Get());
    }
  }
  DescriptiveStatistics<float> statistics;
  statistics.SetInput(values);
  return { { "Max", statistics.GetMaximum() },
           { "Min", statistics.GetMinimum() },
           { "Mean", statistics.GetMean() },
           { "Std", statistics.GetStandardDeviation() } };
}

void ZScoringNormalizer::Update()
{
  if (m_algorithmDone)
  {
    return;
  }
  if (!m_inputImage)
  {
    throw ZScoringError("No image was given for normalization.");
  }
  // Without a mask, voxels of value 1 or more count as foreground, so 0.5 falls outside.
  // Disconnecting the result lets it outlive the filter as an independent image.
  if (!m_maskImage)
  {
    auto threshold = itk::BinaryThresholdImageFilter<ImageType, ImageType>::New();
    threshold->SetInput(m_inputImage);
    threshold->SetLowerThreshold(1);
    threshold->SetUpperThreshold(std::numeric_limits<float>::max());
    threshold->SetInsideValue(1);
    threshold->SetOutsideValue(0);
    threshold->Update();
    m_maskImage = threshold->GetOutput();
    m_maskImage->DisconnectPipeline();
  }
  else
  {
    CheckSameGrid(m_inputImage, m_maskImage);
    // The caller's mask is binarised below; work on a copy of it.
    auto duplicator = itk::ImageDuplicator<ImageType>::New();
    duplicator->SetInputImage(m_maskImage);
    duplicator->Update();
    m_maskImage = duplicator->GetOutput();
  }

  // Positive mask values become 1 because the histogram filter below counts only voxels whose mask
  // value equals 1; a label of 3 would otherwise be missed.
  bool anyInside = false;
  {
    itk::ImageRegionIterator<ImageType> it(m_maskImage, m_maskImage->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      if (it.Get() > 0)
      {
        it.Set(1);
        anyInside = true;
      }
    }
  }
  // A mask with nothing inside is replaced by one that covers the whole image, as happens for an
  // image whose values all lie below 1 when no mask was given.
  if (!anyInside)
  {
    m_maskImage = CreateImageLike<ImageType>(m_inputImage, 1.0f);
  }

  auto masker = itk::MaskImageFilter<ImageType, ImageType>::New();
  masker->SetInput(m_inputImage);
  masker->SetMaskImage(m_maskImage);
  masker->Update();
  m_maskedImage = masker->GetOutput();
  m_maskedImage->DisconnectPipeline();

  // The whole-image figures include background and negative values, while those of the mask use
  // positive voxels only.
  const auto statsWhole = GetStatistics(m_inputImage, false);
  const auto statsMask = GetStatistics(m_maskedImage, true);
  if (!std::isfinite(statsMask.at("Max")))
  {
    throw ZScoringError("There are no voxels of a positive value inside the mask to normalise by.");
  }

  // The range starts at the full span of positive masked values. The steps below only raise lower
  // or reduce upper, so lower stays above 0.
  float lower = static_cast<float>(statsMask.at("Min"));
  float upper = static_cast<float>(statsMask.at("Max"));

  if (m_quantLower != 0 && m_quantUpper != 0)
  {
    // Accepts fractions and percentages: 5 and 95 become 0.05 and 0.95, while 0.05 is kept.
    // Exactly 1 counts as the fraction 1, the full range.
    const float quantLower = m_quantLower > 1 ? m_quantLower / 100.0f : m_quantLower;
    const float quantUpper = m_quantUpper > 1 ? m_quantUpper / 100.0f : m_quantUpper;
    using HistogramFilter = itk::Statistics::MaskedImageToHistogramFilter<ImageType, ImageType>;
    auto histogramFilter = HistogramFilter::New();
    histogramFilter->SetInput(m_maskedImage);
    histogramFilter->SetMaskImage(m_maskImage);
    histogramFilter->SetMaskValue(1);
    // One bin per intensity unit, bounded so that a mask of values below 1
    // still gets a histogram and a huge range does not exhaust memory.
    const double largest = std::min<double>(statsMask.at("Max"), maximumBinCount);
    // A maximum of 850.7 asks for 850 bins, subject to the two bounds. The cap is applied before
    // the cast because converting a double too large for unsigned int is undefined.
    const auto bins = std::max<unsigned int>(minimumBinCount, static_cast<unsigned int>(std::max(0.0, largest)));
    HistogramFilter::HistogramSizeType size(1);
    size[0] = bins;
    HistogramFilter::HistogramMeasurementVectorType minimum(1);
    HistogramFilter::HistogramMeasurementVectorType maximum(1);
    minimum[0] = statsMask.at("Min");
    maximum[0] = statsMask.at("Max");
    histogramFilter->SetHistogramSize(size);
    histogramFilter->SetHistogramBinMinimum(minimum);
    histogramFilter->SetHistogramBinMaximum(maximum);
    histogramFilter->SetMarginalScale(1000);
    // Keeps the filter to the minimum and maximum set above instead of deriving its own from the
    // image.
    histogramFilter->SetAutoMinimumMaximum(false);
    histogramFilter->Update();
    const auto* histogram = histogramFilter->GetOutput();
    lower = std::max(static_cast<float>(histogram->Quantile(0, quantLower)), lower);
    upper = std::min(static_cast<float>(histogram->Quantile(0, quantUpper)), upper);
  }

  // With mean 100, deviation 20 and both cut-offs at 3, the limits are 40 and 160. They are
  // intersected with the range found so far, so the tighter limit wins on each side.
  if (m_cutoffLower != 0 && m_cutoffUpper != 0)
  {
    const float cutLow = static_cast<float>(statsMask.at("Mean") - m_cutoffLower * statsMask.at("Std"));
    const float cutHigh = static_cast<float>(statsMask.at("Mean") + m_cutoffUpper * statsMask.at("Std"));
    std::cout << "Cut-offs calculated: Lower = " << cutLow << "; Upper = " << cutHigh << "\n";
    lower = std::max(cutLow, lower);
    upper = std::min(cutHigh, upper);
  }

  if (m_wholeImageMeanThreshold && lower < statsWhole.at("Mean"))
  {
    lower = static_cast<float>(statsWhole.at("Mean"));
  }

  // Input value where the mask is set and lower <= value <= upper, else 0.
  ImageType::Pointer statisticsImage = CreateImageLike<ImageType>(m_inputImage, 0.0f);
  {
    itk::ImageRegionConstIterator<ImageType> input(m_inputImage, m_inputImage->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<ImageType> mask(m_maskImage, m_maskImage->GetLargestPossibleRegion());
    itk::ImageRegionIterator<ImageType> out(statisticsImage, statisticsImage->GetLargestPossibleRegion());
    // The three iterators advance together and therefore need regions of equal size. They start at
    // the first voxel when constructed, so no GoToBegin is needed.
    for (; !input.IsAtEnd(); ++input, ++mask, ++out)
    {
      const float value = input.Get();
      if (mask.Get() != 0 && value >= lower && value <= upper)
      {
        out.Set(value);
      }
    }
  }

  // Selected values are all above 0, so leaving out the zeros removes just the unselected voxels.
  const auto statsFinal = GetStatistics(statisticsImage, true);
  const float mean = static_cast<float>(statsFinal.at("Mean"));
  const float deviation = static_cast<float>(statsFinal.at("Std"));
  // Also catches an empty selection, for example when the narrowing steps have moved lower above
  // upper. Without the test the division below would yield infinities or NaN.
  if (!std::isfinite(mean) || !std::isfinite(deviation) || deviation == 0.0f)
  {
    throw ZScoringError("The voxels selected for normalization have no spread (standard deviation 0 or "
                        "undefined); the image cannot be z-scored.");
  }

  m_outputImage = CreateImageLike<ImageType>(m_inputImage, 0.0f);
  itk::ImageRegionConstIterator<ImageType> input(m_inputImage, m_inputImage->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> out(m_outputImage, m_outputImage->GetLargestPossibleRegion());
  for (; !input.IsAtEnd(); ++input, ++out)
  {
    // With mean 100 and deviation 20, a voxel of 160 becomes 3 and a background voxel of 0 becomes
    // -5.
    out.Set((input.Get() - mean) / deviation);
  }
  // Set only after full success: when an exception leaves Update() earlier, the next GetOutput()
  // tries again.
  m_algorithmDone = true;
}

// Computes on first use, so it can throw whatever Update() throws; later calls return the same
// image object until an input is set again.
ZScoringNormalizer::ImageType::Pointer ZScoringNormalizer::GetOutput()
{
  if (!m_algorithmDone)
  {
    Update();
  }
  return m_outputImage;
}
