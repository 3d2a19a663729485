/*
 * Greedy backward search: starting from all columns, it tries leaving out one remaining column at
 * a time, has the classifier score what is left, and permanently removes the column whose absence
 * scores best. The removal order and the best score of each round are kept side by side, and the
 * result is rebuilt from them at the end. The work estimate and the progress reports share one
 * column count, so both follow the same loop bounds.
 */
#include "BackwardFeatureSelectionStrategy.h"

#include "FeatureSubsetEvaluation.h"
#include "NumberText.h"

#include <algorithm>

namespace
{
// The columns handed to the classifier while the set shrinks from `from`
// features to `to`.
double BackwardColumns(std::size_t from, std::size_t to)
{
  // With size features left, size candidates of size - 1 columns are scored. Going from 4 to 2
  // gives 4 * 3 + 3 * 2 = 18.
  double columns = 0;
  for (std::size_t size = from; size > to; --size)
  {
    columns += static_cast<double>(size) * static_cast<double>(size - 1);
  }
  return columns;
}
} // namespace

double BackwardFeatureSelectionStrategy::EstimatedWork(std::size_t features, std::size_t samples) const
{
  // The lower bound of 1 keeps the last feature from being eliminated. The selection below derives
  // its stopping size in the same way, and the two must agree for the estimate to hold.
  const std::size_t floor =
    m_parameters.numberOfFeatures >= 1 ? static_cast<std::size_t>(m_parameters.numberOfFeatures) : 1;
  const double n = static_cast<double>(samples);
  return static_cast<double>(features) * n + BackwardColumns(features, floor) * n * TrainingsPerScore();
}

std::vector<int> BackwardFeatureSelectionStrategy::PerformFeatureSelectionBasedTraining(
  const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, IClassifierStrategy* classifier)
{
  FeatureSelectionSupport::PrintLine("Entering recursive feature elimination.");
  FeatureSelectionSupport::CheckInput(features, labels, classifier, true);
  const int featureCount = static_cast<int>(features.Cols());

  std::vector<int> current;
  for (int feature = 0; feature < featureCount; ++feature)
  {
    current.push_back(feature);
  }
  std::vector<int> eliminated;
  std::vector<double> curve;
  const std::size_t floor =
    m_parameters.numberOfFeatures >= 1 ? static_cast<std::size_t>(m_parameters.numberOfFeatures) : 1;
  const double total = BackwardColumns(current.size(), floor);
  while (current.size() > floor)
  {
    std::size_t bestPosition = 0;
    double bestScore = 0.0;
    // Columns handled in earlier rounds: the total less what is still to come. From 4 features
    // down to 1 the total is 20; at size 3 there are 8 left, so 12 are done.
    const double before = total - BackwardColumns(current.size(), floor);
    for (std::size_t position = 0; position < current.size(); ++position)
    {
      ReportProgress(before + static_cast<double>(position * (current.size() - 1)), total);
      std::vector<int> columns = current;
      columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(position));
      const double score =
        EvaluateFeatureSubset(classifier, FeatureSelectionSupport::Columns(features, labels.size(), columns, true),
                              labels)
          .balancedAccuracy;
      // The first candidate is taken unconditionally so that bestScore starts from a real score.
      // The strict comparison leaves a tie with the lowest column number.
      if (position == 0 || score > bestScore)
      {
        bestPosition = position;
        bestScore = score;
      }
    }
    curve.push_back(bestScore);
    FeatureSelectionSupport::PrintLine("RFE: CurrentSize=" + std::to_string(current.size()) +
                                       " Performance=" + NumberText::Default(bestScore));
    // The column number must be saved before the erase, because bestPosition is an index into
    // current and not a column number.
    eliminated.push_back(current[bestPosition]);
    current.erase(current.begin() + static_cast<std::ptrdiff_t>(bestPosition));
  }

  ReportProgress(total, total);
  // curve[k] scores the set left after the first k + 1 eliminations, so the
  // best set drops eliminated[0 .. peak].
  const std::size_t peak = FeatureSelectionSupport::Peak(curve);
  // The loop has already run with the original number. For 10 requested out of 10 it eliminated
  // nothing, so although the number becomes 9 here, the limit on dropped below brings it to 0 and
  // all ten are returned.
  if (static_cast<unsigned int>(m_parameters.numberOfFeatures) >= static_cast<unsigned int>(featureCount))
  {
    m_parameters.numberOfFeatures = featureCount - 1;
  }
  // Without a requested number, a peak at index 2 among 5 features drops three and keeps two. The
  // full set has no entry in the curve, and a single feature leaves the curve empty and is kept.
  std::size_t dropped = m_parameters.numberOfFeatures >= 1
                          ? static_cast<std::size_t>(featureCount - m_parameters.numberOfFeatures)
                          : (curve.empty() ? 0 : peak + 1);
  dropped = std::min(dropped, eliminated.size());

  // Features eliminated after the peak come back here, since only the first dropped entries are
  // searched. Walking the column numbers upwards gives the ascending order.
  std::vector<int> result;
  for (int feature = 0; feature < featureCount; ++feature)
  {
    if (std::find(eliminated.begin(), eliminated.begin() + static_cast<std::ptrdiff_t>(dropped), feature) ==
        eliminated.begin() + static_cast<std::ptrdiff_t>(dropped))
    {
      result.push_back(feature);
    }
  }
  FeatureSelectionSupport::PrintLine("No. of selected features: " + std::to_string(result.size()));
  FeatureSelectionSupport::PrintLine("Completed recursive feature elimination.");
  return result;
}
