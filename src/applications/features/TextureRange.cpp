/*
 * Fills in the ends of a grey-value range that are still 0 from the masked image, where 0 means
 * not set by the caller.
 */
#include "TextureRange.h"

#include "itkMaskImageFilter.h"
#include "itkMinimumMaximumImageCalculator.h"

template <class TImage>
void SettleMaskedRange(const TImage* image, const TImage* mask, float& minimum, float& maximum)
{
  // A range with both ends set is kept and saves the filter run.
  if (minimum != 0 && maximum != 0)
  {
    return;
  }
  using MaskFilterType = itk::MaskImageFilter<TImage, TImage, TImage>;
  auto maskFilter = MaskFilterType::New();
  maskFilter->SetInput(image);
  maskFilter->SetMaskImage(mask);
  // Voxels outside the mask become 0 and take part in the search.
  maskFilter->SetOutsideValue(0);
  maskFilter->Update();

  auto calculator = itk::MinimumMaximumImageCalculator<TImage>::New();
  calculator->SetImage(maskFilter->GetOutput());
  calculator->Compute();
  // Each end is settled separately, so one given by the caller survives.
  if (minimum == 0)
  {
    minimum = calculator->GetMinimum();
  }
  if (maximum == 0)
  {
    maximum = calculator->GetMaximum();
  }
}

template void SettleMaskedRange<itk::Image<float, 2>>(const itk::Image<float, 2>*, const itk::Image<float, 2>*,
                                                     float&, float&);
template void SettleMaskedRange<itk::Image<float, 3>>(const itk::Image<float, 3>*, const itk::Image<float, 3>*,
                                                     float&, float&);
