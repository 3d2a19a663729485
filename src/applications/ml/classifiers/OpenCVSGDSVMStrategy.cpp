/*
 * Trains a linear classifier by stochastic gradient descent and adopts it only on success.
 */
#include "OpenCVSGDSVMStrategy.h"

#include "OpenCVStrategyHelpers.h"

bool OpenCVSGDSVMStrategy::train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                                 std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "SGD SVM training");
  // The responses are float here, not the CV_32S classes of the tree strategies.
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32F);
  cv::Ptr<cv::ml::SVMSGD> model = cv::ml::SVMSGD::create();
  // Also sets the step size and stopping criteria.
  model->setOptimalParameters(cv::ml::SVMSGD::ASGD, cv::ml::SVMSGD::SOFT_MARGIN);
  if (!model->train(data, 0) || !model->isTrained())
  {
    return false;
  }
  Adopt(model);
  return true;
}
