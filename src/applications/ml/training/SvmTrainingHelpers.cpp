/*
 * Trains an SVM through OpenCV and, separately, ranks values by position. trainOpenCVSVM copies
 * the matrix into float samples and integer classes, fits the model, reads back the RBF outputs
 * and saves last, so an earlier failure never reaches the model file. sortIndexesDescending sorts
 * positions and leaves the values where they are.
 */
#include "SvmTrainingHelpers.h"

#include "OpenCVReason.h"
#include "OpenCVStrategyHelpers.h"

#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

std::vector<double> trainOpenCVSVM(const itk::VariableSizeMatrix<double>& trainingData, std::string modelPath, bool,
                                   int kernelSelector)
{
  const int rows = static_cast<int>(trainingData.Rows());
  const int columns = static_cast<int>(trainingData.Cols());
  if (rows == 0 || columns < 2)
  {
    throw std::invalid_argument("SVM training needs at least one sample with one feature and a label column.");
  }
  cv::Mat samples(rows, columns - 1, CV_32F);
  cv::Mat labels(rows, 1, CV_32F);
  for (int row = 0; row < rows; ++row)
  {
    for (int column = 0; column < columns - 1; ++column)
    {
      samples.at<float>(row, column) =
        static_cast<float>(trainingData(static_cast<unsigned int>(row), static_cast<unsigned int>(column)));
    }
    labels.at<float>(row, 0) =
      static_cast<float>(trainingData(static_cast<unsigned int>(row), static_cast<unsigned int>(columns - 1)));
  }
  cv::Mat classes;
  // C_SVC takes integer class labels; the conversion rounds to the nearest, so 0.9 becomes class
  // 1.
  labels.convertTo(classes, CV_32S, 1, 0);

  cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::create();
  svm->setType(cv::ml::SVM::C_SVC);
  svm->setKernel(kernelSelector == 1 ? cv::ml::SVM::RBF : cv::ml::SVM::LINEAR);
  svm->setC(1.0);
  // Only the RBF kernel uses gamma; the linear one ignores it.
  svm->setGamma(0.01);

  bool trained = false;
  try
  {
    // OpenCV can report failure by returning false or by throwing; both end as a
    // std::runtime_error.
    trained = svm->train(samples, cv::ml::ROW_SAMPLE, classes) && svm->isTrained();
  }
  catch (const cv::Exception& exception)
  {
    throw std::runtime_error(std::string("The SVM model could not be trained: ") + OpenCVReason(exception) + ".");
  }
  if (!trained)
  {
    throw std::runtime_error("The SVM model could not be trained; no model was saved to '" + modelPath + "'.");
  }

  std::vector<double> decisionValues(static_cast<std::size_t>(rows), 0.0);
  if (kernelSelector == 1)
  {
    cv::Mat output;
    for (int row = 0; row < rows; ++row)
    {
      // With two classes, RAW_OUTPUT yields the signed decision value instead of the predicted
      // label.
      svm->predict(samples.row(row), output, cv::ml::StatModel::RAW_OUTPUT);
      decisionValues[static_cast<std::size_t>(row)] = static_cast<double>(output.at<float>(0, 0));
    }
  }
  OpenCVStrategyHelpers::SaveWhole(svm, modelPath);
  return decisionValues;
}

// For 0.2, NaN, 0.9 the result is 2, 0, 1.
std::vector<std::size_t> sortIndexesDescending(const std::vector<double>& values)
{
  std::vector<std::size_t> indexes(values.size());
  std::iota(indexes.begin(), indexes.end(), 0);
  // Not-a-number values go last: a comparison that NaN makes inconsistent
  // would let the sort run outside the list.
  std::sort(indexes.begin(), indexes.end(),
            [&values](std::size_t first, std::size_t second)
            {
              // Testing first before second makes two NaNs compare false both ways, hence
              // equivalent, as std::sort requires.
              if (std::isnan(values[first]))
              {
                return false;
              }
              if (std::isnan(values[second]))
              {
                return true;
              }
              // Must stay strict: with >= two equal values would each come before the other, which
              // breaks the ordering std::sort relies on.
              return values[first] > values[second];
            });
  return indexes;
}
