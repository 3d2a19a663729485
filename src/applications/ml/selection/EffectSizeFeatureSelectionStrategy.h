#pragma once

#include "IFeatureSelectionStrategy.h"

// Ranks the features by the magnitude of their effect size (Cohen's d between
// the -1 and +1 samples). With a requested number N the N best are returned;
// otherwise the classifier scores the growing top-k subsets and the peak of
// the smoothed performance curve decides. Most important feature first.
class EffectSizeFeatureSelectionStrategy : public IFeatureSelectionStrategy
{
public:
  std::vector<int> PerformFeatureSelectionBasedTraining(const itk::VariableSizeMatrix<double>& features,
                                                        const std::vector<double>& labels,
                                                        IClassifierStrategy* classifier) override;
  // One pass for the effect sizes; without a requested number, also the
  // scoring of the top-k sets for every k: F (F + 1) / 2 columns in all.
  double EstimatedWork(std::size_t features, std::size_t samples) const override;

  // One effect size per column (the shared implementation, ComputeEffectSizes).
  static std::vector<double> CalculateEffectSizes(itk::VariableSizeMatrix<double> features, std::vector<double> labels);
};
