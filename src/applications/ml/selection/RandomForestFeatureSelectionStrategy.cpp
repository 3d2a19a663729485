/*
 * Trains one OpenCV random forest on the whole feature table and ranks the columns by the
 * importance the forest gives them. The ranking goes through TopRanked, which cuts it to the
 * requested number and may correct m_parameters.numberOfFeatures.
 */
#include "RandomForestFeatureSelectionStrategy.h"

#include "FeatureSubsetEvaluation.h"
#include "OpenCVMatrixConversion.h"
#include "SvmTrainingHelpers.h"

#include <opencv2/ml.hpp>

#include <stdexcept>

std::vector<int> RandomForestFeatureSelectionStrategy::PerformFeatureSelectionBasedTraining(
  const itk::VariableSizeMatrix<double>& features, const std::vector<double>& labels, IClassifierStrategy*)
{
  FeatureSelectionSupport::PrintLine("Entering random forest based feature selection.");
  FeatureSelectionSupport::CheckInput(features, labels, nullptr, false);
  const unsigned int featureCount = features.Cols();

  // Integer responses make OpenCV treat the labels as classes, so the forest classifies instead of
  // fitting a regression.
  const cv::Ptr<cv::ml::TrainData> data =
    cv::ml::TrainData::create(OpenCVMatrixConversion::ToSamples(features), cv::ml::ROW_SAMPLE,
                              OpenCVMatrixConversion::ToResponses(labels, CV_32S));
  cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
  // Has to be set before training; otherwise there is no importance to read afterwards.
  forest->setCalculateVarImportance(true);
  // With both flags set, growth ends at whichever limit is reached first.
  forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                           m_parameters.randomForestMaximumIterations,
                                           m_parameters.randomForestTerminationAccuracy));
  if (!forest->train(data, 0) || !forest->isTrained())
  {
    throw std::runtime_error("The random forest of the feature selection could not be trained.");
  }
  cv::Mat importance;
  forest->getVarImportance().convertTo(importance, CV_64F);
  // One row per variable, whether the forest returned a row or a column.
  importance = importance.reshape(1, static_cast<int>(importance.total()));
  std::vector<double> scores(featureCount, 0.0);
  for (unsigned int feature = 0; feature < featureCount && static_cast<int>(feature) < importance.rows; ++feature)
  {
    scores[feature] = importance.at<double>(static_cast<int>(feature), 0);
  }
  const std::vector<int> selected =
    FeatureSelectionSupport::TopRanked(sortIndexesDescending(scores), m_parameters.numberOfFeatures);
  FeatureSelectionSupport::PrintLine("Completed random forest-based feature selection.");
  return selected;
}
