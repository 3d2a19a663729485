#pragma once

#include "itkHistogram.h"
#include "itkImage.h"

// The histogram of a region's values as ITK's masked image-to-histogram
// filter builds it with its automatic range: the voxels whose mask value is
// exactly 1, `bins` equal bins from their minimum to their maximum raised by
// a hundredth of a bin (the ends clipped unless that rise overflows).
// Counted in one pass over the buffers instead of the filter's iterators
// and per-voxel bin search; an image whose buffer is not its whole grid, or
// a mask on another region, is handed to the filter itself.
template <class TImage>
itk::Statistics::Histogram<double>::Pointer RegionHistogram(const TImage* image, const TImage* mask,
                                                            itk::SizeValueType bins);

#define TEVRA_REGION_HISTOGRAM_EXTERN(D)                                                                               \
  extern template itk::Statistics::Histogram<double>::Pointer RegionHistogram<itk::Image<float, D>>(                  \
    const itk::Image<float, D>*, const itk::Image<float, D>*, itk::SizeValueType);
TEVRA_REGION_HISTOGRAM_EXTERN(2)
TEVRA_REGION_HISTOGRAM_EXTERN(3)
#undef TEVRA_REGION_HISTOGRAM_EXTERN
