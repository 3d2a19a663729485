#pragma once

#include "IFeatureSelectionStrategy.h"

// Step-wise forward search: each step adds the feature whose addition scores
// best (fixed classifier parameters, resubstitution, values rounded to four
// decimals); the best-scoring prefix of at most the requested number of
// features is returned, in the order the features were added. Three
// consecutive perfect steps end the search.
class ForwardFeatureSelectionStrategy : public IFeatureSelectionStrategy
{
public:
  std::vector<int> PerformFeatureSelectionBasedTraining(const itk::VariableSizeMatrix<double>& features,
                                                        const std::vector<double>& labels,
                                                        IClassifierStrategy* classifier) override;
  // Step i (from 0) scores the F - i candidates with i + 1 columns each, by
  // resubstitution, for as many steps as features are asked (all without a
  // number).
  double EstimatedWork(std::size_t features, std::size_t samples) const override;

  // The numbers 0 .. count-1 that are not selected, ascending.
  static std::vector<int> GetUnselectedFeatures(const std::vector<int>& selected, int count);
};
