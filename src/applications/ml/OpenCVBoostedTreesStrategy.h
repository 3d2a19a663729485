/*
 * Declares the boosted trees form of the classifier strategy, which holds one OpenCV model and a
 * flag telling whether it can be used.
 */
#pragma once

#include "IClassifierStrategy.h"

#include <opencv2/ml.hpp>

// OpenCV's boosted trees with the library's default settings.
// Model file: "<folder>/OpenCV_BoostedTrees_Model.xml".
class OpenCVBoostedTreesStrategy : public IClassifierStrategy
{
public:
  OpenCVBoostedTreesStrategy() = default;
  ~OpenCVBoostedTreesStrategy() override = default;

  void loadModel(std::string folder) override;
  void saveModel(std::string folder) override;
  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                              std::string unused) override;
  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;
  std::string getModelInfoAsString() override;

  // The leading slash joins the name to the folder path put before it.
  static constexpr const char* ModelFileName = "/OpenCV_BoostedTrees_Model.xml";

protected:
  // Set by a successful load or training, and checked before the model is dereferenced.
  bool m_modelLoaded = false;
  cv::Ptr<cv::ml::Boost> m_model;
};
