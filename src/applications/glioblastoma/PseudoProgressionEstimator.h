#pragma once

#include "Logging.h"

#include <itkImage.h>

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
// Stand-in: the object, its configuration and the feature operations exist; the training and
// prediction operations are not built yet.
class PseudoProgressionEstimator
{
public:
  using ImageType = itk::Image<float, 3>;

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

  // Model file names inside a model folder.
  std::string pseudoModelFileName;
  std::string recurrenceModelFileName;
  // Error lines of the estimator go to the daily log.
  orvel::Logging logger;

private:
  // Throws PseudoProgressionInputError for a missing image or label image, or two of different
  // extents (the label image is read at the image's indices).
  static void RequireSameGrid(const ImageType::Pointer& image, const ImageType::Pointer& labelImage);
};
