/*
 * Checks how launchers::runCountedProgram starts a program, using small shell scripts written into
 * scratch folders. A script leaves traces in files beside itself or in its output, and the test
 * reads these after the call to judge arguments, waiting, status and log. The running count is
 * checked after each call, since it must be back at its starting value whether the program
 * succeeded, failed or never started. The text helpers commandLogLine and failureReason are
 * checked directly.
 */
#include "ExternalProgramRunner.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

using namespace tevra_testing;

#include <sys/stat.h>

namespace
{
// A stand-in tool: records its arguments one per line beside itself and
// exits with the status given as its first argument.
std::string writeRecorder(const std::string& folder)
{
  // The blank in the name is deliberate: a command line split at blanks would not find this
  // program.
  const std::string program = folder + "/record tool";
  WriteTextFile(program, "#!/bin/sh\n"
                         "out=\"$(dirname \"$0\")/arguments.txt\"\n"
                         ": > \"$out\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                         "exit \"${1:-0}\"\n");
  ::chmod(program.c_str(), 0700);
  return program;
}
} // namespace

TEST(ExternalProgramRunner, LogLine)
{
  // The blank after the program stays even without arguments, and arguments holding blanks are not
  // quoted.
  EXPECT_EQ(launchers::commandLogLine("/bin/tool", {}), "/bin/tool ");
  EXPECT_EQ(launchers::commandLogLine("/bin/tool", { "-i", "a b", "c" }), "/bin/tool -i a b c");
}

TEST(ExternalProgramRunner, ArgumentsStatusCountAndLog)
{
  const std::string folder = MakeScratchDir("runner");
  const std::string program = writeRecorder(folder);
  const std::string log = folder + "/daily.log";
  std::atomic<int> count{ 0 };

  // The leading "0" becomes the exit status. The other arguments hold blanks, quotes and nothing
  // at all, and each must arrive as one argument.
  EXPECT_EQ(launchers::runCountedProgram(count, log, program, { "0", "/a folder/with blank", "it's \"quoted\"", "" }),
            0);
  // The empty last argument shows as an empty line, hence the two line ends.
  EXPECT_EQ(ReadTextFile(folder + "/arguments.txt"), "0\n/a folder/with blank\nit's \"quoted\"\n\n");
  EXPECT_EQ(count.load(), 0);

  EXPECT_NE(launchers::runCountedProgram(count, log, program, { "1" }), 0);
  EXPECT_EQ(count.load(), 0);

  EXPECT_NE(launchers::runCountedProgram(count, log, folder + "/missing program", {}), 0);
  EXPECT_EQ(count.load(), 0);

  const std::string logged = ReadTextFile(log);
  EXPECT_NE(logged.find(program + " 0 /a folder/with blank it's \"quoted\" "), std::string::npos) << logged;
  EXPECT_NE(logged.find(program + " 1"), std::string::npos);
  EXPECT_NE(logged.find(folder + "/missing program "), std::string::npos) << "logged even when it cannot start";
}

TEST(ExternalProgramRunner, WaitsForTheProgramAndRestoresTheCount)
{
  const std::string folder = MakeScratchDir("runner");
  const std::string program = folder + "/probe";

  // The pause delays the file, so finding it right after the call proves that the call waited.
  WriteTextFile(program, "#!/bin/sh\nsleep 0.2\necho done > \"$(dirname \"$0\")/finished\"\n");
  ::chmod(program.c_str(), 0700);
  // Starting at 3 tells a restored count from one reset to 0.
  std::atomic<int> count{ 3 };
  EXPECT_EQ(launchers::runCountedProgram(count, folder + "/log", program, {}), 0);
  EXPECT_EQ(ReadTextFile(folder + "/finished"), "done\n");
  EXPECT_EQ(count.load(), 3);
}

TEST(ExternalProgramRunner, CapturedOutputIsLoggedAndItsFailureReasonFound)
{
  const std::string folder = MakeScratchDir("runner");
  const std::string program = folder + "/noisy tool";
  WriteTextFile(program, "#!/bin/sh\necho 'Tool v1.2 (64-bit)'\necho 'Error: Unable to find any images in '\"$1\" >&2\n"
                         "exit 2\n");
  ::chmod(program.c_str(), 0700);
  std::atomic<int> count{ 0 };
  // The old text must be replaced, not added to.
  std::string output = "stale";
  EXPECT_EQ(launchers::runCountedProgram(count, folder + "/log", program, { "/in put" }, output), 2);
  // One line comes from standard output and one from standard error; both are captured.
  EXPECT_EQ(output, "Tool v1.2 (64-bit)\nError: Unable to find any images in /in put\n");
  EXPECT_EQ(count.load(), 0);
  EXPECT_NE(ReadTextFile(folder + "/log").find("Error: Unable to find any images in /in put"), std::string::npos);

  // A program that cannot start still clears the output of the run before.
  EXPECT_NE(launchers::runCountedProgram(count, folder + "/log", folder + "/missing", {}, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(count.load(), 0);

  struct Case
  {
    const char* output;
    const char* reason;
  };
  // Lines beginning with Error or ERROR are trimmed and joined. Without one, the last line that is
  // not blank is the reason, and "Terror" shows that the word must begin the line.
  const Case cases[] = {
    { "banner\nError: first\nprogress\n  ERROR - second  \ndone\n", "Error: first\nERROR - second" },
    { "banner\nconverting\n  no series in folder \n\n\n", "no series in folder" },
    { "Terror: not a reason\nlast line\n", "last line" },
    { "", "" },
    { " \n\t\n", "" },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(launchers::failureReason(c.output), c.reason) << c.output;
  }
}
