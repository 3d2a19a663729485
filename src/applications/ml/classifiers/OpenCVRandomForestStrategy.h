#pragma once

#include "OpenCVModelStrategy.h"

#include <opencv2/ml.hpp>

// OpenCV's random forest, grown until randomForestMaximumIterations trees or the out-of-bag error
// randomForestTerminationAccuracy.
// Model file: "<folder>/OpenCV_RF_Model.xml".
class OpenCVRandomForestStrategy : public OpenCVModelStrategy<cv::ml::RTrees>
{
public:
  OpenCVRandomForestStrategy() : OpenCVModelStrategy(ModelFileName) {}
  ~OpenCVRandomForestStrategy() override = default;

  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;

  static constexpr const char* ModelFileName = "/OpenCV_RF_Model.xml";
};
