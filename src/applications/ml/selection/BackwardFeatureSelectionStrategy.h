#pragma once

#include "IFeatureSelectionStrategy.h"

// Recursive feature elimination: each step removes the feature whose removal
// leaves the best score (values rounded to four decimals), down to the
// requested number of features or to one. Without a requested number the set
// at the peak of the performance curve is returned. Ascending column numbers.
class BackwardFeatureSelectionStrategy : public IFeatureSelectionStrategy
{
public:
  std::vector<int> PerformFeatureSelectionBasedTraining(const itk::VariableSizeMatrix<double>& features,
                                                        const std::vector<double>& labels,
                                                        IClassifierStrategy* classifier) override;
  // A set of s features scores its s subsets of s - 1 columns, for s from F
  // down to one above the requested number (1 without a number).
  double EstimatedWork(std::size_t features, std::size_t samples) const override;
};
