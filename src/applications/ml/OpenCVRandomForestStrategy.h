/*
 * Declares a classifier strategy that keeps one OpenCV RTrees model in memory and exchanges it
 * with a model file.
 */
#pragma once

#include "IClassifierStrategy.h"

#include <opencv2/ml.hpp>

// OpenCV's random forest, grown until randomForestMaximumIterations trees or the out-of-bag error
// randomForestTerminationAccuracy.
// Model file: "<folder>/OpenCV_RF_Model.xml".
class OpenCVRandomForestStrategy : public IClassifierStrategy
{
public:
  OpenCVRandomForestStrategy() = default;
  ~OpenCVRandomForestStrategy() override = default;

  void loadModel(std::string folder) override;
  void saveModel(std::string folder) override;
  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                              std::string unused) override;
  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;
  std::string getModelInfoAsString() override;

  // Begins with a slash because it is joined to a folder name. The testing code in
  // TrainingModule.cpp looks for the same name, so both must change together.
  static constexpr const char* ModelFileName = "/OpenCV_RF_Model.xml";

protected:
  // False at first, while m_model is still an empty pointer.
  bool m_modelLoaded = false;
  cv::Ptr<cv::ml::RTrees> m_model;
};
