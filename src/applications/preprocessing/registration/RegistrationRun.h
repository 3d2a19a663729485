#pragma once

#include "ImageRegistration.h"
#include "RegistrationParameters.h"
#include "ToolProgram.h"

#include <functional>
#include <string>
#include <vector>

struct RegistrationRunResult
{
  // What the status line adds to "Registration Complete.": the metric note of
  // the in-process road and whether labels were carried over; empty for none.
  std::string note;
};

// The in-process settings of the parameters. Throws RegistrationError naming
// the value that cannot be registered in-process (a deformable mode, radii
// other than three numbers from 0 to 100, iterations other than one to six
// numbers from 1 to 100000, degrees of freedom other than 6 and 12).
RegistrationSettings InProcessRegistrationSettings(const RegistrationParameters& parameters);

// Registers each moving image onto the fixed image, in order, by the outside
// program or in-process, writes each output image, the matrix asked for, and
// the run record beside the first matrix; a matrix only this run made under a
// temporary name is removed. The progress callback gets the share done (0 to
// 1). Stops at the first failure: throws ApplicationFailure with the sentence
// for the user, or RegistrationError with the reason. A moving image named
// labelImage (a mask handed over for registration), or whose header says it
// holds labels, is registered in-process by the nearest voxel.
RegistrationRunResult RunRegistration(const RegistrationParameters& parameters, const launchers::ToolProgram& program,
                                      const std::string& labelImage, const std::function<void(double)>& progress = {});

// Registers one image file onto another in-process and writes the moving
// image on the fixed grid and, when a name is given, the transform. Throws
// RegistrationError naming the file that cannot be read or written.
void RegisterImageFile(const std::string& fixedFile, const std::string& movingFile, const std::string& outputFile,
                       const std::string& transformFile, const RegistrationSettings& settings,
                       const std::function<void(double)>& progress = {});
