#pragma once

#include "IClassifierStrategy.h"
#include "TrainingModuleParameters.h"

#include <itkVariableSizeMatrix.h>

#include <algorithm>
#include <cstddef>
#include <functional>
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

  // The work of a selection on a table of this size, estimated before it
  // starts: the feature values the scored candidate sets hand the
  // classifier, summed over every training (a set of c columns on n samples
  // counts c x n for each training of its scoring), plus one pass over the
  // table. The sum grows with the square of the features for the searches
  // that score growing or shrinking sets.
  virtual double EstimatedWork(std::size_t features, std::size_t samples) const
  {
    return static_cast<double>(features) * static_cast<double>(samples);
  }

  TrainingModuleParameters m_parameters;
  // When set, told the share of the selection done (0 to 1, never
  // decreasing) as its candidate sets are scored.
  std::function<void(double share)> m_progress;

protected:
  // The trainings one candidate set's scoring makes (EvaluateFeatureSubset):
  // one by resubstitution, else five.
  double TrainingsPerScore() const { return m_parameters.internalCrossValidationType == 1 ? 1.0 : 5.0; }
  // Tells m_progress done / total, at most about a thousand times a run.
  void ReportProgress(double done, double total)
  {
    if (!m_progress || total <= 0)
    {
      return;
    }
    const double share = std::min(1.0, done / total);
    if (share >= 1.0 || share - m_reportedShare >= 0.001)
    {
      m_reportedShare = share;
      m_progress(share);
    }
  }

private:
  double m_reportedShare = 0;
};
