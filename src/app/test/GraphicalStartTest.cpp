#include "FileSystem.h"
#include "ProgramRun.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "ViewableWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <sys/wait.h>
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
using tevra_testing::ViewableWindowNamed;
using tevra_testing::RunProgram;

std::size_t Occurrences(const std::string& text, const std::string& part)
{
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
  {
    ++count;
  }
  return count;
}

// A function, not a namespace-scope value: settingsFolder is set during
// static initialisation of another file.
std::string markerFile()
{
  return settingsFolder + "openglVersionCheck.txt";
}

TEST(GraphicalStart, ChecksOpenGLOnceAndBuildsTheWindowBeforeRefusingMissingImages)
{
  ::unlink(markerFile().c_str());
  const ProgramRun first = RunProgram(TEVRA_EXECUTABLE, { "-i", "/no/such/image.nii.gz,/no/other.nii.gz" });
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("No valid images were provided.\n"), std::string::npos) << first.err;
  EXPECT_NE(first.out.find("Checking for compatible OpenGL - this will happen only once.\n"
                           "Compatible OpenGL was found. This check will not happen again for this machine.\n"),
            std::string::npos)
    << first.out;
  EXPECT_EQ(tevra_testing::ReadTextFile(markerFile()), "Compatible OpenGL version present.\n");

  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  for (const char* line :
       { "New Tevra session starting...", "****Basic OS Information****", "Kernel Type: linux",
         "****Memory Information****", "RAM: ", "****OpenGL Information****", "Tevra session Ending..." })
  {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // Every line is one message: no line break written as the two characters
  // "\n", and no line that says nothing.
  EXPECT_EQ(log.find("\\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(";\n"), std::string::npos) << log;
  // The window was never shown: no box came up.
  EXPECT_EQ(first.err.find("[unattended"), std::string::npos) << first.err;

  const ProgramRun second = RunProgram(TEVRA_EXECUTABLE, { "-i", "/no/such/image.nii.gz" });
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out.find("Checking for compatible OpenGL"), std::string::npos) << second.out;
}

struct OldOpenGLCase
{
  const char* mesaVersion;
};

TEST(GraphicalStart, MissingOpenGL32IsShownAndSoftwareRenderingRequested)
{
  for (const OldOpenGLCase c : { OldOpenGLCase{ "3.1" }, OldOpenGLCase{ "2.1" } })
  {
    SCOPED_TRACE(c.mesaVersion);
    ::unlink(markerFile().c_str());
    const ProgramRun run = RunProgram(TEVRA_EXECUTABLE, { "-i", "/no/such/image.nii.gz" },
                                      { { "MESA_GL_VERSION_OVERRIDE", c.mesaVersion } });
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
    // The process started again with software rendering does not check again.
    EXPECT_EQ(Occurrences(run.out, "Checking for compatible OpenGL"), 1u) << run.out;
    EXPECT_EQ(Occurrences(run.err, "[unattended message] Error: A working 3.2 version"), 1u) << run.err;
    EXPECT_EQ(Occurrences(run.err, "No valid images were provided."), 1u) << run.err;
  }
}

// Mesa and Qt read the software-rendering variables when the first display
// connection and OpenGL context are made (the check itself makes one), so
// setting them later in the same process changes nothing. The graphical
// application must run in a process that had them from its start: the kernel
// keeps the environment a process image was started with.
TEST(GraphicalStart, SoftwareRenderingIsInTheEnvironmentBeforeTheFirstOpenGLContext)
{
  ::unlink(markerFile().c_str());
  const tevra_testing::StartedProgram started =
    tevra_testing::StartProgram(TEVRA_EXECUTABLE, {}, { { "MESA_GL_VERSION_OVERRIDE", "3.1" } });
  // Watched until the graphical start has gone past the check (its log line).
  bool requested = false;
  bool running = false;
  for (int wait = 0; wait < 600 && !(requested && running); ++wait)
  {
    const std::vector<std::string> environment = tevra_testing::StartEnvironmentOf(started.pid);
    const auto holds = [&environment](const std::string& variable)
    { return std::find(environment.begin(), environment.end(), variable) != environment.end(); };
    requested = holds("QT_OPENGL=software") && holds("LIBGL_ALWAYS_SOFTWARE=1");
    running = tevra_testing::ReadTextFile(dailyLogFile).find("Running with software rendering") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const ProgramRun run = tevra_testing::FinishProgram(started, true);
  EXPECT_TRUE(requested) << "the graphical application ran without software rendering from its start\n" << run.err;
  EXPECT_TRUE(running) << run.err;
  EXPECT_EQ(Occurrences(run.out, "Checking for compatible OpenGL"), 1u) << run.out;
  EXPECT_EQ(Occurrences(run.err, "[unattended message] Error: WARNING: Trying to run Tevra GUI"), 1u) << run.err;
  EXPECT_FALSE(orvel::fileExists(markerFile()));
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  EXPECT_NE(log.find("Starting again with software rendering"), std::string::npos);
}
// Started the way a person starts it (no variable about the web engine's
// sandbox), with the about page that a first start shows: as root the web
// engine would end the whole process unless the program turned the sandbox
// off for itself.
TEST(GraphicalStart, KeepsRunningWithItsWindowWhenStartedWithoutTheSandboxVariable)
{
  const tevra_testing::StartedProgram started =
    tevra_testing::StartProgram(TEVRA_EXECUTABLE, {}, {}, { "QTWEBENGINE_DISABLE_SANDBOX" });
  int status = 0;
  bool ended = false;
  bool shown = false;
  for (int wait = 0; wait < 600 && !shown && !ended; ++wait)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shown = ViewableWindowNamed("Tevra_");
    ended = ::waitpid(started.pid, &status, WNOHANG) == started.pid;
  }
  // Still up a few seconds after the window (and the about page) came up.
  if (!ended)
  {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ended = ::waitpid(started.pid, &status, WNOHANG) == started.pid;
  }
  const bool stillShown = ViewableWindowNamed("Tevra_");
  const ProgramRun run = ended ? ProgramRun{} : tevra_testing::FinishProgram(started, true);
  EXPECT_TRUE(shown) << run.err;
  EXPECT_FALSE(ended) << "status " << status << "\n" << tevra_testing::ReadTextFile(started.errFile);
  EXPECT_TRUE(stillShown);
  EXPECT_EQ(tevra_testing::ReadTextFile(started.errFile).find("Running as root without --no-sandbox"),
            std::string::npos);
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  EXPECT_EQ(Occurrences(log, "the web engine's sandbox is turned off"), ::geteuid() == 0 ? 1u : 0u) << log;
}
} // namespace
