/*
 * Removes everything but the brain from an image by masking it with a brain mask that an ITK
 * filter derives from an atlas image and the atlas's mask. SkullStripImage checks its three
 * images, computes the mask, checks that too and only then applies it. ITK's exceptions leave it
 * as SkullStrippingError. SkullStrippingOutputFile works on names alone and settles which file a
 * result goes to.
 */
#include "SkullStripping.h"

#include "Paths.h"
#include "itkStripTsImageFilter.h"

#include <itkMaskImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

template <class TImage>
typename TImage::Pointer
SkullStripImage(const typename TImage::Pointer& input, const typename TImage::Pointer& atlasImage,
                const typename TImage::Pointer& atlasMask, const SkullStrippingSettings& settings)
{
  const auto empty = [](const typename TImage::Pointer& image)
  { return image.IsNull() || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0; };
  // Covers null pointers as well as images without pixels; the message names the first one in the
  // order input, atlas image, atlas mask.
  if (empty(input) || empty(atlasImage) || empty(atlasMask))
  {
    throw SkullStrippingError(std::string("the ") +
                              (empty(input)        ? "input image"
                               : empty(atlasImage) ? "atlas image"
                                                   : "atlas mask") +
                              " has no pixels");
  }
  try
  {
    auto strip = itk::StripTsImageFilter<TImage, TImage, TImage>::New();
    strip->SetInput(input);
    strip->SetAtlasImage(atlasImage);
    strip->SetAtlasMask(atlasMask);
    strip->SetRigidIterations(settings.rigidIterations);
    strip->SetAffineIterations(settings.affineIterations);
    strip->SetCoarseLevelSetIterations(settings.coarseLevelSetIterations);
    strip->SetFineLevelSetIterations(settings.fineLevelSetIterations);
    strip->SetNumberOfSpatialSamples(settings.spatialSamples);
    strip->Update();
    // The filter can return from Update with failed steps listed instead of throwing, so its list
    // is read before its output is used.
    if (!strip->GetFailedSteps().empty())
    {
      std::string steps;
      for (const std::string& step : strip->GetFailedSteps())
      {
        steps += (steps.empty() ? "" : "; ") + step;
      }
      throw SkullStrippingError("the brain mask could not be computed (" + steps + ")");
    }
    typename TImage::Pointer mask = strip->GetOutput();
    auto range = itk::MinimumMaximumImageCalculator<TImage>::New();
    range->SetImage(mask);
    range->ComputeMaximum();
    // A mask without a positive voxel would blank the whole image, so it is an error rather than a
    // result.
    if (mask->GetBufferedRegion().GetNumberOfPixels() == 0 || range->GetMaximum() <= 0)
    {
      throw SkullStrippingError("the brain mask holds no brain voxel");
    }
    // Voxels where the mask is zero become zero; the others keep the input's value.
    auto masking = itk::MaskImageFilter<TImage, TImage, TImage>::New();
    masking->SetInput(input);
    masking->SetMaskImage(mask);
    masking->Update();
    typename TImage::Pointer output = masking->GetOutput();
    // Cuts the result loose from the filter, so a later update of the image does not run the
    // masking again.
    output->DisconnectPipeline();
    return output;
  }
  catch (const itk::ExceptionObject& error)
  {
    throw SkullStrippingError(std::string("Exception caught: ") + error.GetDescription());
  }
}

// Keeps a NIfTI name as it is and replaces another extension: "brain.img" becomes "brain.nii.gz".
// Callers need the returned name, since it may differ from the chosen one.
std::string SkullStrippingOutputFile(const std::string& chosen)
{
  const std::string extension = orvel::getFilenameExtension(chosen, false);
  if (extension == ".nii" || extension == ".nii.gz")
  {
    return chosen;
  }
  std::string folder, base, ignored;
  orvel::splitFileName(chosen, folder, base, ignored);
  return folder + base + ".nii.gz";
}

// The template's body is in this source file, so other sources can link only against the pixel
// type and dimension instantiated here.
template itk::Image<float, 3>::Pointer SkullStripImage<itk::Image<float, 3>>(const itk::Image<float, 3>::Pointer&,
                                                                             const itk::Image<float, 3>::Pointer&,
                                                                             const itk::Image<float, 3>::Pointer&,
                                                                             const SkullStrippingSettings&);
