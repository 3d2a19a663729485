/*
 * Computes a brain mask for a head image from an atlas image and the atlas's mask, and returns the
 * input with the voxels outside that mask set to 0. SkullStripImage first has
 * CheckSkullStrippingInputs refuse unusable images, then runs the strip filter, examines its
 * failed steps and its mask, and masks the input. Refusals and ITK exceptions from the filters
 * reach the caller as SkullStrippingError, with a sentence that the small text helpers fill with
 * sizes and numbers. Choosing the output file's name is a separate step that touches no image.
 */
#include "SkullStripping.h"

#include "ImageToolkitReason.h"
#include "Paths.h"
#include "itkStripTsImageFilter.h"

#include <itkMaskImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
// Reads three axes, so the image type must have at least three dimensions; gives e.g.
// "240x240x155".
template <class TImage>
std::string SizeText(const TImage* image)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  return std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
}

// The classic locale keeps the decimal point a dot whatever the global locale is. The stream's
// default of six significant digits applies, so 0.123456789 becomes "0.123457".
std::string NumberText(double value)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

template <class TVector>
std::string VectorText(const TVector& vector)
{
  return "(" + NumberText(vector[0]) + ", " + NumberText(vector[1]) + ", " + NumberText(vector[2]) + ")";
}

// What differs between the grids of two images (first one named), empty when
// they are the same grid. Positions and steps are compared to a thousandth of
// the smaller spacing, as files store them in single precision.
template <class TImage>
std::string GridDifference(const TImage* a, const TImage* b)
{
  // Only the first difference found is returned, in the order size, spacing, origin, direction.
  if (a->GetLargestPossibleRegion().GetSize() != b->GetLargestPossibleRegion().GetSize())
  {
    return "size " + SizeText(a) + " against " + SizeText(b);
  }
  // Starts at the largest double so that the first spacing replaces it. Spacings of 1, 1 and 5 mm
  // in both images give 0.001 mm: origins 0.0005 mm apart still match, 0.002 mm apart do not.
  double tolerance = std::numeric_limits<double>::max();
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    tolerance = std::min({ tolerance, a->GetSpacing()[axis], b->GetSpacing()[axis] });
  }
  tolerance *= 1e-3;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    if (std::abs(a->GetSpacing()[axis] - b->GetSpacing()[axis]) > tolerance)
    {
      return "spacing " + VectorText(a->GetSpacing()) + " mm against " + VectorText(b->GetSpacing()) + " mm";
    }
  }
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    if (std::abs(a->GetOrigin()[axis] - b->GetOrigin()[axis]) > tolerance)
    {
      return "origin " + VectorText(a->GetOrigin()) + " mm against " + VectorText(b->GetOrigin()) + " mm";
    }
  }
  for (unsigned int row = 0; row < 3; ++row)
  {
    for (unsigned int column = 0; column < 3; ++column)
    {
      // Direction entries are cosines without a unit, so they get a fixed tolerance instead of the
      // one derived from the spacing.
      if (std::abs(a->GetDirection()[row][column] - b->GetDirection()[row][column]) > 1e-4)
      {
        return "another axis orientation";
      }
    }
  }
  return std::string();
}
} // namespace

// The emptiness test comes first, since the calculators and the grid comparison below dereference
// the images. The input's own grid is not compared with the atlas; only the atlas image and its
// mask must match.
template <class TImage>
void CheckSkullStrippingInputs(const TImage* input, const TImage* atlasImage, const TImage* atlasMask)
{
  const auto empty = [](const TImage* image)
  { return image == nullptr || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0; };
  if (empty(input) || empty(atlasImage) || empty(atlasMask))
  {
    throw SkullStrippingError(std::string("the ") +
                              (empty(input)        ? "input image"
                               : empty(atlasImage) ? "atlas image"
                                                   : "atlas mask") +
                              " has no pixels");
  }
  auto range = itk::MinimumMaximumImageCalculator<TImage>::New();
  range->SetImage(input);
  range->Compute();
  // A constant image has equal ends: all voxels 7 makes 7 < 7 false, and the image is refused.
  if (!(range->GetMinimum() < range->GetMaximum()))
  {
    throw SkullStrippingError("the input image holds the one value " + NumberText(range->GetMinimum()) +
                              " in every voxel, so there is no head to find in it; choose an MR image of the head");
  }
  // The calculator is reused, so Compute must run again before its getters speak of the mask
  // rather than the input.
  range->SetImage(atlasMask);
  range->Compute();
  if (range->GetMinimum() == 0 && range->GetMaximum() == 0)
  {
    throw SkullStrippingError("the atlas mask holds no brain voxel (every voxel is 0); choose the brain mask that "
                              "belongs to the atlas image");
  }
  // The mask goes first, so the text reads as the mask's value against the atlas image's, matching
  // the sentence it is put into.
  const std::string difference = GridDifference(atlasMask, atlasImage);
  if (!difference.empty())
  {
    throw SkullStrippingError("the atlas mask lies on another grid than the atlas image (" + difference +
                              "); choose the brain mask that belongs to the atlas image");
  }
}

template <class TImage>
typename TImage::Pointer
SkullStripImage(const typename TImage::Pointer& input, const typename TImage::Pointer& atlasImage,
                const typename TImage::Pointer& atlasMask, const SkullStrippingSettings& settings,
                const std::function<void(double)>& progress)
{
  CheckSkullStrippingInputs<TImage>(input.GetPointer(), atlasImage.GetPointer(), atlasMask.GetPointer());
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
    // The filter's steps report many small advances: only a change of a
    // thousandth reaches the caller, and the masking's moment is kept for 1.
    double reported = -1.0;
    // Starting at -1 lets the first event through even at progress 0. A share that falls back is
    // not passed on, so the caller sees rising values only.
    if (progress)
    {
      // Captures by reference: the locals outlive Update, which sends the events, and a copied
      // smart pointer would make the filter hold itself alive through its own observer.
      strip->AddObserver(itk::ProgressEvent(),
                         [&](const itk::EventObject&)
                         {
                           // The filter's full progress of 1 becomes 0.99; after 0.495 has been
                           // reported, the next call waits for about 0.496.
                           const double share = 0.99 * strip->GetProgress();
                           if (share >= reported + 1e-3)
                           {
                             reported = share;
                             progress(share);
                           }
                         });
    }
    strip->Update();
    // Steps can fail without an exception, so the list is read after Update and before the mask is
    // used; two entries are joined as "first; second".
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
    // A maximum of 0 or less means that no voxel is marked as brain; masking with it could hand
    // back an image of zeros as if it were a result.
    if (mask->GetBufferedRegion().GetNumberOfPixels() == 0 || range->GetMaximum() <= 0)
    {
      throw SkullStrippingError("the brain mask holds no brain voxel");
    }
    // Keeps the input's own intensities where the mask is not 0 and writes 0 elsewhere, the ITK
    // filter's default outside value.
    auto masking = itk::MaskImageFilter<TImage, TImage, TImage>::New();
    masking->SetInput(input);
    masking->SetMaskImage(mask);
    masking->Update();
    typename TImage::Pointer output = masking->GetOutput();
    // Cuts the output loose from the local masking filter, so later updates of the returned image
    // do not try to run this pipeline again.
    output->DisconnectPipeline();
    if (progress)
    {
      // Sent directly, past the observer's threshold, once the masked image exists.
      progress(1.0);
    }
    return output;
  }
  catch (const itk::ExceptionObject& error)
  {
    throw SkullStrippingError("The skull stripping stopped in the image toolkit: " + ImageToolkitReason(error) +
                              ".");
  }
}

// A name already ending in ".nii" or ".nii.gz" is returned unchanged. Otherwise it is rebuilt from
// folder and base name with ".nii.gz", and the split-off ending is dropped.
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

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here; another pixel type needs its own pair of lines.
template void CheckSkullStrippingInputs<itk::Image<float, 3>>(const itk::Image<float, 3>*, const itk::Image<float, 3>*,
                                                              const itk::Image<float, 3>*);
template itk::Image<float, 3>::Pointer SkullStripImage<itk::Image<float, 3>>(const itk::Image<float, 3>::Pointer&,
                                                                             const itk::Image<float, 3>::Pointer&,
                                                                             const itk::Image<float, 3>::Pointer&,
                                                                             const SkullStrippingSettings&,
                                                                             const std::function<void(double)>&);
