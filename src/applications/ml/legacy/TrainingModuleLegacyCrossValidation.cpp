/*
 * Estimates how well an SVM classifies unseen samples by k-fold cross-validation. BuildFolds cuts
 * the labelled rows into folds; CrossValidation then selects features, searches C and gamma,
 * trains and saves a model for each fold, with the fold's training part alone. The predictions for
 * the testing part go back into the fold's FoldData and are pooled after the last fold to give one
 * set of measures. A fold that cannot be trained throws, so the pooled files are written only
 * after a full pass, while files of earlier folds stay in the output directory.
 */
#include "TrainingModuleLegacyUtils.h"

#include "CsvWriters.h"
#include "FoldData.h"
#include "LegacyTrainingSupport.h"
#include "NumberText.h"
#include "OpenCVMatrixConversion.h"
#include "TevraGlobals.h"

#include <cmath>
#include <stdexcept>

using namespace LegacyTrainingSupport;

namespace
{
// Kept for the older training pipeline, which programs outside Tevra call.
void LogLine(const std::string& line)
{
  orvel::Logging(dailyLogFile, line);
}

// Fold f of k tests samples f*s .. f*s+s-1 (s = n / k); the last fold also
// tests the n mod k remaining samples, from the last one down. Every other
// sample trains, in ascending order.
// Kept for the older training pipeline, which programs outside Tevra call.
FoldingMap BuildFolds(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, int folds)
{
  FoldingMap map;
  if (folds < 1)
  {
    // Returning here also keeps the divisions by k below away from zero. The caller then has no
    // fold to train.
    return map;
  }
  const std::size_t n = labels.size();
  const std::size_t k = static_cast<std::size_t>(folds);
  // With n = 11 and k = 3 the size is 3 and the remainder 2: the folds test 0-2, 3-5 and 6-8, and
  // the last one also takes 10 and 9. With fewer samples than folds the size is 0 and the last
  // fold tests everything.
  const std::size_t size = n / k;
  const std::size_t remainder = n % k;
  for (std::size_t f = 0; f < k; ++f)
  {
    std::vector<std::size_t> testing;
    for (std::size_t i = f * size; i < f * size + size; ++i)
    {
      testing.push_back(i);
    }
    if (f == k - 1)
    {
      // These samples are appended in descending order, so the pooled result files do not follow
      // the input order at their end.
      for (std::size_t i = 0; i < remainder; ++i)
      {
        testing.push_back(n - 1 - i);
      }
    }
    std::vector<bool> tested(n, false);
    for (const auto i : testing)
    {
      tested[i] = true;
    }
    std::vector<std::size_t> training;
    for (std::size_t i = 0; i < n; ++i)
    {
      if (!tested[i])
      {
        training.push_back(i);
      }
    }
    // Matrix row r, index r and label r describe the same sample. The two vectors are filled as a
    // side effect, so both calls must come before the FoldData is built.
    auto rows =
      [&](const std::vector<std::size_t>& samples, std::vector<double>& indices, std::vector<double>& sampleLabels)
    {
      itk::VariableSizeMatrix<double> matrix(static_cast<unsigned int>(samples.size()), features.Cols());
      for (std::size_t r = 0; r < samples.size(); ++r)
      {
        indices.push_back(static_cast<double>(samples[r]));
        sampleLabels.push_back(labels[samples[r]]);
        for (unsigned int c = 0; c < features.Cols(); ++c)
        {
          matrix(static_cast<unsigned int>(r), c) = features(static_cast<unsigned int>(samples[r]), c);
        }
      }
      return matrix;
    };
    std::vector<double> trainingIndices, trainingLabels, testingIndices, testingLabels;
    auto trainingRows = rows(training, trainingIndices, trainingLabels);
    auto testingRows = rows(testing, testingIndices, testingLabels);
    // The predictions get their full length here because CrossValidation assigns them by position
    // instead of appending.
    map.emplace(static_cast<int>(f),
                FoldData(trainingIndices, trainingLabels, trainingRows, testingIndices, testingLabels, testingRows,
                         std::vector<double>(testing.size(), -1.0), std::vector<double>(testing.size(), 0.0)));
  }
  return map;
}
} // namespace

std::vector<double> TrainingModuleLegacyUtils::CrossValidation(Matrix features, Labels labels,
                                                               const TrainingModuleParameters& parameters)
{
  const std::vector<double> labelList = ToStd(labels);
  // Fewer labels than rows are accepted; the folds are built from the label count, so surplus
  // feature rows are ignored.
  if (labelList.size() > features.Rows())
  {
    throw std::invalid_argument("Cross-validation: there are " + std::to_string(labelList.size()) + " labels for " +
                                std::to_string(features.Rows()) + " feature rows.");
  }
  const std::string& output = parameters.outputDirectory;
  const bool rbf = parameters.classifierType == 2;
  FoldingMap folds = BuildFolds(features, labelList, parameters.numberOfFolds);

  for (auto& entry : folds)
  {
    const int f = entry.first;
    // A reference, not a copy: the predictions written below must still be in the map when the
    // folds are pooled. Keys count from 0, file names from 1.
    FoldData& fold = entry.second;
    const std::string number = std::to_string(f + 1);
    PrintLine("***************************** index=" + std::to_string(f) + "*********************************\n");
    LogLine("***************************** index=" + std::to_string(f) + "*********************************\n\n");

    std::vector<double> accuracies;
    std::vector<int> selected;
    if (parameters.featureSelectionType == 1)
    {
      selected =
        EffectSizeBasedFeatureSelection(fold.m_TrainingFeatures, fold.m_TrainingLabels, parameters, accuracies);
    }
    else if (parameters.featureSelectionType == 2)
    {
      selected = SVMFFSBasedFeatureSelection(fold.m_TrainingFeatures, fold.m_TrainingLabels, parameters, accuracies);
    }
    else
    {
      // This branch leaves the selection empty, so the fold still writes its two CSV files and
      // then ends in the exception below.
      PrintLine("The selected feature selection method is not avaialble inside Tevra. Please select another "
                "method...");
    }
    writeValuesCSV(selected, output + "/SelectedFeatures_FoldNo_" + number + ".csv");
    writeValuesCSV(ToItk(accuracies), output + "/CrossValidatedAccuracies_FoldNo_" + number + ".csv", false);
    if (selected.empty())
    {
      throw std::runtime_error("Cross-validation: fold " + number + " has no selected feature to train on.");
    }

    const std::size_t trainingCount = fold.m_TrainingLabels.size();
    const Matrix reduced = SelectColumns(fold.m_TrainingFeatures, trainingCount, selected);
    const double m = static_cast<double>(selected.size());
    double bestC = 1.0;
    // Four selected features give a starting gamma of 0.25. It stays in use when classifierType is
    // not 2 or when no grid point scores above 0.
    double bestGamma = 1.0 / m;
    double bestScore = 0;
    for (const double c : Exponents(parameters.cMinimumPower, parameters.cMaximumPower, 1.0))
    {
      const double C = std::pow(2.0, c);
      // Without a gamma search the single dummy value makes the inner loop run once per C.
      const std::vector<double> gammas =
        rbf ? Exponents(parameters.gammaMinimumPower, parameters.gammaMaximumPower, 1.0) : std::vector<double>{ 0 };
      for (const double g : gammas)
      {
        const double gamma = rbf ? std::pow(2.0, g) : 0.1;
        // Element 3 is the balanced accuracy, measured here on the same rows that trained the
        // model.
        const double score = InternalCrossValidationResubstitution(reduced, fold.m_TrainingLabels, C, gamma,
                                                                   rbf ? 2 : parameters.classifierType)[3];
        // Strictly greater, so the earliest grid point keeps a tie and a NaN score never wins. The
        // comparison needs the old best score, which is why that is updated afterwards.
        if (score > bestScore)
        {
          bestC = C;
          bestGamma = rbf ? gamma : bestGamma;
        }
        bestScore = score > bestScore ? score : bestScore;
      }
    }
    PrintLine("Optimal C=" + NumberText::Default(bestC));
    PrintLine("Optimal gamma=" + NumberText::Default(bestGamma));
    LogLine(rbf ? "index=" + std::to_string(f) + ", Best C = " + NumberText::Fixed6(bestC) +
                    ", Best G = " + NumberText::Fixed6(bestGamma) + ", Best CV = " + NumberText::Fixed6(bestScore) +
                    ", Features=" + std::to_string(selected.size()) + "\n"
                : "index=" + std::to_string(f) + ", Best C = " + NumberText::Fixed6(bestC) +
                    ", Features=" + std::to_string(selected.size()) + "\n");

    const auto svm = MakeSvm(bestC, bestGamma, rbf);
    // The count is tested first so that TrainSvm is not called without rows. A single fold has
    // none, as it tests every sample.
    if (trainingCount == 0 || !TrainSvm(svm, OpenCVMatrixConversion::ToSamples(reduced), fold.m_TrainingLabels))
    {
      throw std::runtime_error("Cross-validation: the SVM of fold " + number + " could not be trained.");
    }
    SaveSvm(svm, output + "/Model_FoldNo_" + number + ".xml");

    // The SVM knows features only by position, so the testing columns must be taken in the same
    // order as the training columns.
    const cv::Mat testing =
      OpenCVMatrixConversion::ToSamples(SelectColumns(fold.m_TestingFeatures, fold.m_TestingLabels.size(), selected));
    for (int i = 0; i < testing.rows; ++i)
    {
      fold.m_TestingPredictedLabels[static_cast<std::size_t>(i)] = PredictLabel(svm, testing, i);
    }
    for (int i = 0; i < testing.rows; ++i)
    {
      const auto k = static_cast<std::size_t>(i);
      // The sign comes from the predicted label, not from the raw value: raw -0.8 with label 1 is
      // stored as 0.8. The labels must therefore be filled in first.
      fold.m_TestingPredictedDistances[k] = std::abs(PredictRaw(svm, testing, i)) * fold.m_TestingPredictedLabels[k];
    }
  }

  std::vector<double> pooledTruth, pooledLabels, pooledDistances;
  for (const auto& entry : folds)
  {
    const FoldData& fold = entry.second;
    pooledTruth.insert(pooledTruth.end(), fold.m_TestingLabels.begin(), fold.m_TestingLabels.end());
    pooledLabels.insert(pooledLabels.end(), fold.m_TestingPredictedLabels.begin(), fold.m_TestingPredictedLabels.end());
    pooledDistances.insert(pooledDistances.end(), fold.m_TestingPredictedDistances.begin(),
                           fold.m_TestingPredictedDistances.end());
  }
  // The counts are pooled over the folds before dividing, so a fold whose testing part lacks one
  // class does not make the result NaN by itself.
  const std::vector<double> measures = CalculatePerformanceMeasures(pooledLabels, pooledTruth);
  writeValuesCSV(ToItk(pooledLabels), output + "/predicted_labels.csv", false);
  writeValuesCSV(ToItk(pooledDistances), output + "/predicted_distances.csv", false);
  WriteTextIfPossible(output + "/performance.csv",
                      "Accuracy,Sensitivity,Specificity,BalancedAccuracy \n" + FixedLine(measures));
  return measures;
}
