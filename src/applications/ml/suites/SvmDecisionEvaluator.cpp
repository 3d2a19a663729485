#include "SvmDecisionEvaluator.h"

#include <opencv2/core.hpp>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

namespace SvmSuite
{
namespace
{
constexpr int blockSize = 8;

// Four floats or four doubles in a vector register (two on processors
// without AVX); every lane follows the scalar expression of OpenCV's kernel
// for its own support vector, without fused multiply-adds.
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Floats4 Load(const float* values)
{
  Floats4 loaded;
  std::memcpy(&loaded, values, sizeof(loaded));
  return loaded;
}

__attribute__((always_inline)) inline Floats4 Broadcast(float value)
{
  return Floats4{ value, value, value, value };
}

__attribute__((always_inline)) inline Doubles4 Widen(Floats4 values)
{
  return __builtin_convertvector(values, Doubles4);
}

// Kernel values of one sample against every block of support vectors,
// before the exponential: for block b, row[8 b + j]. The sums run feature by
// feature as OpenCV's do: the RBF adds the squared float differences in
// pairs, (d0^2 + d1^2) then (d2^2 + d3^2), in double; chi-squared adds
// d^2 / (x + y) in double where x + y is not 0; the intersection adds the
// float sum of four minima (min as std::min(vector, sample)) in double.
template <int Kernel>
__attribute__((always_inline)) inline void Blocks(int blocks, int features, const float* blocked, const float* x,
                                                  double gamma, float* row)
{
  for (int b = 0; b < blocks; ++b)
  {
    const float* base = blocked + static_cast<std::size_t>(b) * features * blockSize;
    Doubles4 low = { 0, 0, 0, 0 };
    Doubles4 high = { 0, 0, 0, 0 };
    int k = 0;
    if (Kernel == cv::ml::SVM::RBF)
    {
      for (; k <= features - 4; k += 4)
      {
        for (int h = 0; h < 4; h += 2)
        {
          const Floats4 x0 = Broadcast(x[k + h]);
          const Floats4 x1 = Broadcast(x[k + h + 1]);
          const Doubles4 a0 = Widen(Load(base + (k + h) * blockSize) - x0);
          const Doubles4 a1 = Widen(Load(base + (k + h + 1) * blockSize) - x1);
          const Doubles4 b0 = Widen(Load(base + (k + h) * blockSize + 4) - x0);
          const Doubles4 b1 = Widen(Load(base + (k + h + 1) * blockSize + 4) - x1);
          low += a0 * a0 + a1 * a1;
          high += b0 * b0 + b1 * b1;
        }
      }
      for (; k < features; ++k)
      {
        const Floats4 x0 = Broadcast(x[k]);
        const Doubles4 a0 = Widen(Load(base + k * blockSize) - x0);
        const Doubles4 b0 = Widen(Load(base + k * blockSize + 4) - x0);
        low += a0 * a0;
        high += b0 * b0;
      }
      for (int j = 0; j < 4; ++j)
      {
        row[b * blockSize + j] = static_cast<float>(low[j] * gamma);
        row[b * blockSize + 4 + j] = static_cast<float>(high[j] * gamma);
      }
    }
    else if (Kernel == cv::ml::SVM::CHI2)
    {
      const Doubles4 zero = { 0, 0, 0, 0 };
      const Doubles4 one = { 1, 1, 1, 1 };
      for (; k < features; ++k)
      {
        const Floats4 x0 = Broadcast(x[k]);
        const Floats4 va = Load(base + k * blockSize);
        const Floats4 vb = Load(base + k * blockSize + 4);
        const Doubles4 da = Widen(va - x0);
        const Doubles4 db = Widen(vb - x0);
        const Doubles4 sa = Widen(va + x0);
        const Doubles4 sb = Widen(vb + x0);
        const auto nonZeroA = sa != zero;
        const auto nonZeroB = sb != zero;
        const Doubles4 qa = da * da / (nonZeroA ? sa : one);
        const Doubles4 qb = db * db / (nonZeroB ? sb : one);
        low += nonZeroA ? qa : zero;
        high += nonZeroB ? qb : zero;
      }
      for (int j = 0; j < 4; ++j)
      {
        row[b * blockSize + j] = static_cast<float>(gamma * low[j]);
        row[b * blockSize + 4 + j] = static_cast<float>(gamma * high[j]);
      }
    }
    else
    {
      for (; k <= features - 4; k += 4)
      {
        Floats4 a[4], c[4];
        for (int h = 0; h < 4; ++h)
        {
          const Floats4 xh = Broadcast(x[k + h]);
          const Floats4 p = Load(base + (k + h) * blockSize);
          const Floats4 q = Load(base + (k + h) * blockSize + 4);
          a[h] = xh < p ? xh : p;
          c[h] = xh < q ? xh : q;
        }
        low += Widen(a[0] + a[1] + a[2] + a[3]);
        high += Widen(c[0] + c[1] + c[2] + c[3]);
      }
      for (; k < features; ++k)
      {
        const Floats4 xh = Broadcast(x[k]);
        const Floats4 p = Load(base + k * blockSize);
        const Floats4 q = Load(base + k * blockSize + 4);
        low += Widen(xh < p ? xh : p);
        high += Widen(xh < q ? xh : q);
      }
      for (int j = 0; j < 4; ++j)
      {
        row[b * blockSize + j] = static_cast<float>(low[j]);
        row[b * blockSize + 4 + j] = static_cast<float>(high[j]);
      }
    }
  }
}

template <int Kernel>
__attribute__((target("avx2"))) void BlocksAvx2(int blocks, int features, const float* blocked, const float* x,
                                                double gamma, float* row)
{
  Blocks<Kernel>(blocks, features, blocked, x, gamma, row);
}

template <int Kernel>
void BlocksPlain(int blocks, int features, const float* blocked, const float* x, double gamma, float* row)
{
  Blocks<Kernel>(blocks, features, blocked, x, gamma, row);
}

using BlocksFunction = void (*)(int, int, const float*, const float*, double, float*);

template <int Kernel>
BlocksFunction ChooseBlocks()
{
  static const BlocksFunction chosen = __builtin_cpu_supports("avx2") ? BlocksAvx2<Kernel> : BlocksPlain<Kernel>;
  return chosen;
}

// The classes of a trained classifier in the order of its one-against-one
// decision functions (ascending), which the SVM interface does not give: the
// classes the library predicts for the support vectors, when these reach as
// many classes as the decision functions pair. Empty otherwise (the caller
// then keeps OpenCV's predict).
std::vector<int> ClassesOf(const cv::ml::SVM& svm, const cv::Mat& vectors)
{
  std::size_t functions = 0;
  try
  {
    for (cv::Mat alpha, index;; ++functions)
    {
      svm.getDecisionFunction(static_cast<int>(functions), alpha, index);
    }
  }
  catch (const cv::Exception&)
  {
  }
  std::size_t classCount = 2;
  while (classCount * (classCount - 1) / 2 < functions)
  {
    ++classCount;
  }
  if (functions == 0 || classCount * (classCount - 1) / 2 != functions)
  {
    return {};
  }
  cv::Mat predicted;
  svm.predict(vectors, predicted);
  std::set<int> found;
  for (int row = 0; row < predicted.rows; ++row)
  {
    found.insert(static_cast<int>(std::lround(predicted.at<float>(row, 0))));
  }
  if (found.size() != classCount)
  {
    return {};
  }
  return std::vector<int>(found.begin(), found.end());
}
} // namespace

SvmDecisionEvaluator::SvmDecisionEvaluator(const cv::Ptr<cv::ml::SVM>& svm)
{
  if (svm.empty() || !svm->isTrained() || (svm->getType() != cv::ml::SVM::C_SVC && svm->getType() != cv::ml::SVM::NU_SVC))
  {
    return;
  }
  m_kernel = svm->getKernelType();
  if (m_kernel != cv::ml::SVM::RBF && m_kernel != cv::ml::SVM::CHI2 && m_kernel != cv::ml::SVM::INTER)
  {
    return;
  }
  const cv::Mat vectors = svm->getSupportVectors();
  m_classes = vectors.type() == CV_32F ? ClassesOf(*svm, vectors) : std::vector<int>();
  const std::size_t classCount = m_classes.size();
  if (vectors.type() != CV_32F || vectors.rows < 1 || classCount < 2)
  {
    return;
  }
  // OpenCV multiplies the distances by -gamma.
  m_gamma = -svm->getGamma();
  m_features = vectors.cols;
  m_vectors = vectors.rows;
  const int blocks = (m_vectors + blockSize - 1) / blockSize;
  m_blocked.assign(static_cast<std::size_t>(blocks) * m_features * blockSize, 0.0f);
  for (int j = 0; j < m_vectors; ++j)
  {
    for (int k = 0; k < m_features; ++k)
    {
      m_blocked[(static_cast<std::size_t>(j / blockSize) * m_features + k) * blockSize + j % blockSize] =
        vectors.at<float>(j, k);
    }
  }
  for (std::size_t f = 0; f < classCount * (classCount - 1) / 2; ++f)
  {
    cv::Mat alpha;
    cv::Mat index;
    DecisionFunction function;
    function.rho = svm->getDecisionFunction(static_cast<int>(f), alpha, index);
    if (alpha.type() != CV_64F || index.type() != CV_32S || alpha.total() != index.total())
    {
      return;
    }
    function.alpha.assign(alpha.begin<double>(), alpha.end<double>());
    function.index.assign(index.begin<int>(), index.end<int>());
    m_functions.push_back(std::move(function));
  }
  m_supported = true;
}

float* SvmDecisionEvaluator::KernelRow(const float* sample, std::vector<float>& scratch) const
{
  const int blocks = (m_vectors + blockSize - 1) / blockSize;
  if (scratch.size() < static_cast<std::size_t>(blocks) * blockSize)
  {
    scratch.resize(static_cast<std::size_t>(blocks) * blockSize);
  }
  float* row = scratch.data();
  switch (m_kernel)
  {
    case cv::ml::SVM::RBF:
      ChooseBlocks<cv::ml::SVM::RBF>()(blocks, m_features, m_blocked.data(), sample, m_gamma, row);
      break;
    case cv::ml::SVM::CHI2:
      ChooseBlocks<cv::ml::SVM::CHI2>()(blocks, m_features, m_blocked.data(), sample, m_gamma, row);
      break;
    default:
      ChooseBlocks<cv::ml::SVM::INTER>()(blocks, m_features, m_blocked.data(), sample, m_gamma, row);
  }
  if (m_kernel != cv::ml::SVM::INTER)
  {
    // OpenCV's exponential over the row of exactly the support vectors.
    cv::Mat values(1, m_vectors, CV_32F, row);
    cv::exp(values, values);
  }
  const float largest = static_cast<float>(FLT_MAX * 1e-3);
  for (int j = 0; j < m_vectors; ++j)
  {
    if (!(row[j] <= largest))
    {
      row[j] = largest;
    }
  }
  return row;
}

double SvmDecisionEvaluator::Decision(const float* row, std::size_t pair) const
{
  const DecisionFunction& function = m_functions[pair];
  double sum = -function.rho;
  for (std::size_t s = 0; s < function.alpha.size(); ++s)
  {
    sum += function.alpha[s] * row[function.index[s]];
  }
  return sum;
}

double SvmDecisionEvaluator::DecisionValue(const float* sample, std::size_t pair, std::vector<float>& scratch) const
{
  return Decision(KernelRow(sample, scratch), pair);
}

int SvmDecisionEvaluator::Predict(const float* sample, std::vector<float>& scratch) const
{
  const std::size_t classCount = m_classes.size();
  const float* row = KernelRow(sample, scratch);
  // One-against-one: a vote for the first class of a pair when the decision
  // value is above 0; the first class of most votes wins.
  int votes[64] = {};
  std::vector<int> manyVotes;
  int* vote = votes;
  if (classCount > 64)
  {
    manyVotes.assign(classCount, 0);
    vote = manyVotes.data();
  }
  std::size_t pair = 0;
  for (std::size_t i = 0; i < classCount; ++i)
  {
    for (std::size_t j = i + 1; j < classCount; ++j, ++pair)
    {
      ++vote[Decision(row, pair) > 0 ? i : j];
    }
  }
  std::size_t winner = 0;
  for (std::size_t i = 1; i < classCount; ++i)
  {
    if (vote[i] > vote[winner])
    {
      winner = i;
    }
  }
  return m_classes[winner];
}
} // namespace SvmSuite
