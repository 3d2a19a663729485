#pragma once

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vnl/vnl_matrix.h>

#include <string>
#include <vector>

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
  // Kept for programs outside Tevra that link this library.
  vnl_matrix<double> ReadNumberOfModalities(std::string fileName);

  // Creates the subfolders "T1", "T2", "T1CE", "T2Flair", "Perfusion", "DTI",
  // "RecurrenceOutput" and "Masks" of m_OutputFolder where missing. False,
  // creating nothing, when the folder holding m_OutputFolder is not writable
  // (the caller shows ReadOnlyMessage).
  // Kept for programs outside Tevra that link this library.
  bool SetupOutputFolders();

  // Writes one stage of the loaded-subject preprocessing under m_OutputFolder:
  // stage 0 (denoised) appends "_susan.nii.gz" to every file name, stage 1
  // (bias-corrected) "_n3.nii.gz", stage 2 (registered)
  // "_registration.nii.gz". With the conventional choice T1-Gd, FLAIR, T1 and
  // T2 go to "/T1CE/", "/T2Flair/", "/T1/" and "/T2/" under the names
  // fileNames[0..3]; with the perfusion choice time point i goes to
  // "/Perfusion/" as fileNames[4] + "_" + i; with the DTI choice map i goes to
  // "/DTI/" as fileNames[5] + "_" + i. Every file is attempted; throws
  // std::runtime_error naming the files that could not be written (an image
  // missing, a folder that cannot be made, a full disk), and
  // std::invalid_argument for an unknown stage or fewer than six file names.
  template <class TImage>
  void WritePreprocessedImages(const typename TImage::Pointer& t1ce, const typename TImage::Pointer& flair,
                               const typename TImage::Pointer& t1, const typename TImage::Pointer& t2,
                               const std::vector<typename TImage::Pointer>& perfusion,
                               const std::vector<typename TImage::Pointer>& dti,
                               const std::vector<std::string>& fileNames, int stage, bool useConventionalData,
                               bool usePerfusionData, bool useDTIData) const;

  // The folder the parameter files go to, without a trailing separator; set
  // by the user before each write. Starts as a dot followed by a backslash.
  std::string m_OutputFolder = ".\\";
};
