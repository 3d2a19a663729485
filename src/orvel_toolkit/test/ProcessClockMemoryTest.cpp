/*
 * Compares clock, child-process and memory helpers with a second source: strftime for clock texts,
 * an echoing program and /bin/sh for started programs, and /proc/self/status for memory. Time and
 * memory move while a test runs, so the checks retry, take readings on both sides or test bounds.
 * Several tests change state that the whole process shares, namely TZ, TEVRA_ECHO_STATUS and the
 * handling of SIGXFSZ, and restore or clear it afterwards.
 */
#include "Clock.h"
#include "Memory.h"
#include "Processes.h"
#include "ToolkitError.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace
{
// Reads a clock text together with strftime of the same second; retries when a
// second boundary falls between the two readings.
template <typename Reader>
void ExpectMatchesStrftime(Reader reader, const char* format, bool gmt)
{
  for (int attempt = 0; attempt < 5; ++attempt)
  {
    const std::time_t before = std::time(nullptr);
    const std::string text = reader();
    const std::time_t after = std::time(nullptr);
    // Equal seconds before and after mean the text was made within that second, so it can be
    // compared exactly.
    if (before != after)
    {
      continue;
    }
    std::tm parts{};
    gmt ? ::gmtime_r(&before, &parts) : ::localtime_r(&before, &parts);
    // The longest format used here gives 19 characters, as in "2001:02:03,04:05:06", plus the
    // closing null.
    char expected[64];
    std::strftime(expected, sizeof(expected), format, &parts);
    EXPECT_EQ(text, expected);
    return;
  }
  FAIL() << "the clock kept changing seconds";
}

// Puts TZ back after each test, because the variable and the C library's zone data are shared by
// the whole process.
class TimeZone : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char* zone = std::getenv("TZ");
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    m_saved = zone != nullptr ? zone : "";
    m_hadZone = zone != nullptr;
  }
  void TearDown() override
  {
    // Setting TZ to an empty text isn't the same as removing it, so the flag decides which one
    // restores the old state.
    m_hadZone ? ::setenv("TZ", m_saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
  // The tzset call is needed because localtime_r isn't required to notice a changed TZ by itself.
  static void Use(const char* zone)
  {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

private:
  std::string m_saved;
  bool m_hadZone = false;
};

TEST_F(TimeZone, LocalAndGmtTextsFollowTheirFormats)
{
  // The POSIX sign is reversed: it gives what is added to local time to reach UTC.
  Use("UTC-2"); // two hours east of Greenwich
  ExpectMatchesStrftime(orvel::getCurrentLocalTime, "%H:%M:%S", false);
  ExpectMatchesStrftime(orvel::getCurrentLocalDate, "%Y:%m:%d", false);
  ExpectMatchesStrftime(orvel::getCurrentLocalDateAndTime, "%Y:%m:%d,%H:%M:%S", false);
  ExpectMatchesStrftime(orvel::getCurrentGMT, "%H:%M:%S", true);
  ExpectMatchesStrftime(orvel::getCurrentGMTDate, "%Y:%m:%d", true);
  ExpectMatchesStrftime(orvel::getCurrentGMTDateAndTime, "%Y:%m:%d,%H:%M:%S", true);
  ExpectMatchesStrftime(orvel::getCurrentYear, "%Y", false);
}

TEST_F(TimeZone, GmtHourIsTwoLessThanLocalInUtcPlusTwo)
{
  Use("UTC-2");
  for (int attempt = 0; attempt < 5; ++attempt)
  {
    const std::string local = orvel::getCurrentLocalTime();
    const std::string gmt = orvel::getCurrentGMT();
    // Dropping "HH:" leaves minutes and seconds, which agree in both zones because the offset is
    // in whole hours.
    if (local.substr(3) != gmt.substr(3))
    {
      continue; // a minute ended between the readings
    }
    const int localHour = std::stoi(local.substr(0, 2));
    const int gmtHour = std::stoi(gmt.substr(0, 2));
    // The remainder handles midnight: 23 in GMT gives 25 % 24 = 1 locally.
    EXPECT_EQ((gmtHour + 2) % 24, localHour);
    return;
  }
  FAIL();
}

TEST(Clock, TimestampHasFourteenDigitsAndAHexFractionOfWholeMicroseconds)
{
  const std::regex shape("^([0-9]{14})_([0-9a-f]+)$");
  for (int i = 0; i < 20; ++i)
  {
    const std::string stamp = orvel::getCurrentLocalTimestamp();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(stamp, parts, shape)) << stamp;
    const unsigned long long nanoseconds = std::stoull(parts[2].str(), nullptr, 16);
    EXPECT_LT(nanoseconds, 1000000000ULL);
    // The fraction counts nanoseconds but has microsecond steps: 123456 microseconds are 123456000
    // nanoseconds, written "75bca00".
    EXPECT_EQ(nanoseconds % 1000, 0U);
    EXPECT_TRUE(parts[2].str() == "0" || parts[2].str()[0] != '0') << "leading zero in " << stamp;
  }
}

TEST(Clock, SleepWaitsAtLeastTheGivenTime)
{
  // A steady clock isn't affected by changes to the system time. Only the lower bound is checked,
  // since a sleep may run longer.
  const auto start = std::chrono::steady_clock::now();
  orvel::sleep(150);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(Clock, SleepOfZeroWritesItsNotice)
{
  ::testing::internal::CaptureStderr();
  orvel::sleep(0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Sleep time of zero or less is not defined; calling Sleep with default parameter.\n");
}

TEST(Programs, ArgumentsReachTheProgramUnchangedOneEach)
{
  // These texts would be split, expanded or run if a shell saw them; the empty one must also
  // arrive as an argument.
  const std::vector<std::string> arguments = { "two words", "semi;colon", "'quoted'", "\"double\"", "$(touch x)",
                                               "`id`",      "a|b",        "",         "*" };
  ::unsetenv("TEVRA_ECHO_STATUS");
  const std::string output = orvel::getStdoutFromCommand(ECHO_ARGUMENTS_PROGRAM, arguments);
  std::string expected;
  for (const std::string& argument : arguments)
  {
    expected += "[" + argument + "]\n";
  }
  EXPECT_EQ(output, expected);
}

TEST(Programs, NonzeroStatusIsReportedWithTheOutput)
{
  ::setenv("TEVRA_ECHO_STATUS", "3", 1);
  int status = 0;
  // With a status argument, a nonzero end is stored there and the output is returned; the form
  // without it, used below, throws an error carrying both.
  EXPECT_EQ(orvel::getStdoutFromCommand(ECHO_ARGUMENTS_PROGRAM, { "x" }, status), "[x]\n");
  EXPECT_EQ(status, 3);
  try
  {
    orvel::getStdoutFromCommand(ECHO_ARGUMENTS_PROGRAM, { "y" });
    ADD_FAILURE() << "a nonzero status must not pass as success";
  }
  catch (const orvel::CommandError& error)
  {
    EXPECT_EQ(error.exitStatus(), 3);
    EXPECT_EQ(error.output(), "[y]\n");
  }
  EXPECT_EQ(orvel::runProgram(ECHO_ARGUMENTS_PROGRAM, { "z" }), 3);
  ::unsetenv("TEVRA_ECHO_STATUS");
  EXPECT_EQ(orvel::runProgram(ECHO_ARGUMENTS_PROGRAM, {}), 0);
}

TEST(Programs, MissingProgramCannotStart)
{
  try
  {
    orvel::getStdoutFromCommand("/nonexistent/program", {});
    ADD_FAILURE();
  }
  catch (const orvel::CommandError& error)
  {
    EXPECT_STREQ(error.what(), "popen() failed!");
  }
  // The value -1 lies outside the exit statuses 0 to 255, so a failed start can't be mistaken for
  // a program's own result.
  EXPECT_EQ(orvel::runProgram("/nonexistent/program", {}), -1);
}

TEST(Programs, CombinedOutputKeepsBothStreamsInTheOrderWritten)
{
  int status = 0;
  // The error line sits between two ordinary ones, so reading the streams one after the other
  // would give the wrong order.
  const std::string script = "echo banner; echo 'Error: no input' >&2; echo tail; exit 2";
  EXPECT_EQ(orvel::getCombinedOutputFromCommand("/bin/sh", { "-c", script }, status), "banner\nError: no input\ntail\n");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(orvel::getStdoutFromCommand("/bin/sh", { "-c", script + " 2>/dev/null" }, status), "banner\ntail\n");
}

TEST(Programs, SignalEndIsAFailure)
{
  // The shell signals itself through $$, and the end by signal 15 is reported as 143.
  EXPECT_EQ(orvel::runProgram("/bin/sh", { "-c", "kill -TERM $$" }), 128 + 15);
}

// The program ignores the file-size signal for its own writes; a tool it
// starts must see the signal's usual effect (ended at the limit) again.
TEST(Programs, AToolStartedWhileTheFileSizeSignalIsIgnoredGetsItsUsualEffectBack)
{
  // An ignored signal stays ignored across exec, so the child would inherit this setting unless it
  // is reset before the program starts.
  const auto saved = std::signal(SIGXFSZ, SIG_IGN);
  int status = 0;
  const std::string ignored =
    orvel::getStdoutFromCommand("/bin/sh", { "-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status" }, status);
  // Restored before the assertion, which may leave the test early.
  std::signal(SIGXFSZ, saved);
  ASSERT_EQ(status, 0);
  const unsigned long long mask = std::stoull(ignored, nullptr, 16);
  // Signal n occupies bit n - 1 of the mask; where SIGXFSZ is 25, that is bit 24.
  EXPECT_EQ(mask & (1ULL << (SIGXFSZ - 1)), 0U) << "ignored signals of the tool: " << ignored;
}

TEST(Memory, FiguresAreReadFromTheSystem)
{
  const std::uint64_t total = orvel::getTotalMemory();
  EXPECT_GT(total, 64ULL * 1024 * 1024);
  const std::int64_t used = orvel::getCurrentlyUsedMemory();
  EXPECT_GT(used, 0);
  EXPECT_LT(static_cast<std::uint64_t>(used), total);
}

TEST(Memory, ProcessFigureFollowsResidentMemory)
{
  const std::int64_t before = orvel::getCurrentlyUsedMemoryByCurrentProcess();
  ASSERT_GT(before, 0);
  std::vector<char> block(256u * 1024 * 1024, 1); // touched, so resident
  const std::int64_t after = orvel::getCurrentlyUsedMemoryByCurrentProcess();
  // The block adds 256 MiB; asking for 200 leaves room for other pages being released meanwhile.
  EXPECT_GT(after - before, 200LL * 1024 * 1024) << static_cast<int>(block[block.size() / 2]);
}

TEST(Memory, ProcessFigureIsResidentKibibytesInBytes)
{
  const auto residentKibibytes = []
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
      if (line.rfind("VmRSS:", 0) == 0)
      {
        // Skips the six characters of "VmRSS:"; stoll then passes over the blanks and stops before
        // the unit.
        return std::stoll(line.substr(6));
      }
    }
    return -1LL;
  };
  const long long before = residentKibibytes();
  const std::int64_t figure = orvel::getCurrentlyUsedMemoryByCurrentProcess();
  const long long after = residentKibibytes();
  ASSERT_GT(before, 0);
  // Memory may grow or shrink between readings, so the smaller and larger one form the bounds;
  // 5000 KiB becomes 5120000 bytes.
  EXPECT_GE(figure, std::min(before, after) * 1024);
  EXPECT_LE(figure, std::max(before, after) * 1024);
}
} // namespace
