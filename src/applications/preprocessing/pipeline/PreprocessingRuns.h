#pragma once

#include "HistogramMatchingParameters.h"
#include "SkullStrippingParameters.h"
#include "WhiteStripeParameters.h"
#include "ZScoringParameters.h"

#include <itkImage.h>

#include <functional>
#include <string>

struct SkullStrippingSettings;

// The entries of the file-to-file preprocessing applications: each checks and
// reads its files, runs the algorithm, writes its result (with the input's
// geometry and intent) and returns the file written. The progress callback
// gets the share done (0 to 1). Each throws ApplicationFailure with the
// sentence for the user (which file, what is wrong), or the algorithm's error
// with its reason; nothing is written then.
std::string RunHistogramMatching(const HistogramMatchingParameters& parameters,
                                 const std::function<void(double)>& progress = {});
std::string RunZScoring(const ZScoringParameters& parameters, const std::function<void(double)>& progress = {});
// Writes to SkullStrippingOutputFile(parameters.outputImage).
std::string RunSkullStripping(const SkullStrippingParameters& parameters, const SkullStrippingSettings& settings,
                              const std::function<void(double)>& progress = {});

// The loaded image normalised by WhiteStripe (it is only read); throws
// ApplicationFailure naming sourceName and the reason when it cannot be.
itk::Image<float, 3>::Pointer RunWhiteStripe(const WhiteStripeParameters& parameters,
                                             const itk::Image<float, 3>::Pointer& image,
                                             const std::string& sourceName);

// What the denoising asks for: the file it writes.
struct DenoisingParameters
{
  std::string outputFile;
};

// The loaded image denoised by the SUSAN filter with the window's settings;
// a single-slice image is filtered as its 2-D slice, returned in slice.
struct DenoisingResult
{
  itk::Image<float, 3>::Pointer volume;
  itk::Image<float, 2>::Pointer slice;
};
DenoisingResult RunDenoising(const itk::Image<float, 3>::Pointer& image,
                             const std::function<void(double)>& progress = {});
