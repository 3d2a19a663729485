/*
 * Passes features and labels on to ComputeEffectSizes and returns its result unchanged.
 */
#include "TrainingModuleLegacyUtils.h"

#include "EffectSize.h"

std::vector<double> TrainingModuleLegacyUtils::EffectSizeFeatureSelection(itk::VariableSizeMatrix<double> features,
                                                                          std::vector<double> labels)
{
  return ComputeEffectSizes(features, labels);
}
