/*
 * Trains and tests two-class classifiers on feature tables read from files. Run picks one of three
 * tasks and turns exceptions into a result and log entries. Split training scales the features,
 * selects columns, trains a classifier and writes the scaling values, column numbers and model to
 * the output directory. Split testing reads these back from the model directory and must apply the
 * same scaling and column order before it predicts. Cross-validation shuffles the samples once
 * and, for each fold, writes the fold's samples to files and runs split training and then split
 * testing on them.
 */
#include "TrainingModule.h"

#include "BinaryClassificationPerformance.h"
#include "CsvWriters.h"
#include "FeatureScalingClass.h"
#include "FoldPartition.h"
#include "NumberTableReading.h"
#include "NumberText.h"
#include "SampleShuffle.h"
#include "StrategyFactory.h"

#include "FileSystem.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
const char* const FailureMessage = "The training module task failed. See logs for more information.";
const char* const SuccessMessage = "Training module task completed successfully.";

void Print(const std::string& line)
{
  std::cout << line << std::endl;
}

// The features file as a matrix (see NumberTableReading for what is refused).
itk::VariableSizeMatrix<double> ReadFeatureMatrix(const std::string& path)
{
  const std::vector<std::vector<double>> table = NumberTableReading::ReadTable(path);
  itk::VariableSizeMatrix<double> features;
  // The width is taken from the first row, so this relies on ReadTable returning at least one row
  // and rows of equal length.
  features.SetSize(static_cast<unsigned int>(table.size()), static_cast<unsigned int>(table.front().size()));
  for (std::size_t row = 0; row < table.size(); ++row)
  {
    for (std::size_t column = 0; column < table[row].size(); ++column)
    {
      features(static_cast<unsigned int>(row), static_cast<unsigned int>(column)) = table[row][column];
    }
  }
  return features;
}

itk::VariableLengthVector<double> ReadLabelVector(const std::string& path)
{
  const std::vector<double> values = NumberTableReading::ReadFirstColumn(path);
  itk::VariableLengthVector<double> labels(static_cast<unsigned int>(values.size()));
  for (std::size_t row = 0; row < values.size(); ++row)
  {
    labels[static_cast<unsigned int>(row)] = values[row];
  }
  return labels;
}

// Training takes the two classes -1 and +1, both present: other values (0/1
// or 1/2 labels) would train a model of other classes, and one class alone
// no classifier at all.
void RequireTwoClassLabels(const itk::VariableLengthVector<double>& labels, const std::string& path)
{
  bool negative = false;
  bool positive = false;
  for (unsigned int row = 0; row < labels.Size(); ++row)
  {
    // The comparison is exact, and a NaN differs from both values, so it is refused too. Rows are
    // reported from 1: a 0 in the third entry is reported as row 3.
    if (labels[row] != -1.0 && labels[row] != 1.0)
    {
      throw std::invalid_argument("The labels file '" + path + "', row " + std::to_string(row + 1) +
                                  " holds the label " + NumberText::Shortest(labels[row]) +
                                  "; the labels must be -1 or 1.");
    }
    negative = negative || labels[row] == -1.0;
    positive = positive || labels[row] == 1.0;
  }
  if (!negative || !positive)
  {
    throw std::invalid_argument("The labels file '" + path + "' holds only the label " +
                                std::string(positive ? "1" : "-1") +
                                "; training needs samples of both classes, -1 and 1.");
  }
}

std::vector<double> ToStdVector(const itk::VariableLengthVector<double>& values)
{
  std::vector<double> result(values.Size());
  for (unsigned int index = 0; index < values.Size(); ++index)
  {
    result[index] = values[index];
  }
  return result;
}

itk::VariableLengthVector<double> ToItkVector(const std::vector<double>& values)
{
  itk::VariableLengthVector<double> result(static_cast<unsigned int>(values.size()));
  for (std::size_t index = 0; index < values.size(); ++index)
  {
    result[static_cast<unsigned int>(index)] = values[index];
  }
  return result;
}

// The matrix of the given columns, in the given order.
itk::VariableSizeMatrix<double> SelectColumns(const itk::VariableSizeMatrix<double>& features,
                                              const std::vector<int>& columns)
{
  // The position in columns becomes the new column index: columns 3 and 0 of a five-column matrix
  // give a two-column matrix with feature 3 first. Training and testing both reduce their features
  // here, so the model sees its inputs in the same order.
  itk::VariableSizeMatrix<double> reduced;
  reduced.SetSize(features.Rows(), static_cast<unsigned int>(columns.size()));
  for (std::size_t position = 0; position < columns.size(); ++position)
  {
    const int column = columns[position];
    // The sign is tested before the cast, because a negative int would become a large unsigned
    // number.
    if (column < 0 || static_cast<unsigned int>(column) >= features.Cols())
    {
      throw std::out_of_range("Selected feature column " + std::to_string(column) + " is outside the " +
                              std::to_string(features.Cols()) + " feature columns.");
    }
    for (unsigned int row = 0; row < features.Rows(); ++row)
    {
      reduced(row, static_cast<unsigned int>(position)) = features(row, static_cast<unsigned int>(column));
    }
  }
  return reduced;
}

// Rows of the features (and their labels) at the given positions of the order.
void TakeSamples(const itk::VariableSizeMatrix<double>& features, const itk::VariableLengthVector<double>& labels,
                 const std::vector<int>& order, const std::vector<std::size_t>& positions,
                 itk::VariableSizeMatrix<double>& takenFeatures, itk::VariableLengthVector<double>& takenLabels)
{
  takenFeatures.SetSize(static_cast<unsigned int>(positions.size()), features.Cols());
  takenLabels.SetSize(static_cast<unsigned int>(positions.size()));
  for (std::size_t index = 0; index < positions.size(); ++index)
  {
    // Two lookups lead to a row: a position gives an entry of the order, and that entry is the row
    // number. With the order 2, 0, 1 and the positions 0 and 2, rows 2 and 1 are taken. Features
    // and label use the same row number, which keeps them paired.
    const unsigned int sample = static_cast<unsigned int>(order[positions[index]]);
    for (unsigned int column = 0; column < features.Cols(); ++column)
    {
      takenFeatures(static_cast<unsigned int>(index), column) = features(sample, column);
    }
    takenLabels[static_cast<unsigned int>(index)] = labels[sample];
  }
}

void RequireFolder(const std::string& folder, const std::string& what)
{
  if (folder.empty() || !orvel::directoryExists(folder))
  {
    throw std::runtime_error("The " + what + " '" + folder + "' does not exist.");
  }
}

void RequireMatchingSamples(const itk::VariableSizeMatrix<double>& features,
                            const itk::VariableLengthVector<double>& labels)
{
  // Features and labels are paired by position alone, row 0 with label 0 and so on. With fewer
  // labels than rows, later loops would read past the end of the labels.
  if (features.Rows() != labels.Size())
  {
    throw std::invalid_argument("The features file holds " + std::to_string(features.Rows()) +
                                " samples but the labels file holds " + std::to_string(labels.Size()) + " labels.");
  }
}
} // namespace

TrainingModuleResult TrainingModule::Run(const TrainingModuleParameters& parameters)
{
  Print("Entered the Training Module.");
  TrainingModuleResult result;
  try
  {
    // Cross-validation and training either return true or throw, so their return value is dropped.
    // Testing can also return false after logging its own reason, and then secondaryMessage is not
    // set here. An unsupported type is only logged and leaves success as TrainingModuleResult
    // initialises it.
    switch (parameters.configurationType)
    {
      case 1:
        RunKFoldCrossValidation(parameters);
        result.success = true;
        break;
      case 2:
        RunSplitTraining(parameters);
        result.success = true;
        break;
      case 3:
        result.success = RunSplitTesting(parameters);
        break;
      default:
        m_logger.WriteError("Requested an unsupported TrainingModule configuration. Supported configurations are "
                            "Split Train, Split Test, K-fold CrossValidation.");
        break;
    }
  }
  catch (const std::exception& exception)
  {
    result.success = false;
    m_logger.WriteError(std::string("Exception caught while running the training module. Error information: ") +
                        exception.what());
    // The reason, for the caller to show beside the general failure text.
    result.secondaryMessage = exception.what();
  }

  if (result.success)
  {
    Print(SuccessMessage);
    m_logger.Write(SuccessMessage);
    result.message = SuccessMessage;
  }
  else
  {
    std::cerr << FailureMessage << std::endl;
    m_logger.WriteError("The training module task failed.");
    result.message = FailureMessage;
  }
  return result;
}

bool TrainingModule::RunSplitTraining(const TrainingModuleParameters& parameters)
{
  Print("Running training.");
  RequireFolder(parameters.outputDirectory, "output directory");
  // Everything is checked before the first file is written.
  const itk::VariableSizeMatrix<double> features = ReadFeatureMatrix(parameters.inputFeaturesFile);
  const itk::VariableLengthVector<double> labels = ReadLabelVector(parameters.inputLabelsFile);
  Print("Finished loading training data.");
  RequireMatchingSamples(features, labels);
  RequireTwoClassLabels(labels, parameters.inputLabelsFile);

  FeatureScalingClass scaling;
  itk::VariableSizeMatrix<double> scaled;
  itk::VariableLengthVector<double> mean;
  itk::VariableLengthVector<double> deviation;
  // Mean and deviation are taken from the training samples and stored, because RunSplitTesting
  // must scale new samples with these same numbers.
  scaling.ScaleGivenTrainingFeatures(features, scaled, mean, deviation);
  // NaN entries become 0 before anything is written or trained, so the CSV files, the feature
  // selection and the classifier work from the same values.
  RemoveNans(scaled);
  RemoveNans(mean);
  RemoveNans(deviation);
  writeMatrixCSV(scaled, parameters.outputDirectory + "/scaled-feature-set.csv");
  writeValuesCSV(mean, parameters.outputDirectory + "/zscore-mean.csv", false);
  writeValuesCSV(deviation, parameters.outputDirectory + "/zscore-std.csv", false);
  Print("Scaling parameters written.");

  std::shared_ptr<IFeatureSelectionStrategy> selection = MakeFeatureSelectionStrategy(parameters.featureSelectionType);
  std::shared_ptr<IClassifierStrategy> classifier = MakeClassifierStrategy(parameters.classifierType);
  // The strategies need the parameters before their first use; OpenCVSGDSVMStrategy, for one,
  // takes the output directory from them when it saves.
  selection->m_parameters = parameters;
  classifier->m_parameters = parameters;

  const std::vector<double> labelList = ToStdVector(labels);
  // The selection borrows the classifier through a raw pointer, while the shared pointer here
  // keeps ownership. The returned column numbers count from 0 and refer to the scaled matrix.
  const std::vector<int> selected =
    selection->PerformFeatureSelectionBasedTraining(scaled, labelList, classifier.get());
  writeValuesCSV(selected, parameters.outputDirectory + "/selected-features.csv");

  const itk::VariableSizeMatrix<double> reduced = SelectColumns(scaled, selected);
  // This training comes after the selection has finished, so the saved model fits the columns
  // listed in selected-features.csv whatever the selection did with the classifier. When it fails,
  // the CSV files written so far stay in the output directory.
  if (!classifier->train(reduced, labelList, ""))
  {
    throw std::runtime_error("The classifier could not be trained on the selected features; no model was saved.");
  }
  classifier->saveModel("");

  Print("Misc. Information about the final model:");
  Print(classifier->getModelInfoAsString());

  // These scores are taken on the very samples the classifier was trained on, so they describe the
  // fit and not the result on new samples; cross-validation scores held-out samples.
  const BinaryClassificationPerformance performance =
    GetBinaryClassificationPerformance(*classifier, reduced, labelList);
  Print("Overall accuracy: " + NumberText::Fixed6(performance.accuracy));
  Print("Sensitivity: " + NumberText::Fixed6(performance.sensitivity));
  Print("Specificity: " + NumberText::Fixed6(performance.specificity));
  Print("Balanced accuracy: " + NumberText::Fixed6(performance.balancedAccuracy));
  Print("Finished training. Results placed in " + parameters.outputDirectory + ".");
  return true;
}

bool TrainingModule::RunSplitTesting(const TrainingModuleParameters& parameters)
{
  const std::string& modelDirectory = parameters.modelDirectory;
  RequireFolder(parameters.outputDirectory, "output directory");

  // Adds the directory and file name to a reading error, so the log tells which model file failed.
  const auto readModelFile = [&modelDirectory](const std::string& name)
  {
    try
    {
      return NumberTableReading::ReadTable(modelDirectory + "/" + name);
    }
    catch (const std::exception& exception)
    {
      throw std::runtime_error("Error in reading the file: " + modelDirectory + "/" + name +
                               ". Error code : " + exception.what());
    }
  };
  std::vector<double> means;
  // Rows are joined end to end, so the values come out alike whether the file holds them on one
  // line or one per line.
  for (const std::vector<double>& row : readModelFile("zscore-mean.csv"))
  {
    means.insert(means.end(), row.begin(), row.end());
  }
  std::vector<double> deviations;
  for (const std::vector<double>& row : readModelFile("zscore-std.csv"))
  {
    deviations.insert(deviations.end(), row.begin(), row.end());
  }
  std::vector<int> selected;
  const std::vector<std::vector<double>> selectionTable = readModelFile("selected-features.csv");
  if (!selectionTable.empty())
  {
    for (const double value : selectionTable.front())
    {
      // The limit keeps the cast below within the range of a 32-bit int, whose largest value is
      // 2147483647; casting a value outside it would be undefined. A 4.0 becomes 4 and a fraction
      // is cut off. Negative whole numbers pass here and are refused by SelectColumns.
      if (!std::isfinite(value) || std::fabs(value) > 1.0e9)
      {
        throw std::runtime_error("Error in reading the file: " + modelDirectory +
                                 "/selected-features.csv. Error code : a column number is not a number.");
      }
      selected.push_back(static_cast<int>(value));
    }
  }

  const itk::VariableSizeMatrix<double> features = ReadFeatureMatrix(parameters.inputFeaturesFile);
  // A narrower (or wider) table would shift every feature against the model.
  if (features.Cols() != means.size() || features.Cols() != deviations.size())
  {
    throw std::invalid_argument("The features file '" + parameters.inputFeaturesFile + "' holds " +
                                std::to_string(features.Cols()) + " feature columns, but the model in '" +
                                modelDirectory + "' was trained on " + std::to_string(means.size()) + " (" +
                                std::to_string(deviations.size()) + " deviations).");
  }
  // The true labels are checked before any prediction file is written.
  itk::VariableLengthVector<double> truth;
  // Without validation the labels file is not opened. Unlike training, testing does not demand
  // that both classes occur, so a test block of one class is accepted.
  if (parameters.validatePredictions)
  {
    truth = ReadLabelVector(parameters.inputLabelsFile);
    if (truth.Size() != features.Rows())
    {
      throw std::invalid_argument("The labels file '" + parameters.inputLabelsFile + "' holds " +
                                  std::to_string(truth.Size()) + " labels for the " + std::to_string(features.Rows()) +
                                  " samples of '" + parameters.inputFeaturesFile + "'.");
    }
  }

  // The two arrays are paired by index: a file found at index 1 means classifier type 7. The names
  // must match the ModelFileName of the strategies without its leading slash. The SVM strategy
  // uses one file name for all its kernels, so type 1 stands for them all here; OpenCV stores the
  // kernel in the model file.
  const char* const modelFiles[] = { "OpenCV_SVM_Model.xml", "OpenCV_RF_Model.xml", "OpenCV_SVMSGD_Model.xml",
                                     "OpenCV_BoostedTrees_Model.xml" };
  const int classifierTypes[] = { 1, 7, 8, 9 };
  int foundModels = 0;
  int foundType = 0;
  for (std::size_t index = 0; index < 4; ++index)
  {
    if (orvel::fileExists(modelDirectory + "/" + modelFiles[index]))
    {
      ++foundModels;
      foundType = classifierTypes[index];
    }
  }
  // foundType holds the last match and is meaningful only for a count of 1. An SVM file beside a
  // random forest file gives 2, and the test ends here before any prediction is written.
  if (foundModels != 1)
  {
    const std::string text =
      foundModels == 0
        ? "Model not found: model directory (" + modelDirectory + ") does not contain a detectable model file."
        : "Model type ambiguous: model directory (" + modelDirectory + ") contains multiple conflicting model files.";
    std::cerr << text << std::endl;
    m_logger.WriteError(text);
    return false;
  }
  std::shared_ptr<IClassifierStrategy> classifier = MakeClassifierStrategy(foundType);
  classifier->m_parameters = parameters;
  classifier->loadModel("");

  FeatureScalingClass scaling;
  // The stored training values are used and not the statistics of the new samples; otherwise the
  // same raw value would reach the model as a different input than in training.
  itk::VariableSizeMatrix<double> scaled =
    scaling.ScaleGivenTestingFeatures(features, ToItkVector(means), ToItkVector(deviations));
  RemoveNans(scaled);
  const itk::VariableSizeMatrix<double> reduced = SelectColumns(scaled, selected);

  // Two passes over the same samples: the first gives the class labels, the second the raw output
  // that goes to predicted-distances.csv.
  const std::vector<double> predictedLabels = classifier->predict(reduced, false, "");
  const std::vector<double> distances = classifier->predict(reduced, true, "");
  writeValuesCSV(ToItkVector(distances), parameters.outputDirectory + "/predicted-distances.csv", true);
  writeValuesCSV(ToItkVector(predictedLabels), parameters.outputDirectory + "/predicted-labels.csv", true);

  if (parameters.validatePredictions)
  {
    itk::VariableLengthVector<double> predicted = ToItkVector(predictedLabels);
    const double balancedAccuracy = GetBinaryClassificationBalancedAccuracy(predicted, truth);
    std::ofstream performance(parameters.outputDirectory + "/performance.txt", std::ios::out | std::ios::trunc);
    performance << "Balanced accuracy: " << NumberText::Fixed6(balancedAccuracy) << "\n";
  }
  return true;
}

bool TrainingModule::RunKFoldCrossValidation(const TrainingModuleParameters& parameters)
{
  Print("Running training module in cross-validation mode.");
  Print("Loading data.");
  RequireFolder(parameters.outputDirectory, "output directory");
  const itk::VariableSizeMatrix<double> features = ReadFeatureMatrix(parameters.inputFeaturesFile);
  const itk::VariableLengthVector<double> labels = ReadLabelVector(parameters.inputLabelsFile);
  RequireMatchingSamples(features, labels);
  RequireTwoClassLabels(labels, parameters.inputLabelsFile);
  const std::size_t sampleCount = labels.Size();
  // Checked before the cast to std::size_t, which would turn a negative number into a huge one.
  if (parameters.numberOfFolds < 2)
  {
    throw std::invalid_argument("Cross-validation needs at least 2 folds (a fold trains on the other folds); " +
                                std::to_string(parameters.numberOfFolds) + " were requested.");
  }
  const std::size_t folds = static_cast<std::size_t>(parameters.numberOfFolds);
  if (sampleCount < folds)
  {
    throw std::invalid_argument("Cross-validation with " + std::to_string(folds) + " folds needs at least " +
                                std::to_string(folds) + " samples; there are " + std::to_string(sampleCount) + ".");
  }

  // The order is drawn once, outside the loop, and each fold cuts its block from it. A new order
  // per fold could put one sample into several test blocks and leave another untested.
  const std::vector<int> order = SampleShuffle::ShuffledOrder(static_cast<int>(sampleCount));
  for (std::size_t fold = 0; fold < folds; ++fold)
  {
    const auto block = FoldTestBlock(sampleCount, folds, fold);
    std::vector<std::size_t> testingPositions;
    std::vector<std::size_t> trainingPositions;
    for (std::size_t position = 0; position < sampleCount; ++position)
    {
      // The block is half-open: with the bounds 4 and 6, positions 4 and 5 are tested and all
      // others train.
      if (position >= block.first && position < block.second)
      {
        testingPositions.push_back(position);
      }
      else
      {
        trainingPositions.push_back(position);
      }
    }

    const std::string foldFolder = parameters.outputDirectory + "/Fold" + std::to_string(fold);
    if (!orvel::makeDirectory(foldFolder))
    {
      throw std::runtime_error("Couldn't create the fold subdirectory during cross-validation mode.");
    }
    itk::VariableSizeMatrix<double> trainingFeatures;
    itk::VariableLengthVector<double> trainingLabels;
    TakeSamples(features, labels, order, trainingPositions, trainingFeatures, trainingLabels);
    itk::VariableSizeMatrix<double> testingFeatures;
    itk::VariableLengthVector<double> testingLabels;
    TakeSamples(features, labels, order, testingPositions, testingFeatures, testingLabels);
    // The samples are written unscaled, because split training computes the scaling from its own
    // input. The held-out samples thus have no influence on the means, the deviations or the
    // selected columns.
    writeMatrixCSV(trainingFeatures, foldFolder + "/raw-training-features.csv");
    writeValuesCSV(trainingLabels, foldFolder + "/training-labels.csv", true);
    writeMatrixCSV(testingFeatures, foldFolder + "/raw-testing-features.csv");
    writeValuesCSV(testingLabels, foldFolder + "/ground-truth-labels.csv", true);

    // A copy per fold leaves the caller's parameters unchanged and passes on the remaining
    // settings, such as the classifier type. The fold folder is the output directory in training
    // and also the model directory in testing.
    TrainingModuleParameters foldParameters = parameters;
    foldParameters.outputDirectory = foldFolder;
    foldParameters.configurationType = 2;
    foldParameters.inputFeaturesFile = foldFolder + "/raw-training-features.csv";
    foldParameters.inputLabelsFile = foldFolder + "/training-labels.csv";
    // Called directly and not through Run, so an exception ends the whole cross-validation and
    // skips the remaining folds. The two-class rule applies to the training part: if just one
    // sample has the label 1, the fold that tests it trains on -1 alone and throws.
    RunSplitTraining(foldParameters);

    foldParameters.modelDirectory = foldFolder;
    foldParameters.inputFeaturesFile = foldFolder + "/raw-testing-features.csv";
    foldParameters.configurationType = 3;
    foldParameters.validatePredictions = true;
    foldParameters.inputLabelsFile = foldFolder + "/ground-truth-labels.csv";
    if (!RunSplitTesting(foldParameters))
    {
      throw std::runtime_error("Testing of fold " + std::to_string(fold) + " failed.");
    }
    Print("Finished processing fold " + std::to_string(fold));
  }
  Print("Finished cross-validation. Please check the output directory for each fold for performance scores.");
  return true;
}

// Reports a reading error through the return value and std::cerr instead of an exception. The
// assignment comes after the whole file was read, so features keeps its former content when
// reading fails.
bool TrainingModule::GetFeatureDataFromFile(std::string path, itk::VariableSizeMatrix<double>& features)
{
  try
  {
    features = ReadFeatureMatrix(path);
    return true;
  }
  catch (const std::exception& exception)
  {
    std::cerr << "Error reading the feature file in the input directory. Error code : " << exception.what()
              << std::endl;
    return false;
  }
}

// On a reading error labels stays as it was. The values are not checked against -1 and 1 here;
// RequireTwoClassLabels does that for training.
bool TrainingModule::GetLabelsFromFile(std::string path, itk::VariableLengthVector<double>& labels)
{
  try
  {
    labels = ReadLabelVector(path);
    return true;
  }
  catch (const std::exception& exception)
  {
    std::cerr << "Error reading the labels file in the input directory. Error code : " << exception.what() << std::endl;
    return false;
  }
}

// Works in place and replaces NaN alone; infinite values stay.
void TrainingModule::RemoveNans(itk::VariableSizeMatrix<double>& matrix)
{
  for (unsigned int row = 0; row < matrix.Rows(); ++row)
  {
    for (unsigned int column = 0; column < matrix.Cols(); ++column)
    {
      if (std::isnan(matrix(row, column)))
      {
        matrix(row, column) = 0.0;
      }
    }
  }
}

void TrainingModule::RemoveNans(itk::VariableLengthVector<double>& vector)
{
  for (unsigned int index = 0; index < vector.Size(); ++index)
  {
    if (std::isnan(vector[index]))
    {
      vector[index] = 0.0;
    }
  }
}

// Throws std::invalid_argument when truth is shorter than predicted. For the true labels 1, 1, -1,
// -1 and the predictions 1, -1, -1, -1, sensitivity is 0.5 and specificity 1, so the result is
// 0.75.
double TrainingModule::GetBinaryClassificationBalancedAccuracy(itk::VariableLengthVector<double>& predicted,
                                                               itk::VariableLengthVector<double>& truth)
{
  return MeasureBinaryClassification(CountBinaryClassification(ToStdVector(predicted), ToStdVector(truth)))
    .balancedAccuracy;
}
