#pragma once

#include <itkVariableSizeMatrix.h>
#include <opencv2/ml.hpp>

#include <limits>
#include <vector>

// The decision function of a trained two-class OpenCV SVM evaluated in double
// precision: sum_k alpha_k K(sv_k, x) - rho over the model's support vectors,
// coefficients and rho, with OpenCV's kernels (linear x.y; poly
// (gamma x.y + coef0)^degree; rbf exp(-gamma |x - y|^2); sigmoid
// tanh(gamma x.y + coef0); chi2 exp(-gamma sum (x - y)^2 / (x + y)) over the
// components whose sum is not 0; inter sum min(x, y)). OpenCV's own raw
// output sums in single precision, which rounds a kernel's small terms away:
// an RBF model with gamma 1 on 64 z-scored features gives a few dozen
// distinct values for a hundred samples. The sign convention is OpenCV's: a
// positive value is the first (smaller) class label, any other the second.
class SvmDecisionValues
{
public:
  // Reads what the evaluation needs from the model. Applies() is false for a
  // model of another type than C_SVC or NU_SVC, of another number of classes
  // than two, or of a kernel outside the six.
  explicit SvmDecisionValues(const cv::Ptr<cv::ml::SVM>& model);

  bool Applies() const;

  // One decision value per sample row (the row's features in double, not
  // narrowed to float). Where the library's own single-precision kernel
  // overflows (an exponential or a power beyond the range of floats, which
  // it trained and predicts with) the value is not a number: callers keep
  // the library's own value for that sample. Throws std::invalid_argument when the
  // model does not apply or the rows hold another number of features.
  std::vector<double> Compute(const itk::VariableSizeMatrix<double>& samples) const;

  // The class label OpenCV gives a decision value: the first class label
  // when positive, the second otherwise. The labels are learnt from the
  // library's own predictions of probe points (the SVM interface does not
  // give them); a label no probe met is not a number (KnowsLabelOf false),
  // and the caller keeps the library's label.
  double LabelOf(double decision) const;
  bool KnowsLabelOf(double decision) const;

private:
  double Kernel(const float* supportVector, const double* sample) const;

  bool m_applies = false;
  int m_kernel = cv::ml::SVM::LINEAR;
  double m_gamma = 1.0;
  double m_coef0 = 0.0;
  double m_degree = 0.0;
  double m_rho = 0.0;
  cv::Mat m_supportVectors; // CV_32F, one row per support vector of the function
  std::vector<double> m_alpha;
  std::vector<int> m_index; // rows of m_supportVectors, one per alpha
  double m_labels[2] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };
};
