#include "SampleShuffle.h"

#include "Processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

namespace
{
TEST(SampleShuffle, EveryShuffleIsAPermutation)
{
  for (const int count : {0, 1, 2, 7, 100})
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

TEST(SampleShuffle, ConcurrentShufflesStayPermutations)
{
  std::vector<std::vector<int>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < results.size(); ++index)
  {
    threads.emplace_back([&results, index]() {
      for (int repeat = 0; repeat < 50; ++repeat)
      {
        results[index] = SampleShuffle::ShuffledOrder(64);
      }
    });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  for (std::vector<int>& order : results)
  {
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order.front(), 0);
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    EXPECT_EQ(order.back(), 63);
  }
}
} // namespace
