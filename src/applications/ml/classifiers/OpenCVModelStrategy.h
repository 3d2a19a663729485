#pragma once

#include "IClassifierStrategy.h"
#include "OpenCVStrategyHelpers.h"
#include "StoredModelChecks.h"

#include <opencv2/ml.hpp>

// What the OpenCV classifier strategies share: one model of OpenCV type Model
// kept in a file of a fixed name inside the model or output folder, loaded,
// saved and applied the same way. Each strategy adds its training.
template <typename Model>
class OpenCVModelStrategy : public IClassifierStrategy
{
public:
  ~OpenCVModelStrategy() override = default;

  void loadModel(std::string folder) override
  {
    const std::string path = OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.modelDirectory) + m_fileName;
    cv::Ptr<Model> model = OpenCVStrategyHelpers::Load<Model>(path);
    StoredModelChecks::RequirePlausibleModelFile(path);
    m_model = model;
    m_modelLoaded = true;
  }

  void saveModel(std::string folder) override
  {
    if (!m_modelLoaded)
    {
      OpenCVMatrixConversion::ThrowMisuse(
        "Attempted to save an undefined model. Please submit a bug report to ORVEL Software.",
        "Attempted to save an undefined model.");
    }
    OpenCVStrategyHelpers::SaveWhole(m_model,
                                     OpenCVStrategyHelpers::ModelFolder(folder, m_parameters.outputDirectory) +
                                       m_fileName);
  }

  int featureCount() const override { return m_modelLoaded ? m_model->getVarCount() : -1; }

  std::string modelFileName() const override { return m_fileName[0] == '/' ? m_fileName + 1 : m_fileName; }

  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool rawOutput, std::string) override
  {
    if (!m_modelLoaded)
    {
      OpenCVMatrixConversion::ThrowMisuse(
        "Attempted to run prediction without a loaded model. Please submit a bug report to ORVEL Software.",
        "Attempted to run prediction without a model loaded.");
    }
    return OpenCVStrategyHelpers::Predict(m_model, samples, rawOutput);
  }

  std::string getModelInfoAsString() override
  {
    RequireModelForInfo();
    return "No additional information about this model is available. \n";
  }

protected:
  // fileName: the model file's name with its leading "/", e.g. "/OpenCV_SVM_Model.xml".
  explicit OpenCVModelStrategy(const char* fileName) : m_fileName(fileName) {}

  void RequireModelForInfo() const
  {
    if (!m_modelLoaded)
    {
      OpenCVMatrixConversion::ThrowMisuse(
        "Attempted to read from an undefined model. Please submit a bug report to ORVEL Software. ",
        "Attempted to read from an undefined model.");
    }
  }

  // A trained model replaces the current one.
  void Adopt(const cv::Ptr<Model>& model)
  {
    m_model = model;
    m_modelLoaded = true;
  }

  bool m_modelLoaded = false;
  cv::Ptr<Model> m_model;

private:
  const char* m_fileName;
};
