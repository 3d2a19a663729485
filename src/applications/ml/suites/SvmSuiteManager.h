#pragma once

#include "SvmDescription.h"
#include "SvmInputNormalization.h"
#include "SvmSuiteTimer.h"

#include <opencv2/ml.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class SvmDecisionEvaluator;

namespace SvmSuite
{
// Trains and applies an ensemble of SVMs on one training set. Every member
// (SvmDescription) without a model is trained by OpenCV's k-fold parameter
// search over its grids, or loaded from its model file; the chosen values are
// written back into the member so that GenerateConfigFromBestValues can store
// them. Testing combines the trained members either as an importance-weighted
// vote per sample (labels, on several threads) or as a logistic function of
// the importance-weighted mean decision value (two-class probabilities).
// Console lines begin with "SVM Manager:\t" and appear only when verbose;
// errors always go to the standard error stream.
class Manager
{
public:
  struct Result
  {
    cv::Mat posteriorProbabilityPositive; // rows x 1, CV_32F (probability mode)
    cv::Mat posteriorProbabilityNegative; // rows x 1, CV_32F (probability mode)
    int positiveLabel = 0;                // class of positive decision values
    int negativeLabel = 0;                // class of negative decision values
    cv::Mat labels;                       // rows x 1, CV_32S (label mode)
  };

  Manager() = default;
  virtual ~Manager() = default;

  // Kept for programs outside Tevra that link this library.
  void AddSvmDescriptionToList(SvmDescription description);
  void AddSvmDescriptions(std::vector<SvmDescription> descriptions);
  void AddSvmsFromConfig(std::string path);
  // A member that loads its model from the file instead of training.
  // Kept for programs outside Tevra that link this library.
  void AddPretrainedModel(std::string modelPath, int neighborhoodRadius);
  // Kept for tests: they read each member's trained model and chosen values.
  const std::vector<SvmDescription>& GetSvmDescriptions() const;

  // samples CV_32F (one row per sample), labels CV_32S (one class per row),
  // class weights as cv::ml::SVM::setClassWeights takes them (may be empty).
  // The training set shares the caller's sample storage.
  void SetTrainData(cv::Mat& samples, cv::Mat& labels, cv::Mat& classWeights);

  void SetVerbose(bool verbose);
  void SetOutputPath(std::string path);
  void SetSavingModelsEnabled(bool enabled);
  void SetTimerEnabled(bool enabled);
  // Threads of label-mode testing; values below 1 mean one thread.
  void SetNumberOfThreads(int threads);
  void SetSubsampling(bool enabled, int maximumNumberOfSamples);
  // Called during Train with the share of the training done (0 to 1), in
  // order, from the thread that finished a part of it.
  void SetTrainingProgress(std::function<void(double)> progress);
  // Per-feature normalisation: the statistics of the training samples are
  // applied to the training samples and to every test matrix.
  // Kept for programs outside Tevra that link this library.
  void SetInputNormalization(bool enabled);

  // Trains (or loads) every member without a model: OpenCV's k-fold
  // parameter search (trainAuto's choices), the members' grid points and
  // folds on ITK's thread pool together. A member whose training fails is
  // reported ("SVM Manager error: ...") and keeps no model; the other
  // members are still trained. Throws std::logic_error without a training
  // set, and OpenCV's or std::runtime_error when a model file does not load.
  // With model saving on, each trained member is saved whole to
  // "model<k>_<kernel>.xml" in the output folder (read back before it
  // replaces the file); with the timer on, each time goes to
  // "time_report.txt" there. A write that fails throws std::runtime_error
  // naming the file and the reason, and the file keeps what it held.
  void Train();

  // Label mode (probabilities false) or probability mode. Rows whose first
  // selection value is exactly 0 are skipped when skipZeros is set (label 0,
  // posteriors 0). Members without a model are reported and left out of the
  // ensemble; when members exist but none is trained, std::runtime_error is
  // thrown. An exception of a testing thread reaches the caller after every
  // thread has been joined. Normalisation, when on, changes the caller's samples.
  // Kept for programs outside Tevra that link this library.
  std::shared_ptr<Result> Test(cv::Mat& samples, cv::Mat& selection, bool probabilities, bool skipZeros);
  std::shared_ptr<Result> Test(cv::Mat& samples, bool probabilities);

  // Writes the ensemble's configuration to m_outputPath + "/config.yaml" (or
  // the path given), only when model saving is enabled; as generateConfig.
  void GenerateConfigFromBestValues();
  void GenerateConfigFromBestValues(std::string path);

protected:
  void startTimer();
  void stopTimerAndReport(std::string text);
  // A line added whole to the time report (timer on only); throws
  // std::runtime_error naming the report when it could not be written.
  void reportTime(const std::string& text, double seconds);
  void message(std::string text, bool carriageReturn = false, bool finished = false, int percent = -1);
  void errorOccured(std::string text);
  // Completes a console line begun by message() (verbose only), no prefix.
  void completeLine(const std::string& text);

  std::vector<SvmDescription> m_svmDescriptions;
  cv::Ptr<cv::ml::TrainData> m_trainData;
  cv::Mat m_classWeights;
  std::set<int> m_classLabels;
  std::string m_outputPath = "./";
  SvmSuiteUtil::Timer m_timer;
  int m_numberOfThreads = 32;
  int m_subsamplingMaxSamples = 3000;
  bool m_timerEnabled = false;
  bool m_savingModelsEnabled = false;
  bool m_verbose = false;
  bool m_subsamplingEnabled = false;
  bool m_inputNormalization = false;
  std::function<void(double)> m_trainingProgress;

private:
  // Labels rows firstRow, firstRow + rowStep, ...: the members vote in the
  // evaluation order until the winner is sure (non-negative importances),
  // which gives the label that the vote of every member gives. A member's
  // class comes from its evaluator where that supports the member (the
  // class OpenCV's predict gives), else from OpenCV's predict.
  void testingLabelsThreadJob(const cv::Mat& samples, int firstRow, int rowStep, cv::Mat& labels, bool skipZeros,
                              const cv::Mat& selection, const std::vector<cv::Ptr<cv::ml::SVM>>& models,
                              const std::vector<SvmDecisionEvaluator>& evaluators,
                              const std::vector<double>& importances,
                              const std::vector<std::size_t>& evaluationOrder) const;

  // Statistics of the training samples for normalisation (empty until Train
  // normalises); the training set is normalised once per SetTrainData.
  std::vector<double> m_normalizationMean;
  std::vector<double> m_normalizationScale;
  bool m_trainingSamplesNormalized = false;
};
} // namespace SvmSuite
