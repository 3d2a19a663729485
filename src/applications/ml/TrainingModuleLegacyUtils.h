#pragma once

#include <itkVariableSizeMatrix.h>

#include <vector>

// Utilities of the older two-class training code that the predictor trainers
// share. Feature ranking by effect size is here; it delegates to the one
// effect-size implementation of the machine-learning library.
class TrainingModuleLegacyUtils
{
public:
  // One Cohen's d per feature column, in column order (see ComputeEffectSizes):
  // (mean of the -1 rows - mean of the +1 rows) / pooled deviation; 0.0001 in
  // place of an undefined value.
  std::vector<double> EffectSizeFeatureSelection(itk::VariableSizeMatrix<double> features,
                                                 std::vector<double> labels);
};
