/*
 * Centres and scales feature columns with means and factors kept in plain vectors, so that
 * statistics computed from one sample set can be applied to another.
 */
#include "SvmInputNormalization.h"

#include <stdexcept>
#include <string>

namespace SvmSuite
{
void ComputeInputNormalization(const cv::Mat& samples, std::vector<double>& mean, std::vector<double>& scale)
{
  mean.assign(static_cast<std::size_t>(samples.cols), 0.0);
  scale.assign(static_cast<std::size_t>(samples.cols), 1.0);
  for (int column = 0; column < samples.cols; ++column)
  {
    cv::Scalar columnMean;
    cv::Scalar columnDeviation;
    cv::meanStdDev(samples.col(column), columnMean, columnDeviation);
    mean[static_cast<std::size_t>(column)] = columnMean[0];
    // A column of 1 and 3 has mean 2 and deviation 1, so scale 0.5 turns it into -0.5 and 0.5. A
    // column constant at 5 gets 500, and a later sample of 5.01 would become about 5.
    scale[static_cast<std::size_t>(column)] = columnDeviation[0] != 0.0 ? 1.0 / (2.0 * columnDeviation[0]) : 500.0;
  }
}

void ApplyInputNormalization(cv::Mat& samples, const std::vector<double>& mean, const std::vector<double>& scale)
{
  // Comes before the type check, which a default-made matrix would not pass.
  if (samples.cols == 0)
  {
    return;
  }
  if (samples.type() != CV_32F)
  {
    throw std::invalid_argument("SVM input normalisation needs 32-bit float samples.");
  }
  if (mean.size() != static_cast<std::size_t>(samples.cols) || scale.size() != mean.size())
  {
    throw std::invalid_argument("SVM input normalisation: the samples have " + std::to_string(samples.cols) +
                                " features but the training statistics have " + std::to_string(mean.size()) + ".");
  }
  for (int column = 0; column < samples.cols; ++column)
  {
    // The column header shares the matrix data, so the operations below change samples itself.
    cv::Mat values = samples.col(column);
    values -= mean[static_cast<std::size_t>(column)];
    values *= scale[static_cast<std::size_t>(column)];
  }
}

void NormalizeInput(cv::Mat& samples)
{
  if (samples.cols == 0)
  {
    return;
  }
  std::vector<double> mean;
  std::vector<double> scale;
  ComputeInputNormalization(samples, mean, scale);
  ApplyInputNormalization(samples, mean, scale);
}
} // namespace SvmSuite
