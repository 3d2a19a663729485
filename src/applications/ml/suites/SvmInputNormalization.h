#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Per-feature normalisation of SVM input (CV_32F, one row per sample): every
// column is shifted by its mean and multiplied by 1 / (2 sigma), sigma being
// the population deviation, so a column ends with mean 0 and deviation 0.5; a
// constant column becomes 0 (scale 500 after the shift).
namespace SvmSuite
{
// Column means and scales of the samples.
void ComputeInputNormalization(const cv::Mat& samples, std::vector<double>& mean, std::vector<double>& scale);

// Applies given statistics in place, column by column: (x - mean) * scale.
// Throws std::invalid_argument when the statistics do not have one entry per
// column or the matrix is not CV_32F.
void ApplyInputNormalization(cv::Mat& samples, const std::vector<double>& mean, const std::vector<double>& scale);

// Normalises the matrix in place with its own statistics.
// Kept for programs outside Tevra that link this library.
void NormalizeInput(cv::Mat& samples);
} // namespace SvmSuite
