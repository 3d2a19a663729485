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
};
