#include "OpenCVSVMClassifierStrategy.h"

#include "LinearSvmTraining.h"
#include "NumberText.h"
#include "OpenCVStrategyHelpers.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
// A grid passed to the search exactly as given (ParamGrid's constructor would
// reorder the bounds and raise the step).
cv::ml::ParamGrid Grid(double minVal, double maxVal, double logStep)
{
  cv::ml::ParamGrid grid;
  grid.minVal = minVal;
  grid.maxVal = maxVal;
  grid.logStep = logStep;
  return grid;
}
} // namespace

bool OpenCVSVMClassifierStrategy::train(const itk::VariableSizeMatrix<double>& samples,
                                        const std::vector<double>& labels, std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "SVM training");
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32S);
  cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::create();
  svm->setType(cv::ml::SVM::C_SVC);
  switch (m_parameters.classifierType)
  {
    case 1:
      svm->setKernel(cv::ml::SVM::LINEAR);
      break;
    case 2:
      svm->setKernel(cv::ml::SVM::RBF);
      break;
    case 3:
      svm->setKernel(cv::ml::SVM::POLY);
      svm->setDegree(2.0);
      break;
    case 4:
      svm->setKernel(cv::ml::SVM::SIGMOID);
      break;
    case 5:
      svm->setKernel(cv::ml::SVM::CHI2);
      break;
    case 6:
      svm->setKernel(cv::ml::SVM::INTER);
      break;
    default:
      break;
  }

  // The solver runs until the largest violation of the optimality conditions
  // is below 1e-3 (the usual SVM tolerance); OpenCV's default stops after
  // 1000 steps, long before the optimum on a table of a few hundred samples.
  // The step cap only guards against a problem that never converges.
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3);
  svm->setTermCriteria(criteria);
  const TrainingModuleParameters& p = m_parameters;
  const cv::ml::ParamGrid cGrid =
    Grid(std::pow(p.cPowerBase, p.cMinimumPower), std::pow(p.cPowerBase, p.cMaximumPower), p.cPowerBase);
  if (p.classifierType == 1)
  {
    // The linear problem solved by libsvm in double precision
    // (LinearSvmTraining): the same model as OpenCV's kernel solver, many
    // times faster. A C search uses five balanced folds, as OpenCV's does.
    // Labels of other than two classes are left to OpenCV, as for every
    // other kernel.
    const cv::Ptr<cv::ml::SVM> linear =
      p.optimizationType == 2
        ? LinearSvmTraining::Train(samples, labels, 1.0, criteria)
        : LinearSvmTraining::TrainSearched(samples, labels, LinearSvmTraining::SearchedValues(cGrid, 1.0), 5, criteria);
    if (!linear.empty())
    {
      Adopt(linear);
      return true;
    }
  }
  bool trained = false;
  if (m_parameters.optimizationType == 2)
  {
    trained = svm->train(data, 0);
  }
  else
  {
    // Always five folds: the record's fold count belongs to the outer
    // cross-validation of the training module.
    trained = svm->trainAuto(data, 5, cGrid,
                             Grid(std::pow(p.gammaPowerBase, p.gammaMinimumPower),
                                  std::pow(p.gammaPowerBase, p.gammaMaximumPower), p.gammaPowerBase),
                             cv::ml::SVM::getDefaultGrid(cv::ml::SVM::P), cv::ml::SVM::getDefaultGrid(cv::ml::SVM::NU),
                             Grid(p.coefMinimum, p.coefMaximum, p.coefLogStep),
                             cv::ml::SVM::getDefaultGrid(cv::ml::SVM::DEGREE), true);
  }
  if (!trained || !svm->isTrained())
  {
    return false;
  }
  Adopt(svm);
  return true;
}

const SvmDecisionEvaluator& OpenCVSVMClassifierStrategy::Evaluator()
{
  if (!m_evaluator || m_decisionModel.get() != m_model.get())
  {
    m_evaluator = std::make_shared<SvmDecisionEvaluator>(m_model);
    m_decisionModel = m_model;
  }
  return *m_evaluator;
}

std::vector<double> OpenCVSVMClassifierStrategy::predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                                                         std::string unused)
{
  if (!m_modelLoaded || samples.Rows() == 0 || !Evaluator().IsSupported())
  {
    return OpenCVModelStrategy::predict(samples, rawOutput, unused);
  }
  const SvmDecisionEvaluator& evaluator = Evaluator();
  if (static_cast<int>(samples.Cols()) != evaluator.NumberOfFeatures())
  {
    throw std::invalid_argument("The SVM model expects " + std::to_string(evaluator.NumberOfFeatures()) +
                                " features per sample; the samples hold " + std::to_string(samples.Cols()) + ".");
  }
  // The library's raw output of more than two classes is the label.
  const bool decisionValues = rawOutput && evaluator.NumberOfClasses() == 2;
  SvmDecisionEvaluator::Scratch scratch;
  std::vector<double> values(samples.Rows(), 0.0);
  std::vector<double> library;
  for (unsigned int row = 0; row < samples.Rows(); ++row)
  {
    const double* sample = samples.GetVnlMatrix()[row];
    int label = 0;
    bool known = false;
    if (decisionValues)
    {
      values[row] = evaluator.DecisionValue(sample, scratch);
      known = std::isfinite(values[row]);
    }
    else
    {
      known = evaluator.Predict(sample, scratch, label);
      values[row] = label;
    }
    if (!known)
    {
      if (library.empty())
      {
        library = OpenCVModelStrategy::predict(samples, rawOutput, unused);
      }
      values[row] = library[row];
    }
  }
  return values;
}

std::string OpenCVSVMClassifierStrategy::getModelInfoAsString()
{
  RequireModelForInfo();
  std::string info = "Final optimal SVM hyperparameters found during training: \n";
  if (m_parameters.classifierType == 1 || m_parameters.classifierType == 2)
  {
    info += "C = " + NumberText::Fixed6(m_model->getC()) + "\n";
  }
  if (m_parameters.classifierType == 2)
  {
    info += "Gamma = " + NumberText::Fixed6(m_model->getGamma()) + "\n";
  }
  return info;
}
