#pragma once

#include "BiasCorrectionParameters.h"
#include "ToolProgram.h"

#include <functional>
#include <string>
#include <vector>

struct BiasCorrectionRunResult
{
  // Of the in-process road when it ran another method than the one named
  // (N4 for N3); empty otherwise.
  std::string note;
};

// The outside bias-correction program's arguments: "-i" the input, "-o" the
// parameters' output file, "-nS" the spline order, "-nF" the filter noise,
// "-nB" the Otsu bins, "-nFL" the fitting levels, "-nMI" the iterations,
// "-nFWHM" the full width at half maximum (numbers as "%g" writes them), then
// "-n3" or "-n4" for the method.
std::vector<std::string> BiasCorrectionProgramArguments(const BiasCorrectionParameters& parameters,
                                                        const std::string& inputFile);

// Corrects the bias field of the image in inputFile and writes the result to
// the parameters' output file: by the outside program, or in-process when it
// is not installed. The progress callback gets the share done (0 to 1).
// Throws ApplicationFailure when the program fails or writes nothing, and
// BiasCorrectionError (the setting, or the image) from the in-process road.
BiasCorrectionRunResult RunBiasCorrection(const BiasCorrectionParameters& parameters, const std::string& inputFile,
                                          const launchers::ToolProgram& program,
                                          const std::function<void(double)>& progress = {});
