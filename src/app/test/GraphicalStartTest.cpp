#include "FileSystem.h"
#include "ProgramRun.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>
#include <unistd.h>

// The graphical face of the executable up to the window, run under Xvfb:
// the system report, the once-per-machine OpenGL check with its marker, the
// software-rendering fallback, the window's construction and teardown. A
// command line whose images are all missing ends after the window was built,
// without an event loop. Boxes are answered by the unattended handler (the
// test environment sets TEVRA_UNATTENDED), which writes them to stderr.
namespace
{
using tevra_testing::ProgramRun;
using tevra_testing::RunProgram;

// A function, not a namespace-scope value: settingsFolder is set during
// static initialisation of another file.
std::string markerFile()
{
  return settingsFolder + "openglVersionCheck.txt";
}

TEST(GraphicalStart, ChecksOpenGLOnceAndBuildsTheWindowBeforeRefusingMissingImages)
{
  ::unlink(markerFile().c_str());
  const ProgramRun first = RunProgram(TEVRA_EXECUTABLE, {"-i", "/no/such/image.nii.gz,/no/other.nii.gz"});
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("No valid images were provided.\n"), std::string::npos) << first.err;
  EXPECT_NE(first.out.find("Checking for compatible OpenGL - this will happen only once.\n"
                           "Compatible OpenGL was found. This check will not happen again for this machine.\n"),
            std::string::npos)
    << first.out;
  EXPECT_EQ(tevra_testing::ReadTextFile(markerFile()), "Compatible OpenGL version present.\n");

  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  for (const char* line : {"New Tevra session starting...", "****Basic OS Information****", "Kernel Type: linux",
                           "****Memory Information****", "RAM: ", "****OpenGL Information****",
                           "Tevra session Ending..."})
  {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The window was never shown: no box came up.
  EXPECT_EQ(first.err.find("[unattended"), std::string::npos) << first.err;

  const ProgramRun second = RunProgram(TEVRA_EXECUTABLE, {"-i", "/no/such/image.nii.gz"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out.find("Checking for compatible OpenGL"), std::string::npos) << second.out;
}

struct OldOpenGLCase
{
  const char* mesaVersion;
};

TEST(GraphicalStart, MissingOpenGL32IsShownAndSoftwareRenderingRequested)
{
  for (const OldOpenGLCase c : {OldOpenGLCase{"3.1"}, OldOpenGLCase{"2.1"}})
  {
    SCOPED_TRACE(c.mesaVersion);
    ::unlink(markerFile().c_str());
    const ProgramRun run =
      RunProgram(TEVRA_EXECUTABLE, {"-i", "/no/such/image.nii.gz"}, {{"MESA_GL_VERSION_OVERRIDE", c.mesaVersion}});
    EXPECT_EQ(run.status, 1) << "the start goes on to the window";
    EXPECT_NE(run.out.find("Checking for compatible OpenGL - this will happen only once.\n"), std::string::npos);
    EXPECT_EQ(run.out.find("Compatible OpenGL was found"), std::string::npos);
    EXPECT_FALSE(orvel::fileExists(markerFile())) << "the check comes back at the next start";
    // The problem box, the warning on the error stream and the warning box.
    EXPECT_NE(run.err.find("[unattended message] Error: A working 3.2 version of OpenGL was not found in your "
                           "hardware/software combination; consequently, Tevra's GUI will not work; all CLIs will "
                           "work as expected."),
              std::string::npos)
      << run.err;
    EXPECT_NE(run.err.find(std::string("OpenGL Version : ") + c.mesaVersion), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Please install OpenGL version 3.2 or greater, or use the command line interface to run "
                           "Tevra.  Check the documentation for details."),
              std::string::npos)
      << run.err;
    EXPECT_NE(run.err.find("WARNING: Trying to run Tevra GUI using software rendering - this might not work on all "
                           "systems and in those cases, only the CLI will be available.\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("[unattended message] Error: WARNING: Trying to run Tevra GUI using software rendering"),
              std::string::npos);
    EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("requesting software rendering"), std::string::npos);
  }
}
} // namespace
