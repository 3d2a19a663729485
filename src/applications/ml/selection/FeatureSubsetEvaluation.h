#pragma once

#include "BinaryClassificationPerformance.h"
#include "IClassifierStrategy.h"

#include <itkVariableSizeMatrix.h>

#include <vector>

// Scores a candidate feature subset with the classifier. With the classifier's
// internalCrossValidationType 1 it trains on all samples and measures on the
// same samples (resubstitution); otherwise it runs a shuffled five-fold
// cross-validation, the shuffle drawn from the classifier's parameters'
// randomSeed (the same folds for every candidate set of a run), in which every
// sample is tested exactly once and returns
// the mean of the five folds' measures. Afterwards the classifier holds the
// model of its last training. Throws std::runtime_error when the classifier
// does not train, and std::invalid_argument when five-fold scoring gets fewer
// than five samples or the labels do not match the rows.
BinaryClassificationPerformance EvaluateFeatureSubset(IClassifierStrategy* classifier,
                                                      const itk::VariableSizeMatrix<double>& features,
                                                      const std::vector<double>& labels);

// Helpers shared by the feature-selection strategies.
namespace FeatureSelectionSupport
{
// The given columns of the first labelCount rows, in the given order; with
// rounding every value becomes trunc(x * 10000 + 0.5) / 10000 (four decimals
// for positive values; values too large for that are kept as they are).
itk::VariableSizeMatrix<double> Columns(const itk::VariableSizeMatrix<double>& features, std::size_t labelCount,
                                        const std::vector<int>& columns, bool rounded);

// The first index holding the largest value (0 for an empty curve); NaN never
// replaces the best.
std::size_t Peak(const std::vector<double>& curve);

// The peak of the curve smoothed with a three-point mean, whose first and
// last entries are 0; 0 for one or two entries.
std::size_t SmoothedPeak(const std::vector<double>& curve);

// The selection of a ranking strategy: the first numberOfFeatures columns of
// the ranking (best first), or the whole ranking when numberOfFeatures is
// below 1. A count above the number of ranked columns is lowered to it, and
// the lowered count is stored back. Prints "No. of selected features: N".
std::vector<int> TopRanked(const std::vector<std::size_t>& ranking, int& numberOfFeatures);

// Throws std::invalid_argument unless the matrix has columns and one label per row.
void CheckInput(const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels,
                IClassifierStrategy* classifier, bool needsClassifier);

// One flushed line on the standard output.
void PrintLine(const std::string& line);
} // namespace FeatureSelectionSupport
