#pragma once

#include "TrainingModuleParameters.h"
#include "TrainingModuleResult.h"

#include "Logging.h"

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

#include <QObject>

#include <functional>
#include <mutex>
#include <string>

// The general trainer and tester of two-class classifiers on tabular data: a
// features CSV (one sample per row, one feature per column; a first row of
// names and a first column "SubjectID", as the feature extraction writes its
// table, are recognised) and a labels CSV (+1 / -1, or 1 / 0 with 0 taken as
// -1; first column, or the second beside a SubjectID column). Configuration 2 (split training) z-scores the
// features, selects feature columns and trains and saves the classifier;
// configuration 3 (split testing) applies a stored model and writes
// predictions and, on request, the balanced accuracy; configuration 1 runs a
// shuffled k-fold cross-validation with one folder per fold, whose folds run
// side by side on the cores when their work draws no random numbers (so the
// results are those of one fold after another). Messages go to the console.
// The SVM distances written are the model's decision values in double
// precision (SvmDecisionEvaluator).
class TrainingModule : public QObject
{
  Q_OBJECT

public:
  TrainingModule() = default;
  ~TrainingModule() override = default;

  // Runs the task; every std::exception becomes a failed result whose message
  // is "The training module task failed: " and the reason (which file, row,
  // column or value), the reason alone being the secondary message; both go to
  // the error stream and the log too. Input is checked before anything is
  // written: tables that are not plain numbers below an optional header row
  // (see NumberTableReading::ReadNamedTable), labels other than -1 and 1 (or
  // 0 and 1) or of one class only for training, subjects that differ between
  // the two files, a testing table whose named columns are not the model's
  // selected features, a features file
  // whose column count differs from the model's, and a labels file whose count
  // differs from the samples' are refused.
  TrainingModuleResult Run(const TrainingModuleParameters& parameters);

  // When set, told how far a run is: the share done (0 to 1, never
  // decreasing, 1 at a successful end) after the tables are read, after every
  // cross-validation fold and after training or testing, and as the feature
  // selection scores its candidate sets; called from the threads that run
  // the work, one call at a time.
  std::function<void(double share)> m_progress;

  // Most estimated feature-selection work (IFeatureSelectionStrategy::
  // EstimatedWork, summed over the folds) a training or cross-validation
  // starts without allowLargeSelectionWork. The effect-size search of 1,000
  // features on 40 samples (1.0e8) trained in 18 s on 16 loaded cores, so the
  // bound is about three minutes of it (some 3,000 features there; 20,000
  // features would be 4.0e10, two hours). Above it the task is refused after
  // the tables are read and before anything is written, naming the features,
  // the samples, the selection and the estimate.
  static constexpr double MaximumSelectionWork = 1e9;

  bool RunKFoldCrossValidation(const TrainingModuleParameters& parameters);
  bool RunSplitTraining(const TrainingModuleParameters& parameters);
  bool RunSplitTesting(const TrainingModuleParameters& parameters);

  // The whole table as numbers (a trailing comma adds no column). False after
  // a line on the standard error stream, naming file, row and column, when the
  // file cannot be read or holds anything but finite numbers in rows of one
  // length; the output is then unchanged.
  // Kept for programs outside Tevra that link this library.
  static bool GetFeatureDataFromFile(std::string path, itk::VariableSizeMatrix<double>& features);
  // The first column of every row, a finite number; refused like the features.
  // Kept for programs outside Tevra that link this library.
  static bool GetLabelsFromFile(std::string path, itk::VariableLengthVector<double>& labels);

  // Every not-a-number element becomes 0.
  static void RemoveNans(itk::VariableSizeMatrix<double>& matrix);
  static void RemoveNans(itk::VariableLengthVector<double>& vector);

  // The balanced accuracy of the program's one definition
  // (MeasureBinaryClassification). Throws std::invalid_argument when there
  // are fewer true labels than predictions.
  static double GetBinaryClassificationBalancedAccuracy(itk::VariableLengthVector<double>& predicted,
                                                        itk::VariableLengthVector<double>& truth);

private:
  void Report(double share);
  // A note on how the input was read, to the console and the log.
  void Note(const std::string& text);

  orvel::Logging m_logger;
  std::string m_notes; // of the running task, for its result
  std::mutex m_progressMutex;
};
