#pragma once

#include <opencv2/ml.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RFSuite
{
// Trains an OpenCV random forest for classification and predicts one class
// per sample. The training set is split at random into a training part and a
// test part; a forest is trained on the first and its error (percentage of
// misclassified samples) measured on the second. Train runs once with the
// stored settings; TrainAuto searches four parameter grids and keeps the
// forest with the lowest test-part error. Console lines begin with
// "RF Manager:\t" when verbose; with save-all on, settings, errors, the search
// and the variable importances are appended to "rf_report.txt" in the output
// folder.
class Manager
{
public:
  Manager();
  virtual ~Manager() = default;

  // samples CV_32F (one row per sample), labels CV_32S (one class per row).
  void SetTrainDataFromMats(cv::Mat& samples, cv::Mat& labels);
  void SetParametersFromConfig(std::string path);

  // Kept for programs outside Tevra that link this library.
  void SetTrainingSamplePercentage(double percentage);
  // Accepted in [0, 100]; otherwise a message and the old value stays.
  // Kept for programs outside Tevra that link this library.
  void SetMinSampleCountPercentage(double percentage);
  // Kept for programs outside Tevra that link this library.
  void SetMaxDepth(int maxDepth);
  // Kept for programs outside Tevra that link this library.
  void SetMaxCategories(int maxCategories);
  // Kept for programs outside Tevra that link this library.
  void SetActiveVarCount(int activeVarCount);
  // Kept for programs outside Tevra that link this library.
  void SetNumberOfTrees(int numberOfTrees);
  // Kept for programs outside Tevra that link this library.
  void SetPriorsMat(cv::Mat& priors);
  void SetOutputPath(std::string path);
  void SetSaveAll(bool saveAll);
  void SetVerbose(bool verbose);
  // Told the share done (0 to 1, never decreasing) of each TrainAuto (after
  // every forest of the search) and of each Test (every hundredth of the
  // rows), each run from its start; on the thread that runs it. Empty: none.
  void SetProgress(std::function<void(double share)> progress);

  // Trains the current forest; returns the test-part error, or -1 when the
  // forest did not train (also when the training part holds one class only). A max depth of 0 keeps the forest's
  // current depth. Throws std::logic_error without a training set.
  float Train(int maxDepth, double minSampleCountPercentage, int maxCategories, int activeVarCount, int numberOfTrees);
  float Train();

  // Exhaustive search (max depth outermost, active var count innermost); the
  // best forest becomes the model and its error is returned. -1 when a grid
  // has a log step below 1 or no forest of the search trained (the previous
  // model then stays). Throws std::logic_error without a training set.
  float TrainAuto(cv::ml::ParamGrid maxDepthGrid, cv::ml::ParamGrid minSampleCountPercentageGrid,
                  cv::ml::ParamGrid maxCategoriesGrid, cv::ml::ParamGrid activeVarCountGrid);
  float TrainAuto();

  float train_and_print_errs(cv::Ptr<cv::ml::StatModel> model, const cv::Ptr<cv::ml::TrainData>& data);

  // One CV_32S label per row; rows whose first selection value is exactly 0
  // are not predicted (label 0) when useSelection is set.
  // Kept for programs outside Tevra that link this library.
  std::shared_ptr<cv::Mat> Test(cv::Mat& samples, cv::Mat& selection, bool useSelection);
  std::shared_ptr<cv::Mat> Test(cv::Mat& samples);

  // Saves the forest whole or not at all (read back as a trained forest
  // before it replaces the file). Throws std::logic_error when no forest is
  // trained and std::runtime_error naming the file when it could not be
  // written; the file is then as it was.
  // Kept for programs outside Tevra that link this library.
  void SaveModel(std::string path);

  // Kept for programs outside Tevra that link this library.
  cv::Ptr<cv::ml::RTrees> GetModel() const;

  // The values a grid yields: minVal, then v + 1 (log step exactly 1) or
  // minVal * logStep^k, while strictly below maxVal.
  static std::vector<double> GridValues(const cv::ml::ParamGrid& grid);

protected:
  cv::Ptr<cv::ml::RTrees> m_model;
  cv::Mat m_priorsMat;
  cv::Ptr<cv::ml::TrainData> m_trainData;
  std::string m_outputPath = "./";
  bool m_saveAll = false;
  bool m_verbose = false;
  double m_trainingSamplePercentage = 75.0;
  int m_maxDepth = 10;
  double m_minSampleCountPercentage = 10.0;
  int m_maxCategories = 24;
  int m_activeVarCount = 0;
  int m_numberOfTrees = 150;
  std::function<void(double)> m_progress;

private:
  // Adds the text whole to "rf_report.txt" in the output folder (save all
  // only); throws std::runtime_error naming the report when it could not.
  void AppendToReport(const std::string& text) const;
  void RequireTrainData() const;
};
} // namespace RFSuite
