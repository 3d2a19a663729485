#pragma once

#include "Logging.h"
#include "TrainingModuleParameters.h"

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// The older, self-contained two-class SVM training pipeline: performance
// measures, internal and grid-search cross-validation, effect-size and SVM
// forward feature selection, training, testing of a stored model and a split
// train/test run, with its own driver (Run). The predictor trainers use its
// effect sizes. Class labels are +1 and -1, compared exactly; any other value
// belongs to neither class.
//
// Measure vectors hold accuracy, sensitivity, specificity and balanced
// accuracy, in this order. An SVM that cannot be trained gives four NaN
// measures (which never win a search); nothing is ever predicted with an
// untrained model. Output files go into the record's output folder (given
// without a trailing "/"); numbers are written in the C notation.
class TrainingModuleLegacyUtils
{
public:
  using Matrix = itk::VariableSizeMatrix<double>;
  using Labels = itk::VariableLengthVector<double>;

  // Reads the features table (and, for cross-validation and training, the
  // labels table) of the record and runs its configuration: 1 z-scores and
  // cross-validates, 2 trains (TrainData2), any other value tests the model
  // folder (TestData). True only when the work succeeded; every failure
  // (unreadable or damaged table, labels other than +1/-1, missing folder,
  // a failed training, a damaged model folder) gives a line on the error
  // stream and false.
  // Kept for programs outside Tevra that link this library.
  bool Run(const TrainingModuleParameters& parameters);

  // Applies the model folder ("zscore_mean.csv", "zscore_std.csv",
  // "SelectedFeatures.csv", "SVM_Model.xml") to the features and writes
  // "ScaledTestingData.csv", "predicted_distances.csv" and
  // "predicted_labels.csv". Stops at the first missing or inconsistent model
  // file with a logged error line and std::runtime_error. Returns an empty list.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> TestData(Matrix features, const TrainingModuleParameters& parameters);

  // k-fold cross-validation in sample order with per-fold feature selection,
  // a base-2 grid search of C (and gamma for the RBF kernel), per-fold models
  // and pooled predictions; returns the pooled measures.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> CrossValidation(Matrix features, Labels labels, const TrainingModuleParameters& parameters);

  // Scales, selects features, searches C (and gamma), trains and saves
  // "SVM_Model.xml" and the training predictions. False when the selection
  // code is unknown or the SVM does not train; std::runtime_error "Classifier
  // Not Implemented." for classifier codes other than 1 and 2.
  // Kept for programs outside Tevra that link this library.
  bool TrainData2(Matrix features, Labels labels, const TrainingModuleParameters& parameters);

  // The older training variant: effect-size ranking, a smoothed choice of the
  // feature count (needs at least 18 features, refused otherwise), a C search
  // and a linear SVM. Returns an empty list.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> TrainData(Matrix features, Labels labels, const TrainingModuleParameters& parameters);

  // Rows 0 .. n-1 train, the rest test; features (at least 18) and C are
  // chosen on the training rows. Returns the measures of the test rows.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> SplitTrainTest(Matrix features, Labels labels, const TrainingModuleParameters& parameters,
                                     int trainingCount);

  // One Cohen's d per feature column, in column order (see ComputeEffectSizes):
  // (mean of the -1 rows - mean of the +1 rows) / pooled deviation; 0.0001 in
  // place of an undefined value.
  std::vector<double> EffectSizeFeatureSelection(Matrix features, std::vector<double> labels);

  // The head of the ranking by |effect size| whose smoothed score is best.
  // performance receives the score of every head size.
  // Kept for programs outside Tevra that link this library.
  std::vector<int> EffectSizeBasedFeatureSelection(Matrix features, std::vector<double> labels,
                                                   const TrainingModuleParameters& parameters,
                                                   std::vector<double>& performance);
  // Sequential forward selection; performance receives the best score of
  // every step.
  // Kept for programs outside Tevra that link this library.
  std::vector<int> SVMFFSBasedFeatureSelection(Matrix features, std::vector<double> labels,
                                               const TrainingModuleParameters& parameters,
                                               std::vector<double>& performance);

  // Five consecutive blocks of rows / 5 samples each (the remainder always
  // trains). Kernel selector 2 is RBF with gamma, anything else linear.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> InternalCrossValidation(Matrix features, std::vector<double> labels, double C, double gamma,
                                              int kernelSelector);
  // One model trained and tested on all samples.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> InternalCrossValidationResubstitution(Matrix features, std::vector<double> labels, double C,
                                                            double gamma, int kernelSelector);
  // Resubstitution on features rounded to two decimals; writes
  // folder/k.csv, folder/k_labels.csv and folder/k_predictions.csv.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> InternalCrossValidationSplitTrainTest(Matrix features, std::vector<double> labels, double C,
                                                            double gamma, int kernelSelector, int fileNumber,
                                                            std::string folder);

  // Over the predicted labels; a pair with a value other than +1/-1 counts
  // in no cell but in the sample count; a zero denominator gives NaN.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> CalculatePerformanceMeasures(std::vector<double> predicted, std::vector<double> truth);
  std::vector<double> CalculatePerformanceMeasures(itk::VariableLengthVector<double> predicted,
                                                   std::vector<double> truth);

  // True when one of the nine values reaches the threshold (NaN counts as
  // reaching it).
  // Kept for programs outside Tevra that link this library.
  bool CheckPerformanceStatus(double value1, double value2, double value3, double value4, double value5, double value6,
                              double value7, double value8, double value9, double threshold);

  // A placeholder that reads nothing and returns an empty list.
  // Kept for programs outside Tevra that link this library.
  std::vector<double> testOpenCVSVM(const Matrix& samples, const std::string& modelFile);

  // Console log writer; TestData's error lines go through it.
  orvel::Logging m_Logger;
};
