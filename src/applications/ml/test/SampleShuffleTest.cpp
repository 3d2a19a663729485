#include "SampleShuffle.h"

#include "Processes.h"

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
    std::vector<int> order = SampleShuffle::ShuffledOrder(count);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    std::sort(order.begin(), order.end());
    std::vector<int> expected(static_cast<std::size_t>(count));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
  }
  EXPECT_TRUE(SampleShuffle::ShuffledOrder(-3).empty());
}

TEST(SampleShuffle, FreshStartsRepeatTheSameSequence)
{
  const std::string first = orvel::getStdoutFromCommand(SHUFFLE_PROBE_PROGRAM, {});
  const std::string second = orvel::getStdoutFromCommand(SHUFFLE_PROBE_PROGRAM, {});
  EXPECT_EQ(first, second);
  // The sequence moves on within a process: the second shuffle of ten differs.
  const std::size_t lineEnd = first.find('\n');
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_NE(first.substr(0, lineEnd), first.substr(lineEnd + 1, first.find('\n', lineEnd + 1) - lineEnd - 1));
}

TEST(SampleShuffle, ConcurrentShufflesEachTakeAWholeRunOfDraws)
{
  // The generator is shared: a shuffle holds it from its first to its last
  // draw, so threads shuffling at once get exactly the shuffles one thread
  // would make in a row, only handed out in another order. Draws taken by
  // turns would give other permutations (and race on the generator).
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
