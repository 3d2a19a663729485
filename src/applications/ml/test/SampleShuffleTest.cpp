#include "SampleShuffle.h"

#include "Processes.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace
{
TEST(SampleShuffle, EveryShuffleIsAPermutation)
{
  for (const int count : { 0, 1, 2, 7, 100 })
  {
    std::vector<int> order = SampleShuffle::ShuffledOrder(count, 42);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    std::sort(order.begin(), order.end());
    std::vector<int> expected(static_cast<std::size_t>(count));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
  }
  EXPECT_TRUE(SampleShuffle::ShuffledOrder(-3, 42).empty());
}

// The seed alone gives the order: in one process (a run repeated in the same
// program run) and in fresh processes alike; another seed another order.
TEST(SampleShuffle, TheSameSeedGivesTheSameOrderWheneverItRuns)
{
  const std::string first = orvel::getStdoutFromCommand(SHUFFLE_PROBE_PROGRAM, {});
  const std::string second = orvel::getStdoutFromCommand(SHUFFLE_PROBE_PROGRAM, {});
  EXPECT_EQ(first, second);
  const std::vector<std::string> lines = orvel::stringSplit(first, "\n");
  ASSERT_GE(lines.size(), 3u) << first;
  EXPECT_EQ(lines[0], lines[1]) << "seed 7 twice in one process";
  EXPECT_NE(lines[1], lines[2]) << "seeds 7 and 8";
  // In this process too, after other shuffles.
  EXPECT_EQ(SampleShuffle::ShuffledOrder(100, 3), SampleShuffle::ShuffledOrder(100, 3));
}

TEST(SampleShuffle, ConcurrentShufflesDoNotDrawFromOneAnother)
{
  // Threads shuffling at once get exactly the shuffles one thread makes
  // with the same seeds: no draw of one reaches another.
  auto sortedLines = [](const std::string& text)
  {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> inTurn =
    sortedLines(orvel::getStdoutFromCommand(SHUFFLE_PROBE_PROGRAM, { "1", "1600", "128" }));
  const std::vector<std::string> atOnce =
    sortedLines(orvel::getStdoutFromCommand(SHUFFLE_PROBE_PROGRAM, { "8", "200", "128" }));
  ASSERT_EQ(inTurn.size(), 1600u);
  EXPECT_EQ(atOnce, inTurn);
}
} // namespace
