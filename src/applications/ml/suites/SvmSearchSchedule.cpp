/*
 * Hands the trainings of a grid search over several SVMs to the threads that ask for them, and
 * drops grid points that can no longer win. A thread takes a task with Next or TryNext, trains
 * without the lock, and gives the result to End, which adds the errors, skips beaten points and
 * wakes the waiting threads. The members are shared under one mutex, and the private methods rely
 * on their caller to hold it. A task taken has to be ended exactly once, since the running counts
 * decide when a final training may start and when the search is over.
 */
#include "SvmSearchSchedule.h"

#include <limits>

namespace SvmSuite
{
SvmSearchSchedule::SvmSearchSchedule(const std::vector<std::size_t>& pointCounts,
                                     const std::vector<std::size_t>& foldCounts)
{
  for (std::size_t m = 0; m < pointCounts.size(); ++m)
  {
    Member member;
    const std::size_t folds = m < foldCounts.size() ? foldCounts[m] : 0;
    if (folds > 0 && pointCounts[m] > 0)
    {
      member.folds = static_cast<int>(folds);
      member.points.resize(pointCounts[m]);
      for (auto& point : member.points)
      {
        point.started.assign(folds, false);
      }
      member.foldErrors.assign(folds, 0);
      member.foldSeen.assign(folds, 0);
      // A member counts its folds for every point and 1 for the final training: 3 points with 5
      // folds add 16.
      m_work += pointCounts[m] * folds + 1;
    }
    m_members.push_back(std::move(member));
  }
}

bool SvmSearchSchedule::Settled(const Member& member) const
{
  for (const auto& point : member.points)
  {
    if (!point.skipped && !Complete(point, member))
    {
      return false;
    }
  }
  // A skipped point can still have a fold in training, so the final training waits until nothing
  // of the member runs.
  return member.running == 0;
}

void SvmSearchSchedule::Skip(Member& member, Point& point)
{
  if (point.skipped)
  {
    return;
  }
  point.skipped = true;
  for (const bool started : point.started)
  {
    // Folds already started are counted by End when they finish; counting them here too would push
    // the settled work past the total.
    m_settled += started ? 0 : 1;
  }
}

void SvmSearchSchedule::Prune(Member& member)
{
  // The complete points bound the others: q < p needs errors(p) < errors(q)
  // to lose to p, q > p needs errors(p) <= errors(q).
  for (std::size_t p = 0; p < member.points.size(); ++p)
  {
    Point& point = member.points[p];
    if (point.skipped)
    {
      continue;
    }
    for (std::size_t q = 0; q < member.points.size(); ++q)
    {
      const Point& other = member.points[q];
      if (q == p || !Complete(other, member))
      {
        continue;
      }
      // With 7 errors on complete point 2, point 4 is skipped as soon as it has 7 too, while point
      // 1 stays open until it has 8.
      if ((q < p && other.errors <= point.errors) || (q > p && other.errors < point.errors))
      {
        Skip(member, point);
        break;
      }
    }
  }
}

int SvmSearchSchedule::HardestOpenFold(const Member& member, const Point& point) const
{
  int hardest = -1;
  // Starts below 0 so that a fold with no errors, or not seen yet, can still be taken.
  double rate = -1.0;
  for (int fold = 0; fold < member.folds; ++fold)
  {
    if (point.started[static_cast<std::size_t>(fold)])
    {
      continue;
    }
    const int seen = member.foldSeen[static_cast<std::size_t>(fold)];
    const double foldRate =
      seen == 0 ? 0.0 : static_cast<double>(member.foldErrors[static_cast<std::size_t>(fold)]) / seen;
    if (foldRate > rate)
    {
      rate = foldRate;
      hardest = fold;
    }
  }
  return hardest;
}

bool SvmSearchSchedule::Pick(Task& task)
{
  // A member's final training as soon as its points are settled.
  for (std::size_t m = 0; m < m_members.size(); ++m)
  {
    const Member& member = m_members[m];
    if (!member.points.empty() && !member.failed && !member.finalStarted && Settled(member))
    {
      task = Task{ m, 0, 0, true };
      return true;
    }
  }
  // One fold of every point.
  for (std::size_t m = 0; m < m_members.size(); ++m)
  {
    const Member& member = m_members[m];
    for (std::size_t p = 0; p < member.points.size(); ++p)
    {
      const Point& point = member.points[p];
      if (!point.skipped && point.ended == 0 && point.running == 0)
      {
        task = Task{ m, p, static_cast<int>(p % static_cast<std::size_t>(member.folds)), false };
        return true;
      }
    }
  }
  // The open point of the lowest error rate, its hardest fold.
  bool found = false;
  double best = 0.0;
  for (std::size_t m = 0; m < m_members.size(); ++m)
  {
    const Member& member = m_members[m];
    for (std::size_t p = 0; p < member.points.size(); ++p)
    {
      const Point& point = member.points[p];
      if (point.skipped || HardestOpenFold(member, point) < 0)
      {
        continue;
      }
      // A point whose first fold is still running has no rate yet; infinity puts it behind the
      // points that have one, but it is still taken when nothing better is open.
      const double rate = point.ended == 0 ? std::numeric_limits<double>::infinity()
                                           : static_cast<double>(point.errors) / point.ended;
      if (!found || rate < best)
      {
        found = true;
        best = rate;
        task = Task{ m, p, HardestOpenFold(member, point), false };
      }
    }
  }
  return found;
}

SvmSearchSchedule::Take SvmSearchSchedule::Start(Task& task)
{
  if (!Pick(task))
  {
    // While a task runs, its end may settle a member and open a final training; with none running,
    // nothing can change any more.
    return m_running == 0 ? Take::Over : Take::NoneYet;
  }
  Member& member = m_members[task.member];
  ++m_running;
  ++member.running;
  if (task.finalTraining)
  {
    member.finalStarted = true;
  }
  else
  {
    Point& point = member.points[task.point];
    point.started[static_cast<std::size_t>(task.fold)] = true;
    ++point.running;
  }
  return Take::Started;
}

bool SvmSearchSchedule::Next(Task& task)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;)
  {
    const Take take = Start(task);
    if (take != Take::NoneYet)
    {
      return take == Take::Started;
    }
    // Picking and going to sleep happen under the mutex that End takes, so no change can slip in
    // unnoticed between the two.
    m_changed.wait(lock);
  }
}

SvmSearchSchedule::Take SvmSearchSchedule::TryNext(Task& task)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return Start(task);
}

void SvmSearchSchedule::End(const Task& task, long errors, bool failed, const std::function<void()>& whileLocked)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Member& member = m_members[task.member];
    --m_running;
    --member.running;
    ++m_settled;
    if (!task.finalTraining)
    {
      Point& point = member.points[task.point];
      --point.running;
      ++point.ended;
      point.errors += errors;
      member.foldErrors[static_cast<std::size_t>(task.fold)] += errors;
      ++member.foldSeen[static_cast<std::size_t>(task.fold)];
    }
    if (failed && !member.failed)
    {
      // The member's search ends: nothing more of it starts, and it has no
      // final training.
      member.failed = true;
      for (auto& point : member.points)
      {
        Skip(member, point);
      }
      // The final training that will not run counts as done. If a fold of 3 points with 5 folds
      // fails while 2 others run, this gives 1 ended, 12 skipped and 1 final: 14 of 16, until
      // those 2 end.
      m_settled += member.finalStarted ? 0 : 1;
      member.finalStarted = true;
    }
    else if (!task.finalTraining)
    {
      Prune(member);
    }
    if (whileLocked)
    {
      // The mutex is not recursive: the callback may call Work and Settled, but not Next, TryNext,
      // End, Chosen or Skipped, which lock it again.
      whileLocked();
    }
  }
  m_changed.notify_all();
}

std::size_t SvmSearchSchedule::Chosen(std::size_t member) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  const Member& state = m_members.at(member);
  std::size_t chosen = 0;
  bool found = false;
  for (std::size_t p = 0; p < state.points.size(); ++p)
  {
    const Point& point = state.points[p];
    // The strict comparison keeps the first of equal points; without a complete point the result
    // is 0.
    if (Complete(point, state) && (!found || point.errors < state.points[chosen].errors))
    {
      chosen = p;
      found = true;
    }
  }
  return chosen;
}

std::size_t SvmSearchSchedule::Work() const
{
  return m_work;
}

std::size_t SvmSearchSchedule::Settled() const
{
  return m_settled;
}

bool SvmSearchSchedule::Skipped(std::size_t member, std::size_t point) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_members.at(member).points.at(point).skipped;
}
} // namespace SvmSuite
