/*
 * Ranks features by how well they separate each sample from its nearest neighbour of another class
 * while agreeing with its nearest neighbour of the same class. Columns are first brought to a
 * common scale, so that no feature dominates the distance by its units. Then every sample is
 * compared with all others, so the work grows with the square of the sample count.
 */
#include "ReliefFFeatureSelectionStrategy.h"

#include "FeatureSubsetEvaluation.h"
#include "SvmTrainingHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::vector<int> ReliefFFeatureSelectionStrategy::PerformFeatureSelectionBasedTraining(
  const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, IClassifierStrategy*)
{
  FeatureSelectionSupport::PrintLine("Entering RELIEF-F feature selection.");
  FeatureSelectionSupport::CheckInput(features, labels, nullptr, false);
  const std::size_t featureCount = features.Cols();
  const std::size_t sampleCount = labels.size();

  // Each column onto [0, 1]; the range always includes 0, and a column without
  // range becomes 0.5 everywhere.
  std::vector<std::vector<double>> normalised(sampleCount, std::vector<double>(featureCount, 0.0));
  for (std::size_t feature = 0; feature < featureCount; ++feature)
  {
    // Starting both bounds at 0 keeps 0 in the range: values 2 and 4 become 0.5 and 1, and a
    // column that is 5 everywhere becomes 1. Only a column of zeros has no range.
    double high = 0.0;
    double low = 0.0;
    for (std::size_t sample = 0; sample < sampleCount; ++sample)
    {
      const double value = features(static_cast<unsigned int>(sample), static_cast<unsigned int>(feature));
      high = std::max(high, value);
      low = std::min(low, value);
    }
    for (std::size_t sample = 0; sample < sampleCount; ++sample)
    {
      const double value = features(static_cast<unsigned int>(sample), static_cast<unsigned int>(feature));
      normalised[sample][feature] = high != low ? (value - low) / (high - low) : 0.5;
    }
  }

  const auto distance = [&normalised, featureCount](std::size_t first, std::size_t second)
  {
    double sum = 0.0;
    for (std::size_t feature = 0; feature < featureCount; ++feature)
    {
      sum += std::fabs(normalised[first][feature] - normalised[second][feature]);
    }
    return sum;
  };
  // The class of a sample is its label truncated to an integer; labels that
  // have no integer value share one class of their own.
  const auto classOf = [&labels](std::size_t sample)
  {
    // Labels 1.2 and 1.7 both fall into class 1.
    const double label = std::trunc(labels[sample]);
    // Written as a negation so that NaN is caught along with infinities and values too large to
    // convert to a 64-bit integer.
    if (!(std::fabs(label) < 9.0e18))
    {
      return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(label);
  };

  std::vector<double> weights(featureCount, 0.0);
  for (std::size_t sample = 0; sample < sampleCount; ++sample)
  {
    std::size_t hit = 0;
    std::size_t miss = 0;
    double hitDistance = std::numeric_limits<double>::infinity();
    double missDistance = std::numeric_limits<double>::infinity();
    for (std::size_t other = 0; other < sampleCount; ++other)
    {
      if (other == sample)
      {
        continue;
      }
      const double d = distance(sample, other);
      if (classOf(other) == classOf(sample))
      {
        // On equal distances the sample with the lower number stays the neighbour.
        if (d < hitDistance)
        {
          hitDistance = d;
          hit = other;
        }
      }
      else if (d < missDistance)
      {
        missDistance = d;
        miss = other;
      }
    }
    for (std::size_t feature = 0; feature < featureCount; ++feature)
    {
      const double value = normalised[sample][feature];
      // A feature gains by differing from the miss and loses by differing from the hit: 0.2
      // against a hit of 0.3 and a miss of 0.9 adds -0.1 + 0.7 = 0.6.
      weights[feature] =
        weights[feature] - std::fabs(value - normalised[hit][feature]) + std::fabs(value - normalised[miss][feature]);
    }
  }
  for (double& weight : weights)
  {
    // The mean keeps weights between -1 and 1 whatever the sample count; the ranking does not
    // change.
    weight /= static_cast<double>(sampleCount);
  }
  const std::vector<int> selected =
    FeatureSelectionSupport::TopRanked(sortIndexesDescending(weights), m_parameters.numberOfFeatures);
  FeatureSelectionSupport::PrintLine("Completed RELIEF-F feature selection.");
  return selected;
}
