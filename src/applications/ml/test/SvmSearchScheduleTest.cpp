#include "SvmSearchSchedule.h"

#include <itkMultiThreaderBase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using SvmSuite::SvmSearchSchedule;
using Errors = std::vector<std::vector<long>>; // [point][fold]

// trainAuto's rule over the whole grid: the first point of fewest errors.
std::size_t FirstFewest(const Errors& errors)
{
  std::size_t best = 0;
  long bestSum = -1;
  for (std::size_t p = 0; p < errors.size(); ++p)
  {
    long sum = 0;
    for (const long e : errors[p])
    {
      sum += e;
    }
    if (bestSum < 0 || sum < bestSum)
    {
      best = p;
      bestSum = sum;
    }
  }
  return best;
}

struct ScheduleRun
{
  std::vector<std::size_t> chosen;
  std::vector<std::size_t> foldTrainings;
  std::vector<int> finals;
  std::vector<double> progress;
};

// Takes tasks one at a time (or up to `inFlight` at once, ended oldest
// first) and ends each with the errors of the table; member failingMember
// fails its first training.
ScheduleRun RunSchedule(const std::vector<Errors>& members, std::size_t inFlight = 1, int failingMember = -1)
{
  std::vector<std::size_t> points, folds;
  for (const auto& errors : members)
  {
    points.push_back(errors.size());
    folds.push_back(errors.empty() ? 0 : errors[0].size());
  }
  SvmSearchSchedule schedule(points, folds);
  ScheduleRun run;
  run.chosen.assign(members.size(), 0);
  run.foldTrainings.assign(members.size(), 0);
  run.finals.assign(members.size(), 0);
  std::vector<SvmSearchSchedule::Task> running;
  for (;;)
  {
    SvmSearchSchedule::Task task;
    auto take = SvmSearchSchedule::Take::Started;
    while (running.size() < inFlight && (take = schedule.TryNext(task)) == SvmSearchSchedule::Take::Started)
    {
      running.push_back(task);
    }
    if (running.empty())
    {
      EXPECT_EQ(take, SvmSearchSchedule::Take::Over);
      return run;
    }
    const auto current = running.front();
    running.erase(running.begin());
    const auto m = current.member;
    if (current.finalTraining)
    {
      ++run.finals[m];
      run.chosen[m] = schedule.Chosen(m);
    }
    else
    {
      ++run.foldTrainings[m];
    }
    const bool failed = static_cast<int>(m) == failingMember && !current.finalTraining;
    const long errors = current.finalTraining ? 0 : members[m][current.point][static_cast<std::size_t>(current.fold)];
    schedule.End(current, errors, failed,
                 [&]() { run.progress.push_back(static_cast<double>(schedule.Settled()) / schedule.Work()); });
  }
}

Errors RandomErrors(std::mt19937& generator, std::size_t points, std::size_t folds, long most)
{
  std::uniform_int_distribution<long> draw(0, most);
  Errors errors(points, std::vector<long>(folds));
  for (auto& point : errors)
  {
    // Points of several levels: some near the best, some far worse.
    const long level = draw(generator) % 3;
    for (auto& e : point)
    {
      e = draw(generator) * level / 2 + (draw(generator) == 0 ? 1 : 0);
    }
  }
  return errors;
}
} // namespace

// Whatever the errors, the order and the tasks running at once, the chosen
// point is the first point of fewest errors of the whole grid, every member
// is trained once at the end, and the progress rises to 1.
TEST(SvmSearchSchedule, ChoosesTheFirstPointOfFewestErrors)
{
  std::mt19937 generator(11);
  for (int trial = 0; trial < 300; ++trial)
  {
    SCOPED_TRACE(trial);
    std::vector<Errors> members;
    const std::size_t count = 1 + generator() % 3;
    for (std::size_t m = 0; m < count; ++m)
    {
      members.push_back(RandomErrors(generator, 1 + generator() % 12, 2 + generator() % 9, 1 + generator() % 6));
    }
    const ScheduleRun run = RunSchedule(members, 1 + generator() % 5);
    for (std::size_t m = 0; m < count; ++m)
    {
      EXPECT_EQ(run.chosen[m], FirstFewest(members[m]));
      EXPECT_EQ(run.finals[m], 1);
      EXPECT_LE(run.foldTrainings[m], members[m].size() * members[m][0].size());
    }
    ASSERT_FALSE(run.progress.empty());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
  }
}

// Points that cannot win lose their other folds: after one fold of every
// point, a grid of one good point among points that misclassify a class
// trains the good one's other folds and nothing else; a perfect first point
// stops every later one (ties go to the earlier point).
TEST(SvmSearchSchedule, SkipsThePointsThatCannotWin)
{
  const struct
  {
    const char* name;
    Errors errors;
    std::size_t chosen;
    std::size_t trainings;
  } cases[] = {
    { "one good point among bad ones",
      { { 30, 31, 29, 30 }, { 0, 1, 0, 1 }, { 28, 30, 33, 30 }, { 30, 30, 30, 30 } },
      1,
      4 + 3 },
    { "a perfect first point settles the grid", { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, 0, 3 + 2 },
    { "equal sums: the earlier point", { { 1, 1, 0 }, { 0, 1, 1 }, { 2, 0, 0 } }, 0, 9 },
  };
  for (const auto& grid : cases)
  {
    SCOPED_TRACE(grid.name);
    const ScheduleRun run = RunSchedule({ grid.errors });
    EXPECT_EQ(run.chosen[0], grid.chosen);
    EXPECT_EQ(run.chosen[0], FirstFewest(grid.errors));
    EXPECT_LE(run.foldTrainings[0], grid.trainings);
    EXPECT_EQ(run.finals[0], 1);
  }
}

// A failed training ends its member's search without a final training; the
// other members go on; members without points or folds have no task.
TEST(SvmSearchSchedule, FailuresAndEmptyMembers)
{
  const Errors good{ { 1, 2 }, { 0, 0 } };
  const ScheduleRun run = RunSchedule({ good, good, {} }, 1, 0);
  EXPECT_EQ(run.finals[0], 0);
  EXPECT_EQ(run.foldTrainings[0], 1u);
  EXPECT_EQ(run.finals[1], 1);
  EXPECT_EQ(run.chosen[1], 1u);
  EXPECT_EQ(run.finals[2], 0);
  EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);

  SvmSearchSchedule none({ 3, 0 }, { 0, 5 });
  SvmSearchSchedule::Task task;
  EXPECT_FALSE(none.Next(task));
  EXPECT_EQ(none.Work(), 0u);
}

// Threads of ITK's pool taking tasks as they come: the same choice.
TEST(SvmSearchSchedule, ThreadsOfThePoolChooseTheSame)
{
  std::mt19937 generator(5);
  const std::vector<Errors> members{ RandomErrors(generator, 35, 10, 5), RandomErrors(generator, 35, 10, 5),
                                     RandomErrors(generator, 6, 10, 3) };
  for (int repeat = 0; repeat < 20; ++repeat)
  {
    SvmSearchSchedule schedule({ 35, 35, 6 }, { 10, 10, 10 });
    std::vector<std::size_t> chosen(members.size(), 99);
    auto threader = itk::MultiThreaderBase::New();
    threader->SetNumberOfWorkUnits(8);
    threader->ParallelizeArray(
      0, 8,
      [&](itk::SizeValueType)
      {
        SvmSearchSchedule::Task task;
        while (schedule.Next(task))
        {
          if (task.finalTraining)
          {
            chosen[task.member] = schedule.Chosen(task.member);
          }
          schedule.End(task,
                       task.finalTraining ? 0 : members[task.member][task.point][static_cast<std::size_t>(task.fold)],
                       false);
        }
      },
      nullptr);
    for (std::size_t m = 0; m < members.size(); ++m)
    {
      EXPECT_EQ(chosen[m], FirstFewest(members[m]));
    }
  }
}
