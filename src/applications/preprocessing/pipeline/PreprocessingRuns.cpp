/*
 * Carries the preprocessing runs from their parameters to a result. The three runs on files share
 * one order: check that the inputs exist, refuse an output that is one of them, read, compute,
 * then write and return the path. The WhiteStripe and denoising runs take an image already in
 * memory and return one. A file that is missing, unreadable or cannot be written ends a run with
 * ApplicationFailure. Progress goes through Report at fixed points or comes from the algorithm
 * itself.
 */
#include "PreprocessingRuns.h"

#include "ApplicationFailure.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "HistogramMatching.h"
#include "ImageCreation.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "SkullStripping.h"
#include "SusanDenoising.h"
#include "WhiteStripe.h"
#include "ZScoringNormalizer.h"

#include <itkExtractImageFilter.h>

#include <stdexcept>
#include <utility>

namespace
{
using Image3D = itk::Image<float, 3>;

void Report(const std::function<void(double)>& progress, double share)
{
  // The runs' progress argument defaults to an empty std::function, and calling an empty one
  // throws std::bad_function_call.
  if (progress)
  {
    progress(share);
  }
}

// Each file named must exist, in the order given.
void CheckFiles(std::initializer_list<std::pair<const std::string*, const char*>> files)
{
  // The first missing file ends the loop, so it is the one reported even when several are missing.
  for (const auto& [file, name] : files)
  {
    if (!orvel::isFile(*file))
    {
      throw ApplicationFailure(std::string(name) + " is not a valid file, please re-check");
    }
  }
}

// The output must not be one of the inputs (the same file by whatever path:
// a link, "..", a second name): writing it would replace the image the
// result is computed from.
void RefuseOutputAmongInputs(const std::string& output,
                             std::initializer_list<std::pair<const std::string*, const char*>> inputs)
{
  for (const auto& [input, name] : inputs)
  {
    // An empty name is an input that was not given, such as RunZScoring's optional mask, and
    // cannot clash with the output.
    if (!input->empty() && orvel::sameFileOrFolder(output, *input))
    {
      throw ApplicationFailure("The output file '" + output + "' is the " + name + " '" + *input +
                               "': writing it would replace that file. Choose another output file.");
    }
  }
}

Image3D::Pointer ReadOrFail(const std::string& file, const char* name)
{
  try
  {
    return ReadImage<Image3D>(file, ".nii.gz,.nii,.dcm", ",");
  }
  catch (const ImageReadError& error)
  {
    throw ApplicationFailure(std::string(name) + " '" + file + "' could not be read as an image. " + error.what());
  }
}

void WriteOrFail(const Image3D::Pointer& image, const std::string& file, const std::string& source, const char* what)
{
  try
  {
    WriteDerivedImageFileOrThrow(image, file, source);
  }
  catch (const ImageWriteError& error)
  {
    throw ApplicationFailure(std::string("The ") + what + " image could not be written to '" + file +
                             "': " + error.Reason());
  }
}
} // namespace

std::string RunHistogramMatching(const HistogramMatchingParameters& parameters,
                                 const std::function<void(double)>& progress)
{
  CheckFiles({ { &parameters.referenceImage, "Reference Image" }, { &parameters.inputImage, "Input Image" } });
  RefuseOutputAmongInputs(parameters.outputImage, { { &parameters.referenceImage, "reference image" },
                                                    { &parameters.inputImage, "input image" } });
  // Each step of a 1 mm brain takes about a second: the bar moves with each.
  const Image3D::Pointer reference = ReadOrFail(parameters.referenceImage, "Reference Image");
  const Image3D::Pointer input = ReadOrFail(parameters.inputImage, "Input Image");
  Report(progress, 0.35);
  const Image3D::Pointer output = MatchHistograms(input, reference, 40, 100);
  Report(progress, 0.6);
  WriteOrFail(output, parameters.outputImage, parameters.inputImage, "matched");
  return parameters.outputImage;
}

std::string RunZScoring(const ZScoringParameters& parameters, const std::function<void(double)>& progress)
{
  // The mask is not in this list, as an empty name is allowed for it and CheckFiles would reject
  // that.
  CheckFiles({ { &parameters.inputImage, "Input Image passed" } });
  // An empty mask field means the whole image; a named mask that is missing
  // or unreadable is reported rather than silently replaced.
  if (!parameters.maskImage.empty() && !orvel::isFile(parameters.maskImage))
  {
    throw ApplicationFailure("Mask Image '" + parameters.maskImage + "' is not a valid file, please re-check");
  }
  RefuseOutputAmongInputs(parameters.outputImage,
                          { { &parameters.inputImage, "input image" }, { &parameters.maskImage, "mask image" } });
  const Image3D::Pointer input = ReadOrFail(parameters.inputImage, "Input Image");
  const Image3D::Pointer mask = parameters.maskImage.empty() ? CreateImageLike<Image3D>(input, 0.0f)
                                                             : ReadOrFail(parameters.maskImage, "Mask Image");
  Report(progress, 0.3);
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(input);
  normalizer.SetInputMask(mask);
  // Quantiles above 1 count as percentages in the normaliser, so the defaults 5 and 95 become 0.05
  // and 0.95. Images and parameters must be set before Update: it runs once and ignores later
  // calls until an image is set again.
  normalizer.SetParameters(parameters.quantileLower, parameters.quantileUpper, parameters.cutoffLower,
                           parameters.cutoffUpper, parameters.wholeImageMeanThreshold);
  normalizer.Update();
  Report(progress, 0.6);
  WriteOrFail(normalizer.GetOutput(), parameters.outputImage, parameters.inputImage, "normalized");
  return parameters.outputImage;
}

std::string RunSkullStripping(const SkullStrippingParameters& parameters, const SkullStrippingSettings& settings,
                              const std::function<void(double)>& progress)
{
  CheckFiles({ { &parameters.referenceAtlas, "Reference Atlas" },
               { &parameters.referenceMask, "Reference Mask" },
               { &parameters.inputImage, "Input Image" } });
  // The path compared is the one SkullStrippingOutputFile makes, since that, not the raw
  // parameter, is the file written at the end.
  RefuseOutputAmongInputs(SkullStrippingOutputFile(parameters.outputImage),
                          { { &parameters.referenceAtlas, "reference atlas" },
                            { &parameters.referenceMask, "reference mask" },
                            { &parameters.inputImage, "input image" } });
  const Image3D::Pointer atlas = ReadOrFail(parameters.referenceAtlas, "Reference Atlas");
  const Image3D::Pointer atlasMask = ReadOrFail(parameters.referenceMask, "Reference Mask");
  const Image3D::Pointer input = ReadOrFail(parameters.inputImage, "Input Image");
  // Minutes on a 1 mm head: the share follows the registrations' iterations
  // and the contour's passes. A failure throws: the unmasked input is never
  // written.
  Image3D::Pointer brain;
  try
  {
    // The algorithm's share from 0 to 1 is mapped to 0.03 to 0.93, so half done shows as 0.03 +
    // 0.5 * 0.9 = 0.48 and the rest is left for writing the file.
    brain = SkullStripImage<Image3D>(input, atlas, atlasMask, settings,
                                     [&](double share) { Report(progress, 0.03 + share * 0.9); });
  }
  catch (const std::exception& error)
  {
    // A std::exception of any kind leaves as a plain runtime_error that keeps the text but not the
    // type. The write below stays outside the try block, since "Nothing was written" holds only
    // for a failure before it.
    throw std::runtime_error(std::string(error.what()) + ". Nothing was written.");
  }
  const std::string output = SkullStrippingOutputFile(parameters.outputImage);
  WriteOrFail(brain, output, parameters.inputImage, "skull-stripped");
  return output;
}

Image3D::Pointer RunWhiteStripe(const WhiteStripeParameters& parameters, const Image3D::Pointer& image,
                                const std::string& sourceName)
{
  WhiteStripe normalizer;
  normalizer.setParams(static_cast<float>(parameters.width), parameters.sliceStartZ, parameters.sliceStopZ,
                       parameters.tissuesMax, static_cast<float>(parameters.smoothMax),
                       static_cast<float>(parameters.smoothDelta), parameters.histogramSize, parameters.t1Image);
  Image3D::Pointer mask;
  const Image3D::Pointer result = normalizer.process(image, mask);
  if (!result)
  {
    // A null result means failure; the reason is kept in the normaliser, so it is read here before
    // that object goes out of scope.
    throw ApplicationFailure("WhiteStripe could not normalise '" + sourceName + "': " + normalizer.errorMessage() +
                             ". Please see 'Help' for assistance.");
  }
  return result;
}

DenoisingResult RunDenoising(const Image3D::Pointer& image, const std::function<void(double)>& progress)
{
  using Image2D = itk::Image<float, 2>;
  SusanParameters parameters;
  parameters.sigma = 0.5f;
  parameters.intensityVariation = 80.0f;
  parameters.radius = 1;
  DenoisingResult result;
  // The number of slices along z picks the filter. Only one of volume and slice is assigned and
  // the other stays null, which is how a caller tells the two cases apart.
  if (image->GetLargestPossibleRegion().GetSize()[2] != 1)
  {
    result.volume = SusanDenoising<Image3D>(parameters, image, progress);
    return result;
  }
  auto extract = itk::ExtractImageFilter<Image3D, Image2D>::New();
  Image3D::SizeType size = image->GetLargestPossibleRegion().GetSize();
  // A size of 0 tells the extract filter to drop that axis: 256 x 256 x 1 becomes a 2-D image of
  // 256 x 256.
  size[2] = 0;
  extract->SetExtractionRegion(Image3D::RegionType({ { 0, 0, 0 } }, size));
  // ITK demands a choice of direction when an axis is dropped and throws without one; this choice
  // gives the slice an identity direction, so the volume's orientation is not carried over.
  extract->SetDirectionCollapseToIdentity();
  extract->SetInput(image);
  extract->Update();
  result.slice = SusanDenoising<Image2D>(parameters, extract->GetOutput(), progress);
  return result;
}
