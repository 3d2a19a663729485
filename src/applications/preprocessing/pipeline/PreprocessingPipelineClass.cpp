/*
 * Runs the operations of a loaded subject without state between them: what a step needs arrives as
 * an argument and what it makes is returned. RegisterAffine builds an ITK registration from its
 * parts, runs it and hands back the whole method object, which ResampleToFixed then asks for its
 * transform to bring the moving image onto the fixed grid. The two index-list operations share
 * CheckedIndices, so a bad list throws before an image is built. The template bodies live here and
 * are instantiated at the end.
 */
#include "PreprocessingPipelineClass.h"

#include "N3BiasFieldCorrection.h"
#include "RegistrationObservers.h"
#include "SusanDenoising.h"

#include <itkAffineTransform.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkConnectedThresholdImageFilter.h>
#include <itkFlatStructuringElement.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetric.h>
#include <itkMultiResolutionPyramidImageFilter.h>
#include <itkRegularStepGradientDescentOptimizer.h>
#include <itkResampleImageFilter.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace
{
// The listed voxels as indices of the reference's grid; throws
// std::out_of_range naming the first one outside the buffered region.
template <class TImage>
std::vector<typename TImage::IndexType> CheckedIndices(const typename TImage::Pointer& reference,
                                                       const PreprocessingPipelineClass::IndexList& indices)
{
  if (reference.IsNull())
  {
    throw std::invalid_argument("A mask from voxel indices needs a reference image.");
  }
  // The buffered region is the part held in memory. SetPixel does not check its index, so an index
  // outside this region would write beyond the pixel buffer.
  const auto region = reference->GetBufferedRegion();
  std::vector<typename TImage::IndexType> result;
  result.reserve(indices.size());
  for (const auto& entry : indices)
  {
    if (entry.size() < 3)
    {
      throw std::invalid_argument("A voxel index entry needs three values (x, y, z).");
    }
    typename TImage::IndexType index;
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      // The cast cuts the fraction off: 12.9 becomes 12, and -0.4 becomes 0, which is inside a
      // region starting at 0.
      index[axis] = static_cast<itk::IndexValueType>(entry[axis]); // toward zero
    }
    if (!region.IsInside(index))
    {
      std::ostringstream text;
      text << "The voxel (" << index[0] << ", " << index[1] << ", " << index[2]
           << ") lies outside the image grid of size " << region.GetSize() << ".";
      throw std::out_of_range(text.str());
    }
    result.push_back(index);
  }
  return result;
}
} // namespace

template <class TImage>
typename TImage::Pointer PreprocessingPipelineClass::DenoiseWithSusan(const typename TImage::Pointer& image) const
{
  return SusanDenoising<TImage>(SusanParameters{}, image);
}

template <class TImage>
typename TImage::Pointer PreprocessingPipelineClass::CorrectBiasFieldN3(const typename TImage::Pointer& image) const
{
  N3BiasFieldCorrection correction;
  return correction.Correct(image);
}

template <class TImage>
itk::SmartPointer<PreprocessingPipelineClass::RegistrationType<TImage>>
PreprocessingPipelineClass::RegisterAffine(const typename TImage::Pointer& fixed,
                                           const typename TImage::Pointer& moving) const
{
  return RegisterAffine<TImage>(fixed, moving, AffineRegistrationSettings{});
}

template <class TImage>
itk::SmartPointer<PreprocessingPipelineClass::RegistrationType<TImage>>
PreprocessingPipelineClass::RegisterAffine(const typename TImage::Pointer& fixed,
                                           const typename TImage::Pointer& moving,
                                           const AffineRegistrationSettings& settings) const
{
  if (fixed.IsNull() || moving.IsNull())
  {
    throw std::invalid_argument("The affine registration needs a fixed and a moving image.");
  }
  using Registration = RegistrationType<TImage>;
  using Transform = itk::AffineTransform<double, TImage::ImageDimension>;
  using Metric = itk::MattesMutualInformationImageToImageMetric<TImage, TImage>;
  using Optimizer = itk::RegularStepGradientDescentOptimizer;
  using Pyramid = itk::MultiResolutionPyramidImageFilter<TImage, TImage>;

  auto transform = Transform::New();
  transform->SetIdentity();

  auto metric = Metric::New();
  metric->SetNumberOfHistogramBins(settings.histogramBins);
  metric->SetNumberOfSpatialSamples(settings.spatialSamples);
  metric->ReinitializeSeed(settings.samplingSeed);
  // With explicit derivatives the metric would store 128 x 128 x 12 = 196608 histogram
  // derivatives, for the default bins and the 12 parameters of a 3-D affine transform.
  metric->SetUseExplicitPDFDerivatives(false);

  // The Mattes metric is the negative mutual information: it falls as the
  // images come into register, so the optimiser minimises it.
  auto optimizer = Optimizer::New();
  // The optimiser starts anew on each level, so the defaults allow at most 5 x 100 = 500
  // iterations.
  optimizer->SetNumberOfIterations(settings.iterationsPerLevel);
  // The step length is multiplied by this factor when the gradient turns back on itself; with 0.9,
  // ten turns leave about 0.35 of the level's first step.
  optimizer->SetRelaxationFactor(settings.relaxationFactor);
  optimizer->MinimizeOn();
  // Matrix entries are unitless and translations millimetres: a step of the
  // same length in both would turn a shift into a distortion (the matrix
  // entries weigh every coordinate). The translations are scaled down so the
  // steps move them in millimetres.
  Optimizer::ScalesType scales(transform->GetNumberOfParameters());
  scales.Fill(1.0);
  for (unsigned int axis = 0; axis < TImage::ImageDimension; ++axis)
  {
    // The affine parameters hold the 9 matrix entries first, so the translations are 9, 10 and 11
    // in 3-D. The optimiser divides each gradient component by its scale: 1 / 1000 makes a
    // translation's component count 1000 times as much in the step.
    scales[TImage::ImageDimension * TImage::ImageDimension + axis] = 1.0 / 1000.0;
  }
  optimizer->SetScales(scales);
  optimizer->AddObserver(itk::IterationEvent(), CommandIterationUpdateRegistration::New());

  auto registration = Registration::New();
  registration->SetTransform(transform);
  registration->SetMetric(metric);
  registration->SetOptimizer(optimizer);
  registration->SetInterpolator(itk::LinearInterpolateImageFunction<TImage, double>::New());
  registration->SetFixedImagePyramid(Pyramid::New());
  registration->SetMovingImagePyramid(Pyramid::New());
  registration->SetFixedImage(fixed);
  registration->SetMovingImage(moving);
  registration->SetFixedImageRegion(fixed->GetBufferedRegion());
  // The method starts from this parameter array, not from the transform's own state, and ITK
  // refuses an array whose length differs from the transform's parameter count.
  registration->SetInitialTransformParameters(transform->GetParameters());
  // With the default schedule the shrink factor halves per level: 5 levels use 16, 8, 4, 2 and 1,
  // so an axis of 240 voxels starts at 15.
  registration->SetNumberOfLevels(settings.levels);
  // The method sends this event before each level's optimisation, which is when the observer can
  // set the step lengths for that level.
  registration->AddObserver(itk::IterationEvent(), RegistrationInterfaceCommand<Registration>::New());
  try
  {
    registration->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    std::cout << error << std::endl;
  }
  return registration;
}

template <class TImage>
typename TImage::Pointer
PreprocessingPipelineClass::ResampleToFixed(const itk::SmartPointer<RegistrationType<TImage>>& registration,
                                            const typename TImage::Pointer& fixed,
                                            const typename TImage::Pointer& moving) const
{
  if (registration.IsNull() || fixed.IsNull() || moving.IsNull())
  {
    throw std::invalid_argument("Resampling needs a registration, a fixed and a moving image.");
  }
  // The output holds the method's transform once a level has started; a
  // registration that failed before that still holds its initial transform.
  const auto* decorated = registration->GetOutput();
  const auto* transform =
    decorated != nullptr && decorated->Get() != nullptr ? decorated->Get() : registration->GetTransform();
  if (transform == nullptr)
  {
    throw std::invalid_argument("Resampling needs a registration with a transform.");
  }
  auto resampler = itk::ResampleImageFilter<TImage, TImage>::New();
  // The resampler maps each output point into its input image. The registration optimises that
  // same fixed-to-moving direction, so the transform goes in without being inverted.
  resampler->SetTransform(transform);
  resampler->SetInput(moving);
  // Size, start index, origin, spacing and direction together define the grid; with one of them
  // left at its default, voxels of equal index in the output and the fixed image could lie at
  // different places.
  resampler->SetSize(fixed->GetLargestPossibleRegion().GetSize());
  resampler->SetOutputStartIndex(fixed->GetLargestPossibleRegion().GetIndex());
  resampler->SetOutputOrigin(fixed->GetOrigin());
  resampler->SetOutputSpacing(fixed->GetSpacing());
  resampler->SetOutputDirection(fixed->GetDirection());
  resampler->SetDefaultPixelValue(0);
  resampler->Update();
  typename TImage::Pointer output = resampler->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <class TImage>
typename TImage::Pointer PreprocessingPipelineClass::CreateMaskFromIndices(const typename TImage::Pointer& reference,
                                                                           const IndexList& indices) const
{
  const auto voxels = CheckedIndices<TImage>(reference, indices);
  auto mask = TImage::New();
  // CopyInformation brings the geometry and the largest region only, so the buffered region has to
  // be set before Allocate, which sizes the memory by it.
  mask->CopyInformation(reference);
  mask->SetRequestedRegion(reference->GetLargestPossibleRegion());
  mask->SetBufferedRegion(reference->GetBufferedRegion());
  // The true argument fills the buffer with 0; without it the unlisted voxels would be undefined.
  mask->Allocate(true);
  for (const auto& voxel : voxels)
  {
    mask->SetPixel(voxel, 1);
  }
  return mask;
}

template <class TImage>
typename TImage::Pointer
PreprocessingPipelineClass::CreateDilatedRegionFromIndices(const typename TImage::Pointer& reference,
                                                           const IndexList& indices) const
{
  const auto seeds = CheckedIndices<TImage>(reference, indices);
  auto grower = itk::ConnectedThresholdImageFilter<TImage, TImage>::New();
  grower->SetInput(reference);
  grower->SetLower(300);
  grower->SetUpper(500);
  // This value must equal the dilation's foreground value below, or the dilation would find
  // nothing to grow.
  grower->SetReplaceValue(1);
  for (const auto& seed : seeds)
  {
    grower->AddSeed(seed);
  }

  // The radius counts voxels on every axis, whatever the spacing.
  using Ball = itk::FlatStructuringElement<TImage::ImageDimension>;
  typename Ball::RadiusType radius;
  // A radius of 5 spans 11 voxels; with a spacing of 1 x 1 x 3 mm it reaches 5 mm within a slice
  // and 15 mm across slices.
  radius.Fill(5);
  auto dilation = itk::BinaryDilateImageFilter<TImage, TImage, Ball>::New();
  dilation->SetInput(grower->GetOutput());
  dilation->SetKernel(Ball::Ball(radius));
  dilation->SetForegroundValue(1);
  dilation->SetBackgroundValue(0);
  dilation->Update();
  typename TImage::Pointer region = dilation->GetOutput();
  region->DisconnectPipeline();
  return region;
}

using Float3 = itk::Image<float, 3>;
// Callers see only the declarations, so another pixel type or dimension links only after its
// instantiation is added here.
template Float3::Pointer PreprocessingPipelineClass::DenoiseWithSusan<Float3>(const Float3::Pointer&) const;
template Float3::Pointer PreprocessingPipelineClass::CorrectBiasFieldN3<Float3>(const Float3::Pointer&) const;
template itk::SmartPointer<PreprocessingPipelineClass::RegistrationType<Float3>>
PreprocessingPipelineClass::RegisterAffine<Float3>(const Float3::Pointer&, const Float3::Pointer&) const;
template itk::SmartPointer<PreprocessingPipelineClass::RegistrationType<Float3>>
PreprocessingPipelineClass::RegisterAffine<Float3>(const Float3::Pointer&, const Float3::Pointer&,
                                                   const AffineRegistrationSettings&) const;
template Float3::Pointer
PreprocessingPipelineClass::ResampleToFixed<Float3>(const itk::SmartPointer<RegistrationType<Float3>>&,
                                                    const Float3::Pointer&, const Float3::Pointer&) const;
template Float3::Pointer PreprocessingPipelineClass::CreateMaskFromIndices<Float3>(const Float3::Pointer&,
                                                                                   const IndexList&) const;
template Float3::Pointer PreprocessingPipelineClass::CreateDilatedRegionFromIndices<Float3>(const Float3::Pointer&,
                                                                                            const IndexList&) const;
