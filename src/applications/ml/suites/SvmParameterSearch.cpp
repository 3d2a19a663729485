/*
 * Chooses SVM parameters by k-fold cross-validation for several ensemble members at once and then
 * trains them on all the data. Train first shuffles the samples, expands the grids into points and
 * cuts the folds on the calling thread; after that a shared schedule hands fold trainings and
 * final trainings to worker threads. Points, folds and samples are only read while the workers
 * run, and outcomes and progress change under the schedule's lock. A member's failure is written
 * into its own outcome instead of ending the call.
 */
#include "SvmParameterSearch.h"

#include "SvmSearchSchedule.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <exception>
#include <map>
#include <numeric>
#include <stdexcept>

namespace SvmSuite
{
namespace
{
using cv::ml::SVM;

// Reads one parameter by its number and pairs with SetValue below; both treat an unlisted number
// as degree, so callers stay within C to DEGREE.
double Value(const SVM& svm, int kind)
{
  switch (kind)
  {
    case SVM::C:
      return svm.getC();
    case SVM::GAMMA:
      return svm.getGamma();
    case SVM::P:
      return svm.getP();
    case SVM::NU:
      return svm.getNu();
    case SVM::COEF:
      return svm.getCoef0();
    default:
      return svm.getDegree();
  }
}

void SetValue(SVM& svm, int kind, double value)
{
  switch (kind)
  {
    case SVM::C:
      svm.setC(value);
      break;
    case SVM::GAMMA:
      svm.setGamma(value);
      break;
    case SVM::P:
      svm.setP(value);
      break;
    case SVM::NU:
      svm.setNu(value);
      break;
    case SVM::COEF:
      svm.setCoef0(value);
      break;
    default:
      svm.setDegree(value);
  }
}

// A new SVM with the member's settings (the values of a grid point are set
// afterwards).
cv::Ptr<SVM> CopyOf(const SVM& svm)
{
  // Workers train several folds at the same time and train replaces the model inside the SVM, so
  // each fold needs an object of its own.
  auto copy = SVM::create();
  copy->setType(svm.getType());
  copy->setKernel(svm.getKernelType());
  copy->setTermCriteria(svm.getTermCriteria());
  copy->setClassWeights(svm.getClassWeights());
  for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
  {
    SetValue(*copy, kind, Value(svm, kind));
  }
  return copy;
}

// The values trainAuto tries, in its order (C outermost, degree innermost):
// a grid of log step at most 1 and the grids the kernel or type does not use
// hold the SVM's own value; otherwise minVal, minVal * step, ... while below
// maxVal (minVal always).
std::vector<std::array<double, 6>> GridPoints(const SVM& svm, std::array<cv::ml::ParamGrid, 6> grids)
{
  for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
  {
    auto& grid = grids[static_cast<std::size_t>(kind)];
    // Such a grid skips the range checks below, because its one value may be 0 or negative, as
    // coef0 can be; it is never multiplied.
    if (grid.logStep <= 1)
    {
      grid.minVal = grid.maxVal = Value(svm, kind);
      grid.logStep = 10;
    }
    else if (grid.minVal > grid.maxVal || grid.minVal < DBL_EPSILON || grid.logStep < 1 + FLT_EPSILON)
    {
      throw std::invalid_argument("the search range of SVM parameter " + std::to_string(kind) +
                                  " must start above 0, not above its end, with a step above 1");
    }
  }
  const int kernel = svm.getKernelType();
  const int type = svm.getType();
  const auto fixed = [&](int kind)
  { grids[static_cast<std::size_t>(kind)].minVal = grids[static_cast<std::size_t>(kind)].maxVal = Value(svm, kind); };
  if (kernel != SVM::POLY)
  {
    fixed(SVM::DEGREE);
  }
  if (kernel == SVM::LINEAR)
  {
    fixed(SVM::GAMMA);
  }
  if (kernel != SVM::POLY && kernel != SVM::SIGMOID)
  {
    fixed(SVM::COEF);
  }
  if (type == SVM::NU_SVC)
  {
    fixed(SVM::C);
  }
  if (type == SVM::C_SVC)
  {
    fixed(SVM::NU);
  }
  // Train accepts only C_SVC and NU_SVC, and neither uses p.
  fixed(SVM::P);

  std::vector<std::array<double, 6>> points;
  std::array<double, 6> point{};
  // One loop per kind, nested in kind order.
  std::function<void(int)> walk = [&](int kind)
  {
    if (kind > SVM::DEGREE)
    {
      // With C at 1 and 10 and gamma at 0.5 and 1, the points come as (1, 0.5), (1, 1), (10, 0.5),
      // (10, 1). A task names its point by the position in this list.
      points.push_back(point);
      return;
    }
    const auto& grid = grids[static_cast<std::size_t>(kind)];
    // A grid with equal ends steps to maxVal + 1 and so stops after one value. Multiplying instead
    // would never end for a fixed value of 0, which stays equal to minVal.
    for (double value = grid.minVal; value == grid.minVal || value < grid.maxVal;
         value = grid.minVal == grid.maxVal ? grid.maxVal + 1 : value * grid.logStep)
    {
      point[static_cast<std::size_t>(kind)] = value;
      walk(kind + 1);
    }
  };
  walk(SVM::C);
  return points;
}

// One fold's training part (in trainAuto's order) and its held-out samples.
struct FoldPart
{
  cv::Mat samples;
  cv::Mat classes;
  std::vector<int> heldOut;
};
} // namespace

// Returns one outcome per member in the order of members, and puts the chosen values and the
// trained model into the members' own SVMs. Unusable samples throw, whereas a member that cannot
// be searched only gets an error in its outcome.
std::vector<SvmParameterSearch::Outcome> SvmParameterSearch::Train(const cv::Ptr<cv::ml::TrainData>& data,
                                                                  std::vector<Member>& members,
                                                                  const Progress& progress)
{
  const cv::Mat samples = data->getTrainSamples();
  // Class indices from 0 rather than the original labels. The folds train and are scored on these,
  // while the final training uses data and so predicts the original labels.
  const cv::Mat classes = data->getTrainNormCatResponses();
  if (samples.empty() || classes.empty() || samples.type() != CV_32F)
  {
    throw std::invalid_argument("The SVM parameter search needs classified samples of 32-bit floats.");
  }
  const int sampleCount = samples.rows;
  const int classCount = static_cast<int>(data->getClassLabels().total());
  // trainAuto's shuffle: a fixed seed, two draws per sample.
  std::vector<int> order(static_cast<std::size_t>(sampleCount));
  std::iota(order.begin(), order.end(), 0);
  cv::RNG rng(static_cast<uint64>(-1));
  for (int i = 0; i < sampleCount; ++i)
  {
    // Two statements fix the order of the draws; as arguments of one call they could be evaluated
    // in either order and give another shuffle.
    const int first = rng.uniform(0, sampleCount);
    const int second = rng.uniform(0, sampleCount);
    std::swap(order[static_cast<std::size_t>(first)], order[static_cast<std::size_t>(second)]);
  }

  std::vector<Outcome> outcomes(members.size());
  std::vector<std::vector<std::array<double, 6>>> points(members.size());
  for (std::size_t m = 0; m < members.size(); ++m)
  {
    const Member& member = members[m];
    try
    {
      if (member.svm.empty() || (member.svm->getType() != SVM::C_SVC && member.svm->getType() != SVM::NU_SVC))
      {
        throw std::invalid_argument("the parameter search trains classifiers only");
      }
      // Has to precede the fold arithmetic, which divides by kfold.
      if (member.kfold < 2)
      {
        throw std::invalid_argument("the parameter search needs at least 2 folds");
      }
      points[m] = GridPoints(*member.svm, member.grids);
      // Every class must stay in every fold's training part.
      const int heldOut = (sampleCount + member.kfold / 2) / member.kfold;
      for (int fold = 0; fold < member.kfold; ++fold)
      {
        const int start = (fold * sampleCount + member.kfold / 2) / member.kfold;
        std::vector<bool> seen(static_cast<std::size_t>(classCount), false);
        for (int i = 0; i < sampleCount - heldOut; ++i)
        {
          // The same wrapped walk through the shuffled order builds the training parts below, so
          // the classes seen here are those the fold trains on.
          seen[static_cast<std::size_t>(classes.at<int>(order[static_cast<std::size_t>((i + start) % sampleCount)]))] =
            true;
        }
        if (std::find(seen.begin(), seen.end(), false) != seen.end())
        {
          throw std::runtime_error("a class has too few samples for the " + std::to_string(member.kfold) +
                                   "-fold parameter search; draw more of every label");
        }
      }
    }
    catch (const std::exception& error)
    {
      // Without points the member is skipped when the folds are cut, so a kfold of 0 is never
      // divided by, and it enters the schedule with 0 points and 0 folds.
      outcomes[m].error = error.what();
      points[m].clear();
    }
  }

  // The training parts of the folds, made once for each fold count and
  // shared (read only) by every grid point that trains on them.
  std::map<int, std::vector<FoldPart>> parts;
  for (std::size_t m = 0; m < members.size(); ++m)
  {
    const int folds = members[m].kfold;
    if (points[m].empty() || parts.count(folds) != 0)
    {
      continue;
    }
    auto& foldParts = parts[folds];
    // With 10 samples and 3 folds, (10 + 1) / 3 holds out 3 and keeps 7, and the folds start at 0,
    // 3 and 7. They hold out positions 7 to 9, 0 to 2 and 4 to 6 of the shuffled order, so
    // position 3 is in every training part.
    const int heldOut = (sampleCount + folds / 2) / folds;
    const int kept = sampleCount - heldOut;
    for (int fold = 0; fold < folds; ++fold)
    {
      const int start = (fold * sampleCount + folds / 2) / folds;
      FoldPart part;
      part.samples.create(kept, samples.cols, CV_32F);
      part.classes.create(kept, 1, CV_32S);
      for (int i = 0; i < kept; ++i)
      {
        const int j = order[static_cast<std::size_t>((i + start) % sampleCount)];
        samples.row(j).copyTo(part.samples.row(i));
        part.classes.at<int>(i) = classes.at<int>(j);
      }
      for (int i = 0; i < heldOut; ++i)
      {
        part.heldOut.push_back(order[static_cast<std::size_t>((i + start + kept) % sampleCount)]);
      }
      foldParts.push_back(std::move(part));
    }
  }

  std::vector<std::size_t> pointCounts, foldCounts;
  for (std::size_t m = 0; m < members.size(); ++m)
  {
    pointCounts.push_back(points[m].size());
    foldCounts.push_back(points[m].empty() ? 0 : static_cast<std::size_t>(members[m].kfold));
  }
  SvmSearchSchedule schedule(pointCounts, foldCounts);
  using Clock = std::chrono::steady_clock;
  const std::size_t work = schedule.Work();
  std::size_t reported = 0;
  // Called under the schedule's lock: the share of the work settled.
  const auto report = [&]()
  {
    const std::size_t settled = schedule.Settled();
    if (progress && settled > reported)
    {
      reported = settled;
      progress(static_cast<double>(settled) / static_cast<double>(work));
    }
  };

  const auto trainFold = [&](const SvmSearchSchedule::Task& task)
  {
    const Member& member = members[task.member];
    // A lookup with at cannot insert, which matters while several threads read the map.
    const FoldPart& part = parts.at(member.kfold)[static_cast<std::size_t>(task.fold)];
    auto svm = CopyOf(*member.svm);
    const auto& point = points[task.member][task.point];
    for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
    {
      SetValue(*svm, kind, point[static_cast<std::size_t>(kind)]);
    }
    // A fold whose training fails adds no error, as in trainAuto.
    long wrong = 0;
    if (svm->train(cv::ml::TrainData::create(part.samples, cv::ml::ROW_SAMPLE, part.classes)))
    {
      for (const int j : part.heldOut)
      {
        // Class indices are small whole numbers, which a float holds exactly, so comparing with !=
        // works; each miss adds 1.
        wrong += svm->predict(samples.row(j)) != static_cast<float>(classes.at<int>(j));
      }
    }
    return wrong;
  };
  const auto trainMember = [&](std::size_t m)
  {
    Member& member = members[m];
    // The values go into the SVM that trainFold copies its settings from, so this must not run
    // while a fold of the same member is still being trained.
    const std::size_t best = schedule.Chosen(m);
    for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
    {
      SetValue(*member.svm, kind, points[m][best][static_cast<std::size_t>(kind)]);
    }
    return member.svm->train(data) && member.svm->isTrained();
  };

  // Each work unit takes the schedule's next task until none is left.
  const auto worker = [&]()
  {
    for (;;)
    {
      SvmSearchSchedule::Task task;
      if (!schedule.Next(task))
      {
        return;
      }
      const auto start = Clock::now();
      long wrong = 0;
      std::string failure;
      bool trained = false;
      // Exceptions end here as a failure text, so End is still called for the task and none leaves
      // the worker.
      try
      {
        if (task.finalTraining)
        {
          trained = trainMember(task.member);
        }
        else
        {
          wrong = trainFold(task);
        }
      }
      catch (const std::exception& error)
      {
        failure = error.what();
      }
      catch (...)
      {
        failure = "an unknown error";
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      schedule.End(task, wrong, !failure.empty(),
                   [&]()
                   {
                     Outcome& outcome = outcomes[task.member];
                     outcome.taskSeconds += seconds;
                     outcome.foldTrainings += task.finalTraining ? 0 : 1;
                     if (task.finalTraining)
                     {
                       // train can also return false without throwing; then trained is false and
                       // no error text is added.
                       outcome.trained = failure.empty() && trained;
                     }
                     if (!failure.empty() && outcome.error.empty())
                     {
                       outcome.error = failure;
                     }
                     report();
                   });
    }
  };
  const auto units = static_cast<itk::ThreadIdType>(
    std::max(1u, std::min<unsigned>(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads(), ITK_MAX_THREADS)));
  auto threader = itk::MultiThreaderBase::New();
  threader->SetNumberOfWorkUnits(units);
  // Each index runs one worker loop; the index is unused since tasks come from the schedule, and a
  // loop that starts after the last task returns at once. The call blocks until all are done,
  // which keeps the captured references valid.
  threader->ParallelizeArray(0, units, [&](itk::SizeValueType) { worker(); }, nullptr);
  for (std::size_t m = 0; m < members.size(); ++m)
  {
    // The size of the whole search, for example 12 points with 10 folds give 120, while
    // foldTrainings counts those that ran. A rejected member has 0.
    outcomes[m].foldTrainingsOfGrid = points[m].size() * foldCounts[m];
  }
  return outcomes;
}
} // namespace SvmSuite
