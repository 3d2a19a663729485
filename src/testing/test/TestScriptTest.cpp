// The test command's verdict: a test that fails in the full run fails the
// run, whether or not it passes when run again alone. Checked with a small
// CTest project holding a good test, a broken one and one that fails only on
// its first run (as a test that fails under the full run's load would).
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::SourceDir;
using tevra_testing::WriteTextFile;

// Runs a command line made by the test itself (fixed words and scratch
// paths of upper-case letters and digits, no outside text) and returns its
// exit status, or -1 when it did not end normally.
int runShell(const std::string& command)
{
  const int result = std::system(command.c_str());
  return (result != -1 && WIFEXITED(result)) ? WEXITSTATUS(result) : -1;
}

struct SuiteRun
{
  int status = -1;
  std::string failed, failedAlone, fullRunOnly;
};

SuiteRun runSuiteOn(const std::string& tests)
{
  const std::string project = MakeScratchDir("SUITE");
  WriteTextFile(project + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                             "project(SUITE NONE)\n"
                                             "enable_testing()\n" +
                                               tests);
  const std::string build = project + "/BUILD";
  EXPECT_EQ(runShell("cmake -S " + project + " -B " + build + " >/dev/null 2>&1"), 0);
  SuiteRun run;
  run.status = runShell(SourceDir() + "/scripts/run-suite.sh " + build + " 2 ctest >/dev/null 2>&1");
  run.failed = ReadTextFile(build + "/failed-tests.txt");
  run.failedAlone = ReadTextFile(build + "/failed-alone-tests.txt");
  run.fullRunOnly = ReadTextFile(build + "/flaky-tests.txt");
  return run;
}

TEST(TestScript, AFailureInTheFullRunFailsTheRunEvenWhenItPassesAlone)
{
  // FLAKY fails while its marker file is absent and makes the marker, so it
  // fails in the full run and passes when run again.
  const SuiteRun run = runSuiteOn("add_test(NAME GOOD COMMAND true)\n"
                                  "add_test(NAME FLAKY COMMAND sh -c \"test -e MARK || { touch MARK; exit 1; }\")\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.failed.find("FLAKY"), std::string::npos) << run.failed;
  EXPECT_EQ(run.failed.find("GOOD"), std::string::npos) << run.failed;
  EXPECT_NE(run.fullRunOnly.find("FLAKY"), std::string::npos) << run.fullRunOnly;
  EXPECT_EQ(run.failedAlone.find("FLAKY"), std::string::npos) << run.failedAlone;
}

TEST(TestScript, SortsFailuresByWhetherTheyReproduceAloneAndPassesAGoodSuite)
{
  const SuiteRun broken = runSuiteOn("add_test(NAME GOOD COMMAND true)\n"
                                     "add_test(NAME BROKEN COMMAND false)\n"
                                     "add_test(NAME FLAKY COMMAND sh -c \"test -e MARK || { touch MARK; exit 1; }\")\n");
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.failedAlone.find("BROKEN"), std::string::npos) << broken.failedAlone;
  EXPECT_EQ(broken.fullRunOnly.find("BROKEN"), std::string::npos) << broken.fullRunOnly;
  EXPECT_NE(broken.fullRunOnly.find("FLAKY"), std::string::npos) << broken.fullRunOnly;

  const SuiteRun good = runSuiteOn("add_test(NAME GOOD COMMAND true)\n");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.failed, "");
}
} // namespace
