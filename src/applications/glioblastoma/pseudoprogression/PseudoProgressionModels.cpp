// The pseudo-progression estimator's two entry operations: training a model folder and scoring new
// subjects with one.
#include "PseudoProgressionEstimator.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "NumericCsvTable.h"
#include "StoredModelChecks.h"
#include "StoredModelScoring.h"
#include "SubjectModelSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace
{
using Subject = PseudoProgressionEstimator::Subject;

// Training writes and estimation reads the model folder under these names, so renaming one makes
// existing folders unreadable.
const char* const MeanFile = "PSU_ZScore_Mean.csv";
const char* const DeviationFile = "PSU_ZScore_Std.csv";
const char* const PseudoSelectionFile = "PSP_SelectedFeatures_PSU.csv";
const char* const RecurrenceSelectionFile = "PSP_SelectedFeatures_REC.csv";

// One name per subject in list order, so names[i] belongs to feature row i and to score i.
std::vector<std::string> SubjectNames(const std::vector<Subject>& subjects)
{
  std::vector<std::string> names;
  for (const auto& subject : subjects)
  {
    names.push_back(SubjectModelSupport::SubjectEntry(subject, TEVRA::SUDOID));
  }
  return names;
}

// Every value of a stored z-score file, line after line; at least one per feature column.
std::vector<double> ReadZScoreValues(const std::string& path)
{
  // Lines are joined into one list, so a file with all values on one line and a file with one
  // value per line read the same.
  std::vector<double> values;
  for (const auto& line : NumericCsvTable::ReadNumbers(path))
  {
    values.insert(values.end(), line.begin(), line.end());
  }
  // Only a lower limit: a longer file is accepted and its surplus values stay in the result, which
  // is why the caller cannot assume that the means and the deviations have equal lengths.
  if (values.size() < kPseudoProgressionFeatureCount)
  {
    throw std::runtime_error("The file '" + path + "' holds " + std::to_string(values.size()) + " values; " +
                             std::to_string(kPseudoProgressionFeatureCount) + " are expected.");
  }
  return values;
}

// A stored selection: one column number per line, truncated toward zero, within the feature row.
std::vector<double> ReadSelection(const std::string& path)
{
  std::vector<double> columns = SubjectModelSupport::ReadStoredValues(path);
  for (std::size_t k = 0; k < columns.size(); ++k)
  {
    // Truncation comes before the range test, so 1039.7 is accepted as column 1039 and -0.4 as
    // column 0, while 1040 is refused. The test is written as a negated "in range" because NaN
    // fails both comparisons and is refused as well. Callers can then cast the result to an index.
    const double column = std::trunc(columns[k]);
    if (!(column >= 0 && column < static_cast<double>(kPseudoProgressionFeatureCount)))
    {
      throw std::runtime_error("Line " + std::to_string(k + 1) + " of the selection file '" + path +
                               "' is not a column number between 0 and " +
                               std::to_string(kPseudoProgressionFeatureCount - 1) + ".");
    }
    columns[k] = column;
  }
  return columns;
}
} // namespace

// Loads the feature rows and class codes, derives one label list per model from the codes, then
// has the shared support code scale, select, train and write the folder. Exceptions from these
// steps become a log line and a false return.
bool PseudoProgressionEstimator::TrainNewModelOnGivenData(std::vector<Subject> subjects,
                                                          const std::string& outputdirectory, bool /*cbConvData*/,
                                                          bool /*cbDTIData*/, bool /*cbPerfData*/, bool /*cbDistData*/)
{
  using namespace SubjectModelSupport;
  try
  {
    // Has to start empty: the loader appends one code per subject, and code i must belong to row
    // i.
    std::vector<double> codes;
    const Matrix features = LoadPseudoProgressionTrainingData(subjects, codes, outputdirectory);
    const std::vector<std::string> names = SubjectNames(subjects);
    std::cout << names.size() << std::endl;
    std::cout << "Feature writing started:" << std::endl;
    std::vector<double> pseudoLabels;
    std::vector<double> recurrenceLabels;
    featureExtraction.FormulatePseudoprogressionTrainingData(codes, pseudoLabels, recurrenceLabels);
    // Each braced entry ties one label list to the file names of its model, so labels and names
    // must be kept paired when entries are edited. The label lists are passed by address and have
    // to outlive the call.
    WriteTrainingFolder(
      features, names, PseudoProgressionFeatureNames(), MeanFile, DeviationFile,
      { { &pseudoLabels, PseudoSelectionFile, "SelectedFeatures_PSU.csv", pseudoModelFileName },
        { &recurrenceLabels, RecurrenceSelectionFile, "SelectedFeatures_REC.csv", recurrenceModelFileName } },
      outputdirectory, ZScoreFileForm::RoundTripLine);
  }
  catch (const ModelTrainingError& error)
  {
    // Handlers are tried from top to bottom, so the two specific error types must stay ahead of
    // the std::exception handler, which would take them first if they derive from it.
    logger.WriteError("Training on the given subjects failed. Error code : " + std::string(error.what()));
    return false;
  }
  catch (const OutputWriteError& error)
  {
    logger.WriteError("Error in writing output files to the output directory = " + outputdirectory +
                      "Error code : " + error.what());
    return false;
  }
  catch (const std::exception& error)
  {
    logger.WriteError("Pseudo-progression training stopped. Error code : " + std::string(error.what()));
    return false;
  }
  catch (...)
  {
    logger.WriteError("Pseudo-progression training stopped on an unknown error.");
    return false;
  }
  std::cout << std::endl << "Model saved to the output directory." << std::endl;
  // Reached only on success, since each handler above returns first; a failed training does not
  // report its closing stretch as done.
  ReportRunPart(m_ProgressObserver, 0.9, 1.0, 1, 1);
  return true;
}

// Works in two stages with separate error handling. The first reads and checks the stored
// parameters and confirms that both model files exist, so a bad folder is refused before the
// costly feature computation. The second computes the rows, scales and selects their columns,
// scores them with both models and writes the results.
bool PseudoProgressionEstimator::PseudoProgressionEstimateOnExistingModel(
  std::vector<Subject> subjects, const std::string& modeldirectory, const std::string& /*inputdirectory*/,
  const std::string& outputdirectory, bool /*cbConventionalData*/, bool /*cbDTIData*/, bool /*cbPerfData*/,
  bool /*cbDistData*/)
{
  using namespace SubjectModelSupport;
  // Results of an earlier run must not pass for this one's.
  const std::string resultsFile = outputdirectory + "/results.csv";
  std::remove(resultsFile.c_str());

  // Everything of the model folder that this operation reads itself is checked before the subjects'
  // features are computed; the loader checks the reduction files.
  StoredModelParameters parameters;
  // Declared outside the try block so that the handler can name the file in hand; it has to be set
  // before each read or check.
  std::string file;
  try
  {
    file = modeldirectory + "/" + MeanFile;
    parameters.means = ReadZScoreValues(file);
    file = modeldirectory + "/" + DeviationFile;
    parameters.deviations = ReadZScoreValues(file);
    // The order matters: the pseudo-progression selection is stored first and the recurrence
    // selection second, and selected[0] and selected[1] are later passed to the models in that
    // order.
    for (const char* selection : { PseudoSelectionFile, RecurrenceSelectionFile })
    {
      file = modeldirectory + "/" + selection;
      parameters.selections.push_back(ReadSelection(file));
    }
    for (const std::string& model : { pseudoModelFileName, recurrenceModelFileName })
    {
      file = modeldirectory + "/" + model;
      // Only existence is tested here; the model contents are first read when the rows are scored.
      if (!orvel::fileExists(file))
      {
        throw std::runtime_error("The model file is missing.");
      }
    }
    // Columns of both selections go into one list, and a column chosen by both models appears
    // twice. The cast is valid because ReadSelection has already limited the values to whole
    // numbers from 0 to 1039.
    std::vector<std::size_t> usedColumns;
    for (const std::vector<double>& selection : parameters.selections)
    {
      for (const double column : selection)
      {
        usedColumns.push_back(static_cast<std::size_t>(column));
      }
    }
    // Set back to the means file, since otherwise a scaling value refused below would be logged
    // against the recurrence model file.
    file = modeldirectory + "/" + MeanFile;
    // The two files may differ in length, so both are cut to the shorter one: 1040 means and 1045
    // deviations are compared over 1040 entries. ReadZScoreValues guarantees at least 1040, so no
    // selected column falls outside the cut lists.
    const std::size_t count = std::min(parameters.means.size(), parameters.deviations.size());
    StoredModelChecks::RequireScalingValues(
      std::vector<double>(parameters.means.begin(), parameters.means.begin() + static_cast<std::ptrdiff_t>(count)),
      file, std::vector<double>(parameters.deviations.begin(), parameters.deviations.begin() + static_cast<std::ptrdiff_t>(count)),
      modeldirectory + "/" + DeviationFile, usedColumns);
  }
  catch (const std::exception& error)
  {
    logger.WriteError("Error in reading the file: " + file + ". Error code : " + error.what());
    return false;
  }
  std::cout << "parameters read." << std::endl;

  try
  {
    const Matrix features = LoadPseudoProgressionTestingData(subjects, modeldirectory);
    const std::vector<std::string> names = SubjectNames(subjects);
    std::cout << "Feature writing started:" << std::endl;
    // Gives one matrix per stored selection; the two table names follow the same order,
    // pseudo-progression first.
    const std::vector<Matrix> selected =
      ScaleAndSelect(features, names, PseudoProgressionFeatureNames(), parameters,
                     { "PSU_ScaledSelectedFeatures.csv", "REC_ScaledSelectedFeatures.csv" }, outputdirectory);
    const std::vector<double> pseudoScores = predictOpenCVSVM(selected[0], modeldirectory + "/" + pseudoModelFileName);
    const std::vector<double> recurrenceScores =
      predictOpenCVSVM(selected[1], modeldirectory + "/" + recurrenceModelFileName);
    // The loop below indexes both score lists by subject, so a shorter list would be read past its
    // end. The exception is caught by the handler below, which logs it and returns false.
    if (pseudoScores.size() != subjects.size() || recurrenceScores.size() != subjects.size())
    {
      throw std::logic_error("The models did not score every subject.");
    }
    // The whole table is built in memory and written in one call after all scores are known, so a
    // failure while scoring leaves no half-filled table.
    std::string results = "SubjectName,Score (Pseudo), Score (Recurrence)\n";
    for (std::size_t i = 0; i < subjects.size(); ++i)
    {
      results +=
        names[i] + "," + NumberText::Fixed6(pseudoScores[i]) + "," + NumberText::Fixed6(recurrenceScores[i]) + "\n";
    }
    WriteTextFile(resultsFile, results);
    ReportRunPart(m_ProgressObserver, 0.9, 1.0, 1, 1);
  }
  catch (const std::exception& error)
  {
    // Needed even though the old file was removed at the start: the write itself may fail partway,
    // or the progress report may throw after the file is complete. A false return should leave no
    // results to be mistaken for valid ones.
    std::remove(resultsFile.c_str());
    logger.WriteError("Error caught during testing: " + std::string(error.what()));
    return false;
  }
  catch (...)
  {
    std::remove(resultsFile.c_str());
    logger.WriteError("Pseudo-progression prediction stopped on an unknown error.");
    return false;
  }
  return true;
}
