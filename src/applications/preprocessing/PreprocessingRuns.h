#pragma once

#include "HistogramMatchingParameters.h"
#include "SkullStrippingParameters.h"
#include "ZScoringParameters.h"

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
