/*
 * Scores candidate feature subsets and holds the small steps the selection strategies share. A
 * strategy first checks its input with CheckInput. A search then cuts a subset out with Columns,
 * scores it with EvaluateFeatureSubset and reads the best size off the resulting curve with one of
 * the peak functions, while a ranking strategy goes straight to TopRanked. Scoring retrains the
 * caller's classifier in place, so whatever model it held before is replaced.
 */
#include "FeatureSubsetEvaluation.h"

#include "FoldPartition.h"
#include "SampleShuffle.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
constexpr std::size_t EvaluationFolds = 5;

// Copies the samples at positions first up to, but not including, last of order, in that order.
// The numbers in order are row numbers of features, so labels that go with the result have to be
// gathered through the same order.
itk::VariableSizeMatrix<double> Rows(const itk::VariableSizeMatrix<double>& features, const std::vector<int>& order,
                                     std::size_t first, std::size_t last)
{
  itk::VariableSizeMatrix<double> rows;
  rows.SetSize(static_cast<unsigned int>(last - first), features.Cols());
  for (std::size_t position = first; position < last; ++position)
  {
    for (unsigned int column = 0; column < features.Cols(); ++column)
    {
      rows(static_cast<unsigned int>(position - first), column) =
        features(static_cast<unsigned int>(order[position]), column);
    }
  }
  return rows;
}

// Turns a false result of train into an exception, so no score is ever taken from a classifier
// whose training failed.
void TrainOrThrow(IClassifierStrategy* classifier, const itk::VariableSizeMatrix<double>& features,
                  const std::vector<double>& labels)
{
  if (!classifier->train(features, labels, ""))
  {
    throw std::runtime_error("The classifier could not be trained on a candidate feature subset.");
  }
}
} // namespace

BinaryClassificationPerformance EvaluateFeatureSubset(IClassifierStrategy* classifier,
                                                      const itk::VariableSizeMatrix<double>& features,
                                                      const std::vector<double>& labels)
{
  if (classifier == nullptr)
  {
    throw std::invalid_argument("Feature subset evaluation needs a classifier.");
  }
  if (labels.size() > features.Rows())
  {
    throw std::invalid_argument("Feature subset evaluation: " + std::to_string(labels.size()) + " labels but " +
                                std::to_string(features.Rows()) + " samples.");
  }
  // This path returns before the five-sample check below, so smaller sets can be scored here too.
  if (classifier->m_parameters.internalCrossValidationType == 1)
  {
    TrainOrThrow(classifier, features, labels);
    return GetBinaryClassificationPerformance(*classifier, features, labels);
  }

  const std::size_t count = labels.size();
  if (count < EvaluationFolds)
  {
    throw std::invalid_argument("Five-fold evaluation of a feature subset needs at least five samples, got " +
                                std::to_string(count) + ".");
  }
  // Every candidate set of a run is scored on the same folds, drawn from the
  // run's seed: the sets are compared on the same split.
  const std::vector<int> order =
    SampleShuffle::ShuffledOrder(static_cast<int>(count), classifier->m_parameters.randomSeed);
  BinaryClassificationPerformance sum;
  for (std::size_t fold = 0; fold < EvaluationFolds; ++fold)
  {
    // The block is a half-open range of positions in order, not of row numbers. Should it be [2,
    // 4) of 10 samples, the fold trains on positions 0-1 and 4-9 and tests on positions 2-3.
    const auto block = FoldTestBlock(count, EvaluationFolds, fold);
    std::vector<int> trainingOrder(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(block.first));
    trainingOrder.insert(trainingOrder.end(), order.begin() + static_cast<std::ptrdiff_t>(block.second), order.end());
    std::vector<double> trainingLabels;
    for (const int sample : trainingOrder)
    {
      trainingLabels.push_back(labels[static_cast<std::size_t>(sample)]);
    }
    std::vector<double> testingLabels;
    for (std::size_t position = block.first; position < block.second; ++position)
    {
      testingLabels.push_back(labels[static_cast<std::size_t>(order[position])]);
    }
    // Training has to come before measuring, since both work on the same classifier object. The
    // test rows were left out of trainingOrder, so the model has not seen them.
    TrainOrThrow(classifier, Rows(features, trainingOrder, 0, trainingOrder.size()), trainingLabels);
    const BinaryClassificationPerformance performance =
      GetBinaryClassificationPerformance(*classifier, Rows(features, order, block.first, block.second), testingLabels);
    sum.accuracy += performance.accuracy;
    sum.sensitivity += performance.sensitivity;
    sum.specificity += performance.specificity;
    sum.balancedAccuracy += performance.balancedAccuracy;
  }
  // A plain mean over the folds: each fold weighs the same, whatever the size of its test block.
  sum.accuracy /= EvaluationFolds;
  sum.sensitivity /= EvaluationFolds;
  sum.specificity /= EvaluationFolds;
  sum.balancedAccuracy /= EvaluationFolds;
  return sum;
}

namespace FeatureSelectionSupport
{
itk::VariableSizeMatrix<double> Columns(const itk::VariableSizeMatrix<double>& features, std::size_t labelCount,
                                        const std::vector<int>& columns, bool rounded)
{
  itk::VariableSizeMatrix<double> subset;
  subset.SetSize(static_cast<unsigned int>(labelCount), static_cast<unsigned int>(columns.size()));
  for (std::size_t row = 0; row < labelCount; ++row)
  {
    for (std::size_t column = 0; column < columns.size(); ++column)
    {
      double value = features(static_cast<unsigned int>(row), static_cast<unsigned int>(columns[column]));
      if (rounded)
      {
        // Truncation goes toward zero, so the added half rounds only positive values to the
        // nearest step: 0.12346 gives 1235.1 and then 0.1235, while -0.12346 gives -1234.1 and
        // then -0.1234.
        const double scaled = std::trunc(value * 10000.0 + 0.5);
        // Scaled values outside the int range, which is reached at about 214748 before scaling,
        // keep their full precision. NaN fails both comparisons and also stays as it is.
        if (scaled >= static_cast<double>(std::numeric_limits<int>::min()) &&
            scaled <= static_cast<double>(std::numeric_limits<int>::max()))
        {
          value = scaled / 10000.0;
        }
      }
      subset(static_cast<unsigned int>(row), static_cast<unsigned int>(column)) = value;
    }
  }
  return subset;
}

std::size_t Peak(const std::vector<double>& curve)
{
  std::size_t best = 0;
  for (std::size_t index = 1; index < curve.size(); ++index)
  {
    // The strict comparison keeps the earlier index on a tie, so of two equally good subset sizes
    // the smaller one wins.
    if (curve[index] > curve[best])
    {
      best = index;
    }
  }
  return best;
}

// Favours a broad high stretch over a single spike. For 0.6, 0.9, 0.6, 0.8, 0.8 the inner means
// are about 0.70, 0.77 and 0.73, so the result is index 2, where Peak would return 1.
std::size_t SmoothedPeak(const std::vector<double>& curve)
{
  if (curve.size() < 3)
  {
    return 0;
  }
  std::vector<double> smoothed(curve.size(), 0.0);
  for (std::size_t index = 1; index + 1 < curve.size(); ++index)
  {
    smoothed[index] = (curve[index - 1] + curve[index] + curve[index + 1]) / 3.0;
  }
  return Peak(smoothed);
}

std::vector<int> TopRanked(const std::vector<std::size_t>& ranking, int& numberOfFeatures)
{
  // A negative count reads as a huge unsigned one, so it also means every column.
  if (static_cast<unsigned int>(numberOfFeatures) > ranking.size())
  {
    numberOfFeatures = static_cast<int>(ranking.size());
  }
  // Zero is the value that takes the whole ranking here, and it is left at zero for the caller,
  // unlike a negative count, which was replaced above.
  const std::size_t kept = numberOfFeatures >= 1 ? static_cast<std::size_t>(numberOfFeatures) : ranking.size();
  const std::vector<int> selected(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(kept));
  PrintLine("No. of selected features: " + std::to_string(selected.size()));
  return selected;
}

void CheckInput(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels,
                IClassifierStrategy* classifier, bool needsClassifier)
{
  // The column check comes first, so an empty table is reported as having no features and not as a
  // label mismatch.
  if (features.Cols() == 0)
  {
    throw std::invalid_argument("Feature selection needs at least one feature column.");
  }
  if (labels.size() != features.Rows())
  {
    throw std::invalid_argument("Feature selection: " + std::to_string(features.Rows()) + " samples but " +
                                std::to_string(labels.size()) + " labels.");
  }
  // Strategies that rank without a classifier pass false and may hand in a null pointer.
  if (needsClassifier && classifier == nullptr)
  {
    throw std::invalid_argument("Feature selection needs a classifier.");
  }
}

void PrintLine(const std::string& line)
{
  // One write per line: cross-validation folds may print side by side.
  std::cout << line + "\n" << std::flush;
}
} // namespace FeatureSelectionSupport
