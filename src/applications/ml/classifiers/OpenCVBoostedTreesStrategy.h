/*
 * Binds the load, save and predict code of the base class to cv::ml::Boost.
 */
#pragma once

#include "OpenCVModelStrategy.h"

#include <opencv2/ml.hpp>

// OpenCV's boosted trees with the library's default settings.
// Model file: "<folder>/OpenCV_BoostedTrees_Model.xml".
class OpenCVBoostedTreesStrategy : public OpenCVModelStrategy<cv::ml::Boost>
{
public:
  OpenCVBoostedTreesStrategy() : OpenCVModelStrategy(ModelFileName) {}
  ~OpenCVBoostedTreesStrategy() override = default;

  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;

  // The base class appends this directly to the folder, hence the leading slash; modelFileName()
  // drops it.
  static constexpr const char* ModelFileName = "/OpenCV_BoostedTrees_Model.xml";
};
