#pragma once

#include "Logging.h"

#include <string>
#include <vector>

// Number of columns of one subject's feature row: 5 shape values, 23 region blocks of 35 values
// and 23 histogram principal-component blocks of 10 scores.
constexpr std::size_t kPseudoProgressionFeatureCount = 1040;

// The names of the 1040 columns of a feature row, in row order (the selected-feature files of a
// model folder hold 0-based positions in this list, so its order never changes).
const std::vector<std::string>& PseudoProgressionFeatureNames();

// The glioblastoma pseudo-progression estimator: two two-class SVMs (pseudo-progression and
// recurrence) over one radiomic feature row per subject. One lives in the main window for the
// whole run.
//
// Stand-in: the object, its configuration and the first-order feature operations exist; the
// training and prediction operations are not built yet.
class PseudoProgressionEstimator
{
public:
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

  // Model file names inside a model folder.
  std::string pseudoModelFileName;
  std::string recurrenceModelFileName;
  // Error lines of the estimator go to the daily log.
  orvel::Logging logger;
};
