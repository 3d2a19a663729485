#pragma once

#include <itkImage.h>
#include <itkSmartPointer.h>

#include <vector>

// The image operations of the loaded-subject pipeline: denoising, bias-field
// correction, affine registration and resampling onto the fixed image's grid,
// and masks from voxel index lists. The class holds no data; every operation
// returns a new image (or a new registration) and leaves its inputs
// unchanged. The templates are instantiated for itk::Image<float, 3>.
//
// The registration is only declared here, so that this header stays light
// for the main window; users of the registration's members include
// itkMultiResolutionImageRegistrationMethod.h.
namespace itk
{
template <typename TFixedImage, typename TMovingImage>
class ITK_TEMPLATE_EXPORT MultiResolutionImageRegistrationMethod;
} // namespace itk

class PreprocessingPipelineClass
{
public:
  template <class TImage>
  using RegistrationType = itk::MultiResolutionImageRegistrationMethod<TImage, TImage>;

  // A voxel index list: each entry's first three values are x, y and z of a
  // voxel, truncated toward zero.
  using IndexList = std::vector<std::vector<double>>;

  // The affine registration's settings; the defaults are the pipeline's.
  struct AffineRegistrationSettings
  {
    unsigned int histogramBins = 128;
    unsigned int spatialSamples = 30000;
    // The metric samples the same voxels in every run on the same images.
    int samplingSeed = 76926294;
    unsigned int iterationsPerLevel = 100;
    double relaxationFactor = 0.9;
    unsigned int levels = 5;
  };

  // SUSAN smoothing with a 3 x 3 x 3 neighbourhood, spatial scale 0.5 voxel
  // and brightness scale 80, as the Preprocessing menu's denoising.
  template <class TImage>
  typename TImage::Pointer DenoiseWithSusan(const typename TImage::Pointer& image) const;

  // N3-style bias-field correction (N3BiasFieldCorrection, its classic fit).
  template <class TImage>
  typename TImage::Pointer CorrectBiasFieldN3(const typename TImage::Pointer& image) const;

  // Multi-resolution affine registration of moving onto fixed: Mattes mutual
  // information (minimised: the metric is the negative mutual information),
  // linear interpolation, regular-step gradient descent whose step lengths
  // the level observer sets, image pyramids with their default schedules.
  // Starts at the identity. A registration exception is printed to the
  // standard output and the method is returned with the transform it holds.
  // Throws std::invalid_argument when an image is missing.
  template <class TImage>
  itk::SmartPointer<RegistrationType<TImage>> RegisterAffine(const typename TImage::Pointer& fixed,
                                                             const typename TImage::Pointer& moving) const;
  template <class TImage>
  itk::SmartPointer<RegistrationType<TImage>> RegisterAffine(const typename TImage::Pointer& fixed,
                                                             const typename TImage::Pointer& moving,
                                                             const AffineRegistrationSettings& settings) const;

  // The moving image on the fixed image's grid through the registration's
  // transform, linearly interpolated; 0 where the transform leaves the moving
  // image.
  template <class TImage>
  typename TImage::Pointer ResampleToFixed(const itk::SmartPointer<RegistrationType<TImage>>& registration,
                                           const typename TImage::Pointer& fixed,
                                           const typename TImage::Pointer& moving) const;

  // An image on the reference's grid holding 1 at the listed voxels and 0
  // elsewhere. Throws std::out_of_range naming the first index that lies
  // outside the reference's buffered region (nothing is marked then).
  template <class TImage>
  typename TImage::Pointer CreateMaskFromIndices(const typename TImage::Pointer& reference,
                                                 const IndexList& indices) const;

  // The region grown on the reference from the listed voxels as seeds through
  // face-connected voxels of intensity 300 to 500 (both included), dilated by
  // a ball of 5 voxels on every axis: 1 inside, 0 outside. Index checks as
  // CreateMaskFromIndices.
  template <class TImage>
  typename TImage::Pointer CreateDilatedRegionFromIndices(const typename TImage::Pointer& reference,
                                                          const IndexList& indices) const;
};
