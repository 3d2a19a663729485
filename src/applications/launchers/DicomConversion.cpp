/*
 * Turns a folder of DICOM files into NIfTI images by running an external converter and collecting
 * what it wrote. Control runs straight down: find the converter, make the output folder, make a
 * staging folder inside it, run, collect, then judge. The problems detected on the way leave as
 * ApplicationFailure.
 */
#include "DicomConversion.h"

#include "ApplicationFailure.h"
#include "ExternalProgramRunner.h"
#include "FileSystem.h"
#include "Paths.h"
#include "ToolOutputs.h"

#include <filesystem>

namespace launchers
{
std::vector<std::string> ConvertDicomToNifti(const std::string& converter, const std::string& inputFolder,
                                             const std::string& outputFolder, const GatheringRun& run)
{
  std::string program = orvel::normPath(converter);
  if (program.empty() || !orvel::fileExists(program))
  {
    const std::string installed = findProgramOnPath("dcm2niix");
    if (installed.empty())
    {
      throw ApplicationFailure("The DICOM converter dcm2niix is not installed: it was looked for as '" + program +
                               "' and in the folders of PATH.");
    }
    program = installed;
  }
  // The error code only keeps create_directories from throwing; the check below decides, so the
  // user reads the sentence written here.
  std::error_code folderError;
  std::filesystem::create_directories(outputFolder, folderError);
  if (!orvel::directoryExists(outputFolder))
  {
    throw ApplicationFailure("The output folder '" + outputFolder + "' could not be created.");
  }
  const std::string staging = makeStagingFolder(outputFolder);
  if (staging.empty())
  {
    throw ApplicationFailure("No working folder could be made in '" + outputFolder + "'.");
  }
  // The working folder goes however the run ends (a runner that throws too).
  struct RemovedAtEnd
  {
    // Only a reference, so staging has to be declared before the guard and outlive it.
    const std::string& folder;
    ~RemovedAtEnd()
    {
      // The overload with an error code does not throw on a failed removal, which matters while
      // another exception unwinds the stack.
      std::error_code error;
      std::filesystem::remove_all(folder, error);
    }
  } removedAtEnd{ staging };
  // The converter says why it failed on its own output streams.
  std::string output;
  const int status = run(program, { "-o", staging, "-z", "y", inputFolder }, output);
  // Collected before the status is judged, and before the guard deletes the staging folder.
  const std::vector<std::string> converted = keepConversionResults(staging, outputFolder);
  if (status != 0 || converted.empty())
  {
    std::string reason = failureReason(output);
    if (reason.empty())
    {
      reason = status == 0 ? "it wrote no NIfTI image" : "it ended with status " + std::to_string(status);
    }
    throw ApplicationFailure("The DICOM files in '" + inputFolder +
                             "' could not be converted to NIfTI. The converter '" + program + "' said:\n\n" + reason +
                             "\n\nCheck that the folder holds the readable DICOM files of a series.");
  }
  return converted;
}
} // namespace launchers
