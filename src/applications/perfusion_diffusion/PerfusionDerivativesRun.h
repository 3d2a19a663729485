#pragma once

#include "PerfusionDerivativesParameters.h"

#include <functional>
#include <string>

// Why the file cannot be the series of the application: its header holds
// damaged values (the checked reader's words, naming the file), or it names
// no 4-D image. Empty for a 4-D image.
std::string PerfusionSeriesFileProblem(const std::string& fileName, const std::string& application);

// Computes the chosen perfusion derivative maps of the series and writes them
// into the output folder ("PSR.nii.gz", "PH.nii.gz", "ap-RCBV.nii.gz"), the
// run's log going to logFile. The progress callback gets the share done (0 to
// 1). Throws ApplicationFailure with the sentence for the user (the file that
// is missing or no series, the maps that could not be computed or written),
// and orvel::ToolkitError naming the output folder and the system's reason
// when the folder cannot be made.
void RunPerfusionDerivatives(const PerfusionDerivativesParameters& parameters, const std::string& logFile,
                             const std::function<void(double)>& progress = {});
