#include "CmdParser.h"
#include "CmdParserSwitchError.h"
#include "CommandLineDispatch.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "GraphicalStart.h"
#include "Logging.h"
#include "Paths.h"
#include "TevraGlobals.h"
#include "ToolkitError.h"
#include "UnattendedUserInteraction.h"

#include <csignal>
#include <exception>
#include <iostream>

namespace
{
void declareOptions(orvel::CmdParser& parser)
{
  using Type = orvel::CmdParser::Parameter::Type;
  parser.addOptionalParameter("i", "images", Type::FILE, "NIfTI or DICOM",
                              "Input coregistered image(s) to load into Tevra",
                              "Multiple images are delineated using ','");
  parser.addOptionalParameter("m", "mask", Type::FILE, "NIfTI or DICOM",
                              "Input mask [coregistered with image(s)] to load into Tevra", "Accepts only one file");
  parser.addOptionalParameter("mo", "maskOpacity", Type::FLOAT, "0-1", "Opacity of the Input mask",
                              "Needs 'm' to be passed");
  parser.addOptionalParameter("tu", "tumorPt", Type::FILE, ".txt", "Tumor Point file for the image(s) being loaded");
  parser.addOptionalParameter("ts", "tissuePt", Type::FILE, ".txt", "Tissue Point file for the image(s) being loaded");
  parser.addOptionalParameter("a", "advanced", Type::BOOL, "none", "Advanced visualizer which does *not* consider",
                              "origin information during loading");
  parser.addOptionalParameter("c", "comparisonMode", Type::BOOL, "true or false", "Enable/Disable comparison mode",
                              "comparison mode during loading");
  parser.addExampleUsage("-i C:/data/input1.nii.gz,C:/data/input2.nii.gz -m C:/data/inputMask.nii.gz -tu "
                         "C:/data/init_seed.txt -ts C:/data/init_VARDEN.txt",
                         "Load the input images and ROI with seed points");
  parser.addApplicationDescription("Entry point for all Tevra applications");
}

// The options of the window toolkit that take a value (given as
// "-platform offscreen"); the toolkit takes them out of the arguments itself.
std::vector<std::string> qtOptionsWithValue()
{
  return { "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
           "qwindowtitle", "display", "geometry", "style", "stylesheet", "session" };
}

GraphicalStartOptions readOptions(orvel::CmdParser& parser)
{
  GraphicalStartOptions options;
  if (parser.compareParameter("i"))
  {
    parser.getParameterValue("i", options.imageList);
  }
  if (parser.compareParameter("m"))
  {
    parser.getParameterValue("m", options.maskList);
  }
  if (parser.compareParameter("mo"))
  {
    parser.getParameterValue("mo", options.maskOpacity);
  }
  if (parser.compareParameter("tu"))
  {
    parser.getParameterValue("tu", options.tumorPointFile);
  }
  if (parser.compareParameter("ts"))
  {
    parser.getParameterValue("ts", options.tissuePointFile);
  }
  if (parser.compareParameter("c"))
  {
    parser.getParameterValue("c", options.comparisonMode);
  }
  options.advanced = parser.compareParameter("a");
  return options;
}
} // namespace

// Entry of the Tevra executable. Two faces: when the first argument names an
// application described by a CWL definition in the resources, that
// application's tool program runs with the remaining arguments and its status
// is the program's (no graphical object is made); otherwise the graphical
// application starts.
int main(int argc, char** argv)
{
  // A write past the user's file-size limit (a shell's "ulimit -f") fails
  // with its error and is reported as a full disk is; the signal would end
  // the program in the middle of a save.
  std::signal(SIGXFSZ, SIG_IGN);
  // Boxes asked for before the graphical start (or without one) are written
  // to the error stream and answered as a person who closes them.
  UnattendedUserInteraction unattended(writeUnattendedLine);
  const ScopedUserInteraction useUnattended(unattended);
  std::vector<std::string> definitions;
  try
  {
    // Private to the user: the folders and the daily log hold patient file
    // names.
    orvel::createPrivateDir(settingsFolder);
    orvel::createPrivateDir(versionFolder);
    orvel::Logging(dailyLogFile, "New Tevra session starting...");
    definitions = orvel::filesInDirectory(cwlDefinitionFolder(orvel::getExecutablePath()), true);
  }
  catch (const std::exception&)
  {
    // The toolkit has written its message (for example a missing definition
    // folder) to the error stream.
    return 1;
  }

  orvel::CmdParser parser(argc, argv, "Tevra");
  parser.m_allowNoArguments = true;
  declareOptions(parser);

  try
  {
    if (argc > 1 && !definitions.empty())
    {
      const int application = findCwlApplication(definitions, argv[1]);
      if (application >= 0)
      {
        const std::string tool = externalToolPath(cwlApplicationName(definitions[application]));
        return runCwlApplication(tool, std::vector<std::string>(argv + 2, argv + argc));
      }
    }

    if (parser.compareParameter("u", false))
    {
      parser.echoUsage();
      echoCWLFiles(definitions);
      return 0;
    }
    if (parser.compareParameter("h", false))
    {
      parser.echoHelp();
      echoCWLFiles(definitions);
      return 0;
    }
  }
  catch (const orvel::CmdParserSwitchError& error)
  {
    // A switch that could not do what it asks for: its reason is said here.
    std::cerr << error.what() << std::flush;
    return 1;
  }
  catch (const std::exception&)
  {
    // A definition file that vanished while being read; its message is out.
    return 1;
  }

  // A mistyped option or value is said, with the usage, before any window
  // opens (status 2, as command-line programs do); Qt's own options pass on.
  const std::string problem = parser.argumentProblem(qtOptionsWithValue());
  if (!problem.empty())
  {
    std::cerr << "Tevra: " << problem << "\n" << parser.usageLine() << "'Tevra -h' describes every option.\n"
              << std::flush;
    return 2;
  }

  const GraphicalStartOptions options = readOptions(parser);
  return runGraphicalApplication(argc, argv, options);
}
