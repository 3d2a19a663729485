/*
 * Carries out one task of the training module from its input files to its result files. Run reads
 * the feature table and, for configuration types 1 and 2, the labels, checks the output directory
 * and passes the data to CrossValidation (type 1), TrainData2 (type 2) or TestData (any other
 * type). TestData applies a stored model: it reads means, deviations, selected features and the
 * SVM from the model directory, checks them against the data, then scales, selects and predicts.
 * The readers and TestData report problems by throwing; Run turns exceptions into a message on the
 * error stream and the result false.
 */
#include "TrainingModuleLegacyUtils.h"

#include "CsvWriters.h"
#include "FeatureScalingClass.h"
#include "FileSystem.h"
#include "LegacyTrainingSupport.h"
#include "NumericCsvTable.h"
#include "OpenCVMatrixConversion.h"
#include "OpenCVReason.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

using namespace LegacyTrainingSupport;

namespace
{
// The data block of a table whose first line holds headings and whose first
// column holds sample names: lines 2 .. R, columns 2 .. C, every cell a
// finite number and every line complete.
itk::VariableSizeMatrix<double> ReadFeatureTable(const std::string& fileName)
{
  const auto lines = NumericCsvTable::ReadCells(fileName);
  // The line count is tested first because front() needs a line to exist. The second test keeps
  // the column count below at 1 or more.
  if (lines.size() < 2 || lines.front().size() < 2)
  {
    throw std::runtime_error("The features file '" + fileName +
                             "' needs a heading line, a name column and at least one sample and one feature.");
  }
  // The heading line fixes the width: five headings mean four features, and each later line must
  // then have five cells.
  const std::size_t columns = lines.front().size() - 1;
  itk::VariableSizeMatrix<double> features(static_cast<unsigned int>(lines.size() - 1),
                                           static_cast<unsigned int>(columns));
  for (std::size_t l = 1; l < lines.size(); ++l)
  {
    if (lines[l].size() != columns + 1)
    {
      throw std::runtime_error("Line " + std::to_string(l + 1) + " of the features file '" + fileName + "' holds " +
                               std::to_string(lines[l].size()) + " cells instead of " + std::to_string(columns + 1) +
                               ".");
    }
    for (std::size_t c = 0; c < columns; ++c)
    {
      features(static_cast<unsigned int>(l - 1), static_cast<unsigned int>(c)) =
        NumericCsvTable::ToFiniteNumber(lines[l][c + 1], fileName, l + 1, c + 2);
    }
  }
  return features;
}

// The first cell of lines 2 .. R, each +1 or -1, one per sample.
itk::VariableLengthVector<double> ReadLabelTable(const std::string& fileName, unsigned int samples)
{
  const auto lines = NumericCsvTable::ReadCells(fileName);
  // The extra line is the heading. An exact match also guarantees that lines[i + 1] exists for
  // each sample below.
  if (lines.size() != samples + 1)
  {
    // An empty file is handled apart, since size() - 1 on an unsigned 0 would wrap round to a huge
    // number.
    throw std::runtime_error("The labels file '" + fileName + "' holds " +
                             std::to_string(lines.empty() ? 0 : lines.size() - 1) + " labels for " +
                             std::to_string(samples) + " samples.");
  }
  itk::VariableLengthVector<double> labels(samples);
  for (unsigned int i = 0; i < samples; ++i)
  {
    const double label = NumericCsvTable::ToFiniteNumber(lines[i + 1].front(), fileName, i + 2, 1);
    // CalculatePerformanceMeasures compares labels with 1 and -1 exactly, so another coding such
    // as 0 and 1 would drop out of its counts.
    if (label != 1.0 && label != -1.0)
    {
      throw std::runtime_error("The labels file '" + fileName + "' holds the label '" + lines[i + 1].front() +
                               "' at line " + std::to_string(i + 2) + "; only 1 and -1 are two-class labels.");
    }
    labels[i] = label;
  }
  return labels;
}

// Flattens the table line by line, so a file with one value per line and a file with all values in
// one line give the same list.
std::vector<double> AllCells(const std::string& fileName)
{
  std::vector<double> values;
  for (const auto& row : NumericCsvTable::ReadNumbers(fileName))
  {
    values.insert(values.end(), row.begin(), row.end());
  }
  return values;
}
} // namespace

bool TrainingModuleLegacyUtils::Run(const TrainingModuleParameters& parameters)
{
  PrintLine("Training module.");
  Matrix features;
  try
  {
    features = ReadFeatureTable(parameters.inputFeaturesFile);
  }
  catch (const std::exception& error)
  {
    // A malformed cell or an incomplete line ends here as well as a file that cannot be read; the
    // text from the exception tells which it was.
    std::cerr << "Cannot find the feature file in the input directory. Error code : " << error.what() << std::endl;
    return false;
  }
  Labels labels;
  // TestData takes no labels, so for the other types the labels file is not opened and the vector
  // stays empty.
  const bool needsLabels = parameters.configurationType == 1 || parameters.configurationType == 2;
  if (needsLabels)
  {
    try
    {
      labels = ReadLabelTable(parameters.inputLabelsFile, features.Rows());
    }
    catch (const std::exception& error)
    {
      std::cerr << "Cannot find the labels file in the input directory. Error code : " << error.what() << std::endl;
      return false;
    }
  }
  PrintLine("Data loaded.");
  // The writers skip files they cannot create: a missing folder would make a
  // run that writes nothing look successful.
  if (!orvel::directoryExists(parameters.outputDirectory))
  {
    std::cerr << "The output directory '" << parameters.outputDirectory << "' does not exist." << std::endl;
    return false;
  }

  TrainingModuleLegacyUtils worker;
  try
  {
    if (parameters.configurationType == 2)
    {
      // The features are passed unscaled because TrainData2 scales them itself. It returns false
      // for an unknown selection type or an untrained SVM; its other failures arrive as
      // exceptions.
      const bool trained = worker.TrainData2(features, labels, parameters);
      if (trained)
      {
        PrintLine("Training finished successfully: Trained model saved in the specified output directory.");
      }
      else
      {
        std::cerr << "The training did not produce a model." << std::endl;
      }
      return trained;
    }
    if (parameters.configurationType == 1)
    {
      // CrossValidation does not scale, so it is done here, once for the whole table and before
      // the folds are formed.
      const ScaledFeatures scaled = ScaleForTraining(features);
      WriteScaling(scaled, parameters.outputDirectory);
      PrintLine("Scaling parameters written.");
      // The returned measures are dropped; they reach the user through performance.csv.
      worker.CrossValidation(scaled.features, labels, parameters);
      return true;
    }
    PrintLine("testing code calling");
    worker.TestData(features, parameters);
    return true;
  }
  catch (const std::exception& error)
  {
    // OpenCV errors end here too, since cv::Exception derives from std::exception.
    std::cerr << "The training module task failed: " << error.what() << std::endl;
    return false;
  }
}

// Results are delivered through the output files alone: the returned vector is empty on success,
// and problems with the model folder throw.
std::vector<double> TrainingModuleLegacyUtils::TestData(Matrix features, const TrainingModuleParameters& parameters)
{
  const std::string& model = parameters.modelDirectory;
  const std::string& output = parameters.outputDirectory;
  const unsigned int columns = features.Cols();
  // Every problem of the model folder ends the testing at once: nothing is
  // computed with values that were not read.
  auto fail = [this](const std::string& file, const std::string& reason)
  {
    const std::string line = "Error in reading the file: " + file + ". Error code : " + reason;
    m_Logger.WriteError(line);
    throw std::runtime_error(line);
  };
  auto readValues = [&](const std::string& name, const char* what)
  {
    const std::string file = model + name;
    std::vector<double> values;
    try
    {
      values = AllCells(file);
    }
    catch (const std::exception& error)
    {
      fail(file, error.what());
    }
    // One value is needed for each column of the input table, not just for the selected ones,
    // because scaling precedes selection.
    if (values.size() != columns)
    {
      fail(file, "it holds " + std::to_string(values.size()) + " " + what + " for " + std::to_string(columns) +
                   " feature columns.");
    }
    return values;
  };
  const std::vector<double> means = readValues("/zscore_mean.csv", "means");
  const std::vector<double> deviations = readValues("/zscore_std.csv", "deviations");

  const std::string selectionFile = model + "/SelectedFeatures.csv";
  std::vector<long long> selection;
  try
  {
    // Only the first line of the table is used. The values are column numbers counted from 0, cut
    // towards zero to whole numbers.
    const auto table = NumericCsvTable::ReadNumbers(selectionFile);
    if (!table.empty())
    {
      for (const double value : table.front())
      {
        selection.push_back(static_cast<long long>(std::trunc(value)));
      }
    }
  }
  catch (const std::exception& error)
  {
    fail(selectionFile, error.what());
  }
  if (selection.empty())
  {
    fail(selectionFile, "it lists no feature.");
  }
  for (const long long index : selection)
  {
    // Checked before the numbers are used to pick columns: with 10 feature columns the valid range
    // is 0 to 9.
    if (index < 0 || index >= static_cast<long long>(columns))
    {
      fail(selectionFile,
           "feature " + std::to_string(index) + " is outside the " + std::to_string(columns) + " feature columns.");
    }
  }

  const std::string modelFile = model + "/SVM_Model.xml";
  cv::Ptr<cv::ml::SVM> svm;
  try
  {
    svm = cv::Algorithm::load<cv::ml::SVM>(modelFile);
  }
  catch (const cv::Exception& error)
  {
    fail(modelFile, OpenCVReason(error) + ".");
  }
  // Loading can fail without an exception and yield an empty pointer or an untrained model, so
  // both are checked before the model is used.
  if (svm.empty() || !svm->isTrained())
  {
    fail(modelFile, "it holds no trained SVM.");
  }
  // Only the number of features can be compared. Their order in the selection file must be the one
  // used in training, since the SVM identifies features by position.
  if (svm->getVarCount() != static_cast<int>(selection.size()))
  {
    fail(modelFile, "the model takes " + std::to_string(svm->getVarCount()) + " features but " +
                      std::to_string(selection.size()) + " are selected.");
  }

  FeatureScalingClass scaling;
  // Means and deviations are indexed by the columns of the full table, so the scaling has to come
  // before the selection.
  const Matrix scaled = scaling.ScaleGivenTestingFeatures(features, ToItk(means), ToItk(deviations));
  writeMatrixCSV(scaled, output + "/ScaledTestingData.csv");
  PrintLine("Testing data scaled.");
  const cv::Mat samples = OpenCVMatrixConversion::ToSamples(SelectColumns(scaled, scaled.Rows(), selection));
  PrintLine("Testing data features selected.");

  std::vector<double> labels;
  std::vector<double> distances;
  for (int i = 0; i < samples.rows; ++i)
  {
    const double label = PredictLabel(svm, samples, i);
    labels.push_back(label);
    // The magnitude of the raw SVM output takes the sign of the label: raw -1.3 with label -1
    // gives -1.3, and with label 1 it gives 1.3.
    distances.push_back(std::abs(PredictRaw(svm, samples, i)) * label);
  }
  writeValuesCSV(ToItk(distances), output + "/predicted_distances.csv", false);
  writeValuesCSV(ToItk(labels), output + "/predicted_labels.csv", false);
  return {};
}
