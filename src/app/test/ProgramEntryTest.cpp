#include "Environment.h"
#include "FileSystem.h"
#include "ProgramRun.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

// The executable's command-line face: dispatch to a CWL-described tool
// program, and the usage, help and version texts. Runs a copy of Tevra in a
// scratch installation tree, with a stand-in tool program beside it.
namespace
{
using tevra_testing::ProgramRun;
using tevra_testing::RunProgram;

class InstalledTevra : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = tevra_testing::MakeScratchDir("install");
    tevra = tevra_testing::CopyTevraIntoTree(root);
    // Alpha is only a name in the list; the recorder's description is the
    // one a CWL engine runs (cwl/ArgumentRecorder.cwl).
    tevra_testing::WriteTextFile(root + "/Resources/etc/cwlDefinitions/Alpha.cwl",
                                 "cwlVersion: v1.0\nclass: CommandLineTool\n");
    ASSERT_TRUE(orvel::copyFile(std::string(STAND_IN_CWL_FOLDER) + "/ArgumentRecorder.cwl",
                                root + "/Resources/etc/cwlDefinitions/ArgumentRecorder.cwl"));
    // The recorder's tool program, copied (not linked) beside the executable.
    const std::string tool = root + "/Resources/bin/ArgumentRecorder";
    ASSERT_TRUE(orvel::copyFile(RECORD_ARGUMENTS_PROGRAM, tool));
    ::chmod(tool.c_str(), 0700);
    recordFile = root + "/received";
  }

  // The arguments the stand-in tool received, in order.
  std::vector<std::string> Received() const
  {
    const std::string bytes = tevra_testing::ReadTextFile(recordFile);
    std::vector<std::string> arguments;
    std::string current;
    for (char c : bytes)
    {
      if (c == '\0')
      {
        arguments.push_back(current);
        current.clear();
      }
      else
      {
        current += c;
      }
    }
    return arguments;
  }

  std::string root;
  std::string tevra;
  std::string recordFile;
};

TEST_F(InstalledTevra, RunsTheToolWithTheArgumentsUnchangedAndEndsWithItsStatus)
{
  const std::vector<std::string> passed = { "two words",
                                            "'single quoted'",
                                            "\"double quoted\"",
                                            "$(touch " + root + "/hacked)",
                                            "; touch " + root + "/hacked2",
                                            "*",
                                            "`id`",
                                            "a\\b",
                                            "",
                                            "-h",
                                            "-v",
                                            "line\nbreak" };
  std::vector<std::string> arguments = { "argumentrecorder" };
  arguments.insert(arguments.end(), passed.begin(), passed.end());
  const ProgramRun run =
    RunProgram(tevra, arguments, { { "TEVRA_RECORD_FILE", recordFile }, { "TEVRA_RECORD_STATUS", "3" } });
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(Received(), passed);
  EXPECT_FALSE(orvel::exists(root + "/hacked"));
  EXPECT_FALSE(orvel::exists(root + "/hacked2"));
  // The switches after the application name went to the tool, not the parser.
  EXPECT_EQ(run.out, "");
  // Even in this face the per-user folders exist and the day's log has its
  // line; they hold patient file names, so they are private to the user.
  EXPECT_TRUE(orvel::directoryExists(versionFolder));
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("New Tevra session starting..."), std::string::npos);
  for (const std::string& path : { settingsFolder, versionFolder, dailyLogFile })
  {
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 0777, path == dailyLogFile ? 0600u : 0700u) << path;
  }
}

struct SelectionCase
{
  const char* firstArgument;
  bool selectsRecorder;
};

TEST_F(InstalledTevra, OnlyAWholeApplicationNameSelectsIt)
{
  const SelectionCase cases[] = {
    { "ArgumentRecorder", true },
    { "ARGUMENTRECORDER", true },
    // A part of a name, an empty argument or a path is no application: the
    // window starts (and fails here, without a display) and no tool runs.
    { "recorder", false },
    { "a", false },
    { "", false },
    { "/any/folder/ArgumentRecorder.cwl", false },
    { "ArgumentRecorder.nii.gz", false },
  };
  for (const SelectionCase& c : cases)
  {
    SCOPED_TRACE(c.firstArgument);
    ::unlink(recordFile.c_str());
    const ProgramRun run = RunProgram(tevra, { c.firstArgument, "value" },
                                      { { "TEVRA_RECORD_FILE", recordFile },
                                        { "DISPLAY", "" },
                                        { "WAYLAND_DISPLAY", "" },
                                        { "QT_QPA_PLATFORM", "xcb" } });
    if (c.selectsRecorder)
    {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(Received(), std::vector<std::string>{ "value" });
    }
    else
    {
      EXPECT_FALSE(orvel::exists(recordFile));
      EXPECT_EQ(run.err.find("Alpha"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("platform plugin"), std::string::npos) << run.err;
    }
  }
  // Alpha's tool program is missing: a failure status, nothing else started.
  const ProgramRun alpha = RunProgram(tevra, { "alpha", "value" }, { { "TEVRA_RECORD_FILE", recordFile } });
  EXPECT_NE(alpha.status, 0);
  EXPECT_FALSE(orvel::exists(recordFile));
  EXPECT_NE(alpha.err.find("Alpha"), std::string::npos) << alpha.err;
}

TEST_F(InstalledTevra, UsageAndHelpListTheApplications)
{
  const std::string listing =
    "Availble CWL applications (refer to individual CLI usage): \n\n\tAlpha\n\tArgumentRecorder\n";
  const ProgramRun usage = RunProgram(tevra, { "-u" });
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out.rfind("Executable Name: Tevra v1.8.2.Alpha.2\n\nUsage:\n\n", 0), 0u) << usage.out;
  ASSERT_GE(usage.out.size(), listing.size());
  EXPECT_EQ(usage.out.substr(usage.out.size() - listing.size()), listing);
  EXPECT_EQ(usage.out.find("Expected Type"), std::string::npos) << "usage is the short text";

  const ProgramRun help = RunProgram(tevra, { "--help" });
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Executable Name: Tevra v1.8.2.Alpha.2\n\nDescription:\n\n"
                           "Entry point for all Tevra applications\n\n",
                           0),
            0u)
    << help.out;
  EXPECT_EQ(help.out.substr(help.out.size() - listing.size()), listing);
  // The declared options, aligned in the parser's columns (26 characters before
  // each description).
  const std::string indent(26, ' ');
  const std::string options[] = {
    "[  -i, --images]          Input coregistered image(s) to load into Tevra \n" + indent +
      "Multiple images are delineated using ','\n" + indent + "Expected Type  :: FILE\n" + indent +
      "Expected Range :: NIfTI or DICOM\n\n",
    "[  -m, --mask]            Input mask [coregistered with image(s)] to load into Tevra \n" + indent +
      "Accepts only one file\n" + indent + "Expected Type  :: FILE\n" + indent + "Expected Range :: NIfTI or DICOM\n\n",
    "[ -mo, --maskOpacity]     Opacity of the Input mask \n" + indent + "Needs 'm' to be passed\n" + indent +
      "Expected Type  :: FLOAT\n" + indent + "Expected Range :: 0-1\n\n",
    "[ -tu, --tumorPt]         Tumor Point file for the image(s) being loaded \n" + indent +
      "Expected Type  :: FILE\n" + indent + "Expected Range :: .txt\n\n",
    "[ -ts, --tissuePt]        Tissue Point file for the image(s) being loaded \n" + indent +
      "Expected Type  :: FILE\n" + indent + "Expected Range :: .txt\n\n",
    "[  -a, --advanced]        Advanced visualizer which does *not* consider \n" + indent +
      "origin information during loading\n" + indent + "Expected Type  :: BOOL\n" + indent +
      "Expected Range :: none\n\n",
    "[  -c, --comparisonMode]  Enable/Disable comparison mode \n" + indent + "comparison mode during loading\n" +
      indent + "Expected Type  :: BOOL\n" + indent + "Expected Range :: true or false\n\n",
  };
  std::size_t previous = 0;
  for (const std::string& option : options)
  {
    const std::size_t at = help.out.find(option);
    EXPECT_NE(at, std::string::npos) << option << "\nin:\n" << help.out;
    EXPECT_GT(at, previous) << "declared in order";
    previous = at == std::string::npos ? previous : at;
  }
  EXPECT_NE(help.out.find(" Command: Tevra -i C:/data/input1.nii.gz,C:/data/input2.nii.gz -m "
                          "C:/data/inputMask.nii.gz -tu C:/data/init_seed.txt -ts C:/data/init_VARDEN.txt\n"
                          " Result : Load the input images and ROI with seed points\n"),
            std::string::npos)
    << help.out;

  // With both switches the usage wins.
  const ProgramRun both = RunProgram(tevra, { "-h", "-u" });
  EXPECT_EQ(both.out, usage.out);
}

TEST_F(InstalledTevra, VersionSwitchPrintsTheVersionText)
{
  const ProgramRun version = RunProgram(tevra, { "-v" });
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("Executable Name: Tevra\n        Version: 1.8.2.Alpha.2\n", 0), 0u) << version.out;
  EXPECT_EQ(version.out.find("Availble CWL applications"), std::string::npos);
}

TEST_F(InstalledTevra, NineteenArgumentsAreRefused)
{
  std::vector<std::string> arguments = { "-i" };
  arguments.resize(19, "x");
  const ProgramRun run = RunProgram(tevra, arguments);
  EXPECT_EQ(run.status, 1);
}

TEST(ProgramEntry, MissingDefinitionFolderEndsWithStatusOne)
{
  const std::string root = tevra_testing::MakeScratchDir("bare");
  const std::string tevra = tevra_testing::CopyTevraIntoTree(root, false);
  const ProgramRun run = RunProgram(tevra, { "-u" });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Supplied directory name wasn't found: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "") << "no option was looked at";
}
// Debian's CWL engine, run offline and without containers, its scratch
// folders inside the test's own; PATH leads with the tree's tool programs.
ProgramRun RunCwlEngine(const std::string& root, std::vector<std::string> arguments)
{
  const std::string scratch = tevra_testing::MakeScratchDir("CWLENGINE");
  std::vector<std::string> full = { "--quiet", "--no-container", "--tmpdir-prefix", scratch + "/TMP",
                                    "--tmp-outdir-prefix", scratch + "/OUT" };
  full.insert(full.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/cwltool", full,
                    { { "PATH", root + "/Resources/bin:" + orvel::getEnvironmentVariableValue("PATH") },
                      { "TMPDIR", scratch } });
}

// The "path" entries of the engine's answer (a JSON object), in order.
std::vector<std::string> OutputPaths(const std::string& answer)
{
  std::vector<std::string> paths;
  const std::regex entry("\"path\": \"([^\"]*)\"");
  for (auto match = std::sregex_iterator(answer.begin(), answer.end(), entry); match != std::sregex_iterator(); ++match)
  {
    paths.push_back((*match)[1]);
  }
  return paths;
}

// The NUL-ended arguments a recorder's file holds.
std::vector<std::string> RecordedArguments(const std::string& path)
{
  std::vector<std::string> arguments;
  std::string current;
  for (char c : tevra_testing::ReadTextFile(path))
  {
    if (c == '\0')
    {
      arguments.push_back(current);
      current.clear();
    }
    else
    {
      current += c;
    }
  }
  return arguments;
}

TEST_F(InstalledTevra, TheCwlSwitchWritesADescriptionTheCwlEngineAccepts)
{
  const ProgramRun run = RunProgram(tevra, { "-cwl" });
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string written = root + "/bin/Tevra.cwl";
  const std::string text = tevra_testing::ReadTextFile(written);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last line ends";
  const ProgramRun validation = RunCwlEngine(root, { "--validate", written });
  EXPECT_EQ(validation.status, 0) << validation.out << validation.err;
  EXPECT_NE(validation.out.find("is valid CWL"), std::string::npos) << validation.out << validation.err;
}

// A switch that cannot do what it asks for says why and ends with 1: the
// run-test switch (there is no self-test), the cwl switch where a folder
// stands in the description's place.
TEST_F(InstalledTevra, ASwitchThatCannotDoItsWorkSaysWhyAndEndsWithOne)
{
  const ProgramRun test = RunProgram(tevra, { "--run-test" });
  EXPECT_EQ(test.status, 1);
  EXPECT_EQ(test.err, "No self-test is available for Tevra.\n");
  EXPECT_EQ(test.out, "");

  ASSERT_EQ(::mkdir((root + "/bin/Tevra.cwl").c_str(), 0700), 0);
  const ProgramRun cwl = RunProgram(tevra, { "-cwl" });
  EXPECT_EQ(cwl.status, 1);
  EXPECT_EQ(cwl.err, "Could not write the CWL description of Tevra into '" + root + "/bin/'.\n") << cwl.err;
}

TEST_F(InstalledTevra, TheCwlEngineRunsTheStandInToolOnAFileAndScattersItOverThree)
{
  const std::string definition = root + "/Resources/etc/cwlDefinitions/ArgumentRecorder.cwl";
  const ProgramRun validation = RunCwlEngine(root, { "--validate", definition });
  EXPECT_EQ(validation.status, 0) << validation.out << validation.err;

  std::vector<std::string> images;
  for (int n = 1; n <= 3; ++n)
  {
    images.push_back(root + "/scan" + std::to_string(n) + ".nii.gz");
    tevra_testing::WriteTextFile(images.back(), "scan " + std::to_string(n));
  }
  // One file: the tool got "-i" and the engine's staged copy of the file.
  const std::string single = tevra_testing::MakeScratchDir("CWLONE");
  tevra_testing::WriteTextFile(root + "/one.yml", "image: {class: File, path: \"" + images[0] + "\"}\n");
  const ProgramRun one = RunCwlEngine(root, { "--outdir", single, definition, root + "/one.yml" });
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  const std::vector<std::string> onePaths = OutputPaths(one.out);
  ASSERT_EQ(onePaths.size(), 1u) << one.out;
  EXPECT_EQ(onePaths[0], single + "/scan1.nii.gz.received");
  std::vector<std::string> received = RecordedArguments(onePaths[0]);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], "-i");
  EXPECT_NE(received[1], images[0]) << "the engine passes its own staged copy";
  EXPECT_EQ(received[1].substr(received[1].rfind('/') + 1), "scan1.nii.gz");

  // A scatter over three files, run side by side: one output per file, in
  // the order of the inputs, each file in the output folder holding what its
  // run received.
  const std::string many = tevra_testing::MakeScratchDir("CWLMANY");
  std::string job = "images:\n";
  for (const std::string& image : images)
  {
    job += "  - {class: File, path: \"" + image + "\"}\n";
  }
  tevra_testing::WriteTextFile(root + "/many.yml", job);
  const ProgramRun scatter = RunCwlEngine(
    root, { "--parallel", "--outdir", many, std::string(STAND_IN_CWL_FOLDER) + "/RecordEachFile.cwl", root + "/many.yml" });
  ASSERT_EQ(scatter.status, 0) << scatter.out << scatter.err;
  const std::vector<std::string> paths = OutputPaths(scatter.out);
  ASSERT_EQ(paths.size(), 3u) << scatter.out;
  for (std::size_t n = 0; n < paths.size(); ++n)
  {
    SCOPED_TRACE(paths[n]);
    EXPECT_EQ(paths[n], many + "/scan" + std::to_string(n + 1) + ".nii.gz.received");
    received = RecordedArguments(paths[n]);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], "-i");
    EXPECT_EQ(received[1].substr(received[1].rfind('/') + 1), "scan" + std::to_string(n + 1) + ".nii.gz");
  }
}

struct NoDisplayCase
{
  const char* display;
  const char* named; // how the message names the missing display
};

// Qt's X11 plugin would end the process with SIGABRT; the program says what
// is missing and how to run on a virtual display, and ends with a status.
TEST_F(InstalledTevra, WithoutADisplaySaysSoAndEndsWithAStatus)
{
  const NoDisplayCase cases[] = {
    { "", "no display is set" },
    // A display named but with no X server behind it.
    { ":4093", "the display \":4093\" does not answer" },
  };
  for (const NoDisplayCase& c : cases)
  {
    SCOPED_TRACE(c.display);
    const ProgramRun run = RunProgram(tevra, { "-i", "/no/such/image.nii.gz" },
                                      { { "DISPLAY", c.display }, { "QT_QPA_PLATFORM", "xcb" } });
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Tevra's window needs a display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("xvfb-run -a"), std::string::npos) << run.err;
    // Ended before Qt's plugin was tried, and before the image list was read.
    EXPECT_EQ(run.err.find("could not connect to display"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("No valid images"), std::string::npos) << run.err;
  }
}
struct CommandLineCase
{
  std::vector<std::string> arguments;
  int status;
  const char* said; // on the error stream, or on the output for 0
};

// A mistyped option or value stops the start with status 2, saying what is
// wrong and the usage; the switches still end with 0, and a line that fits
// goes on to the window (which needs a display here and says so).
TEST_F(InstalledTevra, AMistypedCommandLineIsRefusedWithTheUsage)
{
  const CommandLineCase cases[] = {
    { { "--bogus" }, 2, "Tevra: Unknown option '--bogus'.\nUsage: Tevra [-i FILE]" },
    { { "-x" }, 2, "Tevra: Unknown option '-x'.\n" },
    { { "-mo", "abc" }, 2, "Tevra: The option '-mo' takes a finite number (0-1), not 'abc'.\n" },
    { { "-i", "a.nii.gz", "-c", "maybe" }, 2, "not 'maybe'" },
    { { "-i" }, 2, "The option '-i' needs a value" },
    { { "-h" }, 0, "Executable Name: Tevra v1.8.2.Alpha.2\n\nDescription:" },
    { { "-v" }, 0, "        Version: 1.8.2.Alpha.2\n" },
    { { "--bogus", "-v" }, 0, "        Version: 1.8.2.Alpha.2\n" },
    { { "-i", "/no/such.nii.gz", "-mo", "0.5", "-c", "false", "-a", "-platform", "xcb" },
      1,
      "Tevra's window needs a display" },
  };
  for (const CommandLineCase& c : cases)
  {
    SCOPED_TRACE(c.arguments.front() + " ... (" + std::to_string(c.arguments.size()) + ")");
    const ProgramRun run = RunProgram(tevra, c.arguments, { { "DISPLAY", "" }, { "QT_QPA_PLATFORM", "xcb" } });
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string& stream = c.status == 0 ? run.out : run.err;
    EXPECT_NE(stream.find(c.said), std::string::npos) << stream;
    if (c.status == 2)
    {
      EXPECT_NE(run.err.find("\nUsage: Tevra "), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.find("display"), std::string::npos) << "refused before the window: " << run.err;
    }
  }
}
} // namespace
