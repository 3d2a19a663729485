/*
 * Maps the input's intensities onto the reference's histogram with ITK's histogram matching
 * filter, in one blocking call.
 */
#include "HistogramMatching.h"

#include <itkHistogramMatchingImageFilter.h>

itk::Image<float, 3>::Pointer MatchHistograms(const itk::Image<float, 3>::Pointer& input,
                                              const itk::Image<float, 3>::Pointer& reference, unsigned int matchPoints,
                                              unsigned int histogramLevels)
{
  using ImageType = itk::Image<float, 3>;
  auto filter = itk::HistogramMatchingImageFilter<ImageType, ImageType, float>::New();
  filter->SetSourceImage(input);
  filter->SetReferenceImage(reference);
  filter->ThresholdAtMeanIntensityOn();
  filter->SetNumberOfMatchPoints(matchPoints);
  // At 100 the setter is skipped and the filter keeps its own default.
  if (histogramLevels != 100)
  {
    filter->SetNumberOfHistogramLevels(histogramLevels);
  }
  filter->Update();
  ImageType::Pointer output = filter->GetOutput();
  // Detaches the result from the filter, which ends with this function.
  output->DisconnectPipeline();
  return output;
}
