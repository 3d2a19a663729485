/*
 * Finds grey-value bounds for texture quantisation in two ways. SettleMaskedRange fills in just
 * the bounds still at 0 and treats each non-zero mask value as inside, while RegionValueRange
 * scans for mask value 1 and finite image values. The template bodies live here, so other sources
 * can link only against the 2D and 3D float instantiations at the end.
 */
#include "TextureRange.h"

#include "itkImageRegionConstIterator.h"
#include "itkMaskImageFilter.h"
#include "itkMinimumMaximumImageCalculator.h"

#include <algorithm>
#include <cmath>

template <class TImage>
void SettleMaskedRange(const TImage* image, const TImage* mask, float& minimum, float& maximum)
{
  if (minimum != 0 && maximum != 0)
  {
    return;
  }
  using MaskFilterType = itk::MaskImageFilter<TImage, TImage, TImage>;
  auto maskFilter = MaskFilterType::New();
  maskFilter->SetInput(image);
  maskFilter->SetMaskImage(mask);
  maskFilter->SetOutsideValue(0);
  maskFilter->Update();

  // Voxels set to 0 by the mask filter take part in the minimum and maximum: a region of 5 to 9
  // with voxels outside it gives a minimum of 0, not 5.
  auto calculator = itk::MinimumMaximumImageCalculator<TImage>::New();
  calculator->SetImage(maskFilter->GetOutput());
  calculator->Compute();
  if (minimum == 0)
  {
    minimum = calculator->GetMinimum();
  }
  if (maximum == 0)
  {
    maximum = calculator->GetMaximum();
  }
}

template <class TImage>
bool RegionValueRange(const TImage* image, const TImage* mask, float& minimum, float& maximum)
{
  bool found = false;
  float lowest = 0;
  float highest = 0;
  itk::ImageRegionConstIterator<TImage> imageIt(image, image->GetBufferedRegion());
  itk::ImageRegionConstIterator<TImage> maskIt(mask, image->GetBufferedRegion());
  for (; !imageIt.IsAtEnd(); ++imageIt, ++maskIt)
  {
    const float value = imageIt.Get();
    if (maskIt.Get() != 1.0f || !std::isfinite(value))
    {
      continue;
    }
    // The first accepted value seeds both bounds; a region of -5 and -3 would otherwise keep the
    // initial 0 as its highest.
    lowest = found ? std::min(lowest, value) : value;
    highest = found ? std::max(highest, value) : value;
    found = true;
  }
  if (found)
  {
    minimum = lowest;
    maximum = highest;
  }
  return found;
}

template bool RegionValueRange<itk::Image<float, 2>>(const itk::Image<float, 2>*, const itk::Image<float, 2>*, float&,
                                                     float&);
template bool RegionValueRange<itk::Image<float, 3>>(const itk::Image<float, 3>*, const itk::Image<float, 3>*, float&,
                                                     float&);
template void SettleMaskedRange<itk::Image<float, 2>>(const itk::Image<float, 2>*, const itk::Image<float, 2>*, float&,
                                                      float&);
template void SettleMaskedRange<itk::Image<float, 3>>(const itk::Image<float, 3>*, const itk::Image<float, 3>*, float&,
                                                      float&);
