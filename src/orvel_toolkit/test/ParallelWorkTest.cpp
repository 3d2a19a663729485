#include "ParallelWork.h"

#include <itkAbsImageFilter.h>
#include <itkImage.h>
#include <itkImageRegionConstIterator.h>
#include <itkMultiThreaderBase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The thread pool helper: every job once, no more at once than asked, the
// lowest failed job's error after every started job has ended, ranges that do
// not depend on the number of workers, and nested calls (of the helper and of
// ITK's own multi-threaded filters) that finish.
namespace
{
using namespace std::chrono_literals;

// Runs the call on a thread of its own. A call still running after a minute
// has deadlocked: the test program cannot end that thread (ITK's pool joins
// its threads at exit), so it reports and ends at once.
void ExpectFinishes(const char* what, const std::function<void()>& call)
{
  struct Shared
  {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  const auto shared = std::make_shared<Shared>();
  std::thread(
    [shared, call]()
    {
      call();
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->finished = true;
      shared->done.notify_all();
    })
    .detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done.wait_for(lock, 60s, [&shared]() { return shared->finished; }))
  {
    std::fprintf(stderr, "FAILED: %s did not finish within a minute: deadlock\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
}

// Counts a job as started, then waits up to 10 s for `all` jobs to have
// started; false when they had not.
bool StartAndAwaitTheOthers(std::atomic<unsigned int>& started, unsigned int all)
{
  ++started;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (started < all && std::chrono::steady_clock::now() < giveUp)
  {
    std::this_thread::sleep_for(100us);
  }
  return started >= all;
}

// Counts how many jobs run at once and the most that ever did.
class Occupancy
{
public:
  void Enter()
  {
    const unsigned int now = ++m_now;
    unsigned int most = m_most.load();
    while (now > most && !m_most.compare_exchange_weak(most, now))
    {
    }
  }
  void Leave() { --m_now; }
  unsigned int Most() const { return m_most; }
  unsigned int Now() const { return m_now; }

private:
  std::atomic<unsigned int> m_now{ 0 };
  std::atomic<unsigned int> m_most{ 0 };
};

struct RunCase
{
  std::size_t count;
  unsigned int workers;
};

TEST(ParallelWork, RunsEveryJobOnceWithNoMoreWorkersAtOnceThanAsked)
{
  const unsigned int defaultWorkers = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  const RunCase cases[] = { { 0, 0 }, { 1, 0 }, { 7, 1 }, { 3, 16 }, { 200, 2 }, { 200, 5 }, { 1000, 0 } };
  for (const RunCase& run : cases)
  {
    SCOPED_TRACE(std::to_string(run.count) + " jobs, " + std::to_string(run.workers) + " workers");
    std::vector<std::atomic<int>> runs(run.count);
    Occupancy occupancy;
    std::vector<std::thread::id> threadOf(run.count);
    const std::thread::id caller = std::this_thread::get_id();
    orvel::RunJobs(
      run.count,
      [&](std::size_t i)
      {
        occupancy.Enter();
        ++runs[i];
        threadOf[i] = std::this_thread::get_id();
        std::this_thread::sleep_for(100us);
        occupancy.Leave();
      },
      run.workers);
    for (std::size_t i = 0; i < run.count; ++i)
    {
      EXPECT_EQ(runs[i], 1) << "job " << i;
    }
    const unsigned int bound = run.workers > 0 ? run.workers : defaultWorkers;
    EXPECT_LE(occupancy.Most(), std::max(1u, bound));
    if (bound <= 1 || run.count <= 1)
    {
      // On the calling thread, in order.
      EXPECT_TRUE(std::all_of(threadOf.begin(), threadOf.end(), [caller](std::thread::id id) { return id == caller; }));
    }
  }
}

// Job 0 waits for job 1 to start: only a second worker can start it, so the
// call ends only when the work really is shared.
TEST(ParallelWork, JobsRunSideBySide)
{
  ExpectFinishes("two jobs that wait for each other",
                 []()
                 {
                   std::atomic<bool> secondStarted{ false };
                   orvel::RunJobs(
                     2,
                     [&](std::size_t i)
                     {
                       if (i == 1)
                       {
                         secondStarted = true;
                       }
                       while (!secondStarted)
                       {
                         std::this_thread::yield();
                       }
                     },
                     2);
                 });
}

// The error of the lowest failed job, thrown after every started job ended,
// whichever failed first in time; later jobs are not started once one failed.
TEST(ParallelWork, ThrowsTheLowestFailedJobsErrorAfterEveryStartedJobEnded)
{
  for (const unsigned int workers : { 1u, 4u, 0u })
  {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    Occupancy occupancy;
    std::atomic<std::size_t> started{ 0 };
    std::string message;
    try
    {
      orvel::RunJobs(
        2000,
        [&](std::size_t i)
        {
          occupancy.Enter();
          ++started;
          std::this_thread::sleep_for(i == 3 ? 50ms : 200us);
          occupancy.Leave();
          if (i == 3 || i == 40 || i == 41)
          {
            throw std::runtime_error("job " + std::to_string(i));
          }
        },
        workers);
    }
    catch (const std::runtime_error& error)
    {
      message = error.what();
      EXPECT_EQ(occupancy.Now(), 0u) << "the call returned while jobs still ran";
    }
    EXPECT_EQ(message, "job 3");
    EXPECT_LT(started.load(), 2000u) << "jobs went on starting after a failure";
  }
}

// The lowest failure is kept even when a higher job fails after it: job 3
// fails only once job 5 has started, and job 5 fails 50 ms later. Jobs are
// handed out one at a time here (few jobs per worker), and every job below 3
// has run.
TEST(ParallelWork, KeepsTheLowestFailureWhenAHigherJobFailsLater)
{
  for (const unsigned int workers : { 2u, 4u })
  {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    std::vector<std::atomic<int>> runs(32);
    std::atomic<bool> fiveStarted{ false };
    std::string message;
    try
    {
      orvel::RunJobs(
        runs.size(),
        [&](std::size_t i)
        {
          ++runs[i];
          if (i == 5)
          {
            fiveStarted = true;
            std::this_thread::sleep_for(50ms);
            throw std::runtime_error("job 5");
          }
          if (i == 3)
          {
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!fiveStarted && std::chrono::steady_clock::now() < giveUp)
            {
              std::this_thread::yield();
            }
            ASSERT_TRUE(fiveStarted) << "job 5 never started beside job 3";
            throw std::runtime_error("job 3");
          }
        },
        workers);
    }
    catch (const std::runtime_error& error)
    {
      message = error.what();
    }
    EXPECT_EQ(message, "job 3");
    for (std::size_t i = 0; i < 3; ++i)
    {
      EXPECT_EQ(runs[i], 1) << "job " << i << " lies below the failed job 3";
    }
    EXPECT_EQ(runs[5], 1);
  }
}

// Ranges cover [0, count) once each, and their bounds are the same for any
// number of workers: a per-range sum in item order is the same on every run.
TEST(ParallelWork, RangesCoverEachItemOnceIndependentlyOfWorkers)
{
  struct RangeCase
  {
    std::size_t count;
    std::size_t rangeSize;
  };
  for (const RangeCase& range : { RangeCase{ 0, 4 }, RangeCase{ 10, 0 }, RangeCase{ 10, 3 }, RangeCase{ 12, 4 },
                                  RangeCase{ 5, 100 }, RangeCase{ 1001, 64 } })
  {
    SCOPED_TRACE(std::to_string(range.count) + " items by " + std::to_string(range.rangeSize));
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> bounds;
    for (const unsigned int workers : { 1u, 3u, 0u })
    {
      std::mutex mutex;
      std::vector<std::pair<std::size_t, std::size_t>> seen;
      std::vector<int> covered(range.count, 0);
      orvel::RunRanges(
        range.count, range.rangeSize,
        [&](std::size_t first, std::size_t last)
        {
          for (std::size_t i = first; i < last; ++i)
          {
            ++covered[i];
          }
          std::lock_guard<std::mutex> lock(mutex);
          seen.emplace_back(first, last);
        },
        workers);
      EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int times) { return times == 1; }));
      std::sort(seen.begin(), seen.end());
      bounds.push_back(seen);
    }
    const std::size_t size = std::max<std::size_t>(range.rangeSize, 1);
    EXPECT_EQ(bounds.front().size(), (range.count + size - 1) / size);
    for (const auto& [first, last] : bounds.front())
    {
      EXPECT_EQ(first % size, 0u);
      EXPECT_EQ(last, std::min(range.count, first + size));
    }
    EXPECT_EQ(bounds[1], bounds[0]);
    EXPECT_EQ(bounds[2], bounds[0]);
  }
}

// Every job of a call nests a call of its own and runs an ITK filter on
// ITK's pool: more jobs than the pool has threads, all waiting for pool work
// at once. ITK's own array split nested in itself waits forever here.
TEST(ParallelWork, NestedCallsAndItkFiltersInsideJobsFinish)
{
  using Image = itk::Image<float, 3>;
  const auto image = Image::New();
  image->SetRegions(Image::SizeType{ { 32, 32, 32 } });
  image->Allocate();
  float value = -1000.0f;
  for (float* voxel = image->GetBufferPointer(); voxel != image->GetBufferPointer() + 32 * 32 * 32; ++voxel)
  {
    *voxel = (value += 0.25f);
  }
  double expectedAbsSum = 0.0;
  for (itk::ImageRegionConstIterator<Image> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    expectedAbsSum += std::abs(it.Get());
  }

  const std::size_t outer = 4 * std::max(std::thread::hardware_concurrency(), 4u);
  const std::size_t inner = 50;
  std::vector<double> absSums(outer, 0.0);
  std::vector<std::size_t> innerSums(outer, 0);
  ExpectFinishes("nested calls",
                 [&]()
                 {
                   orvel::RunJobs(outer,
                                  [&](std::size_t i)
                                  {
                                    std::atomic<std::size_t> sum{ 0 };
                                    orvel::RunJobs(inner, [&](std::size_t j) { sum += i * j; });
                                    itk::MultiThreaderBase::New()->ParallelizeArray(
                                      0, inner, [&](itk::SizeValueType j) { sum += j; }, nullptr);
                                    innerSums[i] = sum;
                                    const auto abs = itk::AbsImageFilter<Image, Image>::New();
                                    abs->SetInput(image);
                                    abs->Update();
                                    double absSum = 0.0;
                                    for (itk::ImageRegionConstIterator<Image> it(abs->GetOutput(),
                                                                                 abs->GetOutput()->GetBufferedRegion());
                                         !it.IsAtEnd(); ++it)
                                    {
                                      absSum += it.Get();
                                    }
                                    absSums[i] = absSum;
                                  });
                 });
  for (std::size_t i = 0; i < outer; ++i)
  {
    EXPECT_EQ(innerSums[i], (i + 1) * inner * (inner - 1) / 2) << "job " << i;
    EXPECT_EQ(absSums[i], expectedAbsSum) << "job " << i;
  }
}

// A nested call that starts while every place on the pool is taken gets its
// workers once the other jobs of the outer call end: their threads join it.
// The outer call takes all places but one; its other jobs end only once the
// nested call runs, whose three jobs each wait for all three to start. The
// nested caller and its one helper then hold two of them; the third starts
// only on a thread that comes free.
TEST(ParallelWork, ANestedCallStartedOnAFullPoolGetsTheThreadsThatComeFree)
{
  const unsigned int places =
    std::max(std::thread::hardware_concurrency(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  if (places < 2)
  {
    GTEST_SKIP() << "one core: no second worker to share with";
  }
  std::atomic<bool> nestedStarted{ false };
  std::atomic<unsigned int> nestedJobsStarted{ 0 };
  std::atomic<bool> allThreeRan{ true };
  ExpectFinishes("a nested call on a full pool",
                 [&]()
                 {
                   orvel::RunJobs(
                     places,
                     [&](std::size_t i)
                     {
                       if (i != 0)
                       {
                         while (!nestedStarted)
                         {
                           std::this_thread::yield();
                         }
                         return;
                       }
                       orvel::RunJobs(
                         3,
                         [&](std::size_t)
                         {
                           nestedStarted = true;
                           if (!StartAndAwaitTheOthers(nestedJobsStarted, 3))
                           {
                             allThreeRan = false;
                           }
                         },
                         3);
                     },
                     places);
                 });
  EXPECT_TRUE(allThreeRan) << "the nested call's jobs waited 10 s for a third thread";
  EXPECT_EQ(nestedJobsStarted, 3u);
}

// A caller whose jobs are all handed out helps the calls nested in its jobs
// that still run. Another call holds every place on the pool but one; the
// outer call of two jobs gets that place, so the call nested in its job on
// the pool thread finds none. That call's two jobs each wait for the other to
// start: only the outer caller, done with its own job, can start the second.
TEST(ParallelWork, ACallerWhoseJobsAreHandedOutHelpsTheCallsNestedInThem)
{
  const unsigned int places =
    std::max(std::thread::hardware_concurrency(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  if (places < 2)
  {
    GTEST_SKIP() << "one core: no second worker to share with";
  }
  std::atomic<unsigned int> holding{ 0 };
  std::atomic<bool> release{ false };
  std::thread holder(
    [&]()
    {
      orvel::RunJobs(
        places,
        [&](std::size_t)
        {
          ++holding;
          while (!release)
          {
            std::this_thread::sleep_for(100us);
          }
        },
        places);
    });
  const auto holdersDue = std::chrono::steady_clock::now() + 30s;
  while (holding < places && std::chrono::steady_clock::now() < holdersDue)
  {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(holding, places) << "the holding call's jobs did not all start";

  std::atomic<bool> poolJobStarted{ false };
  std::atomic<bool> nestedOnPoolThread{ false };
  std::atomic<unsigned int> nestedJobsStarted{ 0 };
  std::atomic<bool> bothStarted{ true };
  ExpectFinishes("a nested call helped by the outer caller",
                 [&]()
                 {
                   const std::thread::id caller = std::this_thread::get_id();
                   orvel::RunJobs(
                     2,
                     [&](std::size_t)
                     {
                       if (std::this_thread::get_id() == caller)
                       {
                         const auto giveUp = std::chrono::steady_clock::now() + 10s;
                         while (!poolJobStarted && std::chrono::steady_clock::now() < giveUp)
                         {
                           std::this_thread::sleep_for(100us);
                         }
                         return;
                       }
                       poolJobStarted = true;
                       nestedOnPoolThread = true;
                       orvel::RunJobs(
                         2,
                         [&](std::size_t)
                         {
                           if (!StartAndAwaitTheOthers(nestedJobsStarted, 2))
                           {
                             bothStarted = false;
                           }
                         },
                         2);
                     },
                     2);
                 });
  release = true;
  holder.join();
  ASSERT_TRUE(nestedOnPoolThread) << "the outer call's pool thread did not start within 10 s";
  EXPECT_TRUE(bothStarted) << "the nested call's second job waited 10 s for the outer caller";
  EXPECT_EQ(nestedJobsStarted, 2u);
}

// Threads that come free and join a call keep within its number of workers.
TEST(ParallelWork, ThreadsJoiningACallKeepWithinItsWorkers)
{
  const unsigned int places =
    std::max(std::thread::hardware_concurrency(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  for (const unsigned int workers : { 2u, 3u })
  {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    Occupancy occupancy;
    std::atomic<bool> nestedStarted{ false };
    std::vector<std::atomic<int>> runs(400);
    ExpectFinishes("a nested call joined by freed threads",
                   [&]()
                   {
                     orvel::RunJobs(
                       places,
                       [&](std::size_t i)
                       {
                         if (i != 0)
                         {
                           while (!nestedStarted)
                           {
                             std::this_thread::yield();
                           }
                           return;
                         }
                         orvel::RunJobs(
                           runs.size(),
                           [&](std::size_t j)
                           {
                             nestedStarted = true;
                             occupancy.Enter();
                             ++runs[j];
                             std::this_thread::sleep_for(100us);
                             occupancy.Leave();
                           },
                           workers);
                       },
                       places);
                   });
    EXPECT_LE(occupancy.Most(), workers);
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n == 1; }));
  }
}

// Many calls open at once, each with many short jobs: threads that come free
// choose among calls whose counts of jobs left change while they choose (a
// choice that ordered the calls by those changing counts could run past
// the list and crash). Every job of every call runs exactly once.
TEST(ParallelWork, ManyOpenCallsWithShortJobsEachRunEveryJobOnce)
{
  const unsigned int places =
    std::max(std::thread::hardware_concurrency(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  const std::size_t outer = 8 * static_cast<std::size_t>(places);
  const std::size_t inner = 2000;
  std::vector<std::atomic<int>> runs(outer * inner);
  ExpectFinishes(
    "many open calls with short jobs",
    [&]()
    {
      for (int round = 0; round < 40; ++round)
      {
        for (auto& n : runs)
        {
          n = 0;
        }
        orvel::RunJobs(
          outer,
          [&](std::size_t i)
          {
            orvel::RunJobs(
              inner, [&](std::size_t j) { ++runs[i * inner + j]; }, 2 + i % 3);
          },
          places);
        ASSERT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n == 1; }))
          << "round " << round;
      }
    });
}

// Calls of few workers started one after another while other calls' threads
// keep coming free and looking for calls to join: a thread that joins a new
// call before the call has queued its own helpers must take one of their
// places, not add one.
TEST(ParallelWork, ACallJoinedAsItStartsKeepsWithinItsWorkers)
{
  const unsigned int places =
    std::max(std::thread::hardware_concurrency(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  std::atomic<bool> stop{ false };
  std::thread others(
    [&]()
    {
      while (!stop)
      {
        orvel::RunJobs(
          4 * places, [](std::size_t) { std::this_thread::sleep_for(20us); }, places);
      }
    });
  int callsOverTheirWorkers = 0;
  bool everyJobOnce = true;
  ExpectFinishes("calls of two and three workers beside other calls",
                 [&]()
                 {
                   for (int call = 0; call < 3000; ++call)
                   {
                     const unsigned int workers = 2 + call % 2;
                     Occupancy occupancy;
                     std::vector<std::atomic<int>> runs(24);
                     orvel::RunJobs(
                       runs.size(),
                       [&](std::size_t i)
                       {
                         occupancy.Enter();
                         ++runs[i];
                         std::this_thread::sleep_for(20us);
                         occupancy.Leave();
                       },
                       workers);
                     callsOverTheirWorkers += occupancy.Most() > workers ? 1 : 0;
                     everyJobOnce = everyJobOnce && std::all_of(runs.begin(), runs.end(),
                                                                [](const std::atomic<int>& n) { return n == 1; });
                   }
                 });
  stop = true;
  others.join();
  EXPECT_EQ(callsOverTheirWorkers, 0) << "of 3000 calls";
  EXPECT_TRUE(everyJobOnce);
}

} // namespace
