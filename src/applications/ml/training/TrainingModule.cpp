#include "TrainingModule.h"

#include "BinaryClassificationPerformance.h"
#include "CsvWriters.h"
#include "FeatureScalingClass.h"
#include "FoldPartition.h"
#include "NumberTableReading.h"
#include "NumberText.h"
#include "OutputFiles.h"
#include "SampleShuffle.h"
#include "StoredModelChecks.h"
#include "StrategyFactory.h"

#include "FileSystem.h"
#include "ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
const char* const FailureMessage = "The training module task failed";
const char* const SuccessMessage = "Training module task completed successfully.";

// One write per line: cross-validation folds may print side by side.
void Print(const std::string& line)
{
  std::cout << line + "\n" << std::flush;
}

// Whether a fold's training and testing draw no random numbers, so that the
// folds give the same results side by side as one after another: the
// five-fold scoring of the feature selection draws from the one shared
// shuffle (whose draws would then go to the folds in another order), and
// OpenCV's forests, stochastic gradient descent and kernel parameter
// searches draw from its per-thread generator.
bool FoldsAreIndependent(const TrainingModuleParameters& parameters)
{
  const bool svm = parameters.classifierType >= 1 && parameters.classifierType <= 6;
  const bool classifierDeterministic =
    svm && (parameters.optimizationType == 2 || parameters.classifierType == 1); // linear: LinearSvmTraining
  const bool resubstitution = parameters.internalCrossValidationType == 1;
  switch (parameters.featureSelectionType)
  {
    case 1:
      return classifierDeterministic && (parameters.numberOfFeatures >= 1 || resubstitution);
    case 2: // scores with fixed parameters and resubstitution
      return classifierDeterministic;
    case 3:
      return classifierDeterministic && resubstitution;
    case 5:
      return classifierDeterministic;
    default:
      return false;
  }
}

// A features file: the matrix of its samples and, when its first row named
// the columns, the feature names and the subjects of its SubjectID column
// (see NumberTableReading::ReadNamedTable for what is refused).
struct FeatureInput
{
  itk::VariableSizeMatrix<double> matrix;
  std::vector<std::string> names;
  std::vector<std::string> subjects;
};

FeatureInput ReadFeatures(const std::string& path)
{
  const NumberTableReading::NamedTable table = NumberTableReading::ReadNamedTable(path);
  FeatureInput input;
  input.names = table.columnNames;
  input.subjects = table.subjects;
  input.matrix.SetSize(static_cast<unsigned int>(table.rows.size()), static_cast<unsigned int>(table.rows.front().size()));
  for (std::size_t row = 0; row < table.rows.size(); ++row)
  {
    for (std::size_t column = 0; column < table.rows[row].size(); ++column)
    {
      input.matrix(static_cast<unsigned int>(row), static_cast<unsigned int>(column)) = table.rows[row][column];
    }
  }
  return input;
}

itk::VariableSizeMatrix<double> ReadFeatureMatrix(const std::string& path)
{
  return ReadFeatures(path).matrix;
}

// A labels file's labels as the classes -1 and +1, and what it held.
struct LabelInput
{
  itk::VariableLengthVector<double> labels;
  std::vector<std::string> subjects;
  bool zeroAndOne = false; // the file held 0 and 1, 0 taken as -1
  std::string note;        // says so, for the console and the log
  std::string header;      // the first cell of its header row; empty without one
};

// For a count of labels: the header row that was not counted, named.
std::string BelowHeader(const LabelInput& labels)
{
  return labels.header.empty() ? std::string() : " below its header row ('" + labels.header + "')";
}

// The labels of every mode are the classes -1 and +1. A file of 0 and 1
// labels (the common form) is taken as -1 and 1; other values (1/2 labels,
// or -1, 0 and 1 together) would train a model of other classes, or be scored
// against predictions of -1 and +1 as if every one of them were wrong.
LabelInput ReadLabels(const std::string& path)
{
  const NumberTableReading::NamedColumn column = NumberTableReading::ReadLabelColumn(path);
  LabelInput input;
  input.subjects = column.subjects;
  input.header = column.headerName;
  const auto firstRowHolding = [&column](double value)
  {
    return std::find(column.values.begin(), column.values.end(), value) - column.values.begin();
  };
  const std::ptrdiff_t firstZero = firstRowHolding(0.0);
  input.zeroAndOne = firstZero < static_cast<std::ptrdiff_t>(column.values.size());
  // Rows are counted as in the file: a header row is row 1.
  const std::size_t headerRows = column.headerName.empty() ? 0 : 1;
  for (std::size_t row = 0; row < column.values.size(); ++row)
  {
    const double value = column.values[row];
    const bool valid = input.zeroAndOne ? (value == 0.0 || value == 1.0) : (value == -1.0 || value == 1.0);
    if (!valid)
    {
      std::string message = "The labels file '" + path + "', row " + std::to_string(row + 1 + headerRows) +
                            " holds the label " + NumberText::Shortest(value) +
                            "; the labels must be -1 or 1, or 0 or 1 (0 taken as -1)";
      if (input.zeroAndOne && value == -1.0)
      {
        message += ", but row " + std::to_string(firstZero + 1 + static_cast<std::ptrdiff_t>(headerRows)) +
                   " holds 0: one file holds one of the two forms";
      }
      throw std::invalid_argument(message + ".");
    }
  }
  input.labels.SetSize(static_cast<unsigned int>(column.values.size()));
  for (std::size_t row = 0; row < column.values.size(); ++row)
  {
    input.labels[static_cast<unsigned int>(row)] = input.zeroAndOne && column.values[row] == 0.0 ? -1.0 : column.values[row];
  }
  if (input.zeroAndOne)
  {
    input.note = "The labels file '" + path +
                 "' holds the labels 0 and 1: 0 is taken as the class -1 and 1 as the class 1, and the predicted "
                 "labels are written as -1 and 1.";
  }
  return input;
}

// The first column as it is (the static reader keeps its plain form).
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

// The names of the selected columns of a table whose header row named them,
// in selection order, as "name, name, ..."; empty without names.
std::string SelectedNamesText(const std::vector<std::string>& names, const std::vector<int>& selected)
{
  std::string text;
  for (const int column : selected)
  {
    if (column >= 0 && static_cast<std::size_t>(column) < names.size())
    {
      text += (text.empty() ? "" : ", ") + names[static_cast<std::size_t>(column)];
    }
  }
  return text;
}

// "selected-feature-names.csv" of a model folder: one line per selected
// feature, its column number and its name, in selection order.
std::string SelectedNamesFile(const std::vector<std::string>& names, const std::vector<int>& selected)
{
  std::string text;
  for (const int column : selected)
  {
    text += std::to_string(column) + "," + names.at(static_cast<std::size_t>(column)) + "\n";
  }
  return text;
}

// Training needs samples of both classes: one class alone is no classifier.
void RequireTwoClassLabels(const LabelInput& input, const std::string& path)
{
  const itk::VariableLengthVector<double>& labels = input.labels;
  bool negative = false;
  bool positive = false;
  for (unsigned int row = 0; row < labels.Size(); ++row)
  {
    negative = negative || labels[row] == -1.0;
    positive = positive || labels[row] == 1.0;
  }
  if (!negative || !positive)
  {
    const std::string held = positive ? "1" : (input.zeroAndOne ? "0" : "-1");
    throw std::invalid_argument("The labels file '" + path + "' holds only the label " + held +
                                "; training needs samples of both classes, " +
                                (input.zeroAndOne ? "0 and 1." : "-1 and 1."));
  }
}

// When both files name their subjects, the labels must be those of the same
// subjects in the same order: a label on another subject's row trains on
// wrong classes without a sign.
void RequireSameSubjects(const FeatureInput& features, const LabelInput& labels, const std::string& featuresPath,
                         const std::string& labelsPath)
{
  if (features.subjects.empty() || labels.subjects.empty())
  {
    return;
  }
  const std::size_t rows = std::min(features.subjects.size(), labels.subjects.size());
  for (std::size_t row = 0; row < rows; ++row)
  {
    if (features.subjects[row] != labels.subjects[row])
    {
      throw std::invalid_argument("Sample " + std::to_string(row + 1) + " is the subject '" + features.subjects[row] +
                                  "' in the features file '" + featuresPath + "' but '" + labels.subjects[row] +
                                  "' in the labels file '" + labelsPath +
                                  "'; both files must list the same subjects in the same order.");
    }
  }
}

// A table the z-scores can scale: every column's mean and deviation are finite
// (a cell near the largest double makes them infinite, which would zero the
// whole column), and at least one column varies (a table of constant columns
// scales to zeros and trains a model that answers one class for everything).
void RequireScalableFeatures(const itk::VariableSizeMatrix<double>& features, const std::string& path)
{
  const unsigned int rows = features.Rows();
  bool varies = false;
  for (unsigned int column = 0; column < features.Cols(); ++column)
  {
    double sum = 0.0;
    unsigned int largestRow = 0;
    for (unsigned int row = 0; row < rows; ++row)
    {
      sum += features(row, column);
      if (std::fabs(features(row, column)) > std::fabs(features(largestRow, column)))
      {
        largestRow = row;
      }
      varies = varies || features(row, column) != features(0, column);
    }
    const double mean = sum / rows;
    double squares = 0.0;
    for (unsigned int row = 0; row < rows; ++row)
    {
      squares += (features(row, column) - mean) * (features(row, column) - mean);
    }
    if (!std::isfinite(mean) || !std::isfinite(squares))
    {
      throw std::invalid_argument("The features file '" + path + "', row " + std::to_string(largestRow + 1) +
                                  ", column " + std::to_string(column + 1) + " holds " +
                                  NumberText::Shortest(features(largestRow, column)) +
                                  ", too large to scale its column: the column's mean or deviation exceeds the "
                                  "range of numbers. Express that feature in other units.");
    }
  }
  if (!varies)
  {
    throw std::invalid_argument("Each of the " + std::to_string(features.Cols()) + " columns of the features file '" +
                                path + "' holds one value in all its " + std::to_string(rows) +
                                " rows (column 1 holds " + NumberText::Shortest(features(0, 0)) + " in rows 1 to " +
                                std::to_string(rows) +
                                "); there is nothing to train on: such a model answers one class for every sample.");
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
  itk::VariableSizeMatrix<double> reduced;
  reduced.SetSize(features.Rows(), static_cast<unsigned int>(columns.size()));
  for (std::size_t position = 0; position < columns.size(); ++position)
  {
    const int column = columns[position];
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
    const unsigned int sample = static_cast<unsigned int>(order[positions[index]]);
    for (unsigned int column = 0; column < features.Cols(); ++column)
    {
      takenFeatures(static_cast<unsigned int>(index), column) = features(sample, column);
    }
    takenLabels[static_cast<unsigned int>(index)] = labels[sample];
  }
}

// The files the module writes hold every number as the shortest text that
// reads back as the same double, so a scaling file, a fold's table or a
// distance read back (by this module or by a plotting tool) holds exactly the
// value that was computed. Layouts: a matrix row per line; a value list as
// "v0,v1,...,vn,\n" (row) or "v0,\nv1,\n...,vn," (column).
// Appends the shortest text of the value that reads back as the same double
// (as NumberText::Shortest spells it) without a string of its own.
void AppendShortest(std::string& text, double value)
{
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  text.append(buffer, result.ptr);
}

std::string MatrixText(const itk::VariableSizeMatrix<double>& matrix)
{
  std::string text;
  text.reserve(static_cast<std::size_t>(matrix.Rows()) * (matrix.Cols() * 24 + 1));
  for (unsigned int row = 0; row < matrix.Rows(); ++row)
  {
    const double* values = matrix.GetVnlMatrix()[row];
    for (unsigned int column = 0; column < matrix.Cols(); ++column)
    {
      if (column > 0)
      {
        text += ',';
      }
      AppendShortest(text, values[column]);
    }
    text += '\n';
  }
  return text;
}

std::string ValuesText(const std::vector<double>& values, bool asColumn)
{
  std::string text;
  text.reserve(values.size() * 26 + 1);
  for (std::size_t index = 0; index < values.size(); ++index)
  {
    if (asColumn && index > 0)
    {
      text += '\n';
    }
    AppendShortest(text, values[index]);
    text += ',';
  }
  if (!asColumn)
  {
    text += '\n';
  }
  return text;
}

std::string IndicesText(const std::vector<int>& values)
{
  std::string text;
  for (const int value : values)
  {
    text += std::to_string(value);
    text += ',';
  }
  return text + '\n';
}

void RequireFolder(const std::string& folder, const std::string& what)
{
  if (folder.empty() || !orvel::directoryExists(folder))
  {
    throw std::runtime_error("The " + what + " '" + folder + "' does not exist.");
  }
}

void RequireMatchingSamples(const itk::VariableSizeMatrix<double>& features, const LabelInput& labels)
{
  if (features.Rows() != labels.labels.Size())
  {
    throw std::invalid_argument("The features file holds " + std::to_string(features.Rows()) +
                                " samples but the labels file holds " + std::to_string(labels.labels.Size()) +
                                " labels" + BelowHeader(labels) + ".");
  }
}

// A task refused because its feature selection would take too long.
class SelectionWorkRefusal : public std::invalid_argument
{
public:
  using std::invalid_argument::invalid_argument;
};

// Estimates the feature selection of the task before any work: once on all
// samples, or once per cross-validation fold on the samples the fold trains
// on. Above the bound, unless allowed, the task is refused naming the
// table's size, the selection and the estimate.
void RequireBoundedSelection(const TrainingModuleParameters& parameters, std::size_t features,
                             const std::vector<std::size_t>& trainingSamples)
{
  std::shared_ptr<IFeatureSelectionStrategy> selection = MakeFeatureSelectionStrategy(parameters.featureSelectionType);
  selection->m_parameters = parameters;
  double work = 0;
  for (const std::size_t samples : trainingSamples)
  {
    work += selection->EstimatedWork(features, samples);
  }
  if (work <= TrainingModule::MaximumSelectionWork || parameters.allowLargeSelectionWork)
  {
    return;
  }
  static const char* const names[] = { "", "effect size", "forward", "backward (recursive elimination)",
                                       "random forest importance", "RELIEF-F" };
  const int type = parameters.featureSelectionType;
  const std::string name = type >= 1 && type <= 5 ? names[type] : "chosen";
  const bool searching = parameters.numberOfFeatures < 1 && type >= 1 && type <= 3;
  const std::size_t samples = trainingSamples.empty() ? 0 : trainingSamples.front();
  throw SelectionWorkRefusal(
    "The " + name + " feature selection on " + NumberText::CountInWords(static_cast<double>(features)) +
    " features of " + NumberText::CountInWords(static_cast<double>(samples)) + " samples" +
    (trainingSamples.size() > 1 ? " in each of " + std::to_string(trainingSamples.size()) + " folds" : "") +
    (searching ? ", scoring candidate sets of every size since no number of features is given," : "") +
    " is estimated at " + NumberText::CountInWords(work) + " feature values handed to the classifier, above the " +
    NumberText::CountInWords(TrainingModule::MaximumSelectionWork) +
    " a task starts without asking (the work grows with the square of the features). Give a number of features, "
    "choose another feature selection, or use fewer features.");
}
} // namespace

TrainingModuleResult TrainingModule::Run(const TrainingModuleParameters& parameters)
{
  Print("Entered the Training Module.");
  TrainingModuleResult result;
  m_notes.clear();
  try
  {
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
        throw std::invalid_argument("The task " + std::to_string(parameters.configurationType) +
                                    " is none of the training module's tasks: cross-validation (1), training (2) "
                                    "and testing (3).");
    }
  }
  catch (const SelectionWorkRefusal& refusal)
  {
    result.success = false;
    result.selectionWorkRefused = true;
    result.secondaryMessage = refusal.what();
  }
  catch (const std::exception& exception)
  {
    result.success = false;
    // The reason, for the caller to show: which file, row, column or value.
    result.secondaryMessage = exception.what();
  }

  result.notes = m_notes;
  if (result.success)
  {
    Report(1.0);
    Print(SuccessMessage);
    m_logger.Write(SuccessMessage);
    result.message = SuccessMessage;
  }
  else
  {
    result.message = std::string(FailureMessage) + ": " + result.secondaryMessage;
    std::cerr << result.message << std::endl;
    m_logger.WriteError(result.message);
  }
  return result;
}

namespace
{
// What a training leaves for the testing of the same run: the classifier, the
// selected columns and the z-score statistics (the model folder's content).
struct TrainedModel
{
  std::shared_ptr<IClassifierStrategy> classifier;
  std::vector<int> selected;
  itk::VariableLengthVector<double> mean;
  itk::VariableLengthVector<double> deviation;
};

// Scales, selects and trains on the samples in memory and adds the model
// folder (scaled table, z-score statistics, selected columns, with the
// table's feature names their names too, model file) in the record's output
// folder to the files, which the caller writes. The features were checked by
// the caller.
TrainedModel TrainModel(const itk::VariableSizeMatrix<double>& features,
                        const itk::VariableLengthVector<double>& labels, const TrainingModuleParameters& parameters,
                        const std::vector<std::string>& names, const std::function<void(double)>& selectionProgress,
                        OutputFiles& files)
{
  const std::string& folder = parameters.outputDirectory;
  TrainedModel model;
  FeatureScalingClass scaling;
  const auto scaledTable = std::make_shared<itk::VariableSizeMatrix<double>>();
  itk::VariableSizeMatrix<double>& scaled = *scaledTable;
  scaling.ScaleGivenTrainingFeatures(features, scaled, model.mean, model.deviation);
  TrainingModule::RemoveNans(scaled);
  TrainingModule::RemoveNans(model.mean);
  TrainingModule::RemoveNans(model.deviation);
  // The largest text first: the calling thread starts on it.
  files.Add(folder + "/scaled-feature-set.csv", [scaledTable] { return MatrixText(*scaledTable); });
  files.Add(folder + "/zscore-mean.csv", [text = ValuesText(ToStdVector(model.mean), false)] { return text; });
  files.Add(folder + "/zscore-std.csv", [text = ValuesText(ToStdVector(model.deviation), false)] { return text; });

  try
  {
    std::shared_ptr<IFeatureSelectionStrategy> selection =
      MakeFeatureSelectionStrategy(parameters.featureSelectionType);
    model.classifier = MakeClassifierStrategy(parameters.classifierType);
    selection->m_parameters = parameters;
    selection->m_progress = selectionProgress;
    model.classifier->m_parameters = parameters;

    const std::vector<double> labelList = ToStdVector(labels);
    model.selected = selection->PerformFeatureSelectionBasedTraining(scaled, labelList, model.classifier.get());
    files.Add(folder + "/selected-features.csv", [text = IndicesText(model.selected)] { return text; });
    if (!names.empty())
    {
      files.Add(folder + "/selected-feature-names.csv",
                [text = SelectedNamesFile(names, model.selected)] { return text; });
      Print("Selected features: " + SelectedNamesText(names, model.selected));
    }

    const itk::VariableSizeMatrix<double> reduced = SelectColumns(scaled, model.selected);
    if (!model.classifier->train(reduced, labelList, ""))
    {
      throw std::runtime_error("The classifier could not be trained on the selected features; no model was saved.");
    }
    // Saved while the other files are written (nothing uses the classifier
    // until they are), and not kept without them.
    files.AddDependent(folder + "/" + model.classifier->modelFileName(),
                       [classifier = model.classifier] { classifier->saveModel(""); });

    Print("Misc. Information about the final model:");
    Print(model.classifier->getModelInfoAsString());

    const BinaryClassificationPerformance performance =
      GetBinaryClassificationPerformance(*model.classifier, reduced, labelList);
    Print("Overall accuracy: " + NumberText::Fixed6(performance.accuracy));
    Print("Sensitivity: " + NumberText::Fixed6(performance.sensitivity));
    Print("Specificity: " + NumberText::Fixed6(performance.specificity));
    Print("Balanced accuracy: " + NumberText::Fixed6(performance.balancedAccuracy));
  }
  catch (...)
  {
    // A training that fails leaves the scaling files (and a fold's tables).
    files.WriteBeforeFailure();
    throw;
  }
  return model;
}

// The training samples of a fold (a shuffled part of a checked table) hold
// both classes and a varying column, or the fold cannot train.
void RequireTrainableFold(const itk::VariableSizeMatrix<double>& features,
                          const itk::VariableLengthVector<double>& labels, std::size_t fold, const std::string& path)
{
  bool negative = false;
  bool positive = false;
  for (unsigned int row = 0; row < labels.Size(); ++row)
  {
    negative = negative || labels[row] == -1.0;
    positive = positive || labels[row] == 1.0;
  }
  bool varies = false;
  for (unsigned int row = 1; row < features.Rows() && !varies; ++row)
  {
    for (unsigned int column = 0; column < features.Cols() && !varies; ++column)
    {
      varies = features(row, column) != features(0, column);
    }
  }
  if (!negative || !positive || !varies)
  {
    throw std::invalid_argument("The training samples of cross-validation fold " + std::to_string(fold) + " of '" +
                                path + "' " + (varies ? "are all of one class" : "hold one value in every column") +
                                "; choose fewer folds or give more samples of each class.");
  }
}

// The model's "selected-feature-names.csv" names, for each selected column,
// the feature it was trained on; a testing table that names another feature
// there (its columns in another order, another extraction) is refused.
void RequireSelectedNames(const std::vector<std::string>& names, const std::string& namesFile,
                          const std::string& featuresPath)
{
  std::ifstream file(namesFile);
  std::string line;
  std::size_t row = 0;
  while (std::getline(file, line))
  {
    ++row;
    const std::size_t comma = line.find(',');
    int column = -1;
    const std::from_chars_result read =
      std::from_chars(line.data(), line.data() + (comma == std::string::npos ? 0 : comma), column);
    if (comma == std::string::npos || read.ec != std::errc() || read.ptr != line.data() + comma || column < 0)
    {
      throw std::runtime_error("Error in reading the file: " + namesFile + ". Error code : row " +
                               std::to_string(row) + " is not a column number and a name.");
    }
    const std::string name = line.substr(comma + 1);
    if (static_cast<std::size_t>(column) >= names.size() || names[static_cast<std::size_t>(column)] != name)
    {
      throw std::invalid_argument(
        "The features file '" + featuresPath + "' names its column " + std::to_string(column + 1) + " '" +
        (static_cast<std::size_t>(column) < names.size() ? names[static_cast<std::size_t>(column)] : std::string()) +
        "', but the model was trained on '" + name + "' there; give the features in the columns of the training "
        "table.");
    }
  }
}

// What "predicted-distances.csv" holds, for the log, the console and the
// closing box: an SVM's decision value is OpenCV's, positive for class -1.
std::string DistancesNote(int classifierType, const std::string& where)
{
  const bool svm = classifierType >= 1 && classifierType <= 6;
  if (!svm)
  {
    return "predicted-distances.csv in " + where + " holds the classifier's raw output (OpenCV's raw prediction).";
  }
  return "predicted-distances.csv in " + where +
         " holds each sample's SVM decision value as OpenCV gives it: a positive value means class -1 (0 in a labels "
         "file of 0 and 1), a negative value class 1. For a score that grows with class 1 (an ROC curve), take "
         "minus the value.";
}

// Scales the samples with the model's statistics, predicts them and adds
// the predicted labels and distances in the folder to the files; with true
// labels also "performance.txt". The true labels were checked by the caller.
// A distance that is not a usable number (a damaged model) is refused
// naming the model's file.
void TestModel(const TrainedModel& model, const itk::VariableSizeMatrix<double>& features,
               const itk::VariableLengthVector<double>* truth, const std::string& folder, OutputFiles& files,
               const std::string& modelFile)
{
  FeatureScalingClass scaling;
  itk::VariableSizeMatrix<double> scaled = scaling.ScaleGivenTestingFeatures(features, model.mean, model.deviation);
  TrainingModule::RemoveNans(scaled);
  const itk::VariableSizeMatrix<double> reduced = SelectColumns(scaled, model.selected);

  const std::vector<double> predictedLabels = model.classifier->predict(reduced, false, "");
  const std::vector<double> distances = model.classifier->predict(reduced, true, "");
  StoredModelChecks::RequireFiniteDecisionValues(distances, modelFile);
  files.Add(folder + "/predicted-distances.csv", [distances] { return ValuesText(distances, true); });
  files.Add(folder + "/predicted-labels.csv", [predictedLabels] { return ValuesText(predictedLabels, true); });

  if (truth != nullptr)
  {
    itk::VariableLengthVector<double> predicted = ToItkVector(predictedLabels);
    itk::VariableLengthVector<double> truthCopy = *truth;
    const double balancedAccuracy = TrainingModule::GetBinaryClassificationBalancedAccuracy(predicted, truthCopy);
    files.Add(folder + "/performance.txt",
              [text = "Balanced accuracy: " + NumberText::Fixed6(balancedAccuracy) + "\n"] { return text; });
  }
}
} // namespace

void TrainingModule::Note(const std::string& text)
{
  if (!text.empty())
  {
    Print(text);
    m_logger.Write(text);
    m_notes += (m_notes.empty() ? "" : "\n") + text;
  }
}

void TrainingModule::Report(double share)
{
  if (m_progress)
  {
    const std::lock_guard<std::mutex> lock(m_progressMutex);
    m_progress(share);
  }
}

bool TrainingModule::RunSplitTraining(const TrainingModuleParameters& parameters)
{
  Print("Running training.");
  RequireFolder(parameters.outputDirectory, "output directory");
  // Everything is checked before the first file is written.
  const FeatureInput features = ReadFeatures(parameters.inputFeaturesFile);
  const LabelInput labels = ReadLabels(parameters.inputLabelsFile);
  Print("Finished loading training data.");
  RequireMatchingSamples(features.matrix, labels);
  RequireSameSubjects(features, labels, parameters.inputFeaturesFile, parameters.inputLabelsFile);
  RequireTwoClassLabels(labels, parameters.inputLabelsFile);
  RequireScalableFeatures(features.matrix, parameters.inputFeaturesFile);
  RequireBoundedSelection(parameters, features.matrix.Cols(), { labels.labels.Size() });
  Note(labels.note);
  Report(0.1);
  // The selection has most of the bar; the final training the rest.
  OutputFiles files;
  const TrainedModel model = TrainModel(features.matrix, labels.labels, parameters, features.names,
                                        [this](double share) { Report(0.1 + 0.8 * share); }, files);
  files.Write();
  Print("Scaling parameters written.");
  if (!features.names.empty())
  {
    m_logger.Write("Selected features of the model in " + parameters.outputDirectory + ": " +
                   SelectedNamesText(features.names, model.selected));
  }
  Print("Finished training. Results placed in " + parameters.outputDirectory + ".");
  return true;
}

bool TrainingModule::RunSplitTesting(const TrainingModuleParameters& parameters)
{
  const std::string& modelDirectory = parameters.modelDirectory;
  RequireFolder(parameters.outputDirectory, "output directory");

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
  for (const std::vector<double>& row : readModelFile("zscore-mean.csv"))
  {
    means.insert(means.end(), row.begin(), row.end());
  }
  std::vector<double> deviations;
  for (const std::vector<double>& row : readModelFile("zscore-std.csv"))
  {
    deviations.insert(deviations.end(), row.begin(), row.end());
  }
  TrainedModel model;
  const std::vector<std::vector<double>> selectionTable = readModelFile("selected-features.csv");
  if (!selectionTable.empty())
  {
    for (const double value : selectionTable.front())
    {
      if (!std::isfinite(value) || std::fabs(value) > 1.0e9)
      {
        throw std::runtime_error("Error in reading the file: " + modelDirectory +
                                 "/selected-features.csv. Error code : a column number is not a number.");
      }
      model.selected.push_back(static_cast<int>(value));
    }
  }

  std::vector<std::size_t> usedColumns;
  for (const int column : model.selected)
  {
    usedColumns.push_back(column < 0 ? means.size() : static_cast<std::size_t>(column));
  }
  StoredModelChecks::RequireScalingValues(means, modelDirectory + "/zscore-mean.csv", deviations,
                                          modelDirectory + "/zscore-std.csv", usedColumns);

  const FeatureInput input = ReadFeatures(parameters.inputFeaturesFile);
  const itk::VariableSizeMatrix<double>& features = input.matrix;
  // A narrower (or wider) table would shift every feature against the model.
  if (features.Cols() != means.size() || features.Cols() != deviations.size())
  {
    throw std::invalid_argument("The features file '" + parameters.inputFeaturesFile + "' holds " +
                                std::to_string(features.Cols()) + " feature columns, but the model in '" +
                                modelDirectory + "' was trained on " + std::to_string(means.size()) + " (" +
                                std::to_string(deviations.size()) + " deviations).");
  }
  // A table whose header row names its columns holds, in the model's
  // selected columns, the features the model was trained on.
  const std::string namesFile = modelDirectory + "/selected-feature-names.csv";
  if (!input.names.empty() && orvel::fileExists(namesFile))
  {
    RequireSelectedNames(input.names, namesFile, parameters.inputFeaturesFile);
  }
  // The true labels are checked before any prediction file is written, as
  // training checks its labels.
  itk::VariableLengthVector<double> truth;
  if (parameters.validatePredictions)
  {
    const LabelInput labels = ReadLabels(parameters.inputLabelsFile);
    truth = labels.labels;
    if (truth.Size() != features.Rows())
    {
      throw std::invalid_argument("The labels file '" + parameters.inputLabelsFile + "' holds " +
                                  std::to_string(truth.Size()) + " labels" + BelowHeader(labels) + " for the " +
                                  std::to_string(features.Rows()) + " samples of '" + parameters.inputFeaturesFile +
                                  "'.");
    }
    RequireSameSubjects(input, labels, parameters.inputFeaturesFile, parameters.inputLabelsFile);
    Note(labels.note);
  }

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
  if (foundModels != 1)
  {
    const std::string text =
      foundModels == 0
        ? "Model not found: model directory (" + modelDirectory + ") does not contain a detectable model file."
        : "Model type ambiguous: model directory (" + modelDirectory + ") contains multiple conflicting model files.";
    throw std::runtime_error(text);
  }
  model.classifier = MakeClassifierStrategy(foundType);
  model.classifier->m_parameters = parameters;
  model.classifier->loadModel("");
  const int featureCount = model.classifier->featureCount();
  if (featureCount >= 0 && static_cast<std::size_t>(featureCount) != model.selected.size())
  {
    throw std::runtime_error("The model file '" + modelDirectory + "/" + model.classifier->modelFileName() +
                             "' takes " + std::to_string(featureCount) + " features, but '" + modelDirectory +
                             "/selected-features.csv' selects " + std::to_string(model.selected.size()) +
                             "; the model folder is damaged: train the model again or restore its files.");
  }
  if (foundType == 1)
  {
    StoredModelChecks::RequireDeviationsFitModel(modelDirectory + "/" + model.classifier->modelFileName(), deviations,
                                                 modelDirectory + "/zscore-std.csv", usedColumns);
  }
  model.mean = ToItkVector(means);
  model.deviation = ToItkVector(deviations);
  OutputFiles files;
  TestModel(model, features, parameters.validatePredictions ? &truth : nullptr, parameters.outputDirectory, files,
            modelDirectory + "/" + model.classifier->modelFileName());
  files.Write();
  Note(DistancesNote(foundType, parameters.outputDirectory));
  return true;
}

bool TrainingModule::RunKFoldCrossValidation(const TrainingModuleParameters& parameters)
{
  Print("Running training module in cross-validation mode.");
  Print("Loading data.");
  RequireFolder(parameters.outputDirectory, "output directory");
  const FeatureInput input = ReadFeatures(parameters.inputFeaturesFile);
  const LabelInput labelInput = ReadLabels(parameters.inputLabelsFile);
  const itk::VariableSizeMatrix<double>& features = input.matrix;
  const itk::VariableLengthVector<double>& labels = labelInput.labels;
  RequireMatchingSamples(features, labelInput);
  RequireSameSubjects(input, labelInput, parameters.inputFeaturesFile, parameters.inputLabelsFile);
  RequireTwoClassLabels(labelInput, parameters.inputLabelsFile);
  RequireScalableFeatures(features, parameters.inputFeaturesFile);
  Note(labelInput.note);
  const std::size_t sampleCount = labels.Size();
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

  Report(0.05);
  const std::vector<int> order = SampleShuffle::ShuffledOrder(static_cast<int>(sampleCount), parameters.randomSeed);
  // For the log: the same seed on the same table gives the same folds.
  const std::string shuffled = "Samples shuffled into " + std::to_string(folds) + " folds with the random seed " +
                               std::to_string(parameters.randomSeed) + ".";
  Print(shuffled);
  m_logger.Write(shuffled);
  // Every fold's samples, taken and checked before the first file is written.
  std::vector<itk::VariableSizeMatrix<double>> trainingFeatures(folds), testingFeatures(folds);
  std::vector<itk::VariableLengthVector<double>> trainingLabels(folds), testingLabels(folds);
  for (std::size_t fold = 0; fold < folds; ++fold)
  {
    const auto block = FoldTestBlock(sampleCount, folds, fold);
    std::vector<std::size_t> testingPositions;
    std::vector<std::size_t> trainingPositions;
    for (std::size_t position = 0; position < sampleCount; ++position)
    {
      if (position >= block.first && position < block.second)
      {
        testingPositions.push_back(position);
      }
      else
      {
        trainingPositions.push_back(position);
      }
    }
    TakeSamples(features, labels, order, trainingPositions, trainingFeatures[fold], trainingLabels[fold]);
    TakeSamples(features, labels, order, testingPositions, testingFeatures[fold], testingLabels[fold]);
    RequireTrainableFold(trainingFeatures[fold], trainingLabels[fold], fold, parameters.inputFeaturesFile);
  }
  std::vector<std::size_t> trainingSamples;
  for (const auto& foldLabels : trainingLabels)
  {
    trainingSamples.push_back(foldLabels.Size());
  }
  RequireBoundedSelection(parameters, features.Cols(), trainingSamples);

  // Each fold writes into its own folder and trains and tests on its own
  // samples; folds whose work draws no random numbers run side by side.
  // Each fold's share: its feature selection takes most of it.
  std::vector<double> foldShares(folds, 0.0);
  const auto tellFold = [&](std::size_t fold, double share)
  {
    if (m_progress)
    {
      // Summed under the lock, so that the shares told never go back.
      const std::lock_guard<std::mutex> lock(m_progressMutex);
      foldShares[fold] = std::max(foldShares[fold], share);
      double done = 0;
      for (const double foldShare : foldShares)
      {
        done += foldShare;
      }
      m_progress(0.05 + 0.9 * done / static_cast<double>(folds));
    }
  };
  orvel::RunJobs(
    folds,
    [&](std::size_t fold)
    {
      const std::string foldFolder = parameters.outputDirectory + "/Fold" + std::to_string(fold);
      if (!orvel::makeDirectory(foldFolder))
      {
        throw std::runtime_error("The fold folder '" + foldFolder + "' could not be created.");
      }
      // The fold's tables are written for the user; the fold trains and tests
      // on the values in memory.
      // Every file of the fold is written at once when its work is done.
      OutputFiles files;
      files.Add(foldFolder + "/raw-training-features.csv", [&] { return MatrixText(trainingFeatures[fold]); });
      files.Add(foldFolder + "/training-labels.csv",
                [&] { return ValuesText(ToStdVector(trainingLabels[fold]), true); });
      files.Add(foldFolder + "/raw-testing-features.csv", [&] { return MatrixText(testingFeatures[fold]); });
      files.Add(foldFolder + "/ground-truth-labels.csv",
                [&] { return ValuesText(ToStdVector(testingLabels[fold]), true); });
      TrainingModuleParameters foldParameters = parameters;
      foldParameters.outputDirectory = foldFolder;
      foldParameters.modelDirectory = foldFolder;
      foldParameters.inputFeaturesFile = foldFolder + "/raw-training-features.csv";
      foldParameters.inputLabelsFile = foldFolder + "/training-labels.csv";
      const TrainedModel model = TrainModel(trainingFeatures[fold], trainingLabels[fold], foldParameters, input.names,
                                            [&tellFold, fold](double share) { tellFold(fold, 0.9 * share); }, files);
      try
      {
        TestModel(model, testingFeatures[fold], &testingLabels[fold], foldFolder, files,
                  foldFolder + "/" + model.classifier->modelFileName());
      }
      catch (...)
      {
        files.WriteBeforeFailure(); // the fold's tables and its model folder
        throw;
      }
      files.Write();
      Print("Scaling parameters written.");
      Print("Finished processing fold " + std::to_string(fold));
      tellFold(fold, 1.0);
    },
    FoldsAreIndependent(parameters) ? 0 : 1);
  Print("Finished cross-validation. Please check the output directory for each fold for performance scores.");
  Note(DistancesNote(parameters.classifierType, "each fold's folder"));
  return true;
}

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

double TrainingModule::GetBinaryClassificationBalancedAccuracy(itk::VariableLengthVector<double>& predicted,
                                                               itk::VariableLengthVector<double>& truth)
{
  return MeasureBinaryClassification(CountBinaryClassification(ToStdVector(predicted), ToStdVector(truth)))
    .balancedAccuracy;
}
