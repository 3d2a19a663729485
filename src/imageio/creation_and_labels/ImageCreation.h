#pragma once

#include "LabelValueChanges.h"

#include <itkImage.h>

#include <string>

// Small image helpers shared by the applications: a new image on the grid of a
// reference image, and label values changed as a list of changes says.

// A new image with the reference's regions, spacing, origin and direction,
// every voxel set to the value (null for a null reference). The reference is
// not changed.
//
// Instances: float 2-D, 3-D, 4-D.
template <class TImage>
typename TImage::Pointer CreateImageLike(const itk::SmartPointer<TImage>& reference, float value);

// Changes voxel values in place as the changes say (see LabelValueChanges).
// Returns the same image object, or a null pointer (image unchanged) for a
// null image or lists of different lengths.
//
// Instances: float 2-D, 3-D.
template <class TImage>
typename TImage::Pointer ReplaceImageValues(const itk::SmartPointer<TImage>& image, const LabelValueChanges& changes);

#define TEVRA_CREATE_IMAGE_LIKE_EXTERN(dimension)                                                                      \
  extern template itk::Image<float, dimension>::Pointer CreateImageLike<itk::Image<float, dimension>>(                 \
    const itk::SmartPointer<itk::Image<float, dimension>>&, float);
TEVRA_CREATE_IMAGE_LIKE_EXTERN(2)
TEVRA_CREATE_IMAGE_LIKE_EXTERN(3)
TEVRA_CREATE_IMAGE_LIKE_EXTERN(4)
#undef TEVRA_CREATE_IMAGE_LIKE_EXTERN
extern template itk::Image<float, 2>::Pointer
ReplaceImageValues<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&, const LabelValueChanges&);
extern template itk::Image<float, 3>::Pointer
ReplaceImageValues<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, const LabelValueChanges&);
