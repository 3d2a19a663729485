/*
 * Checks what orvel::Logging writes and where it goes: a named file, the standard streams or a new
 * temporary file. The file tests mostly log into a scratch folder, read the text back, split it
 * with Lines and match each line against the pattern from Prefix. No objects are shared between
 * tests, but the time zone and the captured streams belong to the whole process, so a test that
 * changes them also puts them back.
 */
#include "Logging.h"
#include "FileSystem.h"
#include "Paths.h"
#include "ScratchHome.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

namespace
{
// Drops the line ends and gives no empty entry after the last one: "a\n\nb\n" becomes "a", "",
// "b". The size is therefore the number of logged lines, and a break left inside a message would
// raise it.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size())
  {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Anchored at the start only, so a caller adds the message and "$" to match a whole line. The time
// part is 19 characters long: 10 for the date, a comma and 8 for the time.
std::string Prefix()
{
  return "^[0-9]{4}:[0-9]{2}:[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2};" + orvel::getExecutableName() + ";" +
         orvel::getUserName() + ";";
}

TEST(Logging, OneLineObjectsAppendLinesInOrder)
{
  const std::string file = MakeScratchDir("log") + "/daily.log";
  // Each statement makes a temporary object that is gone at its end, so three separate objects
  // write here and a later one must append, not overwrite.
  orvel::Logging(file, "first; with separator");
  orvel::Logging(file, "");
  orvel::Logging(file, "third");
  const std::string text = ReadTextFile(file);
  ASSERT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(Prefix() + "first; with separator$"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(Prefix() + "$"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(Prefix() + "third$"))) << lines[2];
}

struct LineBreakCase
{
  std::string message, logged;
};

// A message is one line whatever breaks it holds: a report's blank entry, a
// reason ending in a line end, a text with Windows line ends.
TEST(Logging, AMessageIsOneLineWithoutEscapedBreaks)
{
  // Breaks at either end vanish and a run of them in the middle becomes one space:
  // "first\n\n\nsecond" is logged as "first second".
  const std::vector<LineBreakCase> cases = {
    { "\n", "" },
    { "\r\n\n", "" },
    { "Reading failed.\n", "Reading failed." },
    { "\nRAM: 16 GB", "RAM: 16 GB" },
    { "first\nsecond", "first second" },
    { "first\r\nsecond\r\n", "first second" },
    { "first\n\n\nsecond", "first second" },
    { "a;b\rc", "a;b c" },
    { "back\\slash n", "back\\slash n" }, // a typed backslash stays as typed
  };
  const std::string file = MakeScratchDir("logbreaks") + "/daily.log";
  for (const LineBreakCase& c : cases)
  {
    orvel::Logging(file, c.message);
  }
  orvel::Logging log;
  log.UseNewFile(file);
  log.Write("written\nby Write");
  log.WriteError("\nwritten by WriteError\n");
  const std::vector<std::string> lines = Lines(ReadTextFile(file));
  // The two extra lines come from Write and WriteError. The loop below indexes by case, so a wrong
  // count has to stop the test here.
  ASSERT_EQ(lines.size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    SCOPED_TRACE(i);
    // The message follows the third ";" (time, program and user hold none).
    std::size_t start = 0;
    for (int field = 0; field < 3; ++field)
    {
      // Only three separators are skipped, so the ";" inside "a;b c" stays in the message. Where
      // none is found, npos + 1 wraps to 0 and substr still gets a valid start.
      start = lines[i].find(';', start) + 1;
    }
    ASSERT_TRUE(std::regex_search(lines[i], std::regex(Prefix()))) << lines[i];
    EXPECT_EQ(lines[i].substr(start), cases[i].logged) << lines[i];
  }
  EXPECT_TRUE(std::regex_match(lines[cases.size()], std::regex(Prefix() + "written by Write$"))) << lines[cases.size()];
  EXPECT_TRUE(std::regex_match(lines[cases.size() + 1], std::regex(Prefix() + "written by WriteError$")))
    << lines[cases.size() + 1];
}

TEST(Logging, LongLivedObjectWritesAndErrorsToItsFile)
{
  const std::string file = MakeScratchDir("log") + "/own.log";
  orvel::Logging log;
  log.UseNewFile(file);
  EXPECT_EQ(log.getLoggingFileName(), file);
  // The file exists, empty, as soon as it is named and before the first write.
  EXPECT_TRUE(orvel::fileExists(file));
  EXPECT_EQ(orvel::getFileSize(file), 0);
  log.Write("one");
  log.WriteError("two");
  orvel::Logging(file, "three"); // another writer on the same file
  log.Write("four");
  const std::vector<std::string> lines = Lines(ReadTextFile(file));
  ASSERT_EQ(lines.size(), 4u);
  const char* messages[] = { "one", "two", "three", "four" };
  for (std::size_t i = 0; i < 4; ++i)
  {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(Prefix() + messages[i] + "$"))) << lines[i];
  }
}

TEST(Logging, GmtStampsShowUtc)
{
  const std::string file = MakeScratchDir("log") + "/gmt.log";
  const char* savedZone = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned. In POSIX notation the
  // "UTC-5" set next lies five hours ahead of UTC, so a local stamp could not pass for a UTC one.
  const std::string saved = savedZone != nullptr ? savedZone : "";
  ::setenv("TZ", "UTC-5", 1);
  ::tzset();
  orvel::Logging log;
  log.EnableTextLogging(file);
  log.EnableGMTLogging();
  std::time_t before = 0, after = 1;
  // The expected second is known only if the clock did not tick during the write, so the write is
  // repeated until both readings agree, at most five times. The starting values 0 and 1 differ to
  // let the first round run, and truncating leaves just the latest line.
  for (int attempt = 0; attempt < 5 && before != after; ++attempt)
  {
    ::truncate(file.c_str(), 0);
    before = std::time(nullptr);
    log.Write("utc");
    after = std::time(nullptr);
  }
  // The zone is restored before the assertion, which leaves the test at once when it fails.
  savedZone != nullptr ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
  ASSERT_EQ(before, after);
  std::tm parts{};
  ::gmtime_r(&before, &parts);
  char expected[32];
  std::strftime(expected, sizeof(expected), "%Y:%m:%d,%H:%M:%S", &parts);
  EXPECT_EQ(ReadTextFile(file).substr(0, 19), expected);
}

TEST(Logging, ConsoleModeWritesToTheStandardStreamsAndTouchesNoFile)
{
  const std::string home = tevra_testing::ScratchHome();
  const std::vector<std::string> before = orvel::filesInDirectory(home, false);
  // No mode is chosen: a default-constructed object already writes to the console.
  orvel::Logging console;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  console.Write("to out");
  console.WriteError("to err");
  // Both captures end before the first check, so that failure messages are not swallowed.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(out, std::regex(Prefix() + "to out\n"))) << out;
  EXPECT_TRUE(std::regex_match(err, std::regex(Prefix() + "to err\n"))) << err;
  EXPECT_EQ(console.getLoggingFileName(), "");
  EXPECT_EQ(orvel::filesInDirectory(home, false), before);
}

TEST(Logging, SwitchingToConsoleAfterAFile)
{
  const std::string file = MakeScratchDir("log") + "/switch.log";
  orvel::Logging log(file, "in file");
  log.EnableConsoleLogging();
  ::testing::internal::CaptureStdout();
  log.Write("on console");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("on console"), std::string::npos);
  // The one line is "in file" from the constructor; a second would mean that console output still
  // reached the file.
  EXPECT_EQ(Lines(ReadTextFile(file)).size(), 1u);
}

TEST(Logging, EmptyNamesGiveNewTemporaryFiles)
{
  orvel::Logging log;
  log.UseNewFile("");
  const std::string file = log.getLoggingFileName();
  EXPECT_TRUE(orvel::fileExists(file));
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(orvel::getFilenamePath(file, true).rfind(tevra_testing::ScratchHome() + "/.orvelTemp/", 0), 0u);
  EXPECT_EQ(file.substr(file.rfind('/') + 1), orvel::getExecutableName() + "-log.txt");

  ::testing::internal::CaptureStdout();
  orvel::Logging announced("", "line");
  const std::string notice = ::testing::internal::GetCapturedStdout();
  const std::string prefix = "Blank file name provided. A new file has been created with path: ";
  ASSERT_EQ(notice.rfind(prefix, 0), 0u) << notice;
  // The final 1 drops the line end that closes the notice, leaving the bare path.
  const std::string path = notice.substr(prefix.size(), notice.size() - prefix.size() - 1);
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "temp.log");
  EXPECT_NE(ReadTextFile(path).find(";line\n"), std::string::npos);
}

TEST(Logging, UnwritableFileNeverHangsTheCaller)
{
  // The folder is never created, so the file cannot be opened.
  const std::string file = MakeScratchDir("log") + "/missing-folder/x.log";
  orvel::Logging log;
  log.UseNewFile(file);
  const auto start = std::chrono::steady_clock::now();
  log.WriteError("lost at once");
  log.Write("lost after retries");
  log.Write("lost again");
  // Bounded retries: the calls return (a hang would trip the test timeout).
  EXPECT_FALSE(orvel::exists(file));
  // With n attempts there are n - 1 pauses of 100 ms between them. The limit counts the pauses of
  // one call, although three calls are timed.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(100 * (orvel::Logging::MaximumWriteAttempts - 1)));
}

TEST(Logging, CopyStartsEmpty)
{
  const std::string file = MakeScratchDir("log") + "/copy.log";
  orvel::Logging original(file, "x");
  orvel::Logging copy(original);
  // The file name is not taken over; a console object reports the same empty name.
  EXPECT_EQ(copy.getLoggingFileName(), "");
}
} // namespace
