/*
 * Computes a standardized difference of class means for each column. The rows are split by label
 * once, and the two row lists then serve every column, which is passed over twice: first for the
 * means, then for the squared deviations around them. Undefined results are replaced only at the
 * end, so not-a-number values travel freely through the steps before.
 */
#include "EffectSize.h"

#include <algorithm>
#include <cmath>

std::vector<double> ComputeEffectSizes(const itk::VariableSizeMatrix<double>& features,
                                       const std::vector<double>& labels)
{
  const unsigned int columns = features.Cols();
  // Taking the smaller count keeps the row index inside both the labels and the matrix when their
  // lengths differ.
  const std::size_t rows = std::min<std::size_t>(labels.size(), features.Rows());
  std::vector<unsigned int> negativeRows;
  std::vector<unsigned int> positiveRows;
  for (std::size_t row = 0; row < rows; ++row)
  {
    if (labels[row] == -1.0)
    {
      negativeRows.push_back(static_cast<unsigned int>(row));
    }
    else if (labels[row] == 1.0)
    {
      positiveRows.push_back(static_cast<unsigned int>(row));
    }
  }
  // Kept as floating point so that an empty group yields 0/0, not a number, for its mean instead
  // of an integer division by zero, and so that count - 1 cannot wrap around.
  const double negativeCount = static_cast<double>(negativeRows.size());
  const double positiveCount = static_cast<double>(positiveRows.size());

  std::vector<double> effectSizes(columns, 0.0);
  for (unsigned int column = 0; column < columns; ++column)
  {
    double negativeSum = 0.0;
    for (const unsigned int row : negativeRows)
    {
      negativeSum += features(row, column);
    }
    double positiveSum = 0.0;
    for (const unsigned int row : positiveRows)
    {
      positiveSum += features(row, column);
    }
    const double negativeMean = negativeSum / negativeCount;
    const double positiveMean = positiveSum / positiveCount;
    double negativeSquares = 0.0;
    for (const unsigned int row : negativeRows)
    {
      const double difference = features(row, column) - negativeMean;
      negativeSquares += difference * difference;
    }
    double positiveSquares = 0.0;
    for (const unsigned int row : positiveRows)
    {
      const double difference = features(row, column) - positiveMean;
      positiveSquares += difference * difference;
    }
    // The sample variances first, then multiplied back by n - 1: a group of
    // one sample gives 0/0 and so an undefined pooled deviation.
    const double negativeVariance = negativeSquares / (negativeCount - 1.0);
    const double positiveVariance = positiveSquares / (positiveCount - 1.0);
    // Weights each variance by its degrees of freedom. For -1 rows 1, 3 and +1 rows 5, 7 the means
    // are 2 and 6, both variances are 2, the pooled variance is 2, and the effect size is -4 /
    // sqrt(2), about -2.83.
    const double pooledVariance =
      ((positiveCount - 1.0) * positiveVariance + (negativeCount - 1.0) * negativeVariance) /
      (positiveCount + negativeCount - 2.0);
    const double effectSize = (negativeMean - positiveMean) / std::sqrt(pooledVariance);
    effectSizes[column] = std::isnan(effectSize) ? 0.0001 : effectSize;
  }
  return effectSizes;
}
