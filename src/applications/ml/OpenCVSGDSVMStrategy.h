#pragma once

#include "IClassifierStrategy.h"

#include <opencv2/ml.hpp>

// A linear SVM trained by OpenCV's averaged stochastic gradient descent with a soft margin.
// Model file: "<folder>/OpenCV_SVMSGD_Model.xml".
class OpenCVSGDSVMStrategy : public IClassifierStrategy
{
public:
  OpenCVSGDSVMStrategy() = default;
  ~OpenCVSGDSVMStrategy() override = default;

  void loadModel(std::string folder) override;
  void saveModel(std::string folder) override;
  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                              std::string unused) override;
  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;
  std::string getModelInfoAsString() override;

  static constexpr const char* ModelFileName = "/OpenCV_SVMSGD_Model.xml";

protected:
  bool m_modelLoaded = false;
  cv::Ptr<cv::ml::SVMSGD> m_model;
};
