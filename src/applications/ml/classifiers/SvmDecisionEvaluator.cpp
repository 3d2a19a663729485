#include "SvmDecisionEvaluator.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int blockSize = 8;

// The largest exponent whose exponential a float holds. Where the library's
// single-precision kernel goes beyond it, its kernel value is infinite or
// not a number, and the model was trained on those values: the evaluation
// then gives no value of its own.
const double LargestFloatExponent = std::log(static_cast<double>(std::numeric_limits<float>::max()));
const double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Four doubles in a vector register (two halves on processors without AVX).
typedef double Doubles4 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Doubles4 Load4(const double* values)
{
  Doubles4 loaded;
  std::memcpy(&loaded, values, sizeof(loaded));
  return loaded;
}

// The kernel sums of one sample against every block of eight support
// vectors (for block b, row[8 b + j]): the squared distance (RBF), the
// chi-squared distance over the components whose sum is not 0, the sum of
// minima (intersection), or the product x.y (the other kernels).
template <int Kernel>
__attribute__((always_inline)) inline void Blocks(int blocks, int features, const double* blocked, const double* x,
                                                  double* row)
{
  const Doubles4 zero = { 0, 0, 0, 0 };
  const Doubles4 one = { 1, 1, 1, 1 };
  for (int b = 0; b < blocks; ++b)
  {
    const double* base = blocked + static_cast<std::size_t>(b) * features * blockSize;
    Doubles4 low = zero;
    Doubles4 high = zero;
    for (int k = 0; k < features; ++k)
    {
      const Doubles4 xk = { x[k], x[k], x[k], x[k] };
      const Doubles4 p = Load4(base + k * blockSize);
      const Doubles4 q = Load4(base + k * blockSize + 4);
      if (Kernel == cv::ml::SVM::RBF)
      {
        const Doubles4 dp = p - xk;
        const Doubles4 dq = q - xk;
        low += dp * dp;
        high += dq * dq;
      }
      else if (Kernel == cv::ml::SVM::CHI2)
      {
        const Doubles4 dp = p - xk;
        const Doubles4 dq = q - xk;
        const Doubles4 sp = p + xk;
        const Doubles4 sq = q + xk;
        const auto nonZeroP = sp != zero;
        const auto nonZeroQ = sq != zero;
        const Doubles4 fp = dp * dp / (nonZeroP ? sp : one);
        const Doubles4 fq = dq * dq / (nonZeroQ ? sq : one);
        low += nonZeroP ? fp : zero;
        high += nonZeroQ ? fq : zero;
      }
      else if (Kernel == cv::ml::SVM::INTER)
      {
        low += xk < p ? xk : p;
        high += xk < q ? xk : q;
      }
      else
      {
        low += p * xk;
        high += q * xk;
      }
    }
    std::memcpy(row + b * blockSize, &low, sizeof(low));
    std::memcpy(row + b * blockSize + 4, &high, sizeof(high));
  }
}

template <int Kernel>
__attribute__((target("avx2"))) void BlocksAvx2(int blocks, int features, const double* blocked, const double* x,
                                                double* row)
{
  Blocks<Kernel>(blocks, features, blocked, x, row);
}

template <int Kernel>
void BlocksPlain(int blocks, int features, const double* blocked, const double* x, double* row)
{
  Blocks<Kernel>(blocks, features, blocked, x, row);
}

using BlocksFunction = void (*)(int, int, const double*, const double*, double*);

template <int Kernel>
BlocksFunction ChooseBlocks()
{
  static const BlocksFunction chosen = __builtin_cpu_supports("avx2") ? BlocksAvx2<Kernel> : BlocksPlain<Kernel>;
  return chosen;
}

// The decision functions of the model, as many as it gives.
std::size_t CountFunctions(const cv::ml::SVM& model)
{
  std::size_t functions = 0;
  try
  {
    for (cv::Mat alpha, index;; ++functions)
    {
      model.getDecisionFunction(static_cast<int>(functions), alpha, index);
    }
  }
  catch (const cv::Exception&)
  {
  }
  return functions;
}
} // namespace

SvmDecisionEvaluator::SvmDecisionEvaluator(const cv::Ptr<cv::ml::SVM>& model)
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
  const cv::Mat vectors = model->getSupportVectors();
  if (vectors.type() != CV_32F || vectors.rows < 1 || vectors.cols < 1)
  {
    return;
  }
  // One function per pair of classes.
  const std::size_t functions = CountFunctions(*model);
  std::size_t classCount = 2;
  while (classCount * (classCount - 1) / 2 < functions)
  {
    ++classCount;
  }
  if (functions == 0 || classCount * (classCount - 1) / 2 != functions)
  {
    return;
  }
  m_gamma = model->getGamma();
  m_coef0 = model->getCoef0();
  m_degree = model->getDegree();
  m_features = vectors.cols;
  m_vectors = vectors.rows;
  m_classCount = classCount;
  for (std::size_t f = 0; f < functions; ++f)
  {
    cv::Mat alpha;
    cv::Mat index;
    DecisionFunction function;
    function.rho = model->getDecisionFunction(static_cast<int>(f), alpha, index);
    if (alpha.total() != index.total() || alpha.empty())
    {
      return;
    }
    alpha.convertTo(alpha, CV_64F);
    index.convertTo(index, CV_32S);
    function.alpha.assign(alpha.begin<double>(), alpha.end<double>());
    function.index.assign(index.begin<int>(), index.end<int>());
    for (const int vector : function.index)
    {
      if (vector < 0 || vector >= m_vectors)
      {
        return;
      }
    }
    m_functions.push_back(std::move(function));
  }
  const int blocks = (m_vectors + blockSize - 1) / blockSize;
  m_blocked.assign(static_cast<std::size_t>(blocks) * m_features * blockSize, 0.0);
  for (int j = 0; j < m_vectors; ++j)
  {
    for (int k = 0; k < m_features; ++k)
    {
      m_blocked[(static_cast<std::size_t>(j / blockSize) * m_features + k) * blockSize + j % blockSize] =
        vectors.at<float>(j, k);
    }
  }
  m_labels = std::make_unique<std::atomic<long long>[]>(m_classCount);
  for (std::size_t c = 0; c < m_classCount; ++c)
  {
    m_labels[c].store(UnknownLabel);
  }
  m_model = model;
  m_supported = true;
}

template <typename Value>
void SvmDecisionEvaluator::Load(const Value* sample, Scratch& scratch) const
{
  scratch.sample.assign(sample, sample + m_features);
}

bool SvmDecisionEvaluator::Decisions(Scratch& scratch) const
{
  const int blocks = (m_vectors + blockSize - 1) / blockSize;
  scratch.row.resize(static_cast<std::size_t>(blocks) * blockSize);
  double* row = scratch.row.data();
  const double* x = scratch.sample.data();
  switch (m_kernel)
  {
    case cv::ml::SVM::RBF:
      ChooseBlocks<cv::ml::SVM::RBF>()(blocks, m_features, m_blocked.data(), x, row);
      break;
    case cv::ml::SVM::CHI2:
      ChooseBlocks<cv::ml::SVM::CHI2>()(blocks, m_features, m_blocked.data(), x, row);
      break;
    case cv::ml::SVM::INTER:
      ChooseBlocks<cv::ml::SVM::INTER>()(blocks, m_features, m_blocked.data(), x, row);
      break;
    default:
      ChooseBlocks<cv::ml::SVM::LINEAR>()(blocks, m_features, m_blocked.data(), x, row);
  }
  switch (m_kernel)
  {
    case cv::ml::SVM::RBF:
    case cv::ml::SVM::CHI2:
    {
      bool beyondFloats = false;
      for (int j = 0; j < m_vectors; ++j)
      {
        row[j] *= -m_gamma;
        beyondFloats = beyondFloats || row[j] > LargestFloatExponent;
      }
      if (beyondFloats)
      {
        // (OpenCV's exponential bounds its argument, so a marked value
        // would not stay marked.)
        scratch.decisions.assign(m_functions.size(), NotANumber);
        return false;
      }
      cv::Mat values(1, m_vectors, CV_64F, row);
      cv::exp(values, values);
      break;
    }
    case cv::ml::SVM::POLY:
      for (int j = 0; j < m_vectors; ++j)
      {
        const double power = std::pow(m_gamma * row[j] + m_coef0, m_degree);
        row[j] = std::fabs(power) > std::numeric_limits<float>::max() ? NotANumber : power;
      }
      break;
    case cv::ml::SVM::SIGMOID:
      for (int j = 0; j < m_vectors; ++j)
      {
        // The library forms exp(|2 (gamma x.y + coef0)|) first.
        const double argument = m_gamma * row[j] + m_coef0;
        row[j] = 2.0 * std::fabs(argument) > LargestFloatExponent ? NotANumber : std::tanh(argument);
      }
      break;
    default:
      break;
  }
  scratch.decisions.resize(m_functions.size());
  bool finite = true;
  for (std::size_t f = 0; f < m_functions.size(); ++f)
  {
    const DecisionFunction& function = m_functions[f];
    double sum = -function.rho;
    for (std::size_t s = 0; s < function.alpha.size(); ++s)
    {
      sum += function.alpha[s] * row[function.index[s]];
    }
    scratch.decisions[f] = sum;
    finite = finite && std::isfinite(sum);
  }
  return finite;
}

std::size_t SvmDecisionEvaluator::Winner(Scratch& scratch) const
{
  // One-against-one: a vote for the first class of a pair when its decision
  // value is above 0; the first class of most votes wins.
  scratch.votes.assign(m_classCount, 0);
  std::size_t pair = 0;
  for (std::size_t i = 0; i < m_classCount; ++i)
  {
    for (std::size_t j = i + 1; j < m_classCount; ++j, ++pair)
    {
      ++scratch.votes[scratch.decisions[pair] > 0.0 ? i : j];
    }
  }
  std::size_t winner = 0;
  for (std::size_t i = 1; i < m_classCount; ++i)
  {
    if (scratch.votes[i] > scratch.votes[winner])
    {
      winner = i;
    }
  }
  return winner;
}

bool SvmDecisionEvaluator::Clear(const Scratch& scratch, std::size_t winner) const
{
  // A decision value far from 0 beside the size of its terms has the same
  // sign in the library's float sums. The winner is the library's when it
  // is the same however the other values fall: its sure votes beat every
  // other class's sure and open votes together.
  std::vector<int> sure(m_classCount, 0);
  std::vector<int> open(m_classCount, 0);
  std::size_t pair = 0;
  for (std::size_t i = 0; i < m_classCount; ++i)
  {
    for (std::size_t j = i + 1; j < m_classCount; ++j, ++pair)
    {
      const DecisionFunction& function = m_functions[pair];
      double size = std::fabs(function.rho);
      for (std::size_t s = 0; s < function.alpha.size(); ++s)
      {
        size += std::fabs(function.alpha[s] * scratch.row[function.index[s]]);
      }
      if (std::fabs(scratch.decisions[pair]) > 1e-3 * size)
      {
        ++sure[scratch.decisions[pair] > 0.0 ? i : j];
      }
      else
      {
        ++open[i];
        ++open[j];
      }
    }
  }
  for (std::size_t other = 0; other < m_classCount; ++other)
  {
    const int reach = sure[other] + open[other];
    if (other != winner && sure[winner] < reach + (winner < other ? 0 : 1))
    {
      return false;
    }
  }
  return true;
}

bool SvmDecisionEvaluator::Label(Scratch& scratch, int& label) const
{
  if (!Decisions(scratch))
  {
    return false;
  }
  const std::size_t winner = Winner(scratch);
  const long long known = m_labels[winner].load(std::memory_order_relaxed);
  if (known != UnknownLabel)
  {
    label = static_cast<int>(known);
    return true;
  }
  // The first sample of this class: the library's label, kept for the class
  // when the library's float sums surely give the same winner.
  cv::Mat sample(1, m_features, CV_32F);
  for (int k = 0; k < m_features; ++k)
  {
    sample.at<float>(0, k) = static_cast<float>(scratch.sample[static_cast<std::size_t>(k)]);
  }
  label = static_cast<int>(std::lround(m_model->predict(sample)));
  if (Clear(scratch, winner))
  {
    m_labels[winner].store(label, std::memory_order_relaxed);
  }
  return true;
}

double SvmDecisionEvaluator::DecisionValue(const double* sample, Scratch& scratch) const
{
  Load(sample, scratch);
  Decisions(scratch);
  return scratch.decisions[0];
}

double SvmDecisionEvaluator::DecisionValue(const float* sample, Scratch& scratch) const
{
  Load(sample, scratch);
  Decisions(scratch);
  return scratch.decisions[0];
}

bool SvmDecisionEvaluator::Predict(const double* sample, Scratch& scratch, int& label) const
{
  Load(sample, scratch);
  return Label(scratch, label);
}

bool SvmDecisionEvaluator::Predict(const float* sample, Scratch& scratch, int& label) const
{
  Load(sample, scratch);
  return Label(scratch, label);
}
