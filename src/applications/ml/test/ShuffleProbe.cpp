// Prints sample shuffles of a fresh process, one per line.
// Without arguments: shuffles of 10 samples with the seeds 7, 7 and 8, so that
// a test can compare two fresh starts and two seeds.
// With "<threads> <shuffles per thread> <samples>": every thread, started
// together, makes its shuffles of that many samples, thread t's n-th with the
// seed t * shuffles + n (so that any split of the same total into threads
// uses the same seeds); the lines follow once all threads are done, thread by
// thread.
#include "SampleShuffle.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
void PrintOrder(const std::vector<int>& order)
{
  for (const int sample : order)
  {
    std::cout << sample << ' ';
  }
  std::cout << '\n';
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    for (const std::uint32_t seed : { 7u, 7u, 8u })
    {
      PrintOrder(SampleShuffle::ShuffledOrder(10, seed));
    }
    return 0;
  }
  const int threadCount = std::atoi(argv[1]);
  const int shuffles = std::atoi(argv[2]);
  const int samples = std::atoi(argv[3]);
  std::vector<std::vector<std::vector<int>>> results(static_cast<std::size_t>(threadCount));
  std::atomic<int> ready{ 0 };
  std::vector<std::thread> threads;
  for (int index = 0; index < threadCount; ++index)
  {
    threads.emplace_back(
      [&, index]()
      {
        // Every thread waits for the others, so their shuffles overlap in time.
        ++ready;
        while (ready.load() < threadCount)
        {
        }
        for (int repeat = 0; repeat < shuffles; ++repeat)
        {
          results[static_cast<std::size_t>(index)].push_back(
            SampleShuffle::ShuffledOrder(samples, static_cast<std::uint32_t>(index * shuffles + repeat)));
        }
      });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  for (const auto& orders : results)
  {
    for (const auto& order : orders)
    {
      PrintOrder(order);
    }
  }
  return 0;
}
