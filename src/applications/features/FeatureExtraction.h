#pragma once

#include "DescriptiveStatistics.h"
#include "FamilyEntry.h"
#include "FeatureOffsets.h"
#include "FeatureParameters.h"
#include "Logging.h"
#include "ROIConstruction.h"

#include "itkImage.h"

#include <map>
#include <string>
#include <vector>

// One radiomic feature extraction run for one subject: the images (one per
// modality) and their modality names, the label mask, the selected regions,
// the requested feature families with their parameter rows, the output file,
// the typed parameter values (FeatureParameters, read family by family) and
// the per-entry state the feature families read.
//
// Set-up errors are written to the run's log and to the subject's error file
// (<output folder>/<subject>.error, which holds the last error) and are raised
// as exceptions derived from std::exception, so that a caller shows them
// instead of running on bad input. Exists for itk::Image<float,2> and
// itk::Image<float,3>; the mask has the images' pixel type.
template <class TImage>
class FeatureExtraction : public FeatureParameters
{
public:
  using ImageType = TImage;
  using ImagePointer = typename TImage::Pointer;
  using IndexType = typename TImage::IndexType;
  using SizeType = typename TImage::SizeType;
  static constexpr unsigned int Dimension = TImage::ImageDimension;
  using Entry = RoiEntry<TImage>;

  // One parameter row: column name -> cell ("ParamName", "Value", ...).
  using ParameterRow = std::map<std::string, std::string>;
  // The parameter table: family name -> the family's rows.
  using ParameterTable = std::map<std::string, std::vector<ParameterRow>>;

  FeatureExtraction();
  FeatureExtraction(const FeatureExtraction&) = delete;
  FeatureExtraction& operator=(const FeatureExtraction&) = delete;

  // The subject identifier names the error file, so it must stay one plain
  // file name: an identifier with "/", "\", ".." or a NUL character is refused
  // with std::invalid_argument and the earlier identifier kept.
  void SetSubjectID(const std::string& subjectID);
  static bool IsSafeSubjectID(const std::string& subjectID);

  // Images and their modality names, in the same order. Lists of different
  // lengths are refused (log line, error file, std::invalid_argument) and the
  // earlier lists kept.
  void SetInputImages(const std::vector<ImagePointer>& images, const std::vector<std::string>& modalities);

  // Stores every family of the table with its enabled flag (missing from
  // enabled: not enabled) and its rows under their "ParamName" cell; a later
  // row of the same name replaces an earlier one; families without rows are
  // skipped.
  void SetRequestedFeatures(const ParameterTable& table, const std::map<std::string, bool>& enabled);

  // ROI values ("1,2", "1|2", empty or "all": every non-zero mask value) and
  // labels ("Necrosis|Edema", empty: the value texts). Values and labels of
  // different numbers are refused the same way whatever program runs this
  // (log, error file, std::invalid_argument); a value that is not a whole
  // number raises std::invalid_argument. Nothing changes on refusal.
  void SetSelectedRois(const std::string& values, const std::string& labels);

  // An existing folder gets "results_<id>.csv" inside it; a path with an
  // extension is the file itself (its folder is created); any other path is a
  // folder to create, with "results<id>.csv" inside. <id> is
  // orvel::getCurrentProcessID(). An empty path is refused.
  void SetOutputFilename(const std::string& path);

  // Replaces the subject's error file by this message and a line break; false
  // when it could not be written (no output folder, unsafe identifier, file
  // not writable).
  bool WriteErrorFile(const std::string& message);

  // Reads the rows of one family into the parameter values. "Generic" and
  // "Lattice" add to the run's general values; any other family starts from
  // the general values and adds its own rows, so no family sees the rows of
  // another. Malformed values (Bins, Radius, ...) raise FeatureParameterError
  // after a log line and the error file; the values then stay as they were.
  void SetFeatureParam(const std::string& familyName);

  // After "Generic" was read: the quantisation type and extent must be set
  // (else FeatureParameterError naming the key); missing resampling keys are
  // reported on the error stream and the run goes on.
  void CheckRequiredParameters();

  // The mask must be set and hold a voxel that is not 0; else log line, error
  // file and std::runtime_error "Mask hasn't been initialized ...".
  void CheckMask();

  // Hands mask, regions and lattice settings to the region construction,
  // builds the entry list and takes over its lattice mode and window size.
  std::vector<Entry> BuildRoiEntries();

  // Offset sets for one radius (see BuildOffsets): set 0 for the whole image,
  // and in 3-D the X, Y and Z sets of the slice computations. A direction text
  // that does not fit the dimension is reported on the error stream and in
  // the error file; the sets then hold the offsets read before it.
  std::vector<OffsetVectorPointer<TImage::ImageDimension>> GetOffsets(int radius, int directions);

  // Physical diagonal of the region where the mask equals 1.
  float GetROIDiagonal(const ImagePointer& image, const ImagePointer& mask);

  // The run's state; the members are public because the feature families of a
  // run read them directly.
  DescriptiveStatistics<float> m_statistics;
  float m_quantizationMinimum = 0;
  float m_quantizationMaximum = 0;
  std::map<int, DescriptiveStatistics<float>> m_roiStatistics;
  ImagePointer m_mask;
  std::vector<int> m_roi;
  std::vector<std::string> m_roiLabels;
  std::vector<ImagePointer> m_inputImages;
  std::vector<std::string> m_modality;
  std::map<std::string, FamilyEntry> m_Features;
  std::string m_outputFile;
  std::string m_outputFolder;
  bool m_verticallyConcatenated = false;
  std::string m_verticalRows;
  bool m_algorithmDone = false;
  bool m_roiChecked = false;
  std::string m_subjectID;
  std::string m_horizontalValues;
  std::string m_horizontalNames;
  ROIConstruction<TImage> m_roiConstruction;
  orvel::Logging m_logger;
  int m_currentRoiValue = 0;
  std::vector<float> m_currentRoiValues;
  IndexType m_currentLatticePoint;
  IndexType m_currentPatchStart;
  bool m_LatticeComputation = false;
  SizeType m_latticeWindowSize;
  std::map<std::string, std::vector<double>> m_latticeFeatureValues;
  std::string m_currentLatticeLabel;
  int m_currentRadius = 0;
  int m_currentBins = 0;
  // Radius in world units for a Radius value of -1.
  float m_Radius_Float = 0;

private:
  void ApplyParameter(FeatureParameters& values, const std::string& name, const std::string& value) const;
  std::vector<double> MaskSpacing() const;
  // A set-up error: one log line (an error line when asked) and the error file.
  void ReportSetUpError(const std::string& logLine, const std::string& errorFileMessage, bool errorLine);

  // The values after the general families were read; every other family
  // starts from them.
  FeatureParameters m_generalParameters;
};

extern template class FeatureExtraction<itk::Image<float, 2>>;
extern template class FeatureExtraction<itk::Image<float, 3>>;
