#pragma once

#include <cstddef>
#include <functional>

// Independent jobs run side by side on ITK's global thread pool: the one way
// the program spreads its own work over the cores.
//
// A call runs job(0) .. job(count - 1). The calling thread works through the
// jobs itself and pool threads join it: jobs are handed out in ascending
// order, one at a time (in short runs of consecutive jobs when there are many
// more jobs than workers), at most `workers` run at once (0: ITK's global default
// number of threads, which ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS and
// itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads set). With one
// worker, or one job, everything runs in order on the calling thread.
//
// A job that throws stops the hand-out of jobs not yet started and above
// it; the call returns only when every started job has ended, then throws
// the error of the lowest-numbered job that failed. Every job below a failed
// one has run (one that a thread took before it learnt of the failure runs
// all the same), so that is the same error whatever the timing.
//
// Jobs may nest: a job may call these functions again or run ITK's
// multi-threaded filters. A nested call never waits for a pool thread (its
// caller can finish every job alone), the pool's threads taken by these
// calls are capped at one per core (more than that only oversubscribes the
// cores) and the pool keeps a thread free beside them for ITK's own
// filters, whose pool work would otherwise wait forever on threads that
// wait for it (ITK's own array split, nested in itself, does just that).
// A pool thread whose call has no jobs left joins another call that still
// has some (the one with the most), within that call's workers, before it
// gives its place back: a nested call that found every place taken gets
// the threads that come free as the other jobs end. A caller whose jobs are
// all handed out likewise helps, while it waits for them, the calls nested
// in those of its jobs that still run.
namespace orvel
{
void RunJobs(std::size_t count, const std::function<void(std::size_t)>& job, std::size_t workers = 0);

// Runs work(first, last) over [0, count) cut into ranges of rangeSize items
// (at least 1), the last one shorter: each item lies in exactly one range and
// the ranges do not depend on the number of workers, so a range's result
// (a sum taken in item order, say) is the same on every run.
void RunRanges(std::size_t count, std::size_t rangeSize,
               const std::function<void(std::size_t first, std::size_t last)>& work, std::size_t workers = 0);

// The workers for jobs that together cover `voxels` voxels: 1 (the calling
// thread alone) below about 65 thousand, where handing the jobs to the pool
// costs more than it saves, else 0 (the default).
std::size_t WorkersForVoxels(std::size_t voxels);
} // namespace orvel
