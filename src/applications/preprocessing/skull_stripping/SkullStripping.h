#pragma once

#include <itkImage.h>

#include <functional>
#include <stdexcept>
#include <string>

// A skull stripping that could not be done: the text says why (the failed
// steps of the mask computation, an empty brain mask, an image without
// pixels). The caller never gets the unmasked input as a result.
class SkullStrippingError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Effort of the brain-mask computation: iterations of the rigid and the
// affine registration, of the level set on the 2 mm and the 1 mm grid, and
// the registrations' metric samples. The defaults are the full computation.
struct SkullStrippingSettings
{
  unsigned int rigidIterations = 250;
  unsigned int affineIterations = 200;
  unsigned int coarseLevelSetIterations = 100;
  unsigned int fineLevelSetIterations = 120;
  unsigned int spatialSamples = 100000;
};

// Refuses inputs that cannot give a brain mask, before any work: an image
// without pixels, an input image that holds one value everywhere (nothing to
// register or to grow a contour on), an atlas mask without a brain voxel, and
// an atlas mask on another grid (size, spacing, origin or direction) than the
// atlas image. Throws SkullStrippingError naming the image and what is wrong.
//
// Instance: itk::Image<float, 3>.
template <class TImage>
void CheckSkullStrippingInputs(const TImage* input, const TImage* atlasImage, const TImage* atlasMask);

// The brain-only image: the input with every voxel outside the brain mask of
// itk::StripTsImageFilter (atlas image and atlas mask registered to it) set to
// 0, on the input's grid. Throws SkullStrippingError when the inputs are
// refused by CheckSkullStrippingInputs, the mask could not be computed, holds no brain voxel, or the masking fails.
// progress, when set, is called on the calling thread with the share done (0
// to 1, never decreasing) during the run: several times per registration
// level and level-set pass, a few times a second on a 1 mm head.
//
// Instance: itk::Image<float, 3>.
template <class TImage>
typename TImage::Pointer SkullStripImage(const typename TImage::Pointer& input,
                                         const typename TImage::Pointer& atlasImage,
                                         const typename TImage::Pointer& atlasMask,
                                         const SkullStrippingSettings& settings = SkullStrippingSettings(),
                                         const std::function<void(double)>& progress = nullptr);

// Where the result of a skull stripping is written: the chosen name when it
// ends in ".nii" or ".nii.gz" (case-sensitive), otherwise the folder and base
// name of the chosen name with ".nii.gz" (out/brain.img and out/brain both
// give out/brain.nii.gz).
std::string SkullStrippingOutputFile(const std::string& chosen);

extern template void CheckSkullStrippingInputs<itk::Image<float, 3>>(const itk::Image<float, 3>*,
                                                                     const itk::Image<float, 3>*,
                                                                     const itk::Image<float, 3>*);
extern template itk::Image<float, 3>::Pointer
SkullStripImage<itk::Image<float, 3>>(const itk::Image<float, 3>::Pointer&, const itk::Image<float, 3>::Pointer&,
                                      const itk::Image<float, 3>::Pointer&, const SkullStrippingSettings&,
                                      const std::function<void(double)>&);
