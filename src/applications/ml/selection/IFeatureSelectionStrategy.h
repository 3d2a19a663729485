#pragma once

#include "IClassifierStrategy.h"
#include "TrainingModuleParameters.h"

#include <itkVariableSizeMatrix.h>

#include <vector>

// Chooses the feature columns that the training module's final classifier is
// trained on. Features have one row per sample, labels are +1 / -1 (one per
// row); the result holds 0-based column numbers. m_parameters.numberOfFeatures
// asks for a number of features (0: the strategy picks the best-performing set).
class IFeatureSelectionStrategy
{
public:
  // Throws std::invalid_argument when there are no feature columns or the
  // number of labels differs from the number of rows; errors of the classifier
  // and of OpenCV pass through.
  virtual std::vector<int> PerformFeatureSelectionBasedTraining(const itk::VariableSizeMatrix<double>& features,
                                                                const std::vector<double>& labels,
                                                                IClassifierStrategy* classifier) = 0;
  virtual ~IFeatureSelectionStrategy() = default;

  TrainingModuleParameters m_parameters;
};
