/*
 * Helpers around a support vector classifier: features are z-scored or cut down to chosen columns,
 * then a model is set up, trained, saved and asked for one sample row at a time. The calls share
 * no state, so the caller carries the model and the scaling record from step to step. A model
 * comes from MakeSvm, goes through TrainSvm, and is fit for saving or prediction only when that
 * returned true. Bad shapes and unsaved models raise exceptions, whereas a refused training is
 * reported by the return value.
 */
#include "LegacyTrainingSupport.h"

#include "CsvWriters.h"
#include "FeatureScalingClass.h"
#include "FileSystem.h"
#include "NumberText.h"
#include "OpenCVMatrixConversion.h"
#include "OpenCVReason.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace LegacyTrainingSupport
{
cv::Ptr<cv::ml::SVM> MakeSvm(double C, double gamma, bool rbf)
{
  auto svm = cv::ml::SVM::create();
  svm->setType(cv::ml::SVM::C_SVC);
  svm->setC(C);
  if (rbf)
  {
    svm->setGamma(gamma);
    svm->setKernel(cv::ml::SVM::RBF);
  }
  else
  {
    svm->setKernel(cv::ml::SVM::LINEAR);
  }
  return svm;
}

bool TrainSvm(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, const std::vector<double>& labels)
{
  // Integer responses make the library treat the labels as classes, which a C-SVC needs.
  const cv::Mat responses = OpenCVMatrixConversion::ToResponses(labels, CV_32S);
  try
  {
    return svm->train(samples, cv::ml::ROW_SAMPLE, responses) && svm->isTrained();
  }
  catch (const cv::Exception&)
  {
    return false;
  }
}

void SaveSvm(const cv::Ptr<cv::ml::SVM>& svm, const std::string& fileName)
{
  try
  {
    svm->save(fileName);
  }
  catch (const cv::Exception& error)
  {
    throw std::runtime_error("Cannot write the model file '" + fileName + "': " + OpenCVReason(error) + ".");
  }
  // A save that returns normally is not taken as proof: the file must also exist and hold at least
  // one byte.
  if (!orvel::isFile(fileName) || orvel::getFileSize(fileName) <= 0)
  {
    throw std::runtime_error("Cannot write the model file '" + fileName + "'.");
  }
}

double PredictLabel(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, int row)
{
  cv::Mat result(1, 1, CV_32F);
  // Flag 0 asks for the class label. The library writes it as a float, hence the CV_32F cell and
  // the widening to double.
  svm->predict(samples.row(row), result, 0);
  return static_cast<double>(result.at<float>(0, 0));
}

double PredictRaw(const cv::Ptr<cv::ml::SVM>& svm, const cv::Mat& samples, int row)
{
  cv::Mat result(1, 1, CV_32F);
  // For a two-class model this flag returns the signed decision sum instead of the label.
  svm->predict(samples.row(row), result, cv::ml::StatModel::RAW_OUTPUT);
  return static_cast<double>(result.at<float>(0, 0));
}

template <class TIndex>
itk::VariableSizeMatrix<double> SelectColumns(const itk::VariableSizeMatrix<double>& features, std::size_t rows,
                                              const std::vector<TIndex>& columns)
{
  // Fewer rows than the matrix has are accepted, and the rows past that number are left out.
  if (rows > features.Rows())
  {
    throw std::invalid_argument("There are " + std::to_string(rows) + " labels for " + std::to_string(features.Rows()) +
                                " feature rows.");
  }
  itk::VariableSizeMatrix<double> selected(static_cast<unsigned int>(rows), static_cast<unsigned int>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j)
  {
    // The negative test comes first because a negative index cast to std::size_t would wrap to a
    // huge number. With 10 feature columns, 0 to 9 pass and 10 throws.
    if (columns[j] < 0 || static_cast<std::size_t>(columns[j]) >= features.Cols())
    {
      throw std::out_of_range("Feature column " + std::to_string(columns[j]) + " is outside the " +
                              std::to_string(features.Cols()) + " feature columns.");
    }
    const auto column = static_cast<unsigned int>(columns[j]);
    for (unsigned int i = 0; i < rows; ++i)
    {
      selected(i, static_cast<unsigned int>(j)) = features(i, column);
    }
  }
  return selected;
}

// The template body is visible only in this source file, so other files can link just the index
// types instantiated here. A further index type needs its own line.
template itk::VariableSizeMatrix<double> SelectColumns<int>(const itk::VariableSizeMatrix<double>&, std::size_t,
                                                            const std::vector<int>&);
template itk::VariableSizeMatrix<double> SelectColumns<long long>(const itk::VariableSizeMatrix<double>&, std::size_t,
                                                                  const std::vector<long long>&);

std::vector<double> ToStd(const itk::VariableLengthVector<double>& values)
{
  return std::vector<double>(values.GetDataPointer(), values.GetDataPointer() + values.Size());
}

itk::VariableLengthVector<double> ToItk(const std::vector<double>& values)
{
  itk::VariableLengthVector<double> result(static_cast<unsigned int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    result[static_cast<unsigned int>(i)] = values[i];
  }
  return result;
}

void PrintLine(const std::string& line)
{
  std::cout << line << std::endl;
}

std::vector<double> Exponents(double minimum, double maximum, double step)
{
  std::vector<double> exponents;
  // The step must be greater than 0, since the loop ends only once e passes the maximum.
  // Exponents(-5, 5, 2) gives -5, -3, -1, 1, 3, 5.
  for (double e = minimum; e <= maximum; e += step)
  {
    exponents.push_back(e);
  }
  return exponents;
}

std::size_t FirstMaximum(const std::vector<double>& values)
{
  // An empty list also gives 0, so callers must check the size before indexing with the result.
  // {0.7, 0.9, 0.9} gives 1, and a NaN in front stays the best because comparisons with it are
  // false.
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i)
  {
    if (values[i] > values[best])
    {
      best = i;
    }
  }
  return best;
}

std::vector<double> UndefinedMeasures()
{
  return std::vector<double>(4, std::numeric_limits<double>::quiet_NaN());
}

void RequireSamples(const itk::VariableSizeMatrix<double>& features, std::size_t labels, const std::string& who)
{
  if (labels == 0 || features.Cols() == 0)
  {
    throw std::invalid_argument(who + ": there are no samples or no features.");
  }
  if (labels != features.Rows())
  {
    throw std::invalid_argument(who + ": " + std::to_string(features.Rows()) + " feature rows but " +
                                std::to_string(labels) + " labels.");
  }
}
} // namespace LegacyTrainingSupport

namespace LegacyTrainingSupport
{
std::string FixedLine(const std::vector<double>& values)
{
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    // {1, 0.5} becomes "1.000000,0.500000" and a line end; an empty list gives the line end alone.
    line += (i > 0 ? "," : "") + NumberText::Fixed6(values[i]);
  }
  return line + "\n";
}

void WriteTextIfPossible(const std::string& fileName, const std::string& text)
{
  // Binary mode keeps "\n" as a single byte on every platform, and an existing file is replaced.
  std::ofstream file(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (file.is_open())
  {
    file << text;
  }
}

namespace
{
void ZeroNans(itk::VariableSizeMatrix<double>& matrix)
{
  for (unsigned int r = 0; r < matrix.Rows(); ++r)
  {
    for (unsigned int c = 0; c < matrix.Cols(); ++c)
    {
      // Infinities are not NaN and stay as they are.
      if (std::isnan(matrix(r, c)))
      {
        matrix(r, c) = 0;
      }
    }
  }
}

void ZeroNans(itk::VariableLengthVector<double>& values)
{
  for (unsigned int i = 0; i < values.Size(); ++i)
  {
    if (std::isnan(values[i]))
    {
      values[i] = 0;
    }
  }
}
} // namespace

ScaledFeatures ScaleForTraining(const itk::VariableSizeMatrix<double>& features)
{
  ScaledFeatures scaled;
  FeatureScalingClass scaling;
  scaling.ScaleGivenTrainingFeatures(features, scaled.features, scaled.mean, scaled.deviation);
  // All three parts are cleaned here, so neither a model trained on the features nor the files of
  // WriteScaling receive a NaN.
  ZeroNans(scaled.features);
  ZeroNans(scaled.mean);
  ZeroNans(scaled.deviation);
  return scaled;
}

void WriteScaling(const ScaledFeatures& scaled, const std::string& folder)
{
  writeMatrixCSV(scaled.features, folder + "/scaled_feature_set.csv");
  writeValuesCSV(scaled.mean, folder + "/zscore_mean.csv", false);
  writeValuesCSV(scaled.deviation, folder + "/zscore_std.csv", false);
}

std::vector<std::size_t> AllPositions(std::size_t count)
{
  std::vector<std::size_t> positions(count);
  for (std::size_t i = 0; i < count; ++i)
  {
    positions[i] = i;
  }
  return positions;
}
} // namespace LegacyTrainingSupport
