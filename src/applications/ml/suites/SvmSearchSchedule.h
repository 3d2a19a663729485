#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace SvmSuite
{
// The order of the trainings of a k-fold grid search over several SVMs, for
// threads that take tasks as they become free; and the grid points that need
// no more folds.
//
// A member's chosen point is the first point of fewest held-out errors summed
// over its folds (trainAuto's rule). Errors only add up, so a point whose
// errors so far reach the whole sum of an earlier complete point, or exceed
// that of a later one, cannot be chosen: its other folds are skipped. The
// choice is then the first point of fewest errors among the complete ones,
// which is the choice of the whole grid, in whatever order the tasks ran.
//
// Order: first one fold of every point (fold p mod k for point p, so that
// every fold is seen), then the remaining folds of the point with the lowest
// error rate so far, hardest fold first (most errors seen on it): good points
// complete early, and bad ones are skipped after a fold or two. A member's
// final training is a task of its own, as soon as its points are settled.
// Thread-safe.
class SvmSearchSchedule
{
public:
  struct Task
  {
    std::size_t member = 0;
    std::size_t point = 0;
    int fold = 0;
    bool finalTraining = false; // the member's training on the whole set at its chosen point
  };

  // pointCounts[m] grid points of member m, each trained on foldCounts[m]
  // folds; a member without points (or without folds) has no task.
  SvmSearchSchedule(const std::vector<std::size_t>& pointCounts, const std::vector<std::size_t>& foldCounts);

  // The next task to run. Waits while none can start but tasks are running
  // (a final training waits for its member's folds); false when the search
  // is over.
  bool Next(Task& task);
  // The same without waiting: a task, none yet (tasks are running), or over.
  enum class Take
  {
    Started,
    NoneYet,
    Over
  };
  // Kept for tests: they interleave tasks on one thread, in an order of their own.
  Take TryNext(Task& task);

  // Records the end of a task: the held-out errors of a fold training, or a
  // failure (an exception), which ends its member's search (no final
  // training). `whileLocked` runs under the schedule's lock after the record
  // (the caller's bookkeeping and reports, in order).
  void End(const Task& task, long errors, bool failed, const std::function<void()>& whileLocked = {});

  // The chosen point of a member whose points are settled.
  std::size_t Chosen(std::size_t member) const;
  // Fold trainings and final trainings of the whole grid; those run, skipped
  // or ended so far (call from whileLocked).
  std::size_t Work() const;
  std::size_t Settled() const;
  // Whether a point's remaining folds are skipped.
  // Kept for programs outside Tevra that link this library.
  bool Skipped(std::size_t member, std::size_t point) const;

private:
  struct Point
  {
    long errors = 0; // summed over the ended folds
    int ended = 0;
    int running = 0;
    bool skipped = false;
    std::vector<bool> started;
  };
  struct Member
  {
    std::vector<Point> points;
    std::vector<long> foldErrors; // errors seen on each fold, over all points
    std::vector<int> foldSeen;
    int folds = 0;
    int running = 0;
    bool failed = false;
    bool finalStarted = false;
  };

  bool Pick(Task& task);
  // Pick, and the task marked started (under the lock).
  Take Start(Task& task);
  bool Complete(const Point& point, const Member& member) const { return point.ended == member.folds; }
  bool Settled(const Member& member) const;
  void Skip(Member& member, Point& point);
  // Marks the points that can no longer be chosen.
  void Prune(Member& member);
  int HardestOpenFold(const Member& member, const Point& point) const;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Member> m_members;
  std::size_t m_work = 0;
  std::size_t m_settled = 0;
  int m_running = 0;
};
} // namespace SvmSuite
