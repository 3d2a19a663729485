/*
 * Trains, stores, reloads and applies an OpenCV boosted trees classifier. Either loading or
 * training fills the shared model pointer and sets the loaded flag; saving, predicting and the
 * model information check that flag first. File access and matrix conversion go through the shared
 * helpers.
 */
#include "OpenCVBoostedTreesStrategy.h"

#include "OpenCVStrategyHelpers.h"

void OpenCVBoostedTreesStrategy::loadModel(std::string folder)
{
  const std::string path = OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.modelDirectory) + ModelFileName;
  // The flag is set after the load, so an exception from the load leaves the earlier state in
  // place.
  m_model = OpenCVStrategyHelpers::Load<cv::ml::Boost>(path);
  m_modelLoaded = true;
}

void OpenCVBoostedTreesStrategy::saveModel(std::string folder)
{
  // The model pointer is empty until a load or a training succeeds, so the call below must not be
  // reached without one.
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to save an undefined model. Please submit a bug report to ORVEL Software.",
      "Attempted to save an undefined model.");
  }
  // Saving goes by the output directory parameter, whereas loading goes by the model directory
  // parameter.
  m_model->save(OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.outputDirectory) + ModelFileName);
}

std::vector<double> OpenCVBoostedTreesStrategy::predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput,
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

bool OpenCVBoostedTreesStrategy::train(const itk::VariableSizeMatrix<double>& samples,
                                       const std::vector<double>& labels, std::string)
{
  OpenCVMatrixConversion::CheckTrainingInput(samples, labels, "Boosted trees training");
  // Integer responses make OpenCV treat the labels as classes, not as values to regress.
  const cv::Ptr<cv::ml::TrainData> data = OpenCVStrategyHelpers::MakeTrainData(samples, labels, CV_32S);
  // Training works on a local model, so a failed run returns false and keeps the previous one
  // usable.
  cv::Ptr<cv::ml::Boost> model = cv::ml::Boost::create();
  // The library defaults throughout.
  if (!model->train(data, 0) || !model->isTrained())
  {
    return false;
  }
  m_model = model;
  m_modelLoaded = true;
  return true;
}

std::string OpenCVBoostedTreesStrategy::getModelInfoAsString()
{
  if (!m_modelLoaded)
  {
    OpenCVMatrixConversion::ThrowMisuse(
      "Attempted to read from an undefined model. Please submit a bug report to ORVEL Software. ",
      "Attempted to read from an undefined model.");
  }
  return "No additional information about this model is available. \n";
}
