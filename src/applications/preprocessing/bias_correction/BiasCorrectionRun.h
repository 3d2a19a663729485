#pragma once

#include "BiasCorrectionParameters.h"
#include "ToolProgram.h"

#include <functional>
#include <string>

struct BiasCorrectionRunResult
{
  // Of the in-process road when it ran another method than the one named
  // (N4 for N3); empty otherwise.
  std::string note;
};

// Corrects the bias field of the image in inputFile and writes the result to
// the parameters' output file: by the outside program, or in-process when it
// is not installed. The progress callback gets the share done (0 to 1).
// Throws ApplicationFailure when the program fails or writes nothing, and
// BiasCorrectionError (the setting, or the image) from the in-process road.
BiasCorrectionRunResult RunBiasCorrection(const BiasCorrectionParameters& parameters, const std::string& inputFile,
                                          const launchers::ToolProgram& program,
                                          const std::function<void(double)>& progress = {});
