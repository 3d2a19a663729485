/*
 * Carries training data into OpenCV matrices and prediction results back out, passing through
 * float in both directions. CheckTrainingInput guards the shapes before a conversion, since the
 * conversions themselves compare no sizes. Misuse and bad input are both reported by exceptions.
 */
#include "OpenCVMatrixConversion.h"

#include <iostream>
#include <stdexcept>

namespace OpenCVMatrixConversion
{
cv::Mat ToSamples(const itk::VariableSizeMatrix<double>& samples)
{
  const int rows = static_cast<int>(samples.Rows());
  const int columns = static_cast<int>(samples.Cols());
  cv::Mat result = cv::Mat::zeros(rows, columns, CV_32F);
  for (int row = 0; row < rows; ++row)
  {
    float* values = result.ptr<float>(row);
    for (int column = 0; column < columns; ++column)
    {
      values[column] = static_cast<float>(samples(static_cast<unsigned int>(row), static_cast<unsigned int>(column)));
    }
  }
  return result;
}

cv::Mat ToResponses(const std::vector<double>& labels, int type)
{
  cv::Mat floats(static_cast<int>(labels.size()), 1, CV_32F);
  for (std::size_t index = 0; index < labels.size(); ++index)
  {
    // Whole labels stay exact up to 16777216 (2^24); 16777217 would already become 16777216.
    floats.at<float>(static_cast<int>(index), 0) = static_cast<float>(labels[index]);
  }
  if (type == CV_32F)
  {
    return floats;
  }
  cv::Mat converted;
  // convertTo rounds to the nearest integer instead of truncating, so a label of 1.6 becomes class
  // 2 under CV_32S.
  floats.convertTo(converted, type, 1, 0);
  return converted;
}

std::vector<double> ToValues(const cv::Mat& result)
{
  // Converting first lets integer and float results be read by the same at<float>; only column 0
  // is returned.
  cv::Mat floats;
  result.convertTo(floats, CV_32F);
  std::vector<double> values(static_cast<std::size_t>(floats.rows));
  for (int row = 0; row < floats.rows; ++row)
  {
    values[static_cast<std::size_t>(row)] = static_cast<double>(floats.at<float>(row, 0));
  }
  return values;
}

void CheckTrainingInput(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                        const std::string& who)
{
  // Tested before the label count, because an empty matrix with no labels would pass that
  // comparison as 0 == 0.
  if (samples.Rows() == 0 || samples.Cols() == 0)
  {
    throw std::invalid_argument(who + ": there are no training samples or no features.");
  }
  if (labels.size() != samples.Rows())
  {
    throw std::invalid_argument(who + ": " + std::to_string(samples.Rows()) + " training samples but " +
                                std::to_string(labels.size()) + " labels.");
  }
}

void ThrowMisuse(const std::string& line, const std::string& exceptionText)
{
  std::cerr << line << std::endl;
  throw std::logic_error(exceptionText);
}
} // namespace OpenCVMatrixConversion
