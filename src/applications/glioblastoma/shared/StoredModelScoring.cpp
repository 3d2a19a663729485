/*
 * Scores feature matrices, one subject per row, with stored support vector machines, and merges
 * the scores of several models into one estimate per subject. A model comes either from an OpenCV
 * file, loaded and applied in one call, or from a CSV table that is read into SupportVectors and
 * passed to the RBF or linear formula. Column selection can narrow a matrix before scoring, and
 * the combining functions work on the finished score lists. Unsuitable files and mismatched sizes
 * end in exceptions whose text gives the file or the sizes concerned.
 */
#include "StoredModelScoring.h"

#include "FileSystem.h"
#include "NumberTableReading.h"
#include "NumberText.h"
#include "OpenCVMatrixConversion.h"
#include "OpenCVReason.h"
#include "StoredModelChecks.h"

#include <opencv2/ml.hpp>

#include <cmath>
#include <stdexcept>

// Each score takes its size from the raw decision value and its sign from the predicted label.
// With labels of -1 and 1, a raw value of -0.8 and label 1 give 0.8, so the sign convention of the
// raw output does not matter.
std::vector<double> predictOpenCVSVM(const itk::VariableSizeMatrix<double>& features, const std::string& modelFile)
{
  if (!orvel::fileExists(modelFile))
  {
    throw std::runtime_error("Cannot open the SVM model file '" + modelFile + "'.");
  }
  cv::Ptr<cv::ml::SVM> svm;
  // OpenCV's own exception is replaced by one that names the model file, with OpenCV's reason kept
  // in the text.
  try
  {
    svm = cv::Algorithm::load<cv::ml::SVM>(modelFile);
  }
  catch (const cv::Exception& error)
  {
    throw std::runtime_error("The file '" + modelFile + "' holds no SVM model: " + OpenCVReason(error) + ".");
  }
  if (svm.empty() || !svm->isTrained())
  {
    throw std::runtime_error("The file '" + modelFile + "' holds no trained SVM model.");
  }
  // The file is checked before the return for an empty matrix, so a bad model is reported even
  // when there is no row to score.
  StoredModelChecks::RequirePlausibleModelFile(modelFile);
  if (features.Rows() == 0)
  {
    return {};
  }
  // The widths must be equal here, unlike for the CSV models below, where surplus columns are
  // ignored.
  if (static_cast<int>(features.Cols()) != svm->getVarCount())
  {
    throw std::invalid_argument("The SVM model '" + modelFile + "' takes " + std::to_string(svm->getVarCount()) +
                                " features, the feature matrix has " + std::to_string(features.Cols()) + " columns.");
  }
  const cv::Mat samples = OpenCVMatrixConversion::ToSamples(features);
  std::vector<double> scores;
  std::vector<double> raws;
  scores.reserve(features.Rows());
  for (int row = 0; row < samples.rows; ++row)
  {
    // OpenCV gives either the decision value or the label per call, so each row is predicted
    // twice: RAW_OUTPUT for the value, flag 0 for the label.
    const double raw = svm->predict(samples.row(row), cv::noArray(), cv::ml::StatModel::RAW_OUTPUT);
    const double label = svm->predict(samples.row(row), cv::noArray(), 0);
    raws.push_back(raw);
    scores.push_back(std::abs(raw) * label);
  }
  // Checks the raw values, not the products, and does so before a score is handed back.
  StoredModelChecks::RequireFiniteDecisionValues(raws, modelFile);
  return scores;
}

namespace StoredModelScoring
{
namespace
{
// A matrix wider than the support vectors is accepted, and its extra columns are never read. One
// without rows passes at any width, as nothing will be scored.
void RequireColumns(const itk::VariableSizeMatrix<double>& features, const SupportVectors& model)
{
  if (features.Rows() > 0 && features.Cols() < model.vectors.Cols())
  {
    throw std::invalid_argument("The support vectors have " + std::to_string(model.vectors.Cols()) +
                                " features, the feature matrix only " + std::to_string(features.Cols()) + " columns.");
  }
}

void RequireSameLength(std::size_t first, std::size_t other)
{
  if (first != other)
  {
    throw std::invalid_argument("The estimates to combine hold " + std::to_string(first) + " and " +
                                std::to_string(other) + " values.");
  }
}
} // namespace

// Each row holds the features of one support vector, then its coefficient, and in the layouts
// other than Plain one more column. There the last cell of row 1 is rho, and WithBiasAndGamma
// takes gamma from the last cell of row 2. For example, a first row of 0.5, 1.5, 0.8, 0.2 with the
// extra column gives features 0.5 and 1.5, coefficient 0.8 and rho 0.2.
SupportVectors ReadSupportVectors(const std::string& fileName, CsvLayout layout)
{
  const auto table = NumberTableReading::ReadTable(fileName);
  const std::size_t extra = layout == CsvLayout::Plain ? 1 : 2;
  const std::size_t rowsNeeded = layout == CsvLayout::WithBiasAndGamma ? 2 : 1;
  if (table.size() < rowsNeeded || table[0].size() < extra)
  {
    throw std::runtime_error("The support-vector file '" + fileName + "' needs at least " + std::to_string(rowsNeeded) +
                             " rows of at least " + std::to_string(extra) + " values.");
  }
  // The first row sets the feature count for the whole table, so the coefficient is looked up at
  // this same position in every row.
  const std::size_t featureCount = table[0].size() - extra;
  for (std::size_t j = 0; j < table.size(); ++j)
  {
    for (std::size_t k = 0; k < table[j].size(); ++k)
    {
      // Covers every cell, including the coefficients and the extra column, before the model is
      // built. Row and column are counted from 1 in the message.
      if (std::fabs(table[j][k]) > StoredModelChecks::kLargestValue)
      {
        throw std::runtime_error("The support-vector file '" + fileName + "', row " + std::to_string(j + 1) +
                                 ", column " + std::to_string(k + 1) + " holds " + NumberText::Shortest(table[j][k]) +
                                 ", beyond what a training gives (at most ±1e150); the model is damaged: train it "
                                 "again or restore its files.");
      }
    }
  }
  SupportVectors model;
  model.vectors.SetSize(static_cast<unsigned int>(table.size()), static_cast<unsigned int>(featureCount));
  for (std::size_t j = 0; j < table.size(); ++j)
  {
    for (std::size_t f = 0; f < featureCount; ++f)
    {
      model.vectors(static_cast<unsigned int>(j), static_cast<unsigned int>(f)) = table[j][f];
    }
    model.coefficients.push_back(table[j][featureCount]);
  }
  // With the Plain layout rho and gamma keep the defaults of SupportVectors, since the file has no
  // cell for them.
  if (layout != CsvLayout::Plain)
  {
    model.rho = table[0].back();
  }
  if (layout == CsvLayout::WithBiasAndGamma)
  {
    model.gamma = table[1].back();
  }
  return model;
}

itk::VariableLengthVector<double> RbfDecisionValues(const itk::VariableSizeMatrix<double>& features,
                                                    const SupportVectors& model, double rho, double gamma)
{
  RequireColumns(features, model);
  itk::VariableLengthVector<double> scores(features.Rows());
  for (unsigned int i = 0; i < features.Rows(); ++i)
  {
    double sum = 0;
    for (unsigned int j = 0; j < model.vectors.Rows(); ++j)
    {
      double squared = 0;
      for (unsigned int f = 0; f < model.vectors.Cols(); ++f)
      {
        const double difference = model.vectors(j, f) - features(i, f);
        squared += difference * difference;
      }
      sum += model.coefficients[j] * std::exp(-gamma * squared);
    }
    scores[i] = sum - rho;
  }
  return scores;
}

itk::VariableLengthVector<double> LinearDecisionValues(const itk::VariableSizeMatrix<double>& features,
                                                       const SupportVectors& model)
{
  RequireColumns(features, model);
  // For a linear kernel the support vectors can be folded into one weight per feature, so each row
  // then costs a single dot product. Vectors (1, 0) and (0, 2) with coefficients 0.5 and -1 give
  // weights (0.5, -2); a row (4, 0.5) sums to 1, and a rho of 0.25 leaves 0.75.
  std::vector<double> weights(model.vectors.Cols(), 0.0);
  for (unsigned int j = 0; j < model.vectors.Rows(); ++j)
  {
    for (unsigned int f = 0; f < model.vectors.Cols(); ++f)
    {
      weights[f] += model.coefficients[j] * model.vectors(j, f);
    }
  }
  itk::VariableLengthVector<double> scores(features.Rows());
  for (unsigned int i = 0; i < features.Rows(); ++i)
  {
    double sum = 0;
    for (unsigned int f = 0; f < weights.size(); ++f)
    {
      sum += weights[f] * features(i, f);
    }
    scores[i] = sum - model.rho;
  }
  return scores;
}

// Column numbers count from 0, and the result keeps their order and any repeats, so the list must
// match the order the model expects.
itk::VariableSizeMatrix<double> SelectColumns(const itk::VariableSizeMatrix<double>& features,
                                              const std::vector<double>& columns)
{
  std::vector<unsigned int> numbers;
  for (const double column : columns)
  {
    // The range is tested before the cast, because converting an out-of-range or non-finite double
    // to unsigned is undefined. Fractions are cut off: 3.7 selects column 3.
    if (!std::isfinite(column) || std::trunc(column) < 0 || std::trunc(column) >= features.Cols())
    {
      throw std::invalid_argument("The selected feature column " + std::to_string(column) +
                                  " lies outside the feature matrix of " + std::to_string(features.Cols()) +
                                  " columns.");
    }
    numbers.push_back(static_cast<unsigned int>(column));
  }
  itk::VariableSizeMatrix<double> selected(features.Rows(), static_cast<unsigned int>(numbers.size()));
  for (unsigned int r = 0; r < features.Rows(); ++r)
  {
    for (unsigned int k = 0; k < numbers.size(); ++k)
    {
      selected(r, k) = features(r, numbers[k]);
    }
  }
  return selected;
}

std::vector<double> CombineSurvivalEstimates(const std::vector<double>& sixMonths,
                                             const std::vector<double>& eighteenMonths)
{
  RequireSameLength(sixMonths.size(), eighteenMonths.size());
  // Values of magnitude 2 or more count only as 1 or -1, while those between 1 and 2 keep their
  // value and gain 1: 0.5 stays 0.5, 1.5 becomes 2.5, 3 becomes 1 and -1.5 becomes -2.5. Estimates
  // of 0.5 and 3 therefore combine to 1.5. The arithmetic is in float, so switching to double
  // could shift results, above all near the limits.
  const auto g = [](float x)
  { return (std::abs(x) < 2.0f ? x : 0.0f) + (x > 1.0f ? 1.0f : 0.0f) - (x < -1.0f ? 1.0f : 0.0f); };
  std::vector<double> combined;
  combined.reserve(sixMonths.size());
  for (std::size_t i = 0; i < sixMonths.size(); ++i)
  {
    const float sum = g(static_cast<float>(sixMonths[i])) + g(static_cast<float>(eighteenMonths[i]));
    combined.push_back(sum);
  }
  return combined;
}

std::vector<double> CombineSubtypeEstimates(const std::vector<double>& first, const std::vector<double>& second,
                                            const std::vector<double>& third, const std::vector<double>& fourth)
{
  RequireSameLength(first.size(), second.size());
  RequireSameLength(first.size(), third.size());
  RequireSameLength(first.size(), fourth.size());
  std::vector<double> classes;
  classes.reserve(first.size());
  for (std::size_t i = 0; i < first.size(); ++i)
  {
    const double a = first[i];
    const double b = second[i];
    const double c = third[i];
    const double d = fourth[i];
    // A class from 1 to 3 needs an estimate strictly above the other three.
    if (a > b && a > c && a > d)
    {
      classes.push_back(1);
    }
    else if (b > a && b > c && b > d)
    {
      classes.push_back(2);
    }
    else if (c > a && c > b && c > d)
    {
      classes.push_back(3);
    }
    else
    {
      // Class 4 is also the fallback when no estimate stands alone at the top: 0.9, 0.9, 0.1, 0.2
      // gives 4 although the fourth value is not the largest.
      classes.push_back(4);
    }
  }
  return classes;
}

std::vector<double> ToStdVector(const itk::VariableLengthVector<double>& values)
{
  std::vector<double> result(values.Size());
  for (unsigned int i = 0; i < values.Size(); ++i)
  {
    result[i] = values[i];
  }
  return result;
}
} // namespace StoredModelScoring
