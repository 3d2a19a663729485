/*
 * Grows a feature set greedily, one column per step, and returns the prefix of the growth order
 * that scored best. Each step tries every remaining feature together with those already chosen and
 * records the best balanced accuracy in a curve, whose peak decides how many features are kept.
 * The classifier's parameters are changed for the duration of the search and put back by a scope
 * guard. The same column count serves both the work estimate and the progress shares.
 */
#include "ForwardFeatureSelectionStrategy.h"

#include "FeatureSubsetEvaluation.h"
#include "NumberText.h"

#include <algorithm>

namespace
{
// Restores the classifier's record when the search ends, also by an exception.
class ParameterRestorer
{
public:
  // Reads through the pointer at once, so the classifier must already be known not to be null.
  explicit ParameterRestorer(IClassifierStrategy* classifier)
    : m_classifier(classifier), m_saved(classifier->m_parameters)
  {
  }
  ~ParameterRestorer() { m_classifier->m_parameters = m_saved; }
  ParameterRestorer(const ParameterRestorer&) = delete;
  ParameterRestorer& operator=(const ParameterRestorer&) = delete;

private:
  // Not owned; the classifier must outlive this object, whose destructor writes to it.
  IClassifierStrategy* m_classifier;
  TrainingModuleParameters m_saved;
};
} // namespace

std::vector<int> ForwardFeatureSelectionStrategy::GetUnselectedFeatures(const std::vector<int>& selected, int count)
{
  std::vector<int> unselected;
  for (int feature = 0; feature < count; ++feature)
  {
    if (std::find(selected.begin(), selected.end(), feature) == selected.end())
    {
      unselected.push_back(feature);
    }
  }
  return unselected;
}

namespace
{
// The columns handed to the classifier by the steps before `steps`, of F features.
double ForwardColumns(double features, std::size_t steps)
{
  double columns = 0;
  for (std::size_t i = 0; i < steps; ++i)
  {
    // Step i tries features - i candidates of i + 1 columns each: with 4 features, two steps give
    // 4 x 1 + 3 x 2 = 10 columns.
    columns += (features - static_cast<double>(i)) * static_cast<double>(i + 1);
  }
  return columns;
}
} // namespace

double ForwardFeatureSelectionStrategy::EstimatedWork(std::size_t features, std::size_t samples) const
{
  const std::size_t steps = m_parameters.numberOfFeatures >= 1
                              ? std::min<std::size_t>(features, static_cast<std::size_t>(m_parameters.numberOfFeatures))
                              : features;
  const double f = static_cast<double>(features), n = static_cast<double>(samples);
  // One pass over the table plus the columns of the steps times the samples: 4 features, 2 steps
  // and 10 samples give 40 + 100 = 140.
  return f * n + ForwardColumns(f, steps) * n;
}

std::vector<int> ForwardFeatureSelectionStrategy::PerformFeatureSelectionBasedTraining(
  const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, IClassifierStrategy* classifier)
{
  FeatureSelectionSupport::PrintLine("Entering forward feature selection.");
  FeatureSelectionSupport::CheckInput(features, labels, classifier, true);
  // Must follow CheckInput, which rejects a null classifier, and precede the changes below, which
  // it has to undo.
  const ParameterRestorer restorer(classifier);
  classifier->m_parameters.optimizationType = 2;
  // Makes EvaluateFeatureSubset train once per candidate and measure on the same samples, which is
  // what EstimatedWork counts.
  classifier->m_parameters.internalCrossValidationType = 1;

  const int featureCount = static_cast<int>(features.Cols());
  // The unsigned comparison also catches a negative number, which becomes the full feature count;
  // zero stays zero.
  if (static_cast<unsigned int>(m_parameters.numberOfFeatures) > static_cast<unsigned int>(featureCount))
  {
    m_parameters.numberOfFeatures = featureCount;
  }
  const int requested = m_parameters.numberOfFeatures;

  std::vector<int> selected;
  std::vector<int> unselected = GetUnselectedFeatures(selected, featureCount);
  std::vector<double> curve;
  const std::size_t steps = requested >= 1 ? static_cast<std::size_t>(requested) : static_cast<std::size_t>(featureCount);
  const double total = ForwardColumns(featureCount, steps);
  while (!unselected.empty())
  {
    std::size_t bestCandidate = 0;
    double bestScore = 0.0;
    const double before = ForwardColumns(featureCount, selected.size());
    for (std::size_t candidate = 0; candidate < unselected.size(); ++candidate)
    {
      ReportProgress(before + static_cast<double>(candidate * (selected.size() + 1)), total);
      std::vector<int> columns = selected;
      columns.push_back(unselected[candidate]);
      const double score =
        EvaluateFeatureSubset(classifier, FeatureSelectionSupport::Columns(features, labels.size(), columns, true),
                              labels)
          .balancedAccuracy;
      // The first candidate is taken whatever it scores. On a tie the lower column number stays,
      // because unselected is ascending.
      if (candidate == 0 || score > bestScore)
      {
        bestCandidate = candidate;
        bestScore = score;
      }
    }
    curve.push_back(bestScore);
    const std::size_t steps = curve.size();
    // The third perfect score is already in the curve, but its feature is not added. Scores 0.9,
    // 1, 1, 1 leave three selected features, and the peak at index 1 returns the first two.
    if (steps >= 3 && curve[steps - 1] == 1.0 && curve[steps - 2] == 1.0 && curve[steps - 3] == 1.0)
    {
      break;
    }
    selected.push_back(unselected[bestCandidate]);
    FeatureSelectionSupport::PrintLine("FFS: CurrentSize=" + std::to_string(selected.size()) +
                                       " Performance=" + NumberText::Default(bestScore));
    unselected = GetUnselectedFeatures(selected, featureCount);
    // With zero requested there is no size limit, and the loop runs until no feature is left.
    if (requested != 0 && static_cast<int>(selected.size()) >= requested)
    {
      break;
    }
  }
  // Brings the progress to its end even when the search stopped early.
  ReportProgress(total, total);
  const std::size_t peak = FeatureSelectionSupport::Peak(curve);
  std::vector<int> result(selected.begin(),
                          selected.begin() + static_cast<std::ptrdiff_t>(std::min(peak + 1, selected.size())));
  FeatureSelectionSupport::PrintLine("No. of selected features: " + std::to_string(result.size()));
  FeatureSelectionSupport::PrintLine("Completed Forward Feature Selection.");
  return result;
}
