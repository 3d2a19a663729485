/*
 * Trains, stores, reloads and applies an OpenCV random forest classifier. Loading or a successful
 * training replaces the shared model and sets the loaded flag, which saving, predicting and the
 * model information require. Unlike the boosted trees, training takes its stopping rule from the
 * parameters and first checks that the labels hold two classes.
 */
#include "OpenCVRandomForestStrategy.h"

#include "OpenCVStrategyHelpers.h"

void OpenCVRandomForestStrategy::loadModel(std::string folder)
{
  const std::string path = OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.modelDirectory) + ModelFileName;
  m_model = OpenCVStrategyHelpers::Load<cv::ml::RTrees>(path);
  // Reached only when the load has returned, so the flag does not announce a model whose load
  // threw.
  m_modelLoaded = true;
}

void OpenCVRandomForestStrategy::saveModel(std::string folder)
{
  // Without a load or a training the model pointer is still empty, and saving would dereference
  // it.
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to save an undefined model. Please submit a bug report to ORVEL Software.",
      "Attempted to save an undefined model.");
  }
  m_model->save(OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.outputDirectory) + ModelFileName);
}

std::vector<double> OpenCVRandomForestStrategy::predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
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

bool OpenCVRandomForestStrategy::train(const itk::VariableSizeMatrix<double>& samples,
                                       const std::vector<double>& labels, std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "Random forest training");
  // Refused as the SVM refuses it: the previous model, if any, stays.
  if (!OpenCVStrategyHelpers::HoldsTwoClasses(labels))
  {
    return false;
  }
  // Integer responses make this a classification forest; floating-point ones would make OpenCV
  // build a regression forest.
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32S);
  cv::Ptr<cv::ml::RTrees> model = cv::ml::RTrees::create();
  // With both criteria set, the forest stops growing at whichever comes first: the maximum number
  // of trees, one per iteration, or an out-of-bag error within the given accuracy.
  model->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                          m_parameters.randomForestMaximumIterations,
                                          m_parameters.randomForestTerminationAccuracy));
  if (!model->train(data, 0) || !model->isTrained())
  {
    return false;
  }
  // The member changes only here, after training has succeeded, so each earlier return of false
  // leaves the previous model and its flag untouched.
  m_model = model;
  m_modelLoaded = true;
  return true;
}

std::string OpenCVRandomForestStrategy::getModelInfoAsString()
{
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to read from an undefined model. Please submit a bug report to ORVEL Software. ",
      "Attempted to read from an undefined model.");
  }
  return "No additional information about this model is available. \n";
}
