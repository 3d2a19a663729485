#pragma once

#include "IClassifierStrategy.h"

#include <opencv2/ml.hpp>

// C-support-vector classification with OpenCV's SVM; the kernel comes from classifierType (1 linear, 2
// RBF, 3 polynomial of degree 2, 4 sigmoid, 5 chi-squared, 6 histogram intersection) and the
// parameters are fixed (optimizationType 2) or searched by five-fold cross-validation over the
// record's grids.
// Model file: "<folder>/OpenCV_SVM_Model.xml".
class OpenCVSVMClassifierStrategy : public IClassifierStrategy
{
public:
  OpenCVSVMClassifierStrategy() = default;
  ~OpenCVSVMClassifierStrategy() override = default;

  void loadModel(std::string folder) override;
  void saveModel(std::string folder) override;
  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                              std::string unused) override;
  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;
  std::string getModelInfoAsString() override;

  static constexpr const char* ModelFileName = "/OpenCV_SVM_Model.xml";

protected:
  bool m_modelLoaded = false;
  cv::Ptr<cv::ml::SVM> m_model;
};
