/*
 * Runs an ensemble of SVMs from configuration to prediction. Descriptions are collected first;
 * Train then gives members a model, loaded from their file or found by a common parameter search,
 * and writes the found values back into the descriptions. Test lets the trained members vote on a
 * label or blends their decisions into two posteriors, and the configuration can be written from
 * the same descriptions. SetTrainData must come before Train, and with input normalisation on,
 * Train before Test, because Test reuses the statistics computed there. Label votes count only for
 * classes collected from training data.
 */
#include "SvmSuiteManager.h"

#include "NumberText.h"
#include "OpenCVStrategyHelpers.h"
#include "ParallelWork.h"
#include "SvmDecisionEvaluator.h"
#include "SvmDescriptionLimits.h"
#include "SvmParameterSearch.h"
#include "SvmSuiteConfig.h"
#include "WholeFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <map>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace SvmSuite
{
void Manager::AddSvmDescriptionToList(SvmDescription description)
{
  m_svmDescriptions.push_back(description);
}

void Manager::AddSvmDescriptions(std::vector<SvmDescription> descriptions)
{
  m_svmDescriptions.insert(m_svmDescriptions.end(), descriptions.begin(), descriptions.end());
}

// The whole list is read before anything is appended, so a configuration that is refused leaves
// the ensemble as it was.
void Manager::AddSvmsFromConfig(std::string path)
{
  AddSvmDescriptions(getSvmDescriptionsFromConfig(path));
}

// Only the path is recorded here; the model itself is loaded by Train, and until then Test reports
// the member as untrained and leaves it out.
void Manager::AddPretrainedModel(std::string modelPath, int neighborhoodRadius)
{
  SvmDescription description;
  description.SetModelPath(modelPath);
  description.SetNeighborhoodRadius(neighborhoodRadius);
  m_svmDescriptions.push_back(description);
}

// The reference follows later changes of the list, but references to single descriptions can
// become invalid when another one is added.
const std::vector<SvmDescription>& Manager::GetSvmDescriptions() const
{
  return m_svmDescriptions;
}

void Manager::SetTrainData(cv::Mat& samples, cv::Mat& labels, cv::Mat& classWeights)
{
  message("Number of samples:  " + std::to_string(samples.rows) + "\n");
  message("Number of features: " + std::to_string(samples.cols) + "\n");
  // One sample per row. The labels should be integers: OpenCV treats floating-point responses as
  // regression targets and then lists no class labels.
  m_trainData = cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels);
  m_classWeights = classWeights;
  const cv::Mat classLabels = m_trainData->getClassLabels();
  for (int index = 0; index < static_cast<int>(classLabels.total()); ++index)
  {
    m_classLabels.insert(classLabels.at<int>(index));
  }
  // The statistics belong to the previous samples. Dropping them together with the flag makes the
  // next Train compute new ones from this set.
  m_normalizationMean.clear();
  m_normalizationScale.clear();
  m_trainingSamplesNormalized = false;
}

void Manager::SetVerbose(bool verbose)
{
  m_verbose = verbose;
}

void Manager::SetOutputPath(std::string path)
{
  m_outputPath = path;
}

void Manager::SetSavingModelsEnabled(bool enabled)
{
  m_savingModelsEnabled = enabled;
}

void Manager::SetTimerEnabled(bool enabled)
{
  m_timerEnabled = enabled;
}

void Manager::SetNumberOfThreads(int threads)
{
  m_numberOfThreads = threads;
}

void Manager::SetTrainingProgress(std::function<void(double)> progress)
{
  m_trainingProgress = std::move(progress);
}

void Manager::SetSubsampling(bool enabled, int maximumNumberOfSamples)
{
  m_subsamplingEnabled = enabled;
  m_subsamplingMaxSamples = maximumNumberOfSamples;
}

void Manager::SetInputNormalization(bool enabled)
{
  m_inputNormalization = enabled;
}

// Gives a model to every member that has none and can be loaded or trained. Members that already
// hold a model are skipped, so a further call works only on members added since or failed before.
// A failed training is reported and leaves its member without a model, while a bad model file or
// an impossible fold count throws before any search begins.
void Manager::Train()
{
  if (m_trainData.empty())
  {
    throw std::logic_error("SVM Manager: there is no training set; SetTrainData must come before Train.");
  }

  if (m_inputNormalization && !m_trainingSamplesNormalized)
  {
    startTimer();
    // The whole sample matrix (shared with the caller's), before any
    // subsampling, so that every later training part is normalised too. Done
    // once: normalising again would replace the statistics by the identity.
    cv::Mat samples = m_trainData->getSamples();
    ComputeInputNormalization(samples, m_normalizationMean, m_normalizationScale);
    ApplyInputNormalization(samples, m_normalizationMean, m_normalizationScale);
    m_trainingSamplesNormalized = true;
    stopTimerAndReport("Normalizing SVM input (Training)");
  }

  if (m_subsamplingEnabled)
  {
    // The current training part is counted, not the whole set. With 1000 samples and a maximum of
    // 200, the first call draws 200 at random; a second call sees 200, finds 200 < 200 false and
    // keeps the same draw.
    const int sampleCount = m_trainData->getTrainSamples().rows;
    if (m_subsamplingMaxSamples < sampleCount)
    {
      m_trainData->setTrainTestSplit(m_subsamplingMaxSamples, true);
      message("Number of samples after subsampling: " + std::to_string(m_trainData->getTrainSamples().rows) + "\n");
    }
  }

  // Every member to train can search over its folds, checked before the
  // first one trains: OpenCV would run a million folds of empty sets.
  const int trainingSamples = m_trainData->getTrainSamples().rows;
  for (std::size_t index = 0; index < m_svmDescriptions.size(); ++index)
  {
    const SvmDescription& description = m_svmDescriptions[index];
    // Folds matter only to members that will be searched; one with a model or a model file needs
    // none.
    if (description.GetModel().empty() && description.GetModelPath().empty())
    {
      // Names the member in the error text: its origin if it has one, otherwise its position
      // counted from 1.
      const std::string origin = description.GetOrigin();
      CheckSvmFolds(description, origin.empty() ? "SVM " + std::to_string(index + 1) + " of the ensemble" : origin,
                    trainingSamples);
    }
  }

  // Members with a file are loaded; every other member without a model is
  // trained, all of them in one parameter search.
  std::vector<std::size_t> searched;
  std::vector<SvmParameterSearch::Member> members;
  // Sorts the members into three cases: keep the model, load it, or queue the member for the
  // search. Since the search starts after this loop, a file that fails to load stops Train before
  // time is spent on training.
  for (std::size_t index = 0; index < m_svmDescriptions.size(); ++index)
  {
    SvmDescription& description = m_svmDescriptions[index];
    if (!description.GetModel().empty())
    {
      continue;
    }
    if (!description.GetModelPath().empty())
    {
      const cv::Ptr<cv::ml::SVM> loaded = cv::ml::SVM::load(description.GetModelPath());
      if (loaded.empty() || !loaded->isTrained())
      {
        throw std::runtime_error("SVM Manager: the file '" + description.GetModelPath() +
                                 "' holds no trained SVM model.");
      }
      description.SetModel(loaded);
      continue;
    }
    SvmParameterSearch::Member member;
    // The pointer is shared: the copy in the member list refers to this same SVM, which is read
    // back through that list after the search.
    member.svm = cv::ml::SVM::create();
    description.ConfigureSvm(*member.svm);
    if (description.GetConsiderWeights())
    {
      member.svm->setClassWeights(m_classWeights);
    }
    // OpenCV numbers these parameters consecutively from C = 0 to DEGREE = 5, so the enumerator
    // doubles as the index of the grid.
    for (int kind = cv::ml::SVM::C; kind <= cv::ml::SVM::DEGREE; ++kind)
    {
      member.grids[static_cast<std::size_t>(kind)] =
        description.GetParamGridForParameter(static_cast<cv::ml::SVM::ParamTypes>(kind));
    }
    member.kfold = description.GetKfold();
    members.push_back(member);
    // Remembers which description a queued member came from. If the second of three members is
    // loaded from a file, this holds 0 and 2, and the outcome at k = 1 goes to the third
    // description.
    searched.push_back(index);
  }
  if (members.empty())
  {
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto outcomes = SvmParameterSearch::Train(m_trainData, members, m_trainingProgress);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The sum of the task times is the base for splitting the elapsed time. With 10 s elapsed and
  // tasks of 30 s and 10 s run side by side, the members are reported with 7.5 s and 2.5 s.
  double taskSeconds = 0;
  for (const auto& outcome : outcomes)
  {
    taskSeconds += outcome.taskSeconds;
  }
  for (std::size_t k = 0; k < members.size(); ++k)
  {
    SvmDescription& description = m_svmDescriptions[searched[k]];
    const std::string kernelName = description.GetKernelTypeAsString();
    const cv::Ptr<cv::ml::SVM>& svm = members[k].svm;
    // Leaves the line open; the outcome below ends it with either "finished" or "FAILED".
    message("Training " + kernelName + " kernel...");
    if (outcomes[k].trained)
    {
      message("", false, true);
    }
    else
    {
      // Ends the open progress line first, so that the error text starts on a line of its own when
      // both streams share a terminal.
      completeLine("FAILED\n");
      errorOccured(outcomes[k].error.empty()
                     ? "Training of the " + kernelName + " kernel SVM failed; it takes no part in the ensemble."
                     : "Training of the " + kernelName + " kernel SVM failed (" + outcomes[k].error +
                         "); it takes no part in the ensemble.");
    }
    // The members were trained together: each line takes the share of the
    // whole that its tasks took.
    reportTime("Training of " + kernelName + " (n=" + std::to_string(m_trainData->getResponses().rows) + ")",
               taskSeconds > 0 ? seconds * outcomes[k].taskSeconds / taskSeconds : 0.0);
    if (outcomes[k].trained)
    {
      if (m_savingModelsEnabled)
      {
        // The number counts the members trained in this call, not the position in the ensemble: if
        // the first member was loaded, the second one is saved as model1.
        const std::string modelPath =
          m_outputPath + "/model" + std::to_string(k + 1) + "_" + kernelName + ".xml";
        OpenCVStrategyHelpers::SaveWhole(svm, modelPath);
        // Recorded only after the save has returned, so the description does not name a file whose
        // writing threw.
        description.SetModelPath(modelPath);
      }
      description.SetModel(svm);
      // The values the SVM ended up with go back into the description, because that is where
      // GenerateConfigFromBestValues takes them from.
      description.SetC(svm->getC());
      description.SetGamma(svm->getGamma());
      description.SetP(svm->getP());
      description.SetNu(svm->getNu());
      description.SetCoef(svm->getCoef0());
      description.SetDegree(svm->getDegree());
    }
  }
}

// The empty selection is never read, because skipping is off.
std::shared_ptr<Manager::Result> Manager::Test(cv::Mat& samples, bool probabilities)
{
  cv::Mat selection;
  return Test(samples, selection, probabilities, false);
}

// Fills either the two posterior matrices or the labels, never both. A row skipped by a zero in
// the selection keeps the initial 0 in its result, which for labels looks the same as a vote for
// class 0. Members without a model are reported and left out.
std::shared_ptr<Manager::Result> Manager::Test(cv::Mat& samples, cv::Mat& selection, bool probabilities, bool skipZeros)
{
  message("Testing...");
  // The selection is read as raw floats by row index, so its type and size must be settled before
  // the loops. Surplus rows do no harm.
  if (skipZeros && (selection.rows < samples.rows || selection.cols < 1 || selection.type() != CV_32F))
  {
    throw std::invalid_argument("SVM Manager: the selection needs one 32-bit float row per sample.");
  }
  if (m_inputNormalization)
  {
    if (m_normalizationMean.empty() && samples.cols > 0)
    {
      throw std::logic_error("SVM Manager: input normalisation is on but no training statistics exist; "
                             "Train must run with normalisation before Test.");
    }
    startTimer();
    // Uses the mean and scale of the training samples, not those of the test samples, so that
    // features reach the SVMs on the scale they were trained with.
    ApplyInputNormalization(samples, m_normalizationMean, m_normalizationScale);
    stopTimerAndReport("Normalizing SVM input (Testing)");
  }
  startTimer();

  // The members that take part: every trained one, with its importance.
  std::vector<cv::Ptr<cv::ml::SVM>> models;
  // Runs parallel to the models. Because untrained members are left out of both, an index here is
  // not an index into the descriptions.
  std::vector<double> importances;
  for (const SvmDescription& description : m_svmDescriptions)
  {
    if (description.GetModel().empty())
    {
      errorOccured("Trying to make predictions on untrained SVM");
      continue;
    }
    models.push_back(description.GetModel());
    importances.push_back(description.GetImportance());
  }
  // An ensemble with no members at all is accepted and gives an all-zero result; only one whose
  // members all lack a model is refused.
  if (models.empty() && !m_svmDescriptions.empty())
  {
    throw std::runtime_error("SVM Manager: no SVM of the ensemble is trained; nothing can be predicted.");
  }
  double importanceSum = 0.0;
  const bool anyModel = !models.empty();
  for (const double importance : importances)
  {
    importanceSum += importance;
  }

  auto result = std::make_shared<Result>();
  const int rows = samples.rows;

  if (probabilities)
  {
    result->posteriorProbabilityPositive = cv::Mat::zeros(rows, 1, CV_32F);
    result->posteriorProbabilityNegative = cv::Mat::zeros(rows, 1, CV_32F);
    cv::Mat output(1, 1, CV_32F);
    std::vector<float> decisions(models.size(), 0.0f);
    bool positiveFound = false;
    bool negativeFound = false;
    // Without any member there is nothing to weigh: the posteriors stay 0.
    for (int row = 0; anyModel && row < rows; ++row)
    {
      if (skipZeros && selection.at<float>(row, 0) == 0.0f)
      {
        continue;
      }
      const cv::Mat sample = samples.row(row);
      for (std::size_t member = 0; member < models.size(); ++member)
      {
        // The raw output is the signed decision value, needed here because a plain label carries
        // no measure of distance.
        models[member]->predict(sample, output, cv::ml::StatModel::RAW_OUTPUT);
        const float decision = output.at<float>(0, 0);
        // The decision value does not tell which label its sign stands for, so the model is asked
        // a second time for the label. This happens once per sign, at its first occurrence; a sign
        // that never occurs leaves the result's label untouched.
        if (!positiveFound && decision > 0)
        {
          result->positiveLabel = static_cast<int>(std::lround(models[member]->predict(sample)));
          positiveFound = true;
        }
        else if (!negativeFound && decision < 0)
        {
          result->negativeLabel = static_cast<int>(std::lround(models[member]->predict(sample)));
          negativeFound = true;
        }
        decisions[member] = decision;
      }
      float weightedSum = 0.0f;
      for (std::size_t member = 0; member < models.size(); ++member)
      {
        weightedSum += static_cast<float>(static_cast<double>(decisions[member]) * importances[member]);
      }
      // Weighted mean of the decisions, turned into two logistic values below. Decisions 2 and -1
      // with importances 3 and 1 give 5 / 4 = 1.25, hence about 0.777 positive and 0.223 negative.
      // An importance sum of 0 would divide by zero, so the mean is taken as 0 and both come out
      // as 0.5.
      const float meanDecision =
        importanceSum == 0.0 ? 0.0f : static_cast<float>(static_cast<double>(weightedSum) / importanceSum);
      result->posteriorProbabilityPositive.at<float>(row, 0) =
        static_cast<float>(1.0 / (1.0 + static_cast<double>(std::exp(-meanDecision))));
      result->posteriorProbabilityNegative.at<float>(row, 0) =
        static_cast<float>(1.0 / (1.0 + static_cast<double>(std::exp(meanDecision))));
    }
  }
  else
  {
    result->labels = cv::Mat::zeros(rows, 1, CV_32S);
    // The members are asked in the order of their cost, the cheapest first,
    // so that the costly ones vote only where the others leave the label open.
    std::vector<double> costs;
    for (const auto& model : models)
    {
      const int kernel = model->getKernelType();
      // Relative cost of one support vector by kernel. A chi2 SVM with 200 vectors costs 800, an
      // rbf one with 400 costs 600 and an inter one with 500 costs 500, so they are asked in the
      // order inter, rbf, chi2.
      const double perVector = kernel == cv::ml::SVM::CHI2 ? 4.0 : (kernel == cv::ml::SVM::INTER ? 1.0 : 1.5);
      costs.push_back(perVector * std::max(1, model->getSupportVectors().rows));
    }
    std::vector<std::size_t> evaluationOrder(models.size());
    std::iota(evaluationOrder.begin(), evaluationOrder.end(), 0);
    // A stable sort keeps members of equal cost in ensemble order, so the evaluation order is the
    // same on every run.
    std::stable_sort(evaluationOrder.begin(), evaluationOrder.end(),
                     [&costs](std::size_t a, std::size_t b) { return costs[a] < costs[b]; });
    // Built once before the workers start; they share the evaluators read-only and bring their own
    // scratch space.
    std::vector<SvmDecisionEvaluator> evaluators;
    for (const auto& model : models)
    {
      evaluators.emplace_back(model);
    }
    // More threads than rows means one thread, not one per row: 8 threads for 5 rows run as 1.
    // Zero and negative settings also end as 1.
    int threadCount = m_numberOfThreads <= rows ? m_numberOfThreads : 1;
    if (threadCount < 1)
    {
      threadCount = 1;
    }
    cv::Mat& labels = result->labels;
    if (threadCount == 1)
    {
      // On the caller's thread (a block of a caller that runs blocks on a
      // pool of its own).
      testingLabelsThreadJob(samples, 0, 1, labels, skipZeros, selection, models, evaluators, importances,
                             evaluationOrder);
      stopTimerAndReport("SVM predictions");
      message("", false, true);
      return result;
    }
    // Worker t takes rows t, t + threadCount, ...: the same split whatever
    // the pool does.
    orvel::RunJobs(
      static_cast<std::size_t>(threadCount),
      [&](std::size_t thread)
      {
        testingLabelsThreadJob(samples, static_cast<int>(thread), threadCount, labels, skipZeros, selection, models,
                               evaluators, importances, evaluationOrder);
      },
      static_cast<std::size_t>(threadCount));
  }

  stopTimerAndReport("SVM predictions");
  message("", false, true);
  return result;
}

// Labels the rows firstRow, firstRow + rowStep and so on, for example 1, 4, 7 for worker 1 of 3.
// Workers write to different rows of the shared label matrix and keep all other changing data
// local, so no lock is needed. The models, evaluators and importances are indexed by member, while
// evaluationOrder lists those indices by rising cost.
void Manager::testingLabelsThreadJob(const cv::Mat& samples, int firstRow, int rowStep, cv::Mat& labels, bool skipZeros,
                                     const cv::Mat& selection, const std::vector<cv::Ptr<cv::ml::SVM>>& models,
                                     const std::vector<SvmDecisionEvaluator>& evaluators,
                                     const std::vector<double>& importances,
                                     const std::vector<std::size_t>& evaluationOrder) const
{
  // Has to be in ascending order: the binary search below needs it, and so does the rule that the
  // smallest label wins a tie.
  const std::vector<int> classes(m_classLabels.begin(), m_classLabels.end());
  const std::size_t classCount = classes.size();
  const std::size_t memberCount = models.size();
  // Importance still to come after each step of the evaluation order.
  std::vector<double> remaining(memberCount + 1, 0.0);
  bool stopEarly = true;
  // Summed from the back. Importances 3, 1, 1 in evaluation order give 5, 2, 1, 0; after the first
  // vote the leader has 3 and only 2 can follow, so the row is decided.
  for (std::size_t step = memberCount; step-- > 0;)
  {
    const double importance = importances[evaluationOrder[step]];
    // A negative importance could still pull the leader down, and a value that is not finite makes
    // the comparison meaningless; either one turns early stopping off and lets all members vote.
    stopEarly = stopEarly && std::isfinite(importance) && importance >= 0.0;
    remaining[step] = remaining[step + 1] + importance;
  }
  // A winner is sure when no label can catch up with it by the votes still
  // to come; the margin stands far above the rounding of these sums.
  constexpr double margin = 1e-9;
  cv::Mat output(1, 1, CV_32F);
  SvmDecisionEvaluator::Scratch scratch;
  std::vector<int> votes(memberCount);     // class index voted by each member, or -1
  std::vector<double> partial(classCount); // votes so far, in evaluation order
  std::vector<double> scores(classCount);  // every vote, in ensemble order
  for (int row = firstRow; row < samples.rows; row += rowStep)
  {
    if (skipZeros && selection.at<float>(row, 0) == 0.0f)
    {
      continue;
    }
    std::fill(partial.begin(), partial.end(), 0.0);
    int sure = -1;
    std::size_t step = 0;
    for (; step < memberCount && sure < 0; ++step)
    {
      const std::size_t member = evaluationOrder[step];
      const SvmDecisionEvaluator& evaluator = evaluators[member];
      int predicted = 0;
      // The order of the conditions matters: the row is read as floats only after the width and
      // type have been checked. Whatever the evaluator cannot handle goes to OpenCV's own
      // prediction.
      if (!evaluator.IsSupported() || evaluator.NumberOfFeatures() != samples.cols || samples.type() != CV_32F ||
          !evaluator.Predict(samples.ptr<float>(row), scratch, predicted))
      {
        models[member]->predict(samples.row(row), output, 0);
        predicted = static_cast<int>(std::lroundf(output.at<float>(0, 0)));
      }
      // Only classes of the training set can win.
      const auto found = std::lower_bound(classes.begin(), classes.end(), predicted);
      // The search returns the first class not below the prediction, so equality must be tested
      // too. With classes 1 and 5, a prediction of 3 finds 5 and counts as no vote.
      votes[member] = found != classes.end() && *found == predicted ? static_cast<int>(found - classes.begin()) : -1;
      if (votes[member] >= 0)
      {
        partial[static_cast<std::size_t>(votes[member])] += importances[member];
      }
      // After the last member there is nothing left to save, and the full count below decides.
      if (stopEarly && step + 1 < memberCount)
      {
        std::size_t leader = 0;
        for (std::size_t c = 1; c < classCount; ++c)
        {
          leader = partial[c] > partial[leader] ? c : leader;
        }
        double runnerUp = 0.0;
        for (std::size_t c = 0; c < classCount; ++c)
        {
          runnerUp = c != leader ? std::max(runnerUp, partial[c]) : runnerUp;
        }
        // The worst case is that all remaining importance goes to the runner-up. A lead that is
        // only equal is not enough, so possible ties are left to the full count.
        if (classCount > 0 && partial[leader] > runnerUp + remaining[step + 1] + margin)
        {
          sure = static_cast<int>(leader);
        }
      }
    }
    // Must leave before the full count: members not asked for this row still have the vote of an
    // earlier row in the list.
    if (sure >= 0)
    {
      labels.at<int>(row, 0) = classes[static_cast<std::size_t>(sure)];
      continue;
    }
    // Every member voted: the importance-weighted vote in ensemble order,
    // the smallest label on a tie, 0 when no vote counted.
    std::fill(scores.begin(), scores.end(), 0.0);
    // The votes are added again because floating-point sums depend on their order; the partial
    // sums follow the cost order, which must not influence the label.
    for (std::size_t member = 0; member < memberCount; ++member)
    {
      if (votes[member] >= 0)
      {
        scores[static_cast<std::size_t>(votes[member])] += importances[member];
      }
    }
    int winner = 0;
    double bestScore = 0.0;
    for (std::size_t c = 0; c < classCount; ++c)
    {
      // The strict comparison keeps the first, and so smallest, label among equal scores, and a
      // class needs a score above 0 to win.
      if (scores[c] > bestScore)
      {
        bestScore = scores[c];
        winner = classes[c];
      }
    }
    labels.at<int>(row, 0) = winner;
  }
}

void Manager::GenerateConfigFromBestValues()
{
  GenerateConfigFromBestValues(m_outputPath + "/config.yaml");
}

void Manager::GenerateConfigFromBestValues(std::string path)
{
  // The saving switch covers the configuration as well: with it off, the document is built but
  // nothing is written.
  generateConfig(m_svmDescriptions, path, m_savingModelsEnabled);
}

// There is a single timer, so timed sections must not nest: a second start would discard the first
// one's beginning.
void Manager::startTimer()
{
  if (m_timerEnabled)
  {
    m_timer.Reset();
  }
}

void Manager::stopTimerAndReport(std::string text)
{
  if (m_timerEnabled)
  {
    reportTime(text, m_timer.Diff());
  }
}

// Checks the switch itself because Train calls it directly with times it measured on its own.
// Trouble with the report is passed to the error stream and does not interrupt the work.
void Manager::reportTime(const std::string& text, double seconds)
{
  if (!m_timerEnabled)
  {
    return;
  }
  const orvel::AppendOutcome outcome = orvel::appendWholeLines(
    m_outputPath + "/time_report.txt", "", text + ": " + NumberText::Default(static_cast<float>(seconds)) + "s\n");
  if (!outcome.note.empty())
  {
    errorOccured(outcome.note);
  }
}

// Adds no line break unless finished is set, so a later call can complete the line. Empty text
// drops the prefix as well, which lets a call with only finished set append "finished" to an open
// line. A percent of -1 means none; 45 adds " [45%]".
void Manager::message(std::string text, bool carriageReturn, bool finished, int percent)
{
  if (!m_verbose)
  {
    return;
  }
  std::string line;
  if (carriageReturn)
  {
    line += "\r";
  }
  if (!text.empty())
  {
    line += "SVM Manager:\t" + text;
    if (percent != -1)
    {
      line += " [" + std::to_string(percent) + "%]";
    }
  }
  if (finished)
  {
    line += "finished\n";
  }
  std::cout << line << std::flush;
}

// Prints without the prefix, since it continues a line that message has begun.
void Manager::completeLine(const std::string& text)
{
  if (m_verbose)
  {
    std::cout << text << std::flush;
  }
}

// Does not depend on the verbose setting, so errors appear even when progress messages are off.
void Manager::errorOccured(std::string text)
{
  std::cerr << "SVM Manager error: " << text << std::endl;
}
} // namespace SvmSuite
