#pragma once

#include "IFeatureSelectionStrategy.h"

// Ranks the features by the variable importance of a random forest trained on
// them (the classifier is not used); the requested number of best features,
// or all of them, most important first.
class RandomForestFeatureSelectionStrategy : public IFeatureSelectionStrategy
{
public:
  std::vector<int> PerformFeatureSelectionBasedTraining(const itk::VariableSizeMatrix<double>& features,
                                                        const std::vector<double>& labels,
                                                        IClassifierStrategy* classifier) override;
};
