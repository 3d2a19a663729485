#include "NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
TEST(NumberText, FixedSixDecimalsSpellsValuesLikePrintf)
{
  struct Case
  {
    double value;
    const char* text;
  };
  // 4e-7 is below half of the last decimal and rounds to zero, keeping its sign when negative;
  // 0.0000005000001 is just above half and rounds up.
  const Case cases[] = {
    { 0.5, "0.500000" },
    { -2.0, "-2.000000" },
    { 1.0e20, "100000000000000000000.000000" },
    { 4e-7, "0.000000" },
    { -4e-7, "-0.000000" },
    { 0.0000005000001, "0.000001" },
    { std::numeric_limits<double>::infinity(), "inf" },
    { -std::numeric_limits<double>::infinity(), "-inf" },
    { std::numeric_limits<double>::quiet_NaN(), "nan" },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(NumberText::Fixed6(c.value), c.text) << c.value;
    if (std::isfinite(c.value))
    {
      EXPECT_EQ(NumberText::Fixed6(c.value), std::to_string(c.value)) << "must match std::to_string in the C locale";
    }
  }
}

TEST(NumberText, ShortestTextReadsBackExactly)
{
  EXPECT_EQ(NumberText::Shortest(0.4), "0.4");
  EXPECT_EQ(NumberText::Shortest(400.0), "400");
  EXPECT_EQ(NumberText::Shortest(2.5), "2.5");
  EXPECT_EQ(NumberText::Shortest(1e-05), "1e-05");
  // Values that need many digits, such as 0.1 + 0.2, which is not the double 0.3. The comparison
  // is exact, so one lost digit fails.
  const double awkward[] = { 0.1 + 0.2, 1.1920928955078125e-07, 1.0 / 3.0, -123456.789e-300 };
  for (const double value : awkward)
  {
    EXPECT_EQ(NumberText::ToDouble(NumberText::Shortest(value)), value);
  }
}

TEST(NumberText, DefaultFormatHasSixSignificantDigits)
{
  EXPECT_EQ(NumberText::Default(10.71875), "10.7188");
  EXPECT_EQ(NumberText::Default(0.3), "0.3");
  EXPECT_EQ(NumberText::Default(1e-05), "1e-05");
}

TEST(NumberText, SignificantDigitsFollowGeneralNotation)
{
  // The tenth digit is a 0 and is dropped. The next value has eleven digits before the point, more
  // than the ten allowed, so it turns to an exponent.
  EXPECT_EQ(NumberText::Significant(0.1234567890123, 10), "0.123456789");
  EXPECT_EQ(NumberText::Significant(12345678901.0, 10), "1.23456789e+10");
  EXPECT_EQ(NumberText::Significant(0.00001234, 10), "1.234e-05");
  EXPECT_EQ(NumberText::Significant(2.5, 10), "2.5");
  // NaN loses its sign, while infinity keeps it.
  EXPECT_EQ(NumberText::Significant(-std::nan(""), 10), "nan");
  EXPECT_EQ(NumberText::Significant(-std::numeric_limits<double>::infinity(), 10), "-inf");
}

// Counts in messages: grouped digits, then millions, then billions, each
// case worked out by hand.
TEST(NumberText, CountsInWordsGroupDigitsThenNameMillionsAndBillions)
{
  // Grouping lasts up to 9,999,999. From ten million on the count is rounded: 569,856,000 is
  // 569.856 million, written as 570 million.
  const std::pair<double, const char*> cases[] = {
    { 0, "0" },
    { 999, "999" },
    { 1000, "1,000" },
    { 259200, "259,200" },
    { 9999999, "9,999,999" },
    { 1e7, "10 million" },
    { 569856000, "570 million" },
    { 999e6, "999 million" },
    { 1e9, "1 billion" },
    { 40.2e9, "40.2 billion" },
  };
  for (const auto& [count, words] : cases)
  {
    EXPECT_EQ(NumberText::CountInWords(count), words) << count;
  }
}

TEST(NumberText, ToDoubleFollowsStodRules)
{
  EXPECT_DOUBLE_EQ(NumberText::ToDouble("  12.5"), 12.5);
  EXPECT_DOUBLE_EQ(NumberText::ToDouble("1e2x"), 100.0);
  EXPECT_DOUBLE_EQ(NumberText::ToDouble("-0.25abc"), -0.25);
  EXPECT_THROW(NumberText::ToDouble(""), std::invalid_argument);
  EXPECT_THROW(NumberText::ToDouble("Auto"), std::invalid_argument);
  EXPECT_THROW(NumberText::ToDouble("x1"), std::invalid_argument);
  EXPECT_THROW(NumberText::ToDouble("1e999"), std::out_of_range);
}

TEST(NumberText, CellToDoubleWantsTheWholeCell)
{
  EXPECT_DOUBLE_EQ(NumberText::CellToDouble(" 3.25 "), 3.25);
  // A carriage return, as left by a Windows line end, counts as blank space.
  EXPECT_DOUBLE_EQ(NumberText::CellToDouble("-1\r"), -1.0);
  EXPECT_TRUE(std::isnan(NumberText::CellToDouble("")));
  EXPECT_TRUE(std::isnan(NumberText::CellToDouble("abc")));
  EXPECT_TRUE(std::isnan(NumberText::CellToDouble("1.5x")));
}

TEST(NumberText, DecimalCommaLocaleDoesNotChangeTheNotation)
{
  // Kept as a string because a later setlocale call may overwrite the returned text.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const char* candidates[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" };
  bool switched = false;
  for (const char* candidate : candidates)
  {
    if (std::setlocale(LC_NUMERIC, candidate) != nullptr)
    {
      switched = true;
      break;
    }
  }
  if (!switched)
  {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  const std::string fixed = NumberText::Fixed6(0.5);
  const double parsed = NumberText::ToDouble("0.75");
  // Results are stored first and the locale is restored before the checks, so later tests run
  // under the earlier one.
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(fixed, "0.500000");
  EXPECT_DOUBLE_EQ(parsed, 0.75);
}
} // namespace
