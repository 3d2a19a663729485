/*
 * Trains, stores and applies an OpenCV SVMSGD model behind the common classifier interface. The
 * model comes from either train or loadModel; saving, predicting and reading the model information
 * check m_modelLoaded first, since m_model is an empty pointer until then. Loading looks in the
 * model directory of m_parameters and saving in its output directory, so the parameters must be
 * set beforehand.
 */
#include "OpenCVSGDSVMStrategy.h"

#include "OpenCVStrategyHelpers.h"

void OpenCVSGDSVMStrategy::loadModel(std::string folder)
{
  const std::string path = OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.modelDirectory) + ModelFileName;
  m_model = OpenCVStrategyHelpers::Load<cv::ml::SVMSGD>(path);
  // Set only after Load has returned, so an exception from it leaves the flag as it was.
  m_modelLoaded = true;
}

void OpenCVSGDSVMStrategy::saveModel(std::string folder)
{
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to save an undefined model. Please submit a bug report to ORVEL Software.",
      "Attempted to save an undefined model.");
  }
  m_model->save(OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.outputDirectory) + ModelFileName);
}

std::vector<double> OpenCVSGDSVMStrategy::predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
                                                  std::string)
{
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to run prediction without a loaded model. Please submit a bug report to ORVEL Software.",
      "Attempted to run prediction without a model loaded.");
  }
  return OpenCVStrategyHelpers::Predict(m_model, samples, rawOutput);
}

bool OpenCVSGDSVMStrategy::train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>& labels,
                                 std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "SGD SVM training");
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32F);
  cv::Ptr<cv::ml::SVMSGD> model = cv::ml::SVMSGD::create();
  model->setOptimalParameters(cv::ml::SVMSGD::ASGD, cv::ml::SVMSGD::SOFT_MARGIN);
  // Training works on a local model. When it fails, m_model and m_modelLoaded keep their former
  // state, and an earlier model stays usable.
  if (!model->train(data, 0) || !model->isTrained())
  {
    return false;
  }
  m_model = model;
  m_modelLoaded = true;
  return true;
}

std::string OpenCVSGDSVMStrategy::getModelInfoAsString()
{
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to read from an undefined model. Please submit a bug report to ORVEL Software. ",
      "Attempted to read from an undefined model.");
  }
  return "No additional information about this model is available. \n";
}
