// The test command's verdict: a test that fails in the full run fails the
// run, whether or not it passes when run again alone. Checked with a small
// CTest project holding a good test, a broken one and one that fails only on
// its first run (as a test that fails under the full run's load would).
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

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
  std::string failed, failedAlone, fullRunOnly, timedOut;
  std::string project; // the scratch project's folder
};

// Writes the project's files (a path relative to the project, its content;
// files ending in ".sh" are made executable), configures it and runs the
// suite script on it.
SuiteRun runSuiteOn(const std::string& tests, const std::vector<std::pair<std::string, std::string>>& files = {})
{
  const std::string project = MakeScratchDir("SUITE");
  WriteTextFile(project + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                             "project(SUITE NONE)\n"
                                             "enable_testing()\n" +
                                               tests);
  for (const auto& [name, content] : files)
  {
    WriteTextFile(project + "/" + name, content);
    if (name.size() > 3 && name.substr(name.size() - 3) == ".sh")
    {
      EXPECT_EQ(::chmod((project + "/" + name).c_str(), 0700), 0);
    }
  }
  const std::string build = project + "/BUILD";
  EXPECT_EQ(runShell("cmake -S " + project + " -B " + build + " >/dev/null 2>&1"), 0);
  SuiteRun run;
  run.project = project;
  run.status = runShell(SourceDir() + "/scripts/run-suite.sh " + build + " 2 ctest >" + project + "/OUTPUT.TXT 2>&1");
  run.failed = ReadTextFile(build + "/failed-tests.txt");
  run.failedAlone = ReadTextFile(build + "/failed-alone-tests.txt");
  run.fullRunOnly = ReadTextFile(build + "/flaky-tests.txt");
  run.timedOut = ReadTextFile(build + "/timed-out-tests.txt");
  return run;
}

// Whether a list holds a line that names nothing.
bool HasBlankLine(const std::string& list)
{
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.find_first_not_of(" \t") == std::string::npos)
    {
      return true;
    }
  }
  return false;
}

std::size_t LinesOf(const std::string& text)
{
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A test program as CTest meets one of the program's: it lists its cases in
// GoogleTest's form and runs the one its filter names, each run leaving a
// line in RUNS-<case>. The project declares it as the program's test
// programs are declared (cmake/TevraHelpers.cmake).
std::string StandInProgram(const std::string& listing, const std::string& cases)
{
  return "#!/bin/sh\n"
         "here=$(dirname \"$0\")\n"
         "case \"$1\" in\n"
         "  --gtest_list_tests) " +
         listing +
         " ;;\n"
         "  --gtest_filter=Suite.*) name=${1#--gtest_filter=Suite.}; echo run >>\"$here/RUNS-$name\" ;;\n"
         "esac\n"
         "case \"$1\" in\n" +
         cases + "esac\nexit 0\n";
}

std::string DeclaredProgram(const std::string& name, int timeout)
{
  return "add_executable(" + name + " IMPORTED)\n"
         "set_target_properties(" + name + " PROPERTIES IMPORTED_LOCATION ${CMAKE_SOURCE_DIR}/" + name + ".sh)\n"
         "tevra_discover_tests(" + name + " unit " + std::to_string(timeout) + ")\n";
}

std::string ProgramProject()
{
  return "include(GoogleTest)\ninclude(" + SourceDir() + "/cmake/TevraHelpers.cmake)\n";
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
// A test program that dies while CTest lists its tests is named by a failing
// test of its own, and the other programs' tests still run; no list holds a
// line that names nothing.
TEST(TestScript, AProgramThatDiesWhileListingIsNamedAndTheOthersRun)
{
  const SuiteRun run =
    runSuiteOn(ProgramProject() + DeclaredProgram("DIES", 60) + DeclaredProgram("LISTS", 60),
               { { "DIES.sh", StandInProgram("kill -SEGV $$", "") },
                 { "LISTS.sh", StandInProgram("printf 'Suite.\\n  Good\\n  Other\\n'", "") } });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.failed.find("DIES_COULD_NOT_LIST_ITS_TESTS"), std::string::npos) << run.failed;
  EXPECT_EQ(LinesOf(run.failed), 1u) << run.failed;
  EXPECT_NE(run.failedAlone.find("DIES_COULD_NOT_LIST_ITS_TESTS"), std::string::npos) << run.failedAlone;
  for (const std::string* list : { &run.failed, &run.failedAlone, &run.fullRunOnly })
  {
    EXPECT_FALSE(HasBlankLine(*list)) << *list;
  }
  EXPECT_EQ(ReadTextFile(run.project + "/RUNS-Good"), "run\n");
  EXPECT_EQ(ReadTextFile(run.project + "/RUNS-Other"), "run\n");
  // The failing test says which program it was and what its listing printed.
  const std::string output = ReadTextFile(run.project + "/OUTPUT.TXT");
  EXPECT_NE(output.find("The test program " + run.project + "/DIES.sh could not list its tests"), std::string::npos)
    << output;
}

// A test stopped at its time limit fails the run and is not run again alone
// (it would hang as long a second time); the other failures are.
TEST(TestScript, ATestThatTimesOutIsNotRunAgain)
{
  const SuiteRun run =
    runSuiteOn(ProgramProject() + DeclaredProgram("LISTS", 2),
               { { "LISTS.sh", StandInProgram("printf 'Suite.\\n  Good\\n  Hangs\\n  Broken\\n'",
                                              "  --gtest_filter=Suite.Hangs) sleep 30 ;;\n"
                                              "  --gtest_filter=Suite.Broken) exit 1 ;;\n") } });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.failed.find("Suite.Hangs"), std::string::npos) << run.failed;
  EXPECT_NE(run.failed.find("Suite.Broken"), std::string::npos) << run.failed;
  EXPECT_EQ(run.timedOut, "  Suite.Hangs\n");
  EXPECT_EQ(ReadTextFile(run.project + "/RUNS-Hangs"), "run\n") << "run once only";
  EXPECT_EQ(ReadTextFile(run.project + "/RUNS-Broken"), "run\nrun\n") << "run again alone";
  EXPECT_EQ(ReadTextFile(run.project + "/RUNS-Good"), "run\n");
  EXPECT_NE(run.failedAlone.find("Suite.Broken"), std::string::npos) << run.failedAlone;
  EXPECT_EQ(run.failedAlone.find("Suite.Hangs"), std::string::npos) << run.failedAlone;
  EXPECT_EQ(run.fullRunOnly.find("Suite.Hangs"), std::string::npos) << run.fullRunOnly;
}

// When CTest fails before any test (here it cannot read the tests at all),
// the run fails and says so in words, not with an empty name; a failed list
// left by an earlier run is not taken for this run's.
TEST(TestScript, ARunThatFailsWithoutNamingATestSaysSo)
{
  const std::string project = "add_test(NAME EARLIER COMMAND false)\n";
  const SuiteRun earlier = runSuiteOn(project);
  ASSERT_EQ(earlier.status, 1);
  // The same build folder, whose tests can now not be read.
  const std::string build = earlier.project + "/BUILD";
  WriteTextFile(earlier.project + "/UNREADABLE.cmake", "message(FATAL_ERROR \"cannot read these tests\")\n");
  WriteTextFile(earlier.project + "/CMakeLists.txt",
                "cmake_minimum_required(VERSION 3.16)\nproject(SUITE NONE)\nenable_testing()\n" + project +
                  "set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_SOURCE_DIR}/UNREADABLE.cmake)\n");
  ASSERT_EQ(runShell("cmake -S " + earlier.project + " -B " + build + " >/dev/null 2>&1"), 0);
  for (const char* list : { "/failed-tests.txt", "/failed-alone-tests.txt", "/flaky-tests.txt" })
  {
    WriteTextFile(build + list, "");
  }
  const int status = runShell(SourceDir() + "/scripts/run-suite.sh " + build + " 2 ctest >/dev/null 2>&1");
  EXPECT_EQ(status, 1);
  const std::string failed = ReadTextFile(build + "/failed-tests.txt");
  EXPECT_NE(failed.find("no test named"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("EARLIER"), std::string::npos) << failed;
  EXPECT_FALSE(HasBlankLine(failed)) << failed;
  EXPECT_FALSE(HasBlankLine(ReadTextFile(build + "/flaky-tests.txt")));
}
} // namespace
