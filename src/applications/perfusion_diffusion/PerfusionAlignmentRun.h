#pragma once

#include "PerfusionAlignmentParameters.h"

#include <functional>
#include <string>

// Aligns the DSC series and writes into the output folder the aligned series
// (perfusionAlignedImage.nii.gz), the mask it computed, the four curves as CSV
// files and their plot. Throws ApplicationFailure with the user's sentence:
// the input not a readable 4-D series, an alignment that failed, a file that
// could not be written; nothing is written before the alignment succeeded.
void RunPerfusionAlignment(const PerfusionAlignmentParameters& parameters, const std::string& logFile,
                           const std::function<void(double)>& progress = {});
