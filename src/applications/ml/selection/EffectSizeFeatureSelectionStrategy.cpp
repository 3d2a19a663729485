/*
 * Orders the columns by how strongly they separate the two classes, then returns the head of that
 * order. The head's length is either the requested number, in which case the classifier scores
 * nothing, or comes from scoring every head length in turn and reading the peak off the resulting
 * curve. Both ways use the same ranking, so a shorter result is always the beginning of a longer
 * one for the same data.
 */
#include "EffectSizeFeatureSelectionStrategy.h"

#include "EffectSize.h"
#include "FeatureSubsetEvaluation.h"
#include "SvmTrainingHelpers.h"

#include <cmath>

std::vector<double> EffectSizeFeatureSelectionStrategy::CalculateEffectSizes(itk::VariableSizeMatrix<double> features,
                                                                             std::vector<double> labels)
{
  return ComputeEffectSizes(features, labels);
}

double EffectSizeFeatureSelectionStrategy::EstimatedWork(std::size_t features, std::size_t samples) const
{
  const double f = static_cast<double>(features), n = static_cast<double>(samples);
  if (m_parameters.numberOfFeatures >= 1)
  {
    return f * n;
  }
  // The heads hold 1, 2, ... f columns, which sums to f * (f + 1) / 2; four features make 10
  // columns.
  return f * n + f * (f + 1) / 2 * n * TrainingsPerScore();
}

std::vector<int> EffectSizeFeatureSelectionStrategy::PerformFeatureSelectionBasedTraining(
  const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, IClassifierStrategy* classifier)
{
  FeatureSelectionSupport::PrintLine("Entering effect size-based feature selection.");
  const unsigned int featureCount = features.Cols();
  // Without this limit, the copy of the first numberOfFeatures ranking entries below would read
  // past the end of the ranking. The lowered number stays in m_parameters after the call.
  if (static_cast<unsigned int>(m_parameters.numberOfFeatures) > featureCount)
  {
    m_parameters.numberOfFeatures = static_cast<int>(featureCount);
  }
  FeatureSelectionSupport::CheckInput(features, labels, classifier, m_parameters.numberOfFeatures < 1);

  std::vector<double> effectSizes = CalculateEffectSizes(features, labels);
  // The sign only tells which class has the larger mean. Dropping it before the sort lets -2.5
  // rank ahead of 1.0.
  for (double& effectSize : effectSizes)
  {
    effectSize = std::fabs(effectSize);
  }
  const std::vector<std::size_t> order = sortIndexesDescending(effectSizes);
  std::vector<int> ranking(order.begin(), order.end());

  std::vector<int> selected;
  if (m_parameters.numberOfFeatures >= 1)
  {
    selected.assign(ranking.begin(), ranking.begin() + m_parameters.numberOfFeatures);
  }
  else
  {
    std::vector<double> curve;
    const double total = static_cast<double>(ranking.size()) * static_cast<double>(ranking.size() + 1) / 2.0;
    for (std::size_t count = 1; count <= ranking.size(); ++count)
    {
      // Reports the columns of the heads already scored. Before the head of 4 these are 1 + 2 + 3
      // = 6, which is 3 * 4 / 2.
      ReportProgress(static_cast<double>(count - 1) * static_cast<double>(count) / 2.0, total);
      const std::vector<int> candidate(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(count));
      curve.push_back(EvaluateFeatureSubset(
                        classifier, FeatureSelectionSupport::Columns(features, labels.size(), candidate, false), labels)
                        .balancedAccuracy);
    }
    ReportProgress(total, total);
    const std::size_t peak = FeatureSelectionSupport::SmoothedPeak(curve);
    // Index k of the curve belongs to the head of k + 1 features, hence the added one: a peak at
    // index 0 still selects one feature.
    selected.assign(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(peak + 1));
  }
  FeatureSelectionSupport::PrintLine("No. of selected features: " + std::to_string(selected.size()));
  FeatureSelectionSupport::PrintLine("Completed effect size-based feature selection.");
  return selected;
}
