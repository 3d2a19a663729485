#pragma once

#include <opencv2/ml.hpp>

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

// The decision functions of a trained OpenCV SVM classifier (C_SVC or
// NU_SVC, any of OpenCV's six kernels, two or more classes) evaluated in
// double precision from what the model gives through the SVM interface: its
// support vectors, kernel parameters and, per pair of classes, the
// coefficients, the support vectors they weigh and rho. A pair's decision
// value is sum_k alpha_k K(sv_k, x) - rho with OpenCV's kernels (linear x.y;
// poly (gamma x.y + coef0)^degree; rbf exp(-gamma |x - y|^2); sigmoid
// tanh(gamma x.y + coef0); chi2 exp(-gamma sum (x - y)^2 / (x + y)) over the
// components whose sum is not 0; inter sum min(x, y)), positive for the
// pair's first class; the label is the one-against-one vote (the first class
// of most votes). This is the model the library trained, summed in double:
// its own predict sums in single precision, so the two differ only where a
// decision value lies within float rounding of 0.
//
// The class labels are not part of the SVM interface: a class's label is
// the library's prediction of the first sample the vote gives to it whose
// decision values are clear of 0 (so that the library's float sums surely
// give it the same class); until then, samples of that class get the
// library's label. Predict may be called from several threads at once.
class SvmDecisionEvaluator
{
public:
  explicit SvmDecisionEvaluator(const cv::Ptr<cv::ml::SVM>& model);

  // False for a model of another type, an untrained one or one the
  // interface does not describe fully; the caller keeps the library's
  // predict.
  bool IsSupported() const { return m_supported; }
  int NumberOfFeatures() const { return m_features; }
  std::size_t NumberOfClasses() const { return m_classCount; }

  // Working memory of one thread.
  struct Scratch
  {
    std::vector<double> sample;
    std::vector<double> row;
    std::vector<double> decisions;
    std::vector<int> votes;
  };

  // The decision value of the first pair of classes (for two classes, what
  // the library's predict gives with RAW_OUTPUT) for a sample of
  // NumberOfFeatures values. Not a number where the library's own
  // single-precision kernel goes beyond the range of floats (a chi-squared
  // exponential or a polynomial's power), which it trained and predicts with:
  // the caller keeps the library's value there.
  double DecisionValue(const double* sample, Scratch& scratch) const;
  double DecisionValue(const float* sample, Scratch& scratch) const;

  // The class label of a sample; false where a decision value is not a
  // number (the caller keeps the library's label).
  bool Predict(const double* sample, Scratch& scratch, int& label) const;
  bool Predict(const float* sample, Scratch& scratch, int& label) const;

private:
  struct DecisionFunction
  {
    double rho = 0.0;
    std::vector<double> alpha;
    std::vector<int> index;
  };

  // The decision values of every pair, in OpenCV's order ((0, 1), (0, 2),
  // ..., (1, 2), ...), into scratch.decisions from the sample in
  // scratch.sample; false where one is not a number.
  bool Decisions(Scratch& scratch) const;
  // The index of the winning class of the decisions.
  std::size_t Winner(Scratch& scratch) const;
  template <typename Value>
  void Load(const Value* sample, Scratch& scratch) const;
  // Whether the library's float sums surely give the sample of these
  // decisions the same winner.
  bool Clear(const Scratch& scratch, std::size_t winner) const;
  bool Label(Scratch& scratch, int& label) const;

  static constexpr long long UnknownLabel = std::numeric_limits<long long>::min();

  bool m_supported = false;
  int m_kernel = 0;
  double m_gamma = 1.0;
  double m_coef0 = 0.0;
  double m_degree = 0.0;
  int m_features = 0;
  int m_vectors = 0;
  std::size_t m_classCount = 0;
  // The support vectors in blocks of eight, feature by feature within a
  // block: vector j's feature k at [(j / 8 * features + k) * 8 + j % 8].
  std::vector<double> m_blocked;
  std::vector<DecisionFunction> m_functions;
  cv::Ptr<cv::ml::SVM> m_model;
  // Each class's label once learnt, UnknownLabel before.
  std::unique_ptr<std::atomic<long long>[]> m_labels;
};
