#include "SvmDecisionValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
// The largest exponent whose exponential a float holds. Where the library's
// single-precision kernel arithmetic goes beyond it (a sigmoid's or chi2's
// exponential, a polynomial's power) its kernel value is infinite or not a
// number, and the model was trained on those values: the evaluation then
// gives no value of its own (not a number), and the caller keeps the
// library's.
const double LargestFloatExponent = std::log(static_cast<double>(std::numeric_limits<float>::max()));
const double NotANumber = std::numeric_limits<double>::quiet_NaN();

// The model's class labels in OpenCV's order (ascending), read from its own
// storage: the SVM interface does not expose them.
std::vector<double> ClassLabels(const cv::Ptr<cv::ml::SVM>& model)
{
  cv::FileStorage storage(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
  storage << "model"
          << "{";
  model->write(storage);
  storage << "}";
  const std::string text = storage.releaseAndGetString();
  const cv::FileStorage reading(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  cv::Mat labels;
  reading["model"]["class_labels"] >> labels;
  std::vector<double> result;
  if (!labels.empty())
  {
    labels.convertTo(labels, CV_64F);
    result.assign(labels.begin<double>(), labels.end<double>());
  }
  return result;
}
} // namespace

SvmDecisionValues::SvmDecisionValues(const cv::Ptr<cv::ml::SVM>& model)
{
  if (model.empty() || !model->isTrained() ||
      (model->getType() != cv::ml::SVM::C_SVC && model->getType() != cv::ml::SVM::NU_SVC))
  {
    return;
  }
  m_kernel = model->getKernelType();
  if (m_kernel < cv::ml::SVM::LINEAR || m_kernel > cv::ml::SVM::INTER)
  {
    return;
  }
  const std::vector<double> labels = ClassLabels(model);
  if (labels.size() != 2)
  {
    return;
  }
  m_labels[0] = labels[0];
  m_labels[1] = labels[1];
  m_gamma = model->getGamma();
  m_coef0 = model->getCoef0();
  m_degree = model->getDegree();
  m_supportVectors = model->getSupportVectors();
  cv::Mat alpha;
  cv::Mat index;
  m_rho = model->getDecisionFunction(0, alpha, index);
  alpha.convertTo(alpha, CV_64F);
  index.convertTo(index, CV_32S);
  m_alpha.assign(alpha.begin<double>(), alpha.end<double>());
  m_index.assign(index.begin<int>(), index.end<int>());
  m_applies = m_supportVectors.type() == CV_32F && m_alpha.size() == m_index.size();
}

bool SvmDecisionValues::Applies() const
{
  return m_applies;
}

double SvmDecisionValues::Kernel(const float* supportVector, const double* sample) const
{
  const int count = m_supportVectors.cols;
  double sum = 0.0;
  switch (m_kernel)
  {
    case cv::ml::SVM::RBF:
      for (int k = 0; k < count; ++k)
      {
        const double difference = sample[k] - supportVector[k];
        sum += difference * difference;
      }
      return std::exp(-m_gamma * sum);
    case cv::ml::SVM::CHI2:
      for (int k = 0; k < count; ++k)
      {
        const double difference = sample[k] - supportVector[k];
        const double divisor = sample[k] + supportVector[k];
        if (divisor != 0.0)
        {
          sum += difference * difference / divisor;
        }
      }
      return -m_gamma * sum > LargestFloatExponent ? NotANumber : std::exp(-m_gamma * sum);
    case cv::ml::SVM::INTER:
      for (int k = 0; k < count; ++k)
      {
        sum += std::min<double>(sample[k], supportVector[k]);
      }
      return sum;
    default:
      break;
  }
  for (int k = 0; k < count; ++k)
  {
    sum += sample[k] * supportVector[k];
  }
  switch (m_kernel)
  {
    case cv::ml::SVM::POLY:
    {
      const double power = std::pow(m_gamma * sum + m_coef0, m_degree);
      return std::fabs(power) > std::numeric_limits<float>::max() ? NotANumber : power;
    }
    case cv::ml::SVM::SIGMOID:
    {
      // The library forms exp(|2 (gamma x.y + coef0)|) first.
      const double argument = m_gamma * sum + m_coef0;
      return 2.0 * std::fabs(argument) > LargestFloatExponent ? NotANumber : std::tanh(argument);
    }
    default:
      return sum;
  }
}

std::vector<double> SvmDecisionValues::Compute(const itk::VariableSizeMatrix<double>& samples) const
{
  if (!m_applies || static_cast<int>(samples.Cols()) != m_supportVectors.cols)
  {
    throw std::invalid_argument("The SVM model expects " + std::to_string(m_supportVectors.cols) +
                                " features per sample; the samples hold " + std::to_string(samples.Cols()) + ".");
  }
  std::vector<double> values(samples.Rows(), 0.0);
  for (unsigned int row = 0; row < samples.Rows(); ++row)
  {
    const double* sample = samples.GetVnlMatrix()[row];
    double sum = -m_rho;
    for (std::size_t k = 0; k < m_alpha.size(); ++k)
    {
      sum += m_alpha[k] * Kernel(m_supportVectors.ptr<float>(m_index[k]), sample);
    }
    values[row] = sum;
  }
  return values;
}

double SvmDecisionValues::LabelOf(double decision) const
{
  return decision > 0.0 ? m_labels[0] : m_labels[1];
}
