#pragma once

#include "OpenCVModelStrategy.h"
#include "SvmDecisionEvaluator.h"

#include <opencv2/ml.hpp>

#include <memory>

// C-support-vector classification with OpenCV's SVM; the kernel comes from classifierType (1 linear, 2
// RBF, 3 polynomial of degree 2, 4 sigmoid, 5 chi-squared, 6 histogram intersection) and the
// parameters are fixed (optimizationType 2) or searched by five-fold cross-validation over the
// record's grids. The linear SVM is trained by LinearSvmTraining (libsvm; its C over five fixed balanced
// folds) and held as an ordinary OpenCV SVM; the others by OpenCV.
// Model file: "<folder>/OpenCV_SVM_Model.xml".
class OpenCVSVMClassifierStrategy : public OpenCVModelStrategy<cv::ml::SVM>
{
public:
  OpenCVSVMClassifierStrategy() : OpenCVModelStrategy(ModelFileName) {}
  ~OpenCVSVMClassifierStrategy() override = default;

  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
             std::string unused) override;
  std::string getModelInfoAsString() override;
  // Labels and raw outputs from the decision functions evaluated in double
  // precision (SvmDecisionEvaluator), so that the distances keep every digit
  // and the labels agree with their signs; the library's own prediction only
  // where that evaluation does not apply, gives no finite value or meets a
  // class whose label it does not know.
  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                              std::string unused) override;

  static constexpr const char* ModelFileName = "/OpenCV_SVM_Model.xml";

private:
  // The evaluation of m_model, made again when the model changes.
  const SvmDecisionEvaluator& Evaluator();

  std::shared_ptr<SvmDecisionEvaluator> m_evaluator;
  // The model the evaluation was made of, held so that no later model can
  // take its address.
  cv::Ptr<cv::ml::SVM> m_decisionModel;
};
