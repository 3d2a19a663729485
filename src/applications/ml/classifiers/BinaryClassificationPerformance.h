#pragma once

#include <itkVariableSizeMatrix.h>

#include <cstddef>
#include <vector>

class IClassifierStrategy;

// Measures of a two-class prediction (labels +1 and -1).
struct BinaryClassificationPerformance
{
  double accuracy = 0.0;
  double sensitivity = 0.0;
  double specificity = 0.0;
  double balancedAccuracy = 0.0;
};

// Counts of a two-class prediction; pairs with a value other than +1 or -1
// count nowhere but still count as a prediction.
struct BinaryClassificationCounts
{
  std::size_t truePositives = 0;
  std::size_t trueNegatives = 0;
  std::size_t falsePositives = 0;
  std::size_t falseNegatives = 0;
  std::size_t predictions = 0;
};

// Counts predicted against true labels over the predicted labels. A pair that
// is not +1/-1 on both sides prints "Warning: labels do not match the binary
// classification problem. ..." on the standard error stream, once per sample.
// Throws std::invalid_argument when there are fewer true labels than predictions.
BinaryClassificationCounts CountBinaryClassification(const std::vector<double>& predicted,
                                                     const std::vector<double>& truth);

// The one definition of the measures used throughout the program:
// accuracy = (TP + TN) / predictions (NaN without predictions);
// sensitivity = TP / (TP + FN), specificity = TN / (TN + FP), each 0 when the
// class has no correctly predicted sample (so also when it has no sample);
// balanced accuracy = (sensitivity + specificity) / 2.
BinaryClassificationPerformance MeasureBinaryClassification(const BinaryClassificationCounts& counts);

// Predicts the labels of the features with the trained classifier and
// measures them against the labels.
BinaryClassificationPerformance GetBinaryClassificationPerformance(IClassifierStrategy& classifier,
                                                                   const itk::VariableSizeMatrix<double>& features,
                                                                   const std::vector<double>& labels);
