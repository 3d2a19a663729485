#pragma once

#include "IFeatureSelectionStrategy.h"

// Ranks the features by RELIEF weights from the nearest hit and nearest miss
// of every sample (Manhattan distance on features normalised to [0, 1] with
// 0 inside the range); the requested number of best features, or all, highest
// weight first. The classifier is not used.
class ReliefFFeatureSelectionStrategy : public IFeatureSelectionStrategy
{
public:
  std::vector<int> PerformFeatureSelectionBasedTraining(const itk::VariableSizeMatrix<double>& features,
                                                        const std::vector<double>& labels,
                                                        IClassifierStrategy* classifier) override;
};
