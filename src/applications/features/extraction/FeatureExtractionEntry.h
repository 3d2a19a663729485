#pragma once

#include "FeatureExtractionParameters.h"

#include <functional>
#include <string>
#include <vector>

// The feature extraction application's entry, in two steps: what the run
// would settle on its own and work above the engine's bound, known before
// any work (for the user to be asked), then the run itself, which may be
// done on a worker thread. Both throw on refused values (naming the preset
// file) and failed work.
namespace FeatureExtractionEntry
{
// The notices to ask about before the run; the large-work estimate first.
std::vector<std::string> Notices(const FeatureExtractionParameters& parameters);

// Runs the extraction and writes the output file; progress gets 0 and 1.
// Returns the warnings of the run that Notices did not give.
std::vector<std::string> Run(const FeatureExtractionParameters& parameters,
                             const std::function<void(double)>& progress);
} // namespace FeatureExtractionEntry
