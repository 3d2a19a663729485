#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vnl/vnl_matrix.h>

#include <string>

// Stores the recurrence predictor's model parameters as CSV files in an output
// folder and reads them back:
//   "Recurrence_ZScore_Mean.csv", "Recurrence_ZScore_Std.csv" (one line of
//   feature-count values each), "Recurrence_COEF.csv" (45 x 45 perfusion PCA
//   axes), "Recurrence_MR.csv" (45 perfusion PCA means) and
//   "Recurrence_SVM_Modalities.csv" (the four modality-group choices).
// Values are written with up to 15 significant digits, "," between values,
// "\n" after every line, in the C notation.
class OutputWritingManager
{
public:
  // The text a caller shows when SetupOutputFolders finds the parent folder
  // read-only.
  static constexpr const char* ReadOnlyMessage = "Output directory is read only.";

  OutputWritingManager() = default;
  ~OutputWritingManager() = default;

  // Writes the model files into m_OutputFolder: the z-score files when the
  // feature count lies between 1 and 14, the PCA files when perfusion is used,
  // the modality file always. The scaled training matrix is not stored. A
  // file that cannot be written completely is logged to the daily log and
  // thrown as std::runtime_error naming the file; files of earlier steps stay.
  // Throws std::invalid_argument, before writing, when fewer means or
  // deviations than the feature count are given, or (with perfusion) not 45
  // PCA means and 45 x 45 axes.
  void SaveModelResults(itk::VariableSizeMatrix<double> scaledTrainingData, itk::VariableLengthVector<double> means,
                        itk::VariableLengthVector<double> deviations, itk::VariableLengthVector<double> pcaMean,
                        itk::VariableSizeMatrix<double> pcaTransformation, bool useConventionalData, bool useDTIData,
                        bool usePerfData, bool useDistData, int featureCount);

  // Reads the z-score and PCA files of a model folder. Throws
  // std::runtime_error naming the file when one is missing, unreadable, holds
  // a cell that is not a finite number, or has the wrong shape (z-score and
  // PCA mean files one line; as many deviations as means; PCA axes square and
  // as wide as the PCA mean). The outputs change only when all four are sound.
  void ReadModelParameters(std::string meanFile, std::string deviationFile, std::string pcaMatrixFile,
                           std::string pcaMeanFile, itk::VariableLengthVector<double>& means,
                           itk::VariableLengthVector<double>& deviations, itk::VariableSizeMatrix<double>& pcaMatrix,
                           itk::VariableLengthVector<double>& pcaMean);
  // The z-score files alone, checked likewise.
  void ReadModelParameters(std::string meanFile, std::string deviationFile, itk::VariableLengthVector<double>& means,
                           itk::VariableLengthVector<double>& deviations);

  // The whole table of a file; throws like ReadModelParameters.
  vnl_matrix<double> ReadNumberOfModalities(std::string fileName);

  // Creates the subfolders "T1", "T2", "T1CE", "T2Flair", "Perfusion", "DTI",
  // "RecurrenceOutput" and "Masks" of m_OutputFolder where missing. False,
  // creating nothing, when the folder holding m_OutputFolder is not writable
  // (the caller shows ReadOnlyMessage).
  bool SetupOutputFolders();

  // The folder the parameter files go to, without a trailing separator; set
  // by the user before each write. Starts as a dot followed by a backslash.
  std::string m_OutputFolder = ".\\";
};
