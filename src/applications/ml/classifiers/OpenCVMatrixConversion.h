#pragma once

#include <itkVariableSizeMatrix.h>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Conversions between the training code's double matrices and OpenCV's
// machine-learning input (one CV_32F row per sample).
namespace OpenCVMatrixConversion
{
// Every element narrowed to float, one row per sample.
cv::Mat ToSamples(const itk::VariableSizeMatrix<double>& samples);

// One row per label, narrowed to float, then converted to the given type
// (CV_32S for classes, CV_32F for the SGD SVM).
cv::Mat ToResponses(const std::vector<double>& labels, int type);

// One float per row of a prediction result, widened to double.
std::vector<double> ToValues(const cv::Mat& result);

// Throws std::invalid_argument (naming the caller) when there is not one
// label per sample row, or no sample at all.
void CheckTrainingInput(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                        const std::string& who);

// The ORVEL misuse report: the line on the standard error stream, then
// std::logic_error with the short text.
[[noreturn]] void ThrowMisuse(const std::string& line, const std::string& exceptionText);
} // namespace OpenCVMatrixConversion
