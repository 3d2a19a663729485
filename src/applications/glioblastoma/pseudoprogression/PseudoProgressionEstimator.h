#pragma once

#include "FeatureExtractionClass.h"
#include "FeatureScalingClass.h"
#include "ImageModality.h"
#include "Logging.h"
#include "RunProgress.h"
#include "PerfusionPCA.h"

#include <itkImage.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vtkSmartPointer.h>
#include <vtkTable.h>

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Number of columns of one subject's feature row: 5 shape values, 23 region blocks of 35 values
// and 23 histogram principal-component blocks of 10 scores.
constexpr std::size_t kPseudoProgressionFeatureCount = 1040;

// The names of the 1040 columns of a feature row, in row order (the selected-feature files of a
// model folder hold 0-based positions in this list, so its order never changes).
const std::vector<std::string>& PseudoProgressionFeatureNames();

// Keys of a subject's 23 source images, in region-block order: "C0" T1, "C1" T1Gd, "C2" T2,
// "C3" FLAIR, "C4" T1 - T1Gd, "C5" T2 - FLAIR, "D0" axial diffusivity, "D1" FA, "D2" radial
// diffusivity, "D3" trace, "P0" peak height, "P1" percentage signal recovery, "P2" RCBV, "Z0" to
// "Z9" the ten principal-component images of the perfusion series. Byte-wise key order is this
// order, so walking a ModalityFeatureMap visits the blocks in row order.
const std::vector<std::string>& PseudoProgressionSourceKeys();

// The same keys in the order the histogram principal-component blocks take their sources
// (T1 - T1Gd third, after T1Gd).
const std::vector<std::string>& PseudoProgressionHistogramSourceKeys();

// Column prefix of a source's region block ("T1", "T1CE", ..., "T1TC", ..., "PCA10"); throws
// std::invalid_argument for an unknown key.
const std::string& PseudoProgressionSourcePrefix(const std::string& key);

// Features of one source image inside the subject's region (the voxels labelled exactly 1).
// The first four blocks, in this order, are the 35 values of the source's region block.
struct ModalityFeatures
{
  std::vector<double> histogram;      // 10 bin percentages
  std::vector<double> intensity;      // 7 intensity statistics
  std::vector<double> cooccurrence;   // 8 co-occurrence features
  std::vector<double> runLength;      // 10 run-length features
  std::vector<double> wholeHistogram; // 255 counts, the input of the histogram principal components
};

// A subject's records keyed by PseudoProgressionSourceKeys().
using ModalityFeatureMap = std::map<std::string, ModalityFeatures>;

// A subject's input the features cannot be computed from: a missing image, an empty region or
// two images on different grids. The message names the subject and the image once the per-subject
// assembly has added them.
class PseudoProgressionInputError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The glioblastoma pseudo-progression estimator: two two-class SVMs (pseudo-progression and
// recurrence) over one radiomic feature row per subject. One lives in the main window for the
// whole run.
//
// Training computes one 1040-value row per subject, z-scores the rows, selects 208 columns per
// model by effect size and trains both models; everything prediction needs goes into the model
// folder. Prediction recomputes the rows of new subjects with the stored reductions (nothing is
// fitted on the subjects at hand, so a subject's row never depends on the others), scales them with
// the stored parameters and writes both scores per subject to "results.csv".
class PseudoProgressionEstimator
{
public:
  using ImageType = itk::Image<float, 3>;
  using Subject = std::map<TEVRA::ImageModalityType, std::string>;
  using Matrix = itk::VariableSizeMatrix<double>;
  using Vector = itk::VariableLengthVector<double>;
  // Per subject (0-based position in the list): its label-1 voxels and one row per voxel, holding
  // the voxel's perfusion curve or, after a reduction, its ten component scores scaled to 0-255.
  using PerfusionSampleMap = PerfusionPCA::PerfusionMapType;
  // One 255-count whole-range histogram per subject, subjects in list order.
  using HistogramList = std::vector<std::vector<double>>;
  // The 23 histogram lists in the argument order of the histogram reductions: T1, T1Gd,
  // T1 - T1Gd, T2, FLAIR, T2 - FLAIR, AX, FA, RAD, TR, PH, pSR, RCBV, perfusion components 1-10.
  using ModalityHistograms = std::array<HistogramList, 23>;
  // The stored reductions: pair 0 the perfusion curves ("PCA_PERF.csv", "Mean_PERF.csv"), pairs
  // 1-22 the histogram reductions in the block order of "PCA_Others.csv" / "Mean_Others.csv"
  // (T1, T1Gd, T2, FLAIR, T1 - T1Gd, T2 - FLAIR, AX, FA, RAD, TR, PH, pSR, RCBV, components 1-10).
  using ReductionMatrices = std::array<Matrix, 24>;
  using ReductionMeans = std::array<Vector, 24>;

  PseudoProgressionEstimator();
  ~PseudoProgressionEstimator();
  PseudoProgressionEstimator(const PseudoProgressionEstimator&) = delete;
  PseudoProgressionEstimator& operator=(const PseudoProgressionEstimator&) = delete;

  // Intensity block of the region samples (values expected in 0-255): minimum, maximum, mean,
  // variance and standard deviation (divisor n - 1), skewness and kurtosis (moments over n with
  // that standard deviation, no 3 subtracted). An empty sample gives seven NaN values.
  std::vector<double> GetIntensityFeatures(std::vector<float> samples) const;

  // Percentage of all samples in each of numberOfBins bins spanning 0 to 255 (bin width cut to
  // two decimals, last upper edge 255; a bin takes (lower, upper], the first bin also 0).
  // Empty when numberOfBins is below 1.
  std::vector<double> GetHistogramFeatures(std::vector<float> samples, int numberOfBins) const;

  // Raw counts over 255 bins of width 1: entry i counts the samples in (i, i + 1].
  std::vector<double> GetHistogramFeaturesWhole(std::vector<float> samples) const;

  // Voxel-wise first - second (single precision) on the first image's grid; origin, spacing and
  // direction are the first image's. Throws PseudoProgressionInputError for a missing image or
  // images of different sizes.
  ImageType::Pointer MakeDifferenceImage(ImageType::Pointer first, ImageType::Pointer second) const;

  // Samples the image (values expected in 0-255) at the voxels labelled exactly 1, each value
  // rounded half away from zero, and computes the five blocks of the record; the texture blocks
  // see the unrounded image through the label image. Throws PseudoProgressionInputError for a
  // missing image, a label image of another size or a region without a voxel labelled 1.
  ModalityFeatures GetModalityFeatures(ImageType::Pointer image, ImageType::Pointer labelImage) const;

  // Co-occurrence block: per offset of the 13 half-neighbourhood offsets, a 16-bin matrix over
  // grey values 0-255 of the voxel pairs whose both voxels are labelled 1, then the mean over the
  // offsets of correlation, inertia, entropy, inverse difference moment, cluster shade, cluster
  // prominence, Haralick's correlation and energy. An offset without a pair gives NaN values.
  std::vector<double> GetGLCMFeatures(ImageType::Pointer image, ImageType::Pointer labelImage) const;

  // Run-length block: per offset, a 16-grey-bin run-length matrix of the runs starting at voxels
  // labelled 1 (a run goes on through following voxels of the same grey bin, labelled or not);
  // the run-length axis spans 0 to the largest double, so every run is in its first bin. The mean
  // over the 13 offsets of the ten features in the standard order, short-run emphasis first.
  std::vector<double> GetGLRLMFeatures(ImageType::Pointer image, ImageType::Pointer labelImage) const;

  // Shape block of the lesion (every non-zero label voxel), split into face-connected components;
  // components of fewer than 20 voxels are left out. Mean eccentricity sqrt(1 - (m1 / m3)^2) of
  // the smallest and largest principal moments, mean elongation, summed perimeter, mean roundness
  // and mean flatness. Without a measured component: NaN, NaN, 0, NaN, NaN. Throws
  // PseudoProgressionInputError for a missing label image.
  std::vector<double> GetShapeFeatures(ImageType::Pointer labelImage) const;

  // The records of one subject's 23 prepared source images (rescaled to 0-255), keyed as
  // PseudoProgressionSourceKeys(). Throws PseudoProgressionInputError naming the subject and the
  // image when a source is missing or its features cannot be computed.
  ModalityFeatureMap GetSubjectModalityFeatures(const std::string& subjectName,
                                                const std::map<std::string, ImageType::Pointer>& sourceImages,
                                                ImageType::Pointer labelImage) const;

  // The first 810 values of a subject's row: the 5 shape values, then the 35-value region block
  // of every source in key order. Throws std::invalid_argument when a key is missing or a block
  // has the wrong length.
  std::vector<double> AssembleRegionFeatureRow(const std::vector<double>& shapeFeatures,
                                               const ModalityFeatureMap& records) const;

  // Trains both models on the subjects (each with its class code file under FEAT) and writes the
  // model folder. The four flags are not read: the row is always the full 1040 columns. False, with
  // the reason in the daily log, when anything failed (a subject's images or code, a PCA, a file
  // that could not be written whole, a model that did not train).
  bool TrainNewModelOnGivenData(std::vector<Subject> subjects, const std::string& outputdirectory, bool cbConvData,
                                bool cbDTIData, bool cbPerfData, bool cbDistData);

  // Scores the subjects with the model folder's models into outputdirectory/"results.csv" (one
  // line per subject: name, pseudo-progression score, recurrence score) beside the four feature
  // tables. inputdirectory and the flags are not read. False, with the reason in the daily log and
  // no "results.csv", when a stored file is missing, short or damaged or anything else failed.
  bool PseudoProgressionEstimateOnExistingModel(std::vector<Subject> subjects, const std::string& modeldirectory,
                                                const std::string& inputdirectory, const std::string& outputdirectory,
                                                bool cbConventionalData, bool cbDTIData, bool cbPerfData,
                                                bool cbDistData);

  // The training rows (subjects x 1040) in list order; appends each subject's class code (the first
  // value of its FEAT file) to labels and writes the four reduction files into outputdirectory.
  // Throws std::exception naming the subject and what is wrong (a missing or unreadable image,
  // images off the label image's grid, an empty label-1 region, a perfusion series of fewer than 45
  // time points, a code file without a number) before any reduction runs.
  Matrix LoadPseudoProgressionTrainingData(const std::vector<Subject>& subjects, std::vector<double>& labels,
                                           std::string outputdirectory);

  // The rows of new subjects, computed with the model folder's stored reductions. Reads no FEAT
  // file and writes nothing. Throws like the training loader, and for a damaged reduction file.
  Matrix LoadPseudoProgressionTestingData(const std::vector<Subject>& subjects, std::string modeldirectory);

  // Pooled PCA of the first 45 time points of every region curve of every subject: fills the 45 x 45
  // transformation (column k = component k) and the 45 means, and returns per subject its voxels
  // with their first ten scores, each column scaled to 0-255 over that subject's voxels. Throws
  // std::invalid_argument for curves of fewer than 45 time points, values that are not finite or
  // fewer than two region voxels in all, and std::runtime_error when the PCA gives no usable axes.
  PerfusionSampleMap CombineAndCalculatePerfusionPCA(PerfusionSampleMap samples, Matrix& transformation, Vector& mean);

  // The same projection with a stored transformation (at least 45 x 45) and mean (at least 45).
  PerfusionSampleMap CombineAndCalculatePerfusionPCAForTestData(PerfusionSampleMap samples,
                                                                const Matrix& transformation, const Vector& mean);

  // One PCA across the subjects per histogram list; returns per subject the first ten scores of
  // every list in argument order (230 values) and writes outputdirectory/"PCA_Others.csv" (23 blocks
  // of 255 x 255) and "Mean_Others.csv" (23 lines of 255) in block order. A list whose PCA fails
  // (or gives values that are not finite) is logged by name and contributes zeros: zero scores,
  // a zero block and a zero mean line, which prediction reproduces. Throws std::invalid_argument
  // for lists of different lengths, no subjects or histograms that are not 255 finite counts, and
  // std::runtime_error when a file is not written whole.
  std::vector<std::vector<double>> CombineAllThePerfusionFeaures(ModalityHistograms histograms,
                                                                 std::string outputdirectory);

  // Reads the four reduction files of a model folder into the 24 pairs. Every file is read whole
  // and checked (finite numbers, "PCA_PERF.csv" at least 45 x 45 and "Mean_PERF.csv" at least 45
  // values, "PCA_Others.csv" at least 5865 lines of 255, "Mean_Others.csv" at least 23 lines of 255)
  // before anything is copied; std::runtime_error naming the file otherwise, outputs untouched.
  void ReadAllTheModelParameters(std::string modeldirectory, ReductionMatrices& matrices, ReductionMeans& means);

  // A table of `columns` unnamed double columns holding `rows` zeros each (none when not positive):
  // the scores that stand in for a histogram PCA that failed.
  static vtkSmartPointer<vtkTable> MakePCAMatrix(int columns, int rows);

  // Each column mapped linearly onto 0-255 (PerfusionPCA::ColumnWiseScaling).
  // Kept for programs outside Tevra that link this library.
  static Matrix ColumnWiseScaling(Matrix matrix);

  // Model file names inside a model folder.
  std::string pseudoModelFileName;
  std::string recurrenceModelFileName;
  // Error lines of the estimator go to the daily log.
  orvel::Logging logger;
  // Z-scoring with explicit parameters and the class codes' label lists; neither keeps model data.
  FeatureScalingClass featureScaling;
  FeatureExtractionClass featureExtraction;
  // Told how far a training or estimate is (see RunProgress.h): after each
  // subject of every pass and after the closing stages. Unset by default.
  RunProgress m_ProgressObserver;

private:
  // Throws PseudoProgressionInputError for a missing image or label image, or two of different
  // extents (the label image is read at the image's indices).
  static void RequireSameGrid(const ImageType::Pointer& image, const ImageType::Pointer& labelImage);
};
