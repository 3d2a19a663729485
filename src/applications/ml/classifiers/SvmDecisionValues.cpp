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

// Probes for the model's class labels: the support vectors, the origin and,
// for the linear kernel, points far along each side of every support vector,
// where the decision value takes both signs whatever rho is.
cv::Mat LabelProbes(const cv::Ptr<cv::ml::SVM>& model, const cv::Mat& supportVectors, double rho,
                    const std::vector<double>& alpha)
{
  cv::Mat probes = supportVectors.clone();
  probes.push_back(cv::Mat::zeros(1, supportVectors.cols, CV_32F));
  if (model->getKernelType() == cv::ml::SVM::LINEAR)
  {
    double weight = 0.0;
    for (const double value : alpha)
    {
      weight += std::fabs(value);
    }
    for (int row = 0; row < supportVectors.rows; ++row)
    {
      const double length = cv::norm(supportVectors.row(row), cv::NORM_L2SQR);
      if (length > 0.0 && weight > 0.0)
      {
        const double reach = 2.0 * (std::fabs(rho) + 1.0) / (weight * length);
        if (reach < static_cast<double>(std::numeric_limits<float>::max()) / 4.0)
        {
          probes.push_back(cv::Mat(supportVectors.row(row) * reach));
          probes.push_back(cv::Mat(supportVectors.row(row) * -reach));
        }
      }
    }
  }
  return probes;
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
  if (m_supportVectors.type() != CV_32F || m_alpha.size() != m_index.size() || m_supportVectors.rows == 0)
  {
    return;
  }
  // Two classes: one decision function and no second.
  try
  {
    cv::Mat unused;
    model->getDecisionFunction(1, unused, unused);
    return;
  }
  catch (const cv::Exception&)
  {
  }
  // The class labels, which the SVM interface does not give: those the
  // library predicts for probes of either sign of its raw output (positive:
  // the first class).
  const cv::Mat probes = LabelProbes(model, m_supportVectors, m_rho, m_alpha);
  cv::Mat raw;
  cv::Mat labels;
  model->predict(probes, raw, cv::ml::StatModel::RAW_OUTPUT);
  model->predict(probes, labels);
  for (int row = 0; row < probes.rows; ++row)
  {
    const int side = raw.at<float>(row, 0) > 0.0f ? 0 : 1;
    m_labels[side] = labels.at<float>(row, 0);
  }
  m_applies = true;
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

bool SvmDecisionValues::KnowsLabelOf(double decision) const
{
  return !std::isnan(LabelOf(decision));
}
