/*
 * Checks that both images have some spread of values, then runs ITK's histogram matching filter on
 * them and hands back its result. The checks come first so that a constant image is refused with a
 * message naming which of the two it is. Both pointers must be set by the caller.
 */
#include "HistogramMatching.h"

#include <itkHistogramMatchingImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
// Refuses an image that holds one value everywhere, naming it.
void RefuseConstant(const itk::Image<float, 3>* image, const char* name)
{
  auto range = itk::MinimumMaximumImageCalculator<itk::Image<float, 3>>::New();
  range->SetImage(image);
  range->Compute();
  if (!(range->GetMinimum() < range->GetMaximum()))
  {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "the " << name << " holds the one value " << range->GetMinimum()
         << " in every voxel, so its histogram has nothing to match";
    throw std::invalid_argument(text.str());
  }
}
} // namespace

// The input is the source whose intensities change; the reference only supplies the target
// histogram.
itk::Image<float, 3>::Pointer MatchHistograms(const itk::Image<float, 3>::Pointer& input,
                                              const itk::Image<float, 3>::Pointer& reference, unsigned int matchPoints,
                                              unsigned int histogramLevels)
{
  using ImageType = itk::Image<float, 3>;
  RefuseConstant(input, "input image");
  RefuseConstant(reference, "reference image");
  auto filter = itk::HistogramMatchingImageFilter<ImageType, ImageType, float>::New();
  filter->SetSourceImage(input);
  filter->SetReferenceImage(reference);
  filter->ThresholdAtMeanIntensityOn();
  filter->SetNumberOfMatchPoints(matchPoints);
  // The value 100 acts as a marker for "leave the filter's setting alone", while 99 or 101 is
  // passed on as given.
  if (histogramLevels != 100)
  {
    filter->SetNumberOfHistogramLevels(histogramLevels);
  }
  filter->Update();
  ImageType::Pointer output = filter->GetOutput();
  // Cuts the image loose from the local filter, so that a later pipeline update on it does not
  // lead back here.
  output->DisconnectPipeline();
  return output;
}
