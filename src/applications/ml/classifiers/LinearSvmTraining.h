#pragma once

#include <itkVariableSizeMatrix.h>
#include <opencv2/ml.hpp>

#include <vector>

// The linear SVM of the classifier strategy trained by libsvm's C-SVC (double
// precision, shrinking, its kernel cache) and handed over as the OpenCV SVM
// that OpenCV's own training of the same problem would give (kernel LINEAR,
// C_SVC, one compressed support vector and rho), so the model file, its
// reading and its predictions stay OpenCV's. The labels are two classes, whole numbers as OpenCV takes them
// (rounded); the smaller class is OpenCV's first, whose raw output is
// positive.
namespace LinearSvmTraining
{
// The C values OpenCV's search tries for a grid: minVal, then minVal times
// logStep while below maxVal; only fixedC when logStep is at most 1.
// Throws std::invalid_argument for a grid OpenCV refuses (minVal not above
// 0, or above maxVal).
std::vector<double> SearchedValues(const cv::ml::ParamGrid& grid, double fixedC);

// The model for one C. Returns an empty pointer unless the labels hold
// exactly two classes.
cv::Ptr<cv::ml::SVM> Train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels, double c,
                           const cv::TermCriteria& criteria);

// The model for the C of the values that misclassifies the fewest samples
// over a k-fold cross-validation (the first such C, values in the given
// order). The folds are balanced: the j-th sample of each class, in row
// order, is tested in fold j mod k. Every (C, fold) training runs on a
// thread of its own.
// Returns an empty pointer unless the labels hold exactly two classes.
cv::Ptr<cv::ml::SVM> TrainSearched(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                                   const std::vector<double>& cValues, int folds, const cv::TermCriteria& criteria);
} // namespace LinearSvmTraining
