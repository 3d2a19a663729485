/*
 * Checks the global paths and the daily log, first as values in this process and then through real
 * program runs. The last test reads the log through this process's own dailyLogFile, so it relies
 * on the started program resolving the same home folder and date.
 */
#include "TevraGlobals.h"
#include "Clock.h"
#include "FileSystem.h"
#include "Paths.h"
#include "Processes.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

namespace
{
TEST(TevraGlobals, PerUserFoldersLieInTheHome)
{
  const std::string home = tevra_testing::ScratchHome();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(settingsFolder, home + "/.Tevra/");
  EXPECT_EQ(versionFolder, home + "/.Tevra/1.8.2.Alpha.2/");
  EXPECT_EQ(tutorialMarker, home + "/.Tevra/1.8.2.Alpha.2/tutorial.txt");
  EXPECT_EQ(closeMarker, home + "/.Tevra/1.8.2.Alpha.2/close.txt");
  EXPECT_EQ(imageFileFilter.toStdString(), "Images (*.nii.gz *.nii *.dcm)");
  EXPECT_EQ(defaultImageExtension, ".nii.gz");
  EXPECT_EQ(exePath, orvel::getExecutablePath());
}

TEST(TevraGlobals, DailyLogIsNamedAfterTheStartDate)
{
  std::string today = orvel::getCurrentLocalDate();
  // Colons become dashes to match the file name: 2026:12:16 turns into 2026-12-16.
  for (char& c : today)
  {
    c = c == ':' ? '-' : c;
  }
  // The value was fixed at start-up; a test run that crosses midnight keeps it.
  const std::string name = dailyLogFile.substr(versionFolder.size());
  // Year, month and day have fixed widths, so comparing the names as text also orders them by
  // date.
  ASSERT_EQ(dailyLogFile.rfind(versionFolder, 0), 0u);
  EXPECT_TRUE(name == today + ".log" || name < today + ".log") << name;
  EXPECT_EQ(name.size(), std::string("2026-12-16.log").size());
}

TEST(TevraGlobals, ProgramCreatesTheFoldersAndAppendsToTheDailyLog)
{
  const std::string program = TEVRA_EXECUTABLE;
  ASSERT_EQ(orvel::runProgram(program, { "-v" }), 0);
  ASSERT_EQ(orvel::runProgram(program, { "-v" }), 0);
  EXPECT_TRUE(orvel::directoryExists(settingsFolder));
  EXPECT_TRUE(orvel::directoryExists(versionFolder));
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  std::size_t starts = 0;
  for (std::size_t at = log.find("New Tevra session starting..."); at != std::string::npos;
       at = log.find("New Tevra session starting...", at + 1))
  {
    ++starts;
  }
  // Two runs must leave two start lines: a log overwritten at start would show 1, and an earlier
  // run in the same home would push the count above 2.
  EXPECT_EQ(starts, 2u) << log;
  EXPECT_NE(log.find(";Tevra;"), std::string::npos);
}
} // namespace
