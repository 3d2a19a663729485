/*
 * Trains a boosted-tree classifier on integer class labels. The new model stays local until OpenCV
 * reports success, so a failed training returns false and leaves the previously adopted model in
 * use.
 */
#include "OpenCVBoostedTreesStrategy.h"

#include "OpenCVStrategyHelpers.h"

bool OpenCVBoostedTreesStrategy::train(const itk::VariableSizeMatrix<double>& samples,
                                       const std::vector<double>& labels, std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "Boosted trees training");
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32S);
  cv::Ptr<cv::ml::Boost> model = cv::ml::Boost::create();
  // The library defaults throughout.
  if (!model->train(data, 0) || !model->isTrained())
  {
    return false;
  }
  Adopt(model);
  return true;
}
