#pragma once

#include "FeatureParameterNames.h"

#include "itkImage.h"

#include <string>

// Resampling of a run's images and mask onto an isotropic grid before the
// features are computed, with the interpolators of ResamplingInterpolator.

// The image resampled to `rate` on every axis over the same physical extent:
// size per axis = spacing x size / rate, rounded (halves away from zero).
template <class TImage>
typename TImage::Pointer ResampleImage(const typename TImage::Pointer& image, ResamplingInterpolator interpolator,
                                       float rate);

// The image on a grid of the given size and spacing, with the input's origin,
// direction and start index; points outside the input get 0. Label voting
// votes on the input grid and then takes the voted labels onto the requested
// grid by nearest neighbour, so the result always has the requested grid.
template <class TImage>
typename TImage::Pointer
ResampleImageToGrid(const typename TImage::Pointer& image, const typename TImage::SizeType& size,
                    const typename TImage::SpacingType& spacing, ResamplingInterpolator interpolator);

// The grid ResampleImage gives: the input's start index and the resampled
// size.
template <class TImage>
typename TImage::RegionType ResampledGridRegion(const TImage* image, float rate);

// Part of what ResampleImage gives: the points of `region` (indices of the
// grid ResampledGridRegion describes), with the same values, computed only
// there.
template <class TImage>
typename TImage::Pointer ResampleImageRegion(const typename TImage::Pointer& image, ResamplingInterpolator interpolator,
                                             float rate, const typename TImage::RegionType& region);

// Every value rounded to the nearest whole number (halves upward), so labels
// stay whole after a smooth interpolation.
template <class TImage>
typename TImage::Pointer RoundImageValues(const typename TImage::Pointer& image);

#define TEVRA_FEATURE_RESAMPLING_EXTERN(D)                                                                             \
  extern template itk::Image<float, D>::Pointer ResampleImage<itk::Image<float, D>>(                                   \
    const itk::Image<float, D>::Pointer&, ResamplingInterpolator, float);                                                  \
  extern template itk::Image<float, D>::Pointer ResampleImageToGrid<itk::Image<float, D>>(                             \
    const itk::Image<float, D>::Pointer&, const itk::Image<float, D>::SizeType&,                                       \
    const itk::Image<float, D>::SpacingType&, ResamplingInterpolator);                                                     \
  extern template itk::Image<float, D>::Pointer RoundImageValues<itk::Image<float, D>>(                                \
    const itk::Image<float, D>::Pointer&);                                                                             \
  extern template itk::Image<float, D>::RegionType ResampledGridRegion<itk::Image<float, D>>(                          \
    const itk::Image<float, D>*, float);                                                                               \
  extern template itk::Image<float, D>::Pointer ResampleImageRegion<itk::Image<float, D>>(                             \
    const itk::Image<float, D>::Pointer&, ResamplingInterpolator, float, const itk::Image<float, D>::RegionType&);
TEVRA_FEATURE_RESAMPLING_EXTERN(2)
TEVRA_FEATURE_RESAMPLING_EXTERN(3)
#undef TEVRA_FEATURE_RESAMPLING_EXTERN
