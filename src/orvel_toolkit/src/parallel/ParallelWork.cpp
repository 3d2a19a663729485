#include "ParallelWork.h"

#include <itkMultiThreaderBase.h>
#include <itkThreadPool.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvel
{
namespace
{
// One call's jobs, shared by the caller and the pool tasks it queued. A task
// that starts after the caller has finished (the caller ran out of jobs
// first) finds the batch closed and leaves without touching the jobs, which
// live on the caller's stack.
struct Batch;

// The call whose jobs this thread is taking now, if any: a call started by
// one of its jobs is nested in it.
thread_local Batch* takingJobsFrom = nullptr;

struct Batch
{
  Batch(std::size_t count, std::size_t run, const std::function<void(std::size_t)>& job, unsigned int helperLimit,
        Batch* parent)
    : count(count), run(run), job(&job), parent(parent), helperLimit(helperLimit)
  {
  }

  // Whether this call was started, at any depth, by a job of `ancestor`.
  bool NestedIn(const Batch* ancestor) const
  {
    for (const Batch* outer = parent; outer != nullptr; outer = outer->parent)
    {
      if (outer == ancestor)
      {
        return true;
      }
    }
    return false;
  }

  // Whether a pool thread would still find jobs here.
  bool JobsLeft() const { return next.load() < count && failedJob.load() == std::numeric_limits<std::size_t>::max(); }

  // Takes runs of jobs until none is left or a job has failed. A job fetched
  // before a failure was known still runs when it lies below the failed one,
  // even when its thread learns of the failure only afterwards (it was
  // pre-empted between taking the job and looking): every job below a failed
  // one is then sure to have run. Jobs above it are left out.
  void Work()
  {
    Batch* const outer = takingJobsFrom;
    takingJobsFrom = this;
    for (std::size_t first = next.fetch_add(run); first < count && first < failedJob; first = next.fetch_add(run))
    {
      const std::size_t last = std::min(count, first + run);
      for (std::size_t i = first; i < last && i < failedJob; ++i)
      {
        try
        {
          (*job)(i);
        }
        catch (...)
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (i < failedJob)
          {
            failedJob = i;
            failure = std::current_exception();
          }
          break;
        }
      }
    }
    takingJobsFrom = outer;
  }

  const std::size_t count;
  const std::size_t run; // jobs handed out at a time
  const std::function<void(std::size_t)>* const job;
  // The call in one of whose jobs this one was started (none: null). It
  // outlives this call: that job, and so that call, ends only after this
  // call has returned.
  Batch* const parent;
  std::atomic<std::size_t> next{ 0 };

  std::mutex mutex;
  std::condition_variable allLeft;
  unsigned int queued = 0;  // pool tasks queued for this batch
  unsigned int started = 0; // of which started before the batch closed
  unsigned int working = 0; // pool tasks inside Work()
  bool closed = false;      // the caller is done taking jobs: late tasks leave
  // Calls nested in this one's jobs that have opened so far: a caller
  // waiting for its jobs to end wakes when one opens, to help it.
  unsigned int nestedOpened = 0;
  // Pool threads that may work here beside the caller (the call's workers
  // less one), and those queued for it or working in it now: a thread that
  // finished elsewhere joins only while helpers < helperLimit.
  const unsigned int helperLimit;
  unsigned int helpers = 0;
  // The lowest job that failed so far (none: the largest number); lowered
  // under the mutex, read without it.
  std::atomic<std::size_t> failedJob{ std::numeric_limits<std::size_t>::max() };
  std::exception_ptr failure;
};

unsigned int DefaultWorkers()
{
  return std::max(1u, static_cast<unsigned int>(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads()));
}

// The pool tasks that these calls have queued and that have not yet ended,
// all calls together.
std::mutex poolTasksMutex;
unsigned int poolTasks = 0;

// Books up to `wanted` pool tasks within the cap of one per core, and grows
// ITK's pool when needed so that one thread stays free beside all booked
// tasks: an ITK filter run by a job queues its pieces on the same pool and
// waits for them. More free threads would not help (the booked tasks keep
// the cores busy) and would make ITK split every filter run into more pieces.
// Returns how many were booked.
unsigned int BookPoolTasks(std::size_t wanted)
{
  std::lock_guard<std::mutex> lock(poolTasksMutex);
  const unsigned int cap = std::max(std::thread::hardware_concurrency(), DefaultWorkers());
  const auto granted = static_cast<unsigned int>(std::min<std::size_t>(wanted, cap - std::min(cap, poolTasks)));
  if (granted == 0)
  {
    return 0;
  }
  try
  {
    const itk::ThreadPool::Pointer pool = itk::ThreadPool::GetInstance();
    const unsigned int needed = poolTasks + granted + 1;
    const unsigned int present = static_cast<unsigned int>(pool->GetMaximumNumberOfThreads());
    if (present < needed)
    {
      pool->AddThreads(static_cast<itk::ThreadIdType>(needed - present));
    }
  }
  catch (...)
  {
    // No more threads to be had: the caller does the work alone rather than
    // leave ITK's filters without a free thread.
    return 0;
  }
  poolTasks += granted;
  return granted;
}

void EndPoolTasks(unsigned int count)
{
  std::lock_guard<std::mutex> lock(poolTasksMutex);
  poolTasks -= count;
}

// The calls whose callers are still taking jobs. A pool thread whose own
// call has run out of jobs joins one of them before it gives its place back:
// a call that found every place taken when it started (nested in a job, on a
// busy machine) is otherwise left to its caller alone while other calls'
// threads go idle.
std::mutex openBatchesMutex;
std::vector<std::shared_ptr<Batch>> openBatches;

void OpenBatch(const std::shared_ptr<Batch>& batch)
{
  {
    std::lock_guard<std::mutex> lock(openBatchesMutex);
    openBatches.push_back(batch);
  }
  for (Batch* outer = batch->parent; outer != nullptr; outer = outer->parent)
  {
    {
      std::lock_guard<std::mutex> lock(outer->mutex);
      ++outer->nestedOpened;
    }
    outer->allLeft.notify_all();
  }
}

void CloseBatch(const Batch* batch)
{
  std::lock_guard<std::mutex> lock(openBatchesMutex);
  openBatches.erase(std::find_if(openBatches.begin(), openBatches.end(),
                                 [batch](const std::shared_ptr<Batch>& open) { return open.get() == batch; }));
}

// Works in the batch, then leaves it.
void WorkIn(Batch& batch)
{
  batch.Work();
  {
    std::lock_guard<std::mutex> lock(batch.mutex);
    --batch.working;
    --batch.helpers;
  }
  batch.allLeft.notify_all();
}

// An open call with jobs left and a place for one more helper, the one with
// the most jobs left, among the calls nested in `ancestor` if one is given;
// the caller then works in it. None: null.
std::shared_ptr<Batch> JoinOpenBatch(const Batch* ancestor = nullptr)
{
  std::lock_guard<std::mutex> lock(openBatchesMutex);
  // Each call's jobs left are read once: other threads go on taking jobs
  // while the calls are ordered, and an order by counts that change under
  // the sort is no order (the sort then runs past the list's ends).
  std::vector<std::pair<std::size_t, std::shared_ptr<Batch>>> byJobsLeft;
  for (const std::shared_ptr<Batch>& open : openBatches)
  {
    const std::size_t next = open->next.load();
    if (open->JobsLeft() && (ancestor == nullptr || open->NestedIn(ancestor)))
    {
      byJobsLeft.emplace_back(open->count - std::min(open->count, next), open);
    }
  }
  std::sort(byJobsLeft.begin(), byJobsLeft.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [jobsLeft, candidate] : byJobsLeft)
  {
    std::lock_guard<std::mutex> batchLock(candidate->mutex);
    if (!candidate->closed && candidate->helpers < candidate->helperLimit)
    {
      ++candidate->helpers;
      ++candidate->working;
      return candidate;
    }
  }
  return nullptr;
}

// Runs on a pool thread. A task that finds its batch closed has already been
// given back by the caller. One that worked keeps its place while it finds
// other calls to join.
void PoolTask(const std::shared_ptr<Batch>& batch)
{
  {
    std::lock_guard<std::mutex> lock(batch->mutex);
    if (batch->closed)
    {
      return;
    }
    ++batch->started;
    ++batch->working;
  }
  WorkIn(*batch);
  for (std::shared_ptr<Batch> other = JoinOpenBatch(); other != nullptr; other = JoinOpenBatch())
  {
    WorkIn(*other);
  }
  EndPoolTasks(1);
}
} // namespace

void RunJobs(std::size_t count, const std::function<void(std::size_t)>& job, std::size_t workers)
{
  const std::size_t wanted = std::min<std::size_t>(count, workers > 0 ? workers : DefaultWorkers());
  if (wanted <= 1)
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      job(i);
    }
    return;
  }
  // Runs of consecutive jobs when there are many more jobs than workers
  // (rows of an image, say): fewer hand-outs, and neighbouring jobs, which
  // often write neighbouring memory, on one thread.
  const std::size_t run = std::max<std::size_t>(1, count / (wanted * 32));
  const auto batch = std::make_shared<Batch>(count, run, job, static_cast<unsigned int>(wanted - 1), takingJobsFrom);
  const unsigned int helpers = BookPoolTasks(wanted - 1);
  if (helpers > 0)
  {
    const itk::ThreadPool::Pointer pool = itk::ThreadPool::GetInstance();
    for (unsigned int i = 0; i < helpers; ++i)
    {
      try
      {
        {
          std::lock_guard<std::mutex> lock(batch->mutex);
          ++batch->queued;
          ++batch->helpers;
        }
        pool->AddWork([batch]() { PoolTask(batch); });
      }
      catch (...)
      {
        std::lock_guard<std::mutex> lock(batch->mutex);
        --batch->queued;
        --batch->helpers;
        EndPoolTasks(helpers - i); // not queued: the queued ones and the caller do the work
        break;
      }
    }
  }
  // Only now may threads that come free elsewhere join: one that joined
  // before the call's own tasks were queued would be a helper beyond its
  // workers.
  OpenBatch(batch);
  batch->Work();
  CloseBatch(batch.get());
  {
    std::unique_lock<std::mutex> lock(batch->mutex);
    batch->closed = true;
    // Tasks still in the pool's queue will find the batch closed: their
    // places go back at once, so that the next call gets its workers.
    EndPoolTasks(batch->queued - batch->started);
    // While jobs of this call still run, the caller helps the calls nested
    // in them: they may have found every place on the pool taken, and this
    // call cannot end before they do, so helping them never delays it.
    while (batch->working != 0)
    {
      const unsigned int nestedOpened = batch->nestedOpened;
      lock.unlock();
      const std::shared_ptr<Batch> nested = JoinOpenBatch(batch.get());
      if (nested != nullptr)
      {
        WorkIn(*nested);
      }
      lock.lock();
      if (nested == nullptr)
      {
        batch->allLeft.wait(lock, [&batch, nestedOpened]()
                            { return batch->working == 0 || batch->nestedOpened != nestedOpened; });
      }
    }
  }
  if (batch->failure)
  {
    std::rethrow_exception(batch->failure);
  }
}

void RunRanges(std::size_t count, std::size_t rangeSize,
               const std::function<void(std::size_t first, std::size_t last)>& work, std::size_t workers)
{
  rangeSize = std::max<std::size_t>(rangeSize, 1);
  const std::size_t ranges = count / rangeSize + (count % rangeSize != 0 ? 1 : 0);
  RunJobs(
    ranges,
    [&work, count, rangeSize](std::size_t range)
    {
      const std::size_t first = range * rangeSize;
      work(first, std::min(count, first + rangeSize));
    },
    workers);
}

std::size_t WorkersForVoxels(std::size_t voxels)
{
  constexpr std::size_t WorthThreads = std::size_t{ 1 } << 16;
  return voxels < WorthThreads ? 1 : 0;
}
} // namespace orvel
