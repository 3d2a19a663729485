/*
 * Supplies the performance estimates and the feature selections used by the training and
 * cross-validation methods. An estimate trains one or more SVMs, predicts labels and passes them
 * to CalculatePerformanceMeasures, which returns accuracy, sensitivity, specificity and balanced
 * accuracy in that order. SubsetScore reduces this to one balanced accuracy for a set of columns,
 * with or without a parameter search. Both feature selections call it for growing sets and cut
 * their list where the smoothed scores peak. Data passes through arguments and results, and NaN
 * marks a sample without a prediction.
 */
#include "TrainingModuleLegacyUtils.h"

#include "EffectSize.h"
#include "LegacyTrainingSupport.h"
#include "NumberText.h"
#include "OpenCVMatrixConversion.h"
#include "SvmTrainingHelpers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

using namespace LegacyTrainingSupport;

namespace
{
// Predicts the given rows of samples into their positions of predicted.
void PredictRows(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, const std::vector<std::size_t>& positions,
                 std::vector<double>& predicted)
{
  // Samples holds just the chosen rows, while predicted covers the whole data set: with positions
  // {4, 5}, row 0 is stored at predicted[4].
  for (std::size_t k = 0; k < positions.size(); ++k)
  {
    predicted[positions[k]] = PredictLabel(svm, samples, static_cast<int>(k));
  }
}

// Kept for the older training pipeline, which programs outside Tevra call.
cv::Mat RowsAsSamples(const itk::VariableSizeMatrix<double>& features, const std::vector<std::size_t>& positions)
{
  // OpenCV's SVM takes its samples as 32-bit floats, so the double values are narrowed here.
  cv::Mat samples(static_cast<int>(positions.size()), static_cast<int>(features.Cols()), CV_32F);
  for (std::size_t k = 0; k < positions.size(); ++k)
  {
    for (unsigned int c = 0; c < features.Cols(); ++c)
    {
      samples.at<float>(static_cast<int>(k), static_cast<int>(c)) =
        static_cast<float>(features(static_cast<unsigned int>(positions[k]), c));
    }
  }
  return samples;
}

// Resubstitution: one model trained on the labelled rows predicts them. False,
// with NaN predictions, when the model cannot be trained.
// Kept for the older training pipeline, which programs outside Tevra call.
bool PredictTrainingRows(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, double C,
                         double gamma, int kernelSelector, std::vector<double>& predicted)
{
  const std::vector<std::size_t> all = AllPositions(labels.size());
  // Filled before training, so a failure leaves a vector of the right length holding NaN.
  // InternalCrossValidationSplitTrainTest writes that vector out even then.
  predicted.assign(labels.size(), std::numeric_limits<double>::quiet_NaN());
  const auto svm = MakeSvm(C, gamma, kernelSelector == 2);
  const cv::Mat samples = RowsAsSamples(features, all);
  if (!TrainSvm(svm, samples, labels))
  {
    return false;
  }
  PredictRows(svm, samples, all, predicted);
  return true;
}

std::vector<double> Pick(const std::vector<double>& values, const std::vector<std::size_t>& positions)
{
  std::vector<double> picked;
  picked.reserve(positions.size());
  for (const auto p : positions)
  {
    // Keeps the order of the positions, so the labels stay in step with the rows that
    // RowsAsSamples takes from the same list.
    picked.push_back(values[p]);
  }
  return picked;
}

// The best balanced accuracy of the subset over the record's parameter grid
// (or one estimate with C = 1, gamma = 1 / columns when no search is asked for).
// Kept for the older training pipeline, which programs outside Tevra call.
double SubsetScore(TrainingModuleLegacyUtils& utils, const itk::VariableSizeMatrix<double>& subset,
                   const std::vector<double>& labels, const TrainingModuleParameters& parameters)
{
  // An internalCrossValidationType of 1 scores the training rows themselves; any other value uses
  // the five folds. Both ways yield the balanced accuracy.
  auto estimate = [&](double C, double gamma)
  {
    const auto measures =
      parameters.internalCrossValidationType == 1
        ? utils.InternalCrossValidationResubstitution(subset, labels, C, gamma, parameters.classifierType)
        : utils.InternalCrossValidation(subset, labels, C, gamma, parameters.classifierType);
    return measures[3];
  };
  if (parameters.optimizationType != 1)
  {
    // A subset of four columns is scored with gamma 0.25. This single estimate is returned as it
    // is, so it can be NaN.
    return estimate(1.0, 1.0 / static_cast<double>(subset.Cols()));
  }
  // Starting from 0 and replacing only on a greater score keeps NaN out of the result of a search:
  // if no grid point can be evaluated, the subset scores 0.
  double best = 0;
  for (const double c : Exponents(parameters.cMinimumPower, parameters.cMaximumPower, 1.0))
  {
    if (parameters.classifierType == 2)
    {
      for (const double g : Exponents(parameters.gammaMinimumPower, parameters.gammaMaximumPower, 1.0))
      {
        const double score = estimate(std::pow(2.0, c), std::pow(2.0, g));
        best = score > best ? score : best;
      }
    }
    else
    {
      const double score = estimate(std::pow(2.0, c), 0.01);
      best = score > best ? score : best;
    }
  }
  return best;
}

// s[0] = s[n-1] = 0, s[k] = (p[k] + p[k-1] + p[k+1]) / 3 in between.
// Kept for the older training pipeline, which programs outside Tevra call.
std::vector<double> SmoothedThree(const std::vector<double>& p)
{
  std::vector<double> s(p.size(), 0.0);
  // Written as k + 1 < size so that an empty input does not wrap round. Scores 0.6, 0.9, 0.6, 0.8
  // become 0, 0.7, 0.767, 0, which moves the peak from the second entry to the third.
  for (std::size_t k = 1; k + 1 < p.size(); ++k)
  {
    s[k] = (p[k] + p[k - 1] + p[k + 1]) / 3;
  }
  return s;
}

// Rounded to four decimals, halves up, in double precision: the product may
// lie far outside any integer range.
double RoundedToFourDecimals(double value)
{
  return std::trunc(value * 10000 + 0.5) / 10000;
}

std::string DefaultDouble(double value)
{
  return NumberText::Default(value);
}
} // namespace

std::vector<double> TrainingModuleLegacyUtils::CalculatePerformanceMeasures(std::vector<double> predicted,
                                                                            std::vector<double> truth)
{
  // A longer truth vector is accepted and its surplus is ignored, because the loop runs over the
  // predictions.
  if (truth.size() < predicted.size())
  {
    throw std::invalid_argument("There are fewer true labels than predicted labels.");
  }
  double tp = 0, tn = 0, fp = 0, fn = 0;
  for (std::size_t i = 0; i < predicted.size(); ++i)
  {
    const double p = predicted[i];
    const double t = truth[i];
    // The comparisons are exact, so a NaN prediction fits none of the four cells.
    if (p == 1.0 && t == 1.0)
    {
      ++tp;
    }
    else if (p == -1.0 && t == -1.0)
    {
      ++tn;
    }
    else if (p == 1.0 && t == -1.0)
    {
      ++fp;
    }
    else if (p == -1.0 && t == 1.0)
    {
      ++fn;
    }
  }
  // The divisor counts the NaN predictions as well. With 10 samples, one NaN and the rest right,
  // accuracy is 0.9 while sensitivity, specificity and balanced accuracy are 1, provided both
  // classes are still counted.
  const double n = static_cast<double>(predicted.size());
  // If one class is missing from the counted samples, its rate is 0 / 0, which is NaN in floating
  // point and carries over into the balanced accuracy. Callers that search for a maximum rely on
  // NaN failing the > test.
  const double sensitivity = tp / (tp + fn);
  const double specificity = tn / (tn + fp);
  return { (tp + tn) / n, sensitivity, specificity, (sensitivity + specificity) * 0.5 };
}

std::vector<double> TrainingModuleLegacyUtils::CalculatePerformanceMeasures(itk::VariableLengthVector<double> predicted,
                                                                            std::vector<double> truth)
{
  return CalculatePerformanceMeasures(ToStd(predicted), std::move(truth));
}

bool TrainingModuleLegacyUtils::CheckPerformanceStatus(double value1, double value2, double value3, double value4,
                                                       double value5, double value6, double value7, double value8,
                                                       double value9, double threshold)
{
  for (const double value : { value1, value2, value3, value4, value5, value6, value7, value8, value9 })
  {
    // The result is true as soon as one value is not below the threshold. The negated form also
    // makes a NaN value give true, which value >= threshold would not.
    if (!(value < threshold))
    {
      return true;
    }
  }
  return false;
}

std::vector<double> TrainingModuleLegacyUtils::testOpenCVSVM(const Matrix&, const std::string&)
{
  return {};
}

std::vector<double> TrainingModuleLegacyUtils::InternalCrossValidation(Matrix features, std::vector<double> labels,
                                                                       double C, double gamma, int kernelSelector)
{
  const std::size_t n = labels.size();
  // Surplus feature rows are allowed and left unused for training and prediction, but they do
  // count in the fold size below.
  if (n > features.Rows())
  {
    throw std::invalid_argument("There are more labels than feature rows.");
  }
  // Positions no fold tests keep NaN: they count as samples but in no cell.
  std::vector<double> predicted(n, std::numeric_limits<double>::quiet_NaN());
  // With 23 labelled rows a fold has 4 samples: the folds test rows 0 to 19, and rows 20 to 22
  // train in each fold without being tested. Below 5 rows the size is 0 and no model is trained.
  const std::size_t foldSize = features.Rows() / 5;
  for (std::size_t fold = 0; fold < 5 && foldSize > 0; ++fold)
  {
    const std::size_t start = fold * foldSize;
    std::vector<std::size_t> testing;
    std::vector<std::size_t> training;
    for (std::size_t i = 0; i < n; ++i)
    {
      (i >= start && i < start + foldSize ? testing : training).push_back(i);
    }
    // A new model for each fold, so nothing learned from samples that are tested later is carried
    // over.
    const auto svm = MakeSvm(C, gamma, kernelSelector == 2);
    if (!TrainSvm(svm, RowsAsSamples(features, training), Pick(labels, training)))
    {
      // One fold that cannot be trained discards the whole estimate, including the predictions of
      // the folds before it.
      return UndefinedMeasures();
    }
    PredictRows(svm, RowsAsSamples(features, testing), testing, predicted);
  }
  return CalculatePerformanceMeasures(predicted, labels);
}

std::vector<double> TrainingModuleLegacyUtils::InternalCrossValidationResubstitution(Matrix features,
                                                                                     std::vector<double> labels,
                                                                                     double C, double gamma,
                                                                                     int kernelSelector)
{
  const std::size_t n = labels.size();
  if (n > features.Rows())
  {
    throw std::invalid_argument("There are more labels than feature rows.");
  }
  std::vector<double> predicted;
  return PredictTrainingRows(features, labels, C, gamma, kernelSelector, predicted)
           ? CalculatePerformanceMeasures(predicted, labels)
           : UndefinedMeasures();
}

// Trains and predicts on the same rows, like InternalCrossValidationResubstitution, but with
// features rounded to two decimals and with the samples, labels and predictions written to the
// folder.
std::vector<double> TrainingModuleLegacyUtils::InternalCrossValidationSplitTrainTest(Matrix features,
                                                                                     std::vector<double> labels,
                                                                                     double C, double gamma,
                                                                                     int kernelSelector, int fileNumber,
                                                                                     std::string folder)
{
  const std::size_t n = labels.size();
  if (n > features.Rows())
  {
    throw std::invalid_argument("There are more labels than feature rows.");
  }
  Matrix rounded = features;
  std::string samplesText;
  for (unsigned int r = 0; r < features.Rows(); ++r)
  {
    std::vector<double> row(features.Cols());
    for (unsigned int c = 0; c < features.Cols(); ++c)
    {
      row[c] = features(r, c);
      // The model sees the rounded value, while the samples file gets the unrounded one. With
      // floor, 0.127 becomes 0.13 and -0.127 becomes -0.13.
      rounded(r, c) = std::floor(features(r, c) * 100 + 0.5) / 100;
    }
    samplesText += FixedLine(row);
  }
  // The number keeps calls apart: folder out and number 3 give out/3.csv, out/3_labels.csv and
  // out/3_predictions.csv. Calls with the same number and folder share these names.
  const std::string prefix = folder + "/" + std::to_string(fileNumber);
  WriteTextIfPossible(prefix + ".csv", samplesText);
  WriteTextIfPossible(prefix + "_labels.csv", FixedLine(labels));

  std::vector<double> predicted;
  const bool trained = PredictTrainingRows(rounded, labels, C, gamma, kernelSelector, predicted);
  WriteTextIfPossible(prefix + "_predictions.csv", FixedLine(predicted));
  return trained ? CalculatePerformanceMeasures(predicted, labels) : UndefinedMeasures();
}

std::vector<double> TrainingModuleLegacyUtils::EffectSizeFeatureSelection(Matrix features, std::vector<double> labels)
{
  return ComputeEffectSizes(features, labels);
}

std::vector<int> TrainingModuleLegacyUtils::EffectSizeBasedFeatureSelection(Matrix features, std::vector<double> labels,
                                                                            const TrainingModuleParameters& parameters,
                                                                            std::vector<double>& performance)
{
  RequireSamples(features, labels.size(), "Effect-size feature selection");
  std::vector<double> effects = EffectSizeFeatureSelection(features, labels);
  for (auto& effect : effects)
  {
    // The sign only tells which class has the higher values, so the ranking uses the magnitude.
    effect = std::abs(effect);
  }
  const std::vector<std::size_t> order = sortIndexesDescending(effects);
  std::vector<long long> head;
  std::vector<double> scores;
  for (const auto column : order)
  {
    head.push_back(static_cast<long long>(column));
    // The head grows by one column per pass, so scores[k] belongs to the k + 1 best-ranked
    // features. Each pass repeats the whole parameter search when one is requested.
    scores.push_back(SubsetScore(*this, SelectColumns(features, labels.size(), head), labels, parameters));
  }
  // The caller receives the unsmoothed scores; smoothing is used only to choose the number of
  // features.
  performance = scores;
  PrintLine("Feature Selection Done!");

  // With one or two features every smoothed value is 0: the top feature alone.
  const std::size_t best = FirstMaximum(SmoothedThree(scores));
  std::vector<int> selected;
  // The peak is an index, so one more feature than its value is kept. Scores 0.6, 0.9, 0.6, 0.8
  // have their smoothed peak at index 2, which keeps the first three columns of the ranking.
  for (std::size_t k = 0; k <= best && k < order.size(); ++k)
  {
    selected.push_back(static_cast<int>(order[k]));
  }
  PrintLine("No. of selected features!" + std::to_string(selected.size()));
  return selected;
}

// Greedy forward selection: each round scores the current selection together with each remaining
// column in turn and adds the best one. Ten columns need up to 10 + 9 + ... + 1 = 55 calls of
// SubsetScore, each of which may be a full parameter search.
std::vector<int> TrainingModuleLegacyUtils::SVMFFSBasedFeatureSelection(Matrix features, std::vector<double> labels,
                                                                        const TrainingModuleParameters& parameters,
                                                                        std::vector<double>& performance)
{
  RequireSamples(features, labels.size(), "Forward feature selection");
  const unsigned int columns = features.Cols();
  // Taken from the labels and not from the matrix, so surplus feature rows do not enter the
  // subsets.
  const auto rows = static_cast<unsigned int>(labels.size());
  std::vector<int> selection;
  std::vector<double> history;
  std::vector<int> candidates(columns);
  for (unsigned int c = 0; c < columns; ++c)
  {
    candidates[c] = static_cast<int>(c);
  }
  while (!candidates.empty())
  {
    std::vector<double> scores;
    scores.reserve(candidates.size());
    for (const int candidate : candidates)
    {
      // The columns chosen so far come first and the candidate last. Their values are rounded for
      // the scoring only; the caller's features are not changed.
      Matrix subset(rows, static_cast<unsigned int>(selection.size() + 1));
      for (unsigned int i = 0; i < rows; ++i)
      {
        for (std::size_t j = 0; j < selection.size(); ++j)
        {
          subset(i, static_cast<unsigned int>(j)) =
            RoundedToFourDecimals(features(i, static_cast<unsigned int>(selection[j])));
        }
        subset(i, static_cast<unsigned int>(selection.size())) =
          RoundedToFourDecimals(features(i, static_cast<unsigned int>(candidate)));
      }
      scores.push_back(SubsetScore(*this, subset, labels, parameters));
    }
    const std::size_t g = FirstMaximum(scores);
    // g is a position in the candidate list and not a column number, so the column has to be read
    // as candidates[g].
    history.push_back(scores[g]);
    const std::size_t h = history.size();
    // Three perfect scores in a row end the search. The third is in the history, but its column is
    // not added: scores 0.9, 1, 1, 1 leave three selected columns.
    if (h >= 3 && history[h - 1] == 1.0 && history[h - 2] == 1.0 && history[h - 3] == 1.0)
    {
      break;
    }
    selection.push_back(candidates[g]);
    PrintLine("CurrentSize=" + std::to_string(selection.size()) + " Performance=" + DefaultDouble(scores[g]));
    // The list is rebuilt in ascending column order without the chosen columns. It shrinks by one
    // each round, which ends the loop after at most as many rounds as there are columns.
    candidates.clear();
    for (unsigned int c = 0; c < columns; ++c)
    {
      if (std::find(selection.begin(), selection.end(), static_cast<int>(c)) == selection.end())
      {
        candidates.push_back(static_cast<int>(c));
      }
    }
  }
  PrintLine("Feature Selection Done!!!");
  performance = history;
  const std::size_t best = FirstMaximum(SmoothedThree(history));
  // For 0.9, 1, 1, 1 the smoothed values are 0, 0.967, 1, 0, so three columns are kept. The
  // minimum stops resize from lengthening the list, which would add column 0 by default.
  selection.resize(std::min(selection.size(), best + 1));
  return selection;
}
