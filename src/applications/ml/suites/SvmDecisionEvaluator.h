#pragma once

#include <opencv2/ml.hpp>

#include <vector>

namespace SvmSuite
{
// The class that cv::ml::SVM::predict gives a sample, computed with the very
// arithmetic of OpenCV's predict (the same kernel sums in the same order and
// types, OpenCV's own exponential over the same row of kernel values, the
// one-against-one votes and their tie rule), so the classes are identical;
// the kernel rows run over eight support vectors at a time in vector
// registers (AVX2 where the processor has it). The classes are those the
// library predicts for the support vectors. Classifiers (C_SVC, NU_SVC)
// with the RBF, chi-squared or intersection kernel; any other SVM is not
// supported and is left to OpenCV's predict.
class SvmDecisionEvaluator
{
public:
  explicit SvmDecisionEvaluator(const cv::Ptr<cv::ml::SVM>& svm);

  bool IsSupported() const { return m_supported; }
  int NumberOfFeatures() const { return m_features; }

  // The class of the sample (NumberOfFeatures floats). scratch is working
  // memory of the caller's thread, sized here.
  int Predict(const float* sample, std::vector<float>& scratch) const;
  // The decision value of one pair of classes (0 for the first pair, in
  // OpenCV's order); for two classes, as a float, what predict gives with
  // RAW_OUTPUT.
  double DecisionValue(const float* sample, std::size_t pair, std::vector<float>& scratch) const;

private:
  struct DecisionFunction
  {
    double rho = 0.0;
    std::vector<double> alpha;
    std::vector<int> index;
  };

  // The kernel values of the sample against every support vector, in
  // scratch (sized here).
  float* KernelRow(const float* sample, std::vector<float>& scratch) const;
  double Decision(const float* row, std::size_t pair) const;

  bool m_supported = false;
  int m_kernel = 0;
  double m_gamma = 0.0;
  int m_features = 0;
  int m_vectors = 0;
  // The support vectors in blocks of eight, feature by feature within a
  // block: vector j's feature k at [(j / 8 * features + k) * 8 + j % 8].
  std::vector<float> m_blocked;
  std::vector<DecisionFunction> m_functions;
  std::vector<int> m_classes;
};
} // namespace SvmSuite
