#pragma once

#include "OpenCVModelStrategy.h"

#include <opencv2/ml.hpp>

// A linear SVM trained by OpenCV's averaged stochastic gradient descent with a soft margin.
// Model file: "<folder>/OpenCV_SVMSGD_Model.xml".
class OpenCVSGDSVMStrategy : public OpenCVModelStrategy<cv::ml::SVMSGD>
{
public:
  OpenCVSGDSVMStrategy() : OpenCVModelStrategy(ModelFileName) {}
  ~OpenCVSGDSVMStrategy() override = default;

  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;

  static constexpr const char* ModelFileName = "/OpenCV_SVMSGD_Model.xml";
};
