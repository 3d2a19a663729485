#pragma once

#include "OpenCVMatrixConversion.h"
#include "WholeFiles.h"

#include <itkVariableSizeMatrix.h>
#include <opencv2/ml.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// The steps that the four OpenCV classifier strategies share.
namespace OpenCVStrategyHelpers
{
// One value per sample row: the predicted label, or the raw output.
template <typename Model>
std::vector<double> Predict(const cv::Ptr<Model>& model, const itk::VariableSizeMatrix<double>& samples, bool rawOutput)
{
  if (samples.Rows() == 0)
  {
    return {};
  }
  const cv::Mat input = OpenCVMatrixConversion::ToSamples(samples);
  cv::Mat result;
  model->predict(input, result, rawOutput ? cv::ml::StatModel::RAW_OUTPUT : 0);
  return OpenCVMatrixConversion::ToValues(result);
}

// Reads a model of the given type from the file. Throws OpenCV's exception
// when the file does not open and std::runtime_error when it holds no
// trained model of that type.
template <typename Model>
cv::Ptr<Model> Load(const std::string& path)
{
  cv::Ptr<Model> model = cv::Algorithm::load<Model>(path);
  if (model.empty() || !model->isTrained())
  {
    throw std::runtime_error("The file '" + path + "' holds no trained model of the expected kind.");
  }
  return model;
}

// Saves the model whole or not at all: to a staging file, read back as a
// trained model of its kind, that only then replaces the file (the library
// reports no failed write of its own). Throws std::runtime_error naming the
// file when it could not; the file is then as it was.
template <typename Model>
void SaveWhole(const cv::Ptr<Model>& model, const std::string& path)
{
  orvel::writeWholeFileWith(
    path, [&model](const std::string& staging) { model->save(staging); },
    [](const std::string& staging)
    {
      try
      {
        Load<Model>(staging);
        return std::string();
      }
      catch (const std::exception&)
      {
        return std::string("the saved model does not read back whole: is the disk full?");
      }
    });
}

// Training data from the samples and labels (labels converted to the type).
inline cv::Ptr<cv::ml::TrainData> MakeTrainData(const itk::VariableSizeMatrix<double>& samples,
                                                const std::vector<double>& labels, int labelType)
{
  return cv::ml::TrainData::create(OpenCVMatrixConversion::ToSamples(samples), cv::ml::ROW_SAMPLE,
                                   OpenCVMatrixConversion::ToResponses(labels, labelType));
}

// True when the labels, taken as the whole-number classes OpenCV trains on
// (narrowed to float and rounded, as ToResponses does), hold two classes or
// more: a forest of one class predicts it for everything and is no classifier.
inline bool HoldsTwoClasses(const std::vector<double>& labels)
{
  for (const double label : labels)
  {
    if (cvRound(static_cast<float>(label)) != cvRound(static_cast<float>(labels.front())))
    {
      return true;
    }
  }
  return false;
}

inline std::string ModelFolder(const std::string& folder, const std::string& fallback)
{
  return folder.empty() ? fallback : folder;
}
} // namespace OpenCVStrategyHelpers
