#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>

// Z-score scaling of feature matrices (one row per sample, one column per
// feature): every value becomes (value - column mean) / column deviation,
// the deviation being the sample standard deviation (divisor rows - 1).
// Training forms compute the statistics from the matrix they scale; testing
// forms apply statistics computed earlier, normally on a model's training
// data. There is no guard against a zero deviation in the training forms:
// IEEE arithmetic decides (0/0 is not-a-number), callers clean up.
class FeatureScalingClass
{
public:
  FeatureScalingClass() = default;
  ~FeatureScalingClass() = default;

  // Scales columns 0 .. C-2 and copies the last (label) column unchanged;
  // stores the C-1 means and deviations in m_ZScoreMean and m_ZScoreStd.
  itk::VariableSizeMatrix<double> ScaleGivenTrainingFeatures(const itk::VariableSizeMatrix<double>& data);

  // Scales columns 0 .. C-2 with the stored statistics and copies the last
  // column unchanged. Throws std::invalid_argument when fewer statistics are
  // stored than there are columns to scale.
  itk::VariableSizeMatrix<double> ScaleGivenTestingFeatures(const itk::VariableSizeMatrix<double>& data);

  // Scales every column; the statistics go to mean and deviation (C entries
  // each); the stored members are not touched.
  void ScaleGivenTrainingFeatures(const itk::VariableSizeMatrix<double>& data, itk::VariableSizeMatrix<double>& scaled,
                                  itk::VariableLengthVector<double>& mean,
                                  itk::VariableLengthVector<double>& deviation);

  // Scales every column with the given statistics; a column whose deviation is
  // exactly 0 becomes 0. Throws std::invalid_argument when a statistics vector
  // has fewer entries than the matrix has columns.
  itk::VariableSizeMatrix<double> ScaleGivenTestingFeatures(const itk::VariableSizeMatrix<double>& data,
                                                            const itk::VariableLengthVector<double>& mean,
                                                            const itk::VariableLengthVector<double>& deviation);

  // (value - mean) / deviation, unguarded.
  // Kept for programs outside Tevra that link this library.
  double GetZScore(double mean, double deviation, double value);

  // Copies the two vectors into the stored statistics.
  void SetParameters(const itk::VariableLengthVector<double>& mean, const itk::VariableLengthVector<double>& deviation);

  itk::VariableLengthVector<double> m_ZScoreMean;
  itk::VariableLengthVector<double> m_ZScoreStd;
};
