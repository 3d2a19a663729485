#pragma once

#include "ImageModality.h"

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vnl/vnl_matrix.h>

#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Pieces shared by the subject-based glioblastoma predictors (survival,
// molecular subtype): reading a subject's images and clinical file, sampling
// the intensities of the tumour regions, the intensity blocks and column names
// of their feature vectors, and the steps of a training and of a prediction
// on a stored model folder.
namespace SubjectModelSupport
{
using ImageType = itk::Image<float, 3>;
using ImagePointer = ImageType::Pointer;
using Subject = std::map<TEVRA::ImageModalityType, std::string>;
using Matrix = itk::VariableSizeMatrix<double>;

// The subject's entry for the key; empty when there is none.
std::string SubjectEntry(const Subject& subject, TEVRA::ImageModalityType key);

// Reads one three-dimensional image. Throws std::runtime_error naming what the
// image is and its path when the path is empty or the file cannot be read.
ImagePointer ReadSubjectImage(const std::string& path, const std::string& what);

// A copy linearly rescaled to 0 .. 255.
ImagePointer RescaledTo255(const ImagePointer& image);

// The 33 × 3 histogram configuration (start, step, end per intensity list).
// Throws std::runtime_error naming the file for another shape or a cell that
// is not a finite number.
vnl_matrix<double> ReadHistogramConfiguration(const std::string& path);

// The given folder, or when it is empty the program's data folder; throws
// std::runtime_error when there is none.
std::string DataFolderOr(const std::string& folder);

// The survival histogram configuration
// ("survival/Survival_HMFeatures_Configuration.csv") of the folder, or of the
// program's data folder when it is empty; dataFolder receives the folder used.
// Throws std::runtime_error with the text the predictors log.
vnl_matrix<double> ReadSurvivalHistogramConfiguration(const std::string& folder, std::string& dataFolder);

// The numbers of a subject's clinical file, which must hold exactly one line
// of at least fieldsNeeded finite numbers (age first). Throws
// std::runtime_error naming the file otherwise.
std::vector<double> ReadClinicalLine(const std::string& path, std::size_t fieldsNeeded);

// A stored list of one value per line (a trailing "," allowed), "nan" read as
// not-a-number. Throws std::runtime_error naming the file when it is missing,
// empty, holds more than one value on a line or a cell that is not a number,
// or is cut (its last value lacks the "," the others were written with).
std::vector<double> ReadStoredValues(const std::string& path);

// A stored column selection: whole numbers between 0 and columnCount - 1.
// Throws std::runtime_error naming the file otherwise.
std::vector<double> ReadStoredSelection(const std::string& path, unsigned int columnCount);

namespace Sampling
{
// Images in the sampling order of the intensity lists, and regions in the
// order of the lists (list r: region r / 11, image r % 11).
enum SampledImage
{
  SampledT1,
  SampledT2,
  SampledT1Gd,
  SampledFlair,
  SampledAxial,
  SampledFractional,
  SampledRadial,
  SampledTrace,
  SampledRcbv,
  SampledPsr,
  SampledPh,
  SampledImageCount
};
enum SampledRegion
{
  RegionEnhancing,
  RegionEdema,
  RegionNonEnhancing,
  RegionCount
};

// The images in the order the feature vectors list their statistics and
// histograms, with the name each carries in the column names; the stored
// models name the trace map differently, so the caller gives its name.
using ImageOrder = std::array<std::pair<SampledImage, const char*>, SampledImageCount>;
ImageOrder OutputImageOrder(const char* traceName);

// The regions in the order the histograms run over them.
using RegionOrder = std::array<std::pair<SampledRegion, const char*>, RegionCount>;
constexpr RegionOrder HistogramRegions = {
  { { RegionEnhancing, "ET" }, { RegionEdema, "ED" }, { RegionNonEnhancing, "NCR" } }
};
} // namespace Sampling

// The label scan and intensity sampling of a subject: the voxels of the
// enhancing (4), edema (2) and non-enhancing (1) regions in image order, the
// number of labelled (> 0) voxels, and the 33 intensity lists (region-major in
// the order enhancing, edema, non-enhancing; within a region the images T1,
// T2, T1Gd, FLAIR, DTI_AX, DTI_FA, DTI_RAD, DTI_TR, RCBV, pSR, PH), every
// image read at the label map's voxel index. Values are rounded to whole
// numbers in single precision (halves away from zero), except PH.
struct TumorIntensitySamples
{
  std::array<std::vector<ImageType::IndexType>, 3> regions;
  std::size_t brainCount = 0;
  std::array<std::vector<double>, 33> intensities;
};

// The eleven intensity images in the argument order of the predictors'
// feature operations.
struct IntensityImages
{
  ImagePointer t1ce, flair, t1, t2, rcbv, psr, ph, axial, fractional, radial, trace;
};

// The subject's eleven scans, each read and rescaled to 0 .. 255 (in the
// order RCBV, PH, T1Gd, FLAIR, T1, T2, DTI_AX, DTI_RAD, DTI_FA, DTI_TR, pSR).
// Throws std::runtime_error naming the scan that cannot be read.
IntensityImages ReadRescaledScans(const Subject& subject);

// Throws std::invalid_argument when an image is missing or not on the label
// map's grid.
TumorIntensitySamples SampleTumorIntensities(const ImagePointer& labels, const IntensityImages& images);

// The enhancing-tumour means and deviations of the eleven images (22 values,
// images in the order T1Gd, T1, T2, FLAIR, PH, pSR, RCBV, DTI_FA, DTI_AX,
// DTI_RAD, DTI_TR), then the histogram bin counts of every image in that order
// and, within it, of the regions enhancing, edema, non-enhancing (120 values).
// Throws std::invalid_argument when the configuration is not 33 × 3 or a row
// does not give the bin count the column names fix.
std::vector<double> EnhancingStatisticsAndHistograms(const TumorIntensitySamples& samples,
                                                     const vnl_matrix<double>& configuration);

// What the survival and molecular-subtype vectors share: the tumour masks
// (core pieces of at most 99 voxels removed), the voxel counts of their
// volume blocks (edema and brain from the label scan, enhancing and
// non-enhancing from the cleaned masks), the distances of the edema and of
// the core to the ventricles (label 7), and the enhancing-tumour statistics
// and histograms.
struct SharedSubjectFeatures
{
  std::vector<ImagePointer> masks; // core, enhancing, non-enhancing
  double edema = 0, enhancing = 0, nonEnhancing = 0, brain = 0;
  std::vector<double> distances;
  std::vector<double> intensities;
};
SharedSubjectFeatures ComputeSharedSubjectFeatures(const ImagePointer& labels, const IntensityImages& images,
                                                   const vnl_matrix<double>& configuration);

// The blocks one after the other; throws std::logic_error when they do not
// hold count values.
std::vector<double> Concatenate(const std::vector<const std::vector<double>*>& blocks, std::size_t count);

// The names of the 142 values above, then the nine location names.
std::vector<std::string> IntensityFeatureNames();
std::vector<std::string> LocationFeatureNames();

// A float image on the label map's grid: 1 where it holds the label, else 0.
ImagePointer LabelMask(const ImagePointer& labels, float label);

// Number of voxels holding 1.
std::size_t CountOnes(const ImagePointer& mask);

// Every NaN of the matrix becomes 0.
void ZeroNotANumbers(Matrix& matrix);

// The first ⌈0.2 × columns⌉ columns (whole numbers j with j < 0.2 × columns)
// by decreasing absolute effect size between the -1 and +1 rows.
std::vector<double> SelectColumnsByEffectSize(const Matrix& scaled, const std::vector<double>& labels);

// The listed names, in list order.
std::vector<std::string> NamesOf(const std::vector<std::string>& names, const std::vector<double>& columns);

// The matrix with the labels as one more column on the right.
Matrix WithLabelColumn(const Matrix& features, const std::vector<double>& labels);

// Trains and saves a linear SVM (C 1) on the training matrix (last column the
// labels). Throws std::runtime_error when it did not train or no model file
// came out.
void TrainLinearModel(const Matrix& training, const std::string& modelPath);

// Writes the text to the file; throws std::runtime_error naming the file when
// not every byte reached it.
void WriteTextFile(const std::string& path, const std::string& text);

// Writes a feature table (subject names, column names, values) as the
// toolkit's feature CSV; throws std::runtime_error naming the file when not
// every byte reached it.
void WriteFeatureTable(const Matrix& matrix, const std::vector<std::string>& subjectNames,
                       const std::vector<std::string>& columnNames, const std::string& path);

// A matrix row from the age and the feature vector; throws
// std::invalid_argument when the vector does not fill the remaining columns.
void SetFeatureRow(Matrix& matrix, unsigned int row, double age, const std::vector<double>& features);

// The feature matrix of a list of subjects: row i holds the age from the
// subject's clinical file and the subject's features. With clinicalFields 2
// the clinical file's second number (the outcome a training learns) is kept
// in outcomes. False for the first subject that fails, with error set to
// "Error in calculating the features for patient ID = <id>Error code : <reason>".
// subjectDone, when set, is called after each subject with the count done.
struct SubjectFeatureRows
{
  Matrix features;
  std::vector<std::string> names;
  std::vector<double> outcomes;
};
bool BuildSubjectFeatureRows(const std::vector<Subject>& subjects, unsigned int columnCount, std::size_t clinicalFields,
                             const std::function<std::vector<double>(const Subject&)>& subjectFeatures,
                             SubjectFeatureRows& rows, std::string& error,
                             const std::function<void(std::size_t done)>& subjectDone = nullptr);

// Runs a prediction's scoring, which appends one line per subject to the
// results text and returns the values, and writes outputFolder/results.csv
// (the header and the lines made, also after a failed scoring). Empty after
// fail was told why: the scoring threw ("Error caught during testing: ...")
// or the file could not be written.
std::vector<double> ScoreIntoResults(const std::string& header, const std::string& outputFolder,
                                     const std::function<std::vector<double>(std::string& lines)>& score,
                                     const std::function<void(const std::string&)>& fail);

// Throws std::runtime_error naming the file when a stored list does not hold
// exactly count values.
void RequireValueCount(const std::vector<double>& values, std::size_t count, const std::string& path);

itk::VariableLengthVector<double> ToVariableLength(const std::vector<double>& values);

// A file of the model folder could not be written.
struct OutputWriteError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};
// A model did not train or its file did not come out.
struct ModelTrainingError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// One model of a training: its labels (+1 / -1 per subject) and its files in
// the model folder.
struct TrainedModel
{
  const std::vector<double>* labels;
  std::string selectionFile; // the selected columns, one per line
  std::string selectedTable; // the selected scaled columns of every subject
  std::string modelFile;     // the SVM
};

// How a training stores its z-score means and deviations.
enum class ZScoreFileForm
{
  // One value per line, six decimals (a value that is not a number as "nan").
  SixDecimalColumn,
  // One line, every value followed by ",", each written as the shortest text
  // that reads back as the same double; a value that is not a number is
  // stored as 0.
  RoundTripLine,
};

// The common steps of a training once the raw feature matrix is built:
// "RawFeatures.csv", z-scoring (NaN becomes 0), "ScaledFeatures.csv", the
// means and deviations, then per model the effect-size selection, its files
// and a linear SVM. Throws OutputWriteError or ModelTrainingError.
void WriteTrainingFolder(const Matrix& features, const std::vector<std::string>& subjectNames,
                         const std::vector<std::string>& names, const std::string& meanFile,
                         const std::string& deviationFile, const std::vector<TrainedModel>& models,
                         const std::string& folder, ZScoreFileForm zScoreForm = ZScoreFileForm::SixDecimalColumn);

// The values as one line, every value written as the shortest text that reads
// back as the same double and followed by ",".
std::string RoundTripValueLine(const std::vector<double>& values);

// A model folder's z-score parameters and column selections.
struct StoredModelParameters
{
  std::vector<double> means;
  std::vector<double> deviations;
  std::vector<std::vector<double>> selections;
};

// Reads the means, the deviations (columnCount values each) and the
// selections in this order, then checks the statistics the selections use
// (StoredModelChecks::RequireScalingValues). Throws std::runtime_error;
// failedFile then names the file that could not be read or was refused.
StoredModelParameters ReadStoredModelParameters(const std::string& meanFile, const std::string& deviationFile,
                                                const std::vector<std::string>& selectionFiles,
                                                unsigned int columnCount, std::string& failedFile);

// The common steps of a prediction once the raw feature matrix is built:
// "RawFeatures.csv", z-scoring with the stored parameters (NaN becomes 0),
// "ScaledFeatures.csv", then per selection its matrix, written to the
// selected table of the same position. Returns the selected matrices; throws
// std::runtime_error when a table does not reach its file whole.
std::vector<Matrix> ScaleAndSelect(const Matrix& features, const std::vector<std::string>& subjectNames,
                                   const std::vector<std::string>& names, const StoredModelParameters& parameters,
                                   const std::vector<std::string>& selectedTables, const std::string& folder);
} // namespace SubjectModelSupport
