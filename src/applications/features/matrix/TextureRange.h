#pragma once

#include "itkImage.h"

// The grey-value range of the size-zone and grey-tone difference families: a
// bound given as exactly 0 is replaced by the minimum (maximum) of the image
// masked by the mask (image value where the mask is not 0, else 0), so voxels
// outside the mask count as 0.
template <class TImage>
void SettleMaskedRange(const TImage* image, const TImage* mask, float& minimum, float& maximum);

// The "Equal" quantisation range of the co-occurrence and run-length
// families: the smallest and largest finite image value where the mask equals
// 1 (the voxels their matrices take). False, and the bounds unchanged, when
// there is no such voxel. Image and mask share one region.
template <class TImage>
bool RegionValueRange(const TImage* image, const TImage* mask, float& minimum, float& maximum);

extern template bool RegionValueRange<itk::Image<float, 2>>(const itk::Image<float, 2>*, const itk::Image<float, 2>*,
                                                            float&, float&);
extern template bool RegionValueRange<itk::Image<float, 3>>(const itk::Image<float, 3>*, const itk::Image<float, 3>*,
                                                            float&, float&);
extern template void SettleMaskedRange<itk::Image<float, 2>>(const itk::Image<float, 2>*, const itk::Image<float, 2>*,
                                                             float&, float&);
extern template void SettleMaskedRange<itk::Image<float, 3>>(const itk::Image<float, 3>*, const itk::Image<float, 3>*,
                                                             float&, float&);
