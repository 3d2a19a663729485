/*
 * Starts tool programs for the window and turns a DICOM folder into NIfTI files. Both
 * CallDCM2NIfTIConversion overloads go through convertDicomFolder, which finds the converter, runs
 * it through runExternalProgram into a staging folder and keeps the results in the output folder.
 * One overload stops there; the other loads the first result as an image or a mask.
 */
#include "fMainWindow.h"

#include "ExternalProgramRunner.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "TevraGlobals.h"
#include "ToolOutputs.h"

#include <filesystem>

// The tool-program side of the window: the one runner through which every
// tool program starts, and the launchers that write a tool's inputs, start it
// and load what it wrote.

std::string fMainWindow::toolProgramPath(const std::string& name) const
{
  // An empty m_toolExecutableFolder means the tools are looked for from exePath.
  return externalToolPath(name, m_toolExecutableFolder.empty() ? exePath : m_toolExecutableFolder);
}

int fMainWindow::runExternalProgram(QString program, QStringList arguments)
{
  std::vector<std::string> argumentVector;
  argumentVector.reserve(static_cast<std::size_t>(arguments.size()));
  for (const QString& argument : arguments)
  {
    argumentVector.push_back(argument.toStdString());
  }
  return launchers::runCountedProgram(m_runningToolCount, dailyLogFile, program.toStdString(), argumentVector);
}

void fMainWindow::CallDCM2NIfTIConversion(const std::string firstImageInSeries, const std::string outputFileName)
{
  try
  {
    convertDicomFolder(firstImageInSeries, outputFileName);
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("DICOM to NIfTI conversion failed: ") + error.what(), nullptr, "Error");
  }
}

// Returns an empty list on each failure it detects, after showing a box, so callers add no message
// of their own. Exceptions pass through to the callers, which catch them.
std::vector<std::string> fMainWindow::convertDicomFolder(const std::string& inputFolder,
                                                         const std::string& outputFolder)
{
  // The shipped converter when there is one, otherwise the system's.
  std::string program = orvel::normPath(m_dcm2niftiDialog.m_converterPath.toStdString());
  if (program.empty() || !orvel::fileExists(program))
  {
    const std::string installed = launchers::findProgramOnPath("dcm2niix");
    if (installed.empty())
    {
      showModalMessage("The DICOM converter dcm2niix is not installed: it was looked for as '" + program +
                         "' and in the folders of PATH.",
                       nullptr, "Error");
      return {};
    }
    // Assigned only after the check, so that the message above can still name the configured path.
    program = installed;
  }
  std::error_code folderError;
  // The error code overload reports a failure without throwing. The folder's existence is then
  // tested instead of the code, so a folder that was already there passes too.
  std::filesystem::create_directories(outputFolder, folderError);
  if (!orvel::directoryExists(outputFolder))
  {
    showModalMessage("The output folder '" + outputFolder + "' could not be created.", nullptr, "Error");
    return {};
  }
  // The converter writes into a private folder of its own first, so that only
  // its NIfTI files reach the output folder and nothing there is replaced.
  const std::string staging = launchers::makeStagingFolder(outputFolder);
  if (staging.empty())
  {
    showModalMessage("No working folder could be made in '" + outputFolder + "'.", nullptr, "Error");
    return {};
  }
  // The options ask for output in the staging folder and for compressed files; the input folder
  // comes last, as the positional argument.
  const int status = runExternalProgram(QString::fromStdString(program), { "-o", QString::fromStdString(staging), "-z",
                                                                           "y", QString::fromStdString(inputFolder) });
  const std::vector<std::string> converted = launchers::keepNiftiResults(staging, outputFolder);
  // Both conditions count: a run that ends with status 0 but leaves no NIfTI file is a failure as
  // well.
  if (status != 0 || converted.empty())
  {
    showModalMessage("Couldn't convert the DICOM with the default parameters; please use command line functionality",
                     nullptr, "Error");
    return {};
  }
  showNonModalMessage("Saved in:\n\n " + outputFolder, this, "DICOM Conversion Success");
  return converted;
}

void fMainWindow::CallDCM2NIfTIConversion(const std::string firstImageInSeries, bool loadAsImage)
{
  try
  {
    const std::vector<std::string> converted = convertDicomFolder(firstImageInSeries, m_tempFolder + "/dcmConv/");
    // The failure has already been shown, and front() below needs at least one element.
    if (converted.empty())
    {
      return;
    }
    if (loadAsImage)
    {
      // A conversion can yield several files; the first in the list is the one loaded.
      LoadImageFile(converted.front(), 0, true);
    }
    else
    {
      readMaskFile(converted.front());
    }
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("DICOM to NIfTI conversion failed: ") + error.what(), nullptr, "Error");
  }
}
