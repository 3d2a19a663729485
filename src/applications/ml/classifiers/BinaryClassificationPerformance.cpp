/*
 * Scores the predictions of a two-class problem with the labels -1 and 1. Predictions and true
 * labels are compared pair by pair into four counts, and the scores are computed from these counts
 * and the number of predictions. A classifier can also be scored in one step: it predicts class
 * labels, which then take the same path.
 */
#include "BinaryClassificationPerformance.h"

#include "IClassifierStrategy.h"

#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

BinaryClassificationCounts CountBinaryClassification(const std::vector<double>& predicted,
                                                     const std::vector<double>& truth)
{
  // Surplus true labels are accepted and ignored, since the loop below runs over the predictions.
  if (truth.size() < predicted.size())
  {
    throw std::invalid_argument("There are " + std::to_string(predicted.size()) + " predictions but only " +
                                std::to_string(truth.size()) + " true labels.");
  }
  BinaryClassificationCounts counts;
  counts.predictions = predicted.size();
  for (std::size_t index = 0; index < predicted.size(); ++index)
  {
    const double prediction = predicted[index];
    const double label = truth[index];
    if (prediction == 1.0 && label == 1.0)
    {
      ++counts.truePositives;
    }
    else if (prediction == -1.0 && label == -1.0)
    {
      ++counts.trueNegatives;
    }
    else if (prediction == 1.0 && label == -1.0)
    {
      ++counts.falsePositives;
    }
    else if (prediction == -1.0 && label == 1.0)
    {
      ++counts.falseNegatives;
    }
    else
    {
      // Such a pair is part of counts.predictions but of none of the four counts, so it lowers the
      // accuracy and leaves the other scores unchanged.
      std::cerr << "Warning: labels do not match the binary classification problem. Please submit a bug report to "
                   "ORVEL Software."
                << std::endl;
    }
  }
  return counts;
}

BinaryClassificationPerformance MeasureBinaryClassification(const BinaryClassificationCounts& counts)
{
  const double truePositives = static_cast<double>(counts.truePositives);
  const double trueNegatives = static_cast<double>(counts.trueNegatives);
  const double falsePositives = static_cast<double>(counts.falsePositives);
  const double falseNegatives = static_cast<double>(counts.falseNegatives);
  BinaryClassificationPerformance performance;
  performance.accuracy = (truePositives + trueNegatives) / static_cast<double>(counts.predictions);
  // The test for 0 avoids 0/0 when a class has no samples. With 1 true positive, 1 false negative,
  // 8 true negatives and no false positive, accuracy is 0.9, sensitivity 0.5, specificity 1 and
  // balanced accuracy 0.75. If only class 1 occurs, specificity is 0 and balanced accuracy at most
  // 0.5.
  performance.sensitivity = truePositives > 0 ? truePositives / (truePositives + falseNegatives) : 0.0;
  performance.specificity = trueNegatives > 0 ? trueNegatives / (trueNegatives + falsePositives) : 0.0;
  performance.balancedAccuracy = (performance.sensitivity + performance.specificity) * 0.5;
  return performance;
}

BinaryClassificationPerformance GetBinaryClassificationPerformance(IClassifierStrategy& classifier,
                                                                   const itk::VariableSizeMatrix<double>& features,
                                                                   const std::vector<double>& labels)
{
  const std::vector<double> predicted = classifier.predict(features, false, "");
  return MeasureBinaryClassification(CountBinaryClassification(predicted, labels));
}
