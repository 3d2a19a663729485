/*
 * Corrects the bias field of an image file and leaves the result at the output path. The tool
 * program does the work when it is installed; otherwise the image is read, corrected and written
 * in-process with the same settings. Both ways end in one check that the output was written during
 * this run.
 */
#include "BiasCorrectionRun.h"

#include "ApplicationFailure.h"
#include "BiasFieldCorrection.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageReading.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"

#include <filesystem>
#include <optional>

namespace
{
using Image3D = itk::Image<float, 3>;

} // namespace

BiasCorrectionRunResult RunBiasCorrection(const BiasCorrectionParameters& parameters, const std::string& inputFile,
                                          const launchers::ToolProgram& program,
                                          const std::function<void(double)>& progress)
{
  const std::string method = BiasCorrectionMethodName(parameters.method);
  const std::string& output = parameters.outputFile;
  // Taken before either way runs, so that an output left by an earlier run cannot pass for this
  // one's.
  const auto before = launchers::lastWritten(output);
  BiasCorrectionRunResult result;
  if (!program.Installed())
  {
    program.Log("The tool program 'Preprocessing' is not installed at '" + program.path + "': correcting in-process.");
    BiasCorrectionSettings settings;
    settings.method = method;
    settings.splineOrder = parameters.splineOrder;
    settings.otsuBins = parameters.otsuBins;
    settings.maxIterations = parameters.maxIterations;
    settings.fittingLevels = parameters.fittingLevels;
    settings.filterNoise = parameters.filterNoise;
    settings.fwhm = parameters.fwhm;
    const Image3D::Pointer image = ReadImage<Image3D>(inputFile);
    if (!image)
    {
      throw ApplicationFailure("The image to correct '" + inputFile + "' could not be read as an image.");
    }
    // Set on this way only; when it is empty, the log line falls back to the method's name.
    result.note = BiasCorrectionMethodNote(method);
    program.Log("Correcting the bias field in-process (" + (result.note.empty() ? method : result.note) + ").");
    // Progress is reported only here: the tool program's run is given no callback.
    const Image3D::Pointer corrected = CorrectBiasField(image, settings, progress);
    if (!WriteDerivedImageFile(corrected, output, inputFile))
    {
      throw ApplicationFailure("The corrected image could not be written to '" + output + "'.");
    }
  }
  else
  {
    launchers::BiasCorrectionChoice choice;
    choice.method = method;
    choice.splineOrder = parameters.splineOrder;
    choice.otsuBins = parameters.otsuBins;
    choice.maxIterations = parameters.maxIterations;
    choice.fittingLevels = parameters.fittingLevels;
    choice.filterNoise = parameters.filterNoise;
    choice.fwhm = parameters.fwhm;
    const int status = program.run(program.path, launchers::biasCorrectionArguments(choice, inputFile, output));
    if (status != 0)
    {
      throw ApplicationFailure("The bias correction program '" + program.path + "' ended with status " +
                               std::to_string(status) + "; nothing was written.");
    }
  }
  const auto now = launchers::lastWritten(output);
  // A zero status alone is not enough. With no output beforehand, a regular file with a write time
  // passes; with one, the time must have changed: 10:00 before and 10:00 now counts as not
  // written.
  if (!now || !orvel::isFile(output) || (before && *now == *before))
  {
    throw ApplicationFailure("The bias correction did not write its output image '" + output + "'.");
  }
  return result;
}
