/*
 * Standardises feature columns in two steps: ColumnStatistics reduces a matrix to one mean and one
 * deviation per column, and ZScores applies such a pair to the same matrix or to another. The
 * one-argument overloads keep the pair in the object and leave the last column alone, so training
 * or SetParameters has to come before testing there. The overloads with vectors receive or hand
 * back the pair, scale the full width and leave the object as it was. Testing forms check the
 * vector lengths before ZScores indexes them; training forms have just sized the vectors
 * themselves.
 */
#include "FeatureScalingClass.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
// Mean and sample deviation of the first columnCount columns, in row order.
void ColumnStatistics(const itk::VariableSizeMatrix<double>& data, unsigned int columnCount,
                      itk::VariableLengthVector<double>& mean, itk::VariableLengthVector<double>& deviation)
{
  const unsigned int rows = data.Rows();
  mean.SetSize(columnCount);
  deviation.SetSize(columnCount);
  for (unsigned int column = 0; column < columnCount; ++column)
  {
    double sum = 0.0;
    for (unsigned int row = 0; row < rows; ++row)
    {
      sum += data(row, column);
    }
    const double columnMean = sum / static_cast<double>(rows);
    double squares = 0.0;
    for (unsigned int row = 0; row < rows; ++row)
    {
      const double difference = data(row, column) - columnMean;
      squares += difference * difference;
    }
    mean[column] = columnMean;
    // A column of 1, 2, 3 has mean 2 and squares 1 + 0 + 1 = 2, so the deviation is sqrt(2 / 2) =
    // 1. A single row gives 0 / 0, not-a-number. Rows are converted before the subtraction because
    // an unsigned 0 - 1 would wrap around.
    deviation[column] = std::sqrt(squares / (static_cast<double>(rows) - 1.0));
  }
}

// ZScores reads entries 0 to needed - 1 of both vectors without a range check, so shorter ones
// must be stopped here. Longer vectors pass, and their extra entries are ignored.
void CheckStatistics(unsigned int needed, const itk::VariableLengthVector<double>& mean,
                     const itk::VariableLengthVector<double>& deviation)
{
  if (mean.Size() < needed || deviation.Size() < needed)
  {
    throw std::invalid_argument("Feature scaling: the scaling parameters hold " + std::to_string(mean.Size()) +
                                " means and " + std::to_string(deviation.Size()) + " deviations for " +
                                std::to_string(needed) + " feature columns.");
  }
}
// Z-scores of the first featureColumns columns with the given statistics;
// the columns after them are copied unchanged. With zeroDeviationGivesZero a
// column whose deviation is exactly 0 becomes 0 instead of IEEE's result.
itk::VariableSizeMatrix<double> ZScores(const itk::VariableSizeMatrix<double>& data, unsigned int featureColumns,
                                        const itk::VariableLengthVector<double>& mean,
                                        const itk::VariableLengthVector<double>& deviation, bool zeroDeviationGivesZero)
{
  const unsigned int rows = data.Rows();
  const unsigned int columns = data.Cols();
  itk::VariableSizeMatrix<double> scaled;
  scaled.SetSize(rows, columns);
  for (unsigned int row = 0; row < rows; ++row)
  {
    for (unsigned int column = 0; column < featureColumns; ++column)
    {
      // Take a column with mean 3 and deviation 0: a value of 5 gives infinity and a value of 3
      // not-a-number, unless the flag turns both into 0. RemoveNans would catch only the second.
      scaled(row, column) = zeroDeviationGivesZero && deviation[column] == 0.0
                              ? 0.0
                              : (data(row, column) - mean[column]) / deviation[column];
    }
    for (unsigned int column = featureColumns; column < columns; ++column)
    {
      scaled(row, column) = data(row, column);
    }
  }
  return scaled;
}
} // namespace

itk::VariableSizeMatrix<double>
FeatureScalingClass::ScaleGivenTrainingFeatures(const itk::VariableSizeMatrix<double>& data)
{
  const unsigned int columns = data.Cols();
  // Five columns give 4 features and a label. The guard keeps an empty matrix from wrapping 0 - 1
  // to the largest unsigned value, which would become the loop bound.
  const unsigned int featureColumns = columns > 0 ? columns - 1 : 0;
  // Replaces whatever statistics the object held, including those from SetParameters.
  ColumnStatistics(data, featureColumns, m_ZScoreMean, m_ZScoreStd);
  return ZScores(data, featureColumns, m_ZScoreMean, m_ZScoreStd, false);
}

itk::VariableSizeMatrix<double>
FeatureScalingClass::ScaleGivenTestingFeatures(const itk::VariableSizeMatrix<double>& data)
{
  const unsigned int columns = data.Cols();
  const unsigned int featureColumns = columns > 0 ? columns - 1 : 0;
  // Before any training or SetParameters the stored vectors are empty, so a matrix of two or more
  // columns throws here.
  CheckStatistics(featureColumns, m_ZScoreMean, m_ZScoreStd);
  return ZScores(data, featureColumns, m_ZScoreMean, m_ZScoreStd, false);
}

void FeatureScalingClass::ScaleGivenTrainingFeatures(const itk::VariableSizeMatrix<double>& data,
                                                     itk::VariableSizeMatrix<double>& scaled,
                                                     itk::VariableLengthVector<double>& mean,
                                                     itk::VariableLengthVector<double>& deviation)
{
  itk::VariableLengthVector<double> columnMean;
  itk::VariableLengthVector<double> columnDeviation;
  ColumnStatistics(data, data.Cols(), columnMean, columnDeviation);
  // Every column counts as a feature, so a label column left in the matrix would be scaled too.
  const itk::VariableSizeMatrix<double> result = ZScores(data, data.Cols(), columnMean, columnDeviation, false);
  // Assigned last so that the outputs may alias the input.
  scaled = result;
  mean = columnMean;
  deviation = columnDeviation;
}

itk::VariableSizeMatrix<double>
FeatureScalingClass::ScaleGivenTestingFeatures(const itk::VariableSizeMatrix<double>& data,
                                               const itk::VariableLengthVector<double>& mean,
                                               const itk::VariableLengthVector<double>& deviation)
{
  CheckStatistics(data.Cols(), mean, deviation);
  return ZScores(data, data.Cols(), mean, deviation, true);
}

double FeatureScalingClass::GetZScore(double mean, double deviation, double value)
{
  return (value - mean) / deviation;
}

// The two lengths are not compared here; the one-argument ScaleGivenTestingFeatures checks them
// against its matrix.
void FeatureScalingClass::SetParameters(const itk::VariableLengthVector<double>& mean,
                                        const itk::VariableLengthVector<double>& deviation)
{
  m_ZScoreMean.SetSize(mean.Size());
  m_ZScoreMean = mean;
  m_ZScoreStd.SetSize(deviation.Size());
  m_ZScoreStd = deviation;
}
