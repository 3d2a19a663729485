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

// The outside registration program's arguments for one moving image of the
// parameters: "-i" the moving image, "-o" its output, "-rIA" its matrix, "-rFI"
// the fixed image, "-rNI" the iterations ("100x50x5"), "-rME" the metric's
// name (NCC with its radii: "NCC-5x5x5"), "-reg" "Rigid", "Affine-" and the
// degrees of freedom, or "Deformable".
std::vector<std::string> RegistrationProgramArguments(const RegistrationParameters& parameters,
                                                      const RegistrationParameters::MovingImage& moving);

// One line of the run record: the fixed image, the metric's name, the radii
// (NCC only), "Rigid", "Affine" or "Deformable", the iterations and the time of
// writing (seconds since 1970), joined by "," and ending in a line feed.
std::string RegistrationRecordLine(const RegistrationParameters& parameters, long long seconds);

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
// RegistrationError naming the file that cannot be read or written. Of the
// settings, the images' file names are not read.
void RegisterImageFile(const std::string& fixedFile, const std::string& movingFile, const std::string& outputFile,
                       const std::string& transformFile, const RegistrationParameters& settings,
                       const std::function<void(double)>& progress = {});
