/*
 * Turns one input file into one corrected output file by one of two roads: the external program
 * when it is installed, otherwise reading, correcting and writing in-process. The output path is
 * compared with the input path first, and the output's last write time is noted before either road
 * starts. Both roads then meet in one closing check, which accepts the run only if that file
 * exists and its write time has changed. File reading and writing errors become
 * ApplicationFailure, while errors of the correction itself pass through as they are.
 */
#include "BiasCorrectionRun.h"

#include "ApplicationFailure.h"
#include "BiasFieldCorrection.h"
#include "DerivedImageWriting.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"

#include <filesystem>
#include <optional>

namespace
{
using Image3D = itk::Image<float, 3>;
} // namespace

// The order pairs each flag with the value after it, so the two must be moved or removed together.
// A method value other than N3 gives "-n4". The numbers are passed on without a range check; only
// the in-process road has one, in CorrectBiasField.
std::vector<std::string> BiasCorrectionProgramArguments(const BiasCorrectionParameters& parameters,
                                                        const std::string& inputFile)
{
  return { "-i",
           inputFile,
           "-o",
           parameters.outputFile,
           "-nS",
           std::to_string(parameters.splineOrder),
           "-nF",
           launchers::shortNumber(static_cast<double>(parameters.filterNoise)),
           "-nB",
           std::to_string(parameters.otsuBins),
           "-nFL",
           std::to_string(parameters.fittingLevels),
           "-nMI",
           std::to_string(parameters.maxIterations),
           "-nFWHM",
           launchers::shortNumber(static_cast<double>(parameters.fwhm)),
           parameters.method == BiasCorrectionParameters::Method::N3 ? "-n3" : "-n4" };
}

BiasCorrectionRunResult RunBiasCorrection(const BiasCorrectionParameters& parameters, const std::string& inputFile,
                                          const launchers::ToolProgram& program,
                                          const std::function<void(double)>& progress)
{
  const std::string method = BiasCorrectionMethodName(parameters.method);
  const std::string& output = parameters.outputFile;
  // This comes ahead of both roads because each of them writes to the output path, and the input
  // would be lost by then.
  if (orvel::sameFileOrFolder(output, inputFile))
  {
    throw ApplicationFailure("The output file '" + output + "' is the image to correct '" + inputFile +
                             "': writing it would replace that file. Choose another output file.");
  }
  // Has to be taken before anything runs: it is what tells a fresh result from a file left by an
  // earlier run. It is empty when there is no earlier time to compare with.
  const auto before = launchers::lastWritten(output);
  BiasCorrectionRunResult result;
  if (!program.Installed())
  {
    program.Log("The tool program 'Preprocessing' is not installed at '" + program.path + "': correcting in-process.");
    Image3D::Pointer image;
    try
    {
      image = ReadImage<Image3D>(inputFile);
    }
    catch (const ImageReadError& error)
    {
      throw ApplicationFailure("The image to correct '" + inputFile + "' could not be read as an image. " +
                               error.what());
    }
    // For N3 the note replaces the method's name in the log line below and also goes back to the
    // caller; for N4 it is empty and the name is logged.
    result.note = BiasCorrectionMethodNote(parameters.method);
    program.Log("Correcting the bias field in-process (" + (result.note.empty() ? method : result.note) + ").");
    // Stands outside both try blocks, so a BiasCorrectionError reaches the caller with its own
    // type and text.
    const Image3D::Pointer corrected = CorrectBiasField(image, parameters, progress);
    try
    {
      WriteDerivedImageFileOrThrow(corrected, output, inputFile);
    }
    catch (const ImageWriteError& error)
    {
      throw ApplicationFailure("The corrected image could not be written to '" + output + "': " + error.Reason());
    }
  }
  else
  {
    const int status = program.run(program.path, BiasCorrectionProgramArguments(parameters, inputFile));
    if (status != 0)
    {
      throw ApplicationFailure("The bias correction program '" + program.path + "' ended with status " +
                               std::to_string(status) + "; nothing was written.");
    }
  }
  const auto now = launchers::lastWritten(output);
  // A zero status alone does not count as success. With no earlier file, any regular file now
  // present passes; with an earlier one, its time must differ, in either direction.
  if (!now || !orvel::isFile(output) || (before && *now == *before))
  {
    throw ApplicationFailure("The bias correction did not write its output image '" + output + "'.");
  }
  return result;
}
