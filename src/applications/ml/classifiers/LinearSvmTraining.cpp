#include "LinearSvmTraining.h"

#include "LinearSvmSolver.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace
{
// The two classes of the labels as OpenCV takes them (narrowed to float and
// rounded), and each sample's side: -1 for the smaller class, 1 for the
// other. Empty signs unless there are exactly two classes.
struct TwoClasses
{
  int first = 0;
  int second = 0;
  std::vector<double> signs;
};

TwoClasses SplitClasses(const std::vector<double>& labels)
{
  TwoClasses classes;
  std::set<int> found;
  std::vector<int> rounded;
  for (const double label : labels)
  {
    rounded.push_back(cvRound(static_cast<float>(label)));
    found.insert(rounded.back());
  }
  if (found.size() != 2)
  {
    return classes;
  }
  classes.first = *found.begin();
  classes.second = *found.rbegin();
  for (const int label : rounded)
  {
    classes.signs.push_back(label == classes.first ? -1.0 : 1.0);
  }
  return classes;
}

// The OpenCV SVM of the function w.x + b (positive for the second class):
// OpenCV's raw output is alpha (sv.x) - rho, positive for its first class,
// so the one support vector is -w with alpha 1 and rho is b.
cv::Ptr<cv::ml::SVM> ToOpenCVModel(const std::vector<double>& weights, double bias, double c, const TwoClasses& classes,
                                   const cv::TermCriteria& criteria)
{
  cv::FileStorage storage(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
  storage << "opencv_ml_svm"
          << "{";
  storage << "format" << 3 << "svmType"
          << "C_SVC";
  storage << "kernel"
          << "{"
          << "type"
          << "LINEAR"
          << "}";
  storage << "C" << c;
  storage << "term_criteria"
          << "{:";
  if (criteria.type & cv::TermCriteria::EPS)
  {
    storage << "epsilon" << criteria.epsilon;
  }
  if (criteria.type & cv::TermCriteria::COUNT)
  {
    storage << "iterations" << criteria.maxCount;
  }
  storage << "}";
  storage << "var_count" << static_cast<int>(weights.size()) << "class_count" << 2;
  storage << "class_labels" << (cv::Mat_<int>(2, 1) << classes.first, classes.second);
  storage << "sv_total" << 1;
  std::vector<float> vector(weights.size());
  for (std::size_t k = 0; k < weights.size(); ++k)
  {
    vector[k] = static_cast<float>(-weights[k]);
  }
  storage << "support_vectors"
          << "["
          << "[:";
  storage.writeRaw("f", vector.data(), vector.size() * sizeof(float));
  storage << "]"
          << "]";
  storage << "decision_functions"
          << "["
          << "{"
          << "sv_count" << 1 << "rho" << bias << "alpha"
          << "[:" << 1.0 << "]"
          << "index"
          << "[:" << 0 << "]"
          << "}"
          << "]";
  storage << "}";
  const std::string text = storage.releaseAndGetString();
  const cv::FileStorage reading(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::create();
  model->read(reading["opencv_ml_svm"]);
  if (!model->isTrained() || model->getVarCount() != static_cast<int>(weights.size()))
  {
    throw std::runtime_error("Linear SVM: the trained model could not be handed to OpenCV.");
  }
  return model;
}

// The rows of the samples whose entry in keep is true, row after row.
std::vector<double> Rows(const itk::VariableSizeMatrix<double>& samples, const std::vector<bool>& keep,
                         const std::vector<double>& signs, std::vector<double>& keptSigns)
{
  std::vector<double> rows;
  const unsigned int columns = samples.Cols();
  for (unsigned int row = 0; row < samples.Rows(); ++row)
  {
    if (keep[row])
    {
      const double* values = samples.GetVnlMatrix()[row];
      rows.insert(rows.end(), values, values + columns);
      keptSigns.push_back(signs[row]);
    }
  }
  return rows;
}

// Misclassified test samples of one fold for each C, in order.
std::vector<int> FoldErrors(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& signs,
                            const std::vector<bool>& tested, const std::vector<double>& cValues)
{
  std::vector<bool> trained(tested.size());
  for (std::size_t row = 0; row < tested.size(); ++row)
  {
    trained[row] = !tested[row];
  }
  std::vector<double> trainingSigns;
  std::vector<double> testSigns;
  const std::vector<double> training = Rows(samples, trained, signs, trainingSigns);
  const std::vector<double> test = Rows(samples, tested, signs, testSigns);
  const std::size_t columns = samples.Cols();
  std::vector<int> errors(cValues.size(), 0);
  const bool bothClasses = std::set<double>(trainingSigns.begin(), trainingSigns.end()).size() == 2;
  if (!bothClasses)
  {
    // A training part of one class answers that class for every sample.
    for (std::size_t value = 0; value < cValues.size(); ++value)
    {
      for (const double sign : testSigns)
      {
        errors[value] += trainingSigns.empty() || sign != trainingSigns.front();
      }
    }
    return errors;
  }
  LinearSvmSolver solver(training.data(), trainingSigns.size(), columns, trainingSigns.data());
  for (std::size_t value = 0; value < cValues.size(); ++value)
  {
    solver.Solve(cValues[value]);
    for (std::size_t row = 0; row < testSigns.size(); ++row)
    {
      // OpenCV's rule: a raw output of 0 is the second class.
      const double predicted = solver.Decision(test.data() + row * columns) >= 0.0 ? 1.0 : -1.0;
      errors[value] += predicted != testSigns[row];
    }
  }
  return errors;
}
} // namespace

namespace LinearSvmTraining
{
std::vector<double> SearchedValues(const cv::ml::ParamGrid& grid, double fixedC)
{
  if (grid.logStep <= 1.0)
  {
    return { fixedC };
  }
  if (!(grid.minVal >= DBL_EPSILON) || !(grid.minVal <= grid.maxVal) || !std::isfinite(grid.maxVal))
  {
    throw std::invalid_argument("The C grid of the SVM search runs from " + std::to_string(grid.minVal) + " to " +
                                std::to_string(grid.maxVal) + "; it must start above 0 and end at or above its start.");
  }
  std::vector<double> values{ grid.minVal };
  for (double value = grid.minVal * grid.logStep; value < grid.maxVal; value *= grid.logStep)
  {
    values.push_back(value);
  }
  return values;
}

cv::Ptr<cv::ml::SVM> Train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels, double c,
                           const cv::TermCriteria& criteria)
{
  const TwoClasses classes = SplitClasses(labels);
  if (classes.signs.empty())
  {
    return {};
  }
  LinearSvmSolver solver(samples.GetVnlMatrix().data_block(), samples.Rows(), samples.Cols(), classes.signs.data());
  solver.Solve(c);
  return ToOpenCVModel(solver.Weights(), solver.Bias(), c, classes, criteria);
}

cv::Ptr<cv::ml::SVM> TrainSearched(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                                   const std::vector<double>& cValues, int folds, const cv::TermCriteria& criteria)
{
  const TwoClasses classes = SplitClasses(labels);
  if (classes.signs.empty() || cValues.empty() || folds < 2)
  {
    return {};
  }
  // The j-th sample of each class is tested in fold j mod folds.
  std::vector<int> foldOf(labels.size());
  int seen[2] = { 0, 0 };
  for (std::size_t row = 0; row < labels.size(); ++row)
  {
    int& count = seen[classes.signs[row] > 0 ? 1 : 0];
    foldOf[row] = count++ % folds;
  }

  std::vector<std::vector<int>> errors(static_cast<std::size_t>(folds));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(folds));
  std::vector<std::thread> threads;
  for (int fold = 0; fold < folds; ++fold)
  {
    std::vector<bool> tested(labels.size());
    for (std::size_t row = 0; row < labels.size(); ++row)
    {
      tested[row] = foldOf[row] == fold;
    }
    const std::size_t index = static_cast<std::size_t>(fold);
    const auto work = [&, tested, index]()
    {
      try
      {
        errors[index] = FoldErrors(samples, classes.signs, tested, cValues);
      }
      catch (...)
      {
        failures[index] = std::current_exception();
      }
    };
    try
    {
      threads.emplace_back(work);
    }
    catch (const std::system_error&)
    {
      work(); // no thread to be had: this fold on the caller's thread
    }
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  for (const std::exception_ptr& failure : failures)
  {
    if (failure)
    {
      std::rethrow_exception(failure);
    }
  }
  std::size_t best = 0;
  int bestErrors = -1;
  for (std::size_t value = 0; value < cValues.size(); ++value)
  {
    int total = 0;
    for (const std::vector<int>& foldErrors : errors)
    {
      total += foldErrors[value];
    }
    if (bestErrors < 0 || total < bestErrors)
    {
      best = value;
      bestErrors = total;
    }
  }
  return Train(samples, labels, cValues[best], criteria);
}
} // namespace LinearSvmTraining
