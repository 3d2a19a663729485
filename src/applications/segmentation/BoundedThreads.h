#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace GeodesicTrainingSegmentation
{
// Runs job(0) ... job(count - 1), each on a thread of its own, with at most
// `cap` (at least 1) alive at once: before a start beyond the cap the oldest
// thread still running is joined, in start order, even when a later one has
// already ended. Every thread is joined before this returns; then the first
// error of a job (in start order), or of starting a thread, is thrown.
template <class Job>
void RunOnBoundedThreads(std::size_t count, std::size_t cap, const Job& job)
{
  cap = std::max<std::size_t>(1, cap);
  std::vector<std::thread> slots(count);
  std::vector<std::exception_ptr> failures(count);
  std::exception_ptr startFailure;
  std::size_t oldest = 0;
  std::size_t running = 0;
  for (std::size_t i = 0; i < count; ++i)
  {
    if (running >= cap)
    {
      slots[oldest++].join();
      --running;
    }
    try
    {
      slots[i] = std::thread(
        [&job, &failures, i]()
        {
          try
          {
            job(i);
          }
          catch (...)
          {
            failures[i] = std::current_exception();
          }
        });
    }
    catch (...)
    {
      startFailure = std::current_exception();
      break;
    }
    ++running;
  }
  for (auto& slot : slots)
  {
    if (slot.joinable())
    {
      slot.join();
    }
  }
  if (startFailure)
  {
    std::rethrow_exception(startFailure);
  }
  for (const auto& failure : failures)
  {
    if (failure)
    {
      std::rethrow_exception(failure);
    }
  }
}
} // namespace GeodesicTrainingSegmentation
