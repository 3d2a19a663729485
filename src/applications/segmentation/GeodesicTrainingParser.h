#pragma once

#include "FeatureTable.h"

#include <itkImage.h>
#include <opencv2/core.hpp>

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace GeodesicTrainingSegmentation
{
// Feature matrices of a run: one column per feature image. Training rows are
// the labelled voxels; testing rows are every voxel of the grid in iteration
// order (first axis fastest). The voxels whose first feature is exactly 0
// (the zero region: the empty outside of a skull-stripped image, which
// normalisation maps to 0) are not predicted (an all-zero testing row): the
// images say nothing there, and the drawing alone decides the region
// (LabelZeroRegion). Drawn voxels there are training rows all the same.
namespace ParserGTS
{
struct Result
{
  cv::Mat trainingMat;    // CV_32F, samples x features
  cv::Mat labelsMat;      // CV_32S, samples x 1
  cv::Mat weightsMat;     // CV_32F, one row per label of labelSet: (n - n_label) / n
  cv::Mat testingMat;     // CV_32F, voxels x features
  cv::Mat testingMatCopy; // CV_32F, voxels x 1: 0 on the left-out rows (the first column of testingMat)
  std::set<int> labelSet;
  // The labels drawn mostly on the zero region (more than half of the
  // label's drawn voxels there): the labels of that region. A tissue stroke
  // whose brush touches a few zero voxels at the brain's edge claims nothing.
  std::set<int> zeroRegionLabels;
};

// Throws std::invalid_argument when there is no feature image or a feature
// image differs in size from the labels.
// Without testingRows, testingMat and testingMatCopy stay empty (TestingRows
// makes them block by block).
template <unsigned int D>
std::shared_ptr<Result> Parse(const std::vector<typename itk::Image<float, D>::Pointer>& images,
                              const typename itk::Image<int, D>::Pointer& labels, bool testingRows = true);
// The same from a table of the features (whose rows hold every drawn voxel
// of labels; std::invalid_argument otherwise, or without features).
template <unsigned int D>
std::shared_ptr<Result> Parse(const FeatureTable<D>& features, const typename itk::Image<int, D>::Pointer& labels,
                              bool testingRows = true);

// Rows first .. first + count - 1 of testingMat (into rows) and of
// testingMatCopy (into marks), made from the table of the features.
template <unsigned int D>
void TestingRows(const FeatureTable<D>& features, std::size_t first, std::size_t count, cv::Mat& rows, cv::Mat& marks);

// A table of the images' features on the rows of the first image and the
// labels.
template <unsigned int D>
FeatureTable<D> TableOf(const std::vector<typename itk::Image<float, D>::Pointer>& images,
                        const typename itk::Image<int, D>::Pointer& labels);

// Gives the zero region of firstFeature its labels in result (same grid):
// nothing without a claiming label, the label itself with one, and with
// several each voxel the label of the nearest of their strokes on the region
// (the distance taken within the region). Other voxels keep their value.
template <unsigned int D>
void LabelZeroRegion(const typename itk::Image<float, D>::Pointer& firstFeature,
                     const typename itk::Image<int, D>::Pointer& labels, const std::set<int>& zeroRegionLabels,
                     const typename itk::Image<int, D>::Pointer& result);

// Row i of the one-column matrix into the i-th voxel of the image.
template <class TImage>
void MatToImage(const typename TImage::Pointer& image, const cv::Mat& matrix);
} // namespace ParserGTS

// Cuts the training rows down to about maxSamples, each label's share in
// proportion to its drawn voxel count, taking the first rows of each label in
// one shuffled order. Refuses (false, errorMessage set, matrices unchanged)
// when a share is below 3.
bool CreateBalancedSubsample(std::shared_ptr<ParserGTS::Result>& result, std::string& errorMessage,
                             std::unordered_map<int, int> labelCounts, int maxSamples);
} // namespace GeodesicTrainingSegmentation
