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
// order (first axis fastest). The voxels of the zero region (ZeroRegion.h: the
// empty outside of a skull-stripped image) are not predicted (an all-zero
// testing row marked 0): the images say nothing there, and the drawing alone
// decides the region (LabelZeroRegion). Drawn voxels there are training rows
// all the same.
namespace ParserGTS
{
struct Result
{
  cv::Mat trainingMat;    // CV_32F, samples x features
  cv::Mat labelsMat;      // CV_32S, samples x 1
  cv::Mat weightsMat;     // CV_32F, one row per label of labelSet: (n - n_label) / n
  cv::Mat testingMat;     // CV_32F, voxels x features
  cv::Mat testingMatCopy; // CV_32F, voxels x 1: 0 on the left-out rows, 1 on the predicted ones
  std::set<int> labelSet;
  // The labels of the zero region (ZeroRegionLabels).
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
// testingMatCopy (into marks: 1 where predicted), made from the table of the
// features.
template <unsigned int D>
void TestingRows(const FeatureTable<D>& features, std::size_t first, std::size_t count, cv::Mat& rows, cv::Mat& marks);

// A table of the images' features on the rows of the zero region and the
// labels; without a zero region, that of the first image.
template <unsigned int D>
FeatureTable<D> TableOf(const std::vector<typename itk::Image<float, D>::Pointer>& images,
                        const typename itk::Image<int, D>::Pointer& labels,
                        typename ZeroRegionMask<D>::ConstPointer zeroRegion = nullptr);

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
