/*
 * Checks the environment, command and text helpers of orvel against exact results. The environment
 * tests change or read real process state and start a real program, while the text tests are pure
 * calls with fixed input. Splitting and replacing run from tables: each row becomes one test, read
 * through GetParam, so a new case needs only a new row.
 */
#include "Environment.h"
#include "Processes.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace
{
TEST(Environment, SetValueIsSeenHereAndByStartedPrograms)
{
  ASSERT_TRUE(orvel::setEnvironmentVariable("TEVRA_TEST_OPENGL", "software"));
  EXPECT_EQ(orvel::getEnvironmentVariableValue("TEVRA_TEST_OPENGL"), "software");
  // printenv is a separate process, so it finds the value only if the setter changed the real
  // environment that children inherit. It prints the value and a newline, which the captured text
  // keeps.
  const std::string seen = orvel::getStdoutFromCommand("/usr/bin/printenv", { "TEVRA_TEST_OPENGL" });
  EXPECT_EQ(seen, "software\n");
}

TEST(Environment, UnsetVariableGivesEmptyText)
{
  EXPECT_EQ(orvel::getEnvironmentVariableValue("TEVRA_TEST_NEVER_SET_ANYWHERE"), "");
}

TEST(Environment, ProcessIdIsStablePerThreadAndDiffersBetweenThreads)
{
  const std::string here = orvel::getCurrentProcessID();
  EXPECT_EQ(here, orvel::getCurrentProcessID());
  EXPECT_FALSE(here.empty());
  EXPECT_EQ(here.find_first_not_of("0123456789"), std::string::npos);
  std::string there;
  // Despite its name the ID must differ between threads of one process. The join has to come
  // before the comparison, since it ends the write to there.
  std::thread other([&there] { there = orvel::getCurrentProcessID(); });
  other.join();
  EXPECT_NE(here, there);
}

struct SplitCase
{
  std::string text;
  std::string delimiter;
  std::vector<std::string> expected;
};

class StringSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(StringSplit, GivesTheExpectedItems)
{
  EXPECT_EQ(orvel::stringSplit(GetParam().text, GetParam().delimiter), GetParam().expected);
}

// An empty item is kept at the front or in the middle but not after the last delimiter, so "a,"
// gives one item and "," gives one empty item. With ";," the text is cut at ';' but not at ','. An
// empty delimiter leaves the text whole.
INSTANTIATE_TEST_SUITE_P(Cases, StringSplit,
                         ::testing::Values(SplitCase{ "", ",", {} }, SplitCase{ "abc", ",", { "abc" } },
                                           SplitCase{ "a,,b", ",", { "a", "", "b" } },
                                           SplitCase{ ",a", ",", { "", "a" } }, SplitCase{ "a,", ",", { "a" } },
                                           SplitCase{ ",", ",", { "" } }, SplitCase{ "a;b,c", ";,", { "a", "b,c" } },
                                           SplitCase{ "x y", ",", { "x y" } }, SplitCase{ "a,b", "", { "a,b" } }));

struct ReplaceCase
{
  std::string text, find, replacement, expected;
};

class ReplaceString : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(ReplaceString, ReplacesEveryOccurrenceLeftToRight)
{
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(orvel::replaceString(c.text, c.find, c.replacement), c.expected);
}

// Replaced text is not searched again: "aab" becomes "ab", not "b", and "aaa" with "a" to "aa"
// ends at six letters instead of growing forever. An empty search text changes nothing.
INSTANTIATE_TEST_SUITE_P(
  Cases, ReplaceString,
  ::testing::Values(ReplaceCase{ "a\\b\\c", "\\", "/", "a/b/c" }, ReplaceCase{ "aab", "ab", "b", "ab" },
                    ReplaceCase{ "aaa", "a", "aa", "aaaaaa" }, ReplaceCase{ "2026:12:16", ":", "-", "2026-12-16" },
                    ReplaceCase{ "x/Resources/Resources/y", "/Resources/Resources/", "/Resources/", "x/Resources/y" },
                    ReplaceCase{ "none", "zz", "y", "none" }, ReplaceCase{ "keep", "", "y", "keep" }));

TEST(TrimWhiteSpace, RemovesEveryKindOfBlankAtBothEndsOnly)
{
  EXPECT_EQ(orvel::trimWhiteSpace(" \t\r\n\v\fa b\t \r\n"), "a b");
  EXPECT_EQ(orvel::trimWhiteSpace("\r"), "");
  EXPECT_EQ(orvel::trimWhiteSpace(""), "");
  EXPECT_EQ(orvel::trimWhiteSpace("x"), "x");
}

TEST(OnOneLine, MakesEveryRunOfBlanksOneBlankAndNoneAtTheEnds)
{
  EXPECT_EQ(orvel::onOneLine("Could not read x.png\nThe file doesn't exist. \nFilename = x.png\n"),
            "Could not read x.png The file doesn't exist. Filename = x.png");
  EXPECT_EQ(orvel::onOneLine(" \t a\r\n\r\n  b \f"), "a b");
  EXPECT_EQ(orvel::onOneLine("\n \n"), "");
  EXPECT_EQ(orvel::onOneLine("one"), "one");
}

TEST(ConstCharToChar, CopiesUpToTheFirstZero)
{
  // The explicit length 5 keeps the zero and "cd" in the string. The caller owns the returned
  // array, which the unique_ptr frees with delete[].
  std::unique_ptr<char[]> copy(orvel::constCharToChar(std::string("ab\0cd", 5)));
  EXPECT_STREQ(copy.get(), "ab");
  std::unique_ptr<char[]> second(orvel::constCharToChar("hello"));
  EXPECT_STREQ(second.get(), "hello");
}
} // namespace
