#include "SvmParameterSearch.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <exception>
#include <mutex>
#include <numeric>
#include <stdexcept>

namespace SvmSuite
{
namespace
{
using cv::ml::SVM;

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
  fixed(SVM::P);

  std::vector<std::array<double, 6>> points;
  std::array<double, 6> point{};
  // One loop per kind, nested in kind order.
  std::function<void(int)> walk = [&](int kind)
  {
    if (kind > SVM::DEGREE)
    {
      points.push_back(point);
      return;
    }
    const auto& grid = grids[static_cast<std::size_t>(kind)];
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
} // namespace

std::vector<SvmParameterSearch::Outcome> SvmParameterSearch::Train(const cv::Ptr<cv::ml::TrainData>& data,
                                                                  std::vector<Member>& members,
                                                                  const Progress& progress)
{
  const cv::Mat samples = data->getTrainSamples();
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
    const int first = rng.uniform(0, sampleCount);
    const int second = rng.uniform(0, sampleCount);
    std::swap(order[static_cast<std::size_t>(first)], order[static_cast<std::size_t>(second)]);
  }

  // Every (member, grid point, fold) a task; a point's error is the sum over
  // its folds (whole numbers, so the order of the sums does not matter).
  struct Task
  {
    std::size_t member;
    std::size_t point;
    int fold;
  };
  std::vector<Outcome> outcomes(members.size());
  std::vector<std::vector<std::array<double, 6>>> points(members.size());
  std::vector<std::vector<std::atomic<long>>> errors(members.size());
  std::vector<Task> tasks;
  for (std::size_t m = 0; m < members.size(); ++m)
  {
    const Member& member = members[m];
    try
    {
      if (member.svm.empty() || (member.svm->getType() != SVM::C_SVC && member.svm->getType() != SVM::NU_SVC))
      {
        throw std::invalid_argument("the parameter search trains classifiers only");
      }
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
      outcomes[m].error = error.what();
      points[m].clear();
      continue;
    }
    errors[m] = std::vector<std::atomic<long>>(points[m].size());
    for (std::size_t p = 0; p < points[m].size(); ++p)
    {
      for (int fold = 0; fold < member.kfold; ++fold)
      {
        tasks.push_back({ m, p, fold });
      }
    }
  }

  std::mutex reportMutex;
  std::size_t ended = 0;
  const std::size_t work = tasks.size() + members.size();
  using Clock = std::chrono::steady_clock;
  const auto taskEnded = [&](std::size_t member, Clock::time_point start)
  {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::lock_guard<std::mutex> lock(reportMutex);
    outcomes[member].taskSeconds += seconds;
    ++ended;
    if (progress)
    {
      progress(static_cast<double>(ended) / static_cast<double>(work));
    }
  };
  std::vector<std::exception_ptr> failures(members.size());
  std::mutex failureMutex;
  const auto run = [&](const std::function<void(std::size_t)>& job, std::size_t count)
  {
    auto threader = itk::MultiThreaderBase::New();
    threader->SetNumberOfWorkUnits(
      static_cast<itk::ThreadIdType>(std::min<std::size_t>(std::max<std::size_t>(count, 1), ITK_MAX_THREADS)));
    threader->ParallelizeArray(0, count, [&](itk::SizeValueType i) { job(i); }, nullptr);
  };

  run(
    [&](std::size_t t)
    {
      const auto start = Clock::now();
      const Task& task = tasks[t];
      const Member& member = members[task.member];
      try
      {
        const int folds = member.kfold;
        const int heldOut = (sampleCount + folds / 2) / folds;
        const int kept = sampleCount - heldOut;
        const int start = (task.fold * sampleCount + folds / 2) / folds;
        cv::Mat trainSamples(kept, samples.cols, CV_32F);
        cv::Mat trainClasses(kept, 1, CV_32S);
        for (int i = 0; i < kept; ++i)
        {
          const int j = order[static_cast<std::size_t>((i + start) % sampleCount)];
          samples.row(j).copyTo(trainSamples.row(i));
          trainClasses.at<int>(i) = classes.at<int>(j);
        }
        auto svm = CopyOf(*member.svm);
        const auto& point = points[task.member][task.point];
        for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
        {
          SetValue(*svm, kind, point[static_cast<std::size_t>(kind)]);
        }
        // A fold whose training fails adds no error, as in trainAuto.
        if (svm->train(cv::ml::TrainData::create(trainSamples, cv::ml::ROW_SAMPLE, trainClasses)))
        {
          long wrong = 0;
          for (int i = 0; i < heldOut; ++i)
          {
            const int j = order[static_cast<std::size_t>((i + start + kept) % sampleCount)];
            wrong += svm->predict(samples.row(j)) != static_cast<float>(classes.at<int>(j));
          }
          errors[task.member][task.point] += wrong;
        }
      }
      catch (...)
      {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failures[task.member])
        {
          failures[task.member] = std::current_exception();
        }
      }
      taskEnded(task.member, start);
    },
    tasks.size());

  run(
    [&](std::size_t m)
    {
      const auto start = Clock::now();
      Member& member = members[m];
      try
      {
        if (failures[m])
        {
          std::rethrow_exception(failures[m]);
        }
        if (!points[m].empty())
        {
          // The first point of fewest errors.
          std::size_t best = 0;
          for (std::size_t p = 1; p < points[m].size(); ++p)
          {
            best = errors[m][p] < errors[m][best] ? p : best;
          }
          for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
          {
            SetValue(*member.svm, kind, points[m][best][static_cast<std::size_t>(kind)]);
          }
          outcomes[m].trained = member.svm->train(data) && member.svm->isTrained();
        }
      }
      catch (const std::exception& error)
      {
        outcomes[m].trained = false;
        outcomes[m].error = error.what();
      }
      taskEnded(m, start);
    },
    members.size());
  return outcomes;
}
} // namespace SvmSuite
