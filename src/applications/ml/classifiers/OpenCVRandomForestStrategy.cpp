/*
 * Trains a random forest on integer class labels, with its stopping limits taken from
 * m_parameters. Input of the wrong shape throws, while unsuitable labels or a failed training
 * return false.
 */
#include "OpenCVRandomForestStrategy.h"

#include "OpenCVStrategyHelpers.h"

bool OpenCVRandomForestStrategy::train(const itk::VariableSizeMatrix<double>& samples,
                                       const std::vector<double>& labels, std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "Random forest training");
  // Refused as the SVM refuses it: the previous model, if any, stays.
  if (!OpenCVStrategyHelpers::HoldsTwoClasses(labels))
  {
    return false;
  }
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32S);
  cv::Ptr<cv::ml::RTrees> model = cv::ml::RTrees::create();
  // COUNT and EPS are separate bits, so their sum turns on both limits.
  model->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                          m_parameters.randomForestMaximumIterations,
                                          m_parameters.randomForestTerminationAccuracy));
  // The model is still local here, so a failure keeps the adopted one.
  if (!model->train(data, 0) || !model->isTrained())
  {
    return false;
  }
  Adopt(model);
  return true;
}
