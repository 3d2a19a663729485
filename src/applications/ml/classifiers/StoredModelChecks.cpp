/*
 * Refuses stored models whose numbers cannot have come from a training, by throwing
 * std::runtime_error with a message that names the file and, where there is one, the offending
 * value. The checks keep no state between calls and return silently when all is well. One walks
 * the raw tree of an OpenCV file, one compares the scaling statistics with each other, one holds
 * the zero deviations against the support vectors, and the last looks at computed distances. The
 * magnitude limit is applied through one shared test, so stored values and results are judged
 * alike.
 */
#include "StoredModelChecks.h"

#include "NumberText.h"

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <cmath>
#include <stdexcept>

namespace StoredModelChecks
{
namespace
{
// The limit itself still passes: 1e150 is accepted, 1.1e150 is not. NaN and both infinities fail,
// so callers need no separate test for them.
bool Plausible(double value)
{
  return std::isfinite(value) && std::fabs(value) <= kLargestValue;
}

// The first implausible real number below the node, with its place
// ("opencv_ml_svm/support_vectors[1][3]", counted from 1); false when there
// is none.
bool FindImplausible(const cv::FileNode& node, const std::string& place, std::string& where, double& found)
{
  // Depth first and in file order, so the first bad number met is the one reported, and where and
  // found are written only when the result is true.
  if (node.isMap() || node.isSeq())
  {
    std::size_t index = 0;
    for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++index)
    {
      const cv::FileNode child = *it;
      std::string childPlace = place;
      if (node.isMap())
      {
        const std::string name = child.name();
        // Matrices keep their numbers under a "data" key, which is dropped from the place: "m"
        // followed by "data" and then element 3 reads "m[3]". An empty place, as at the root,
        // takes the name alone, so no path starts with a slash.
        childPlace = name == "data" || place.empty() ? (place.empty() ? name : place) : place + "/" + name;
      }
      else
      {
        childPlace = place + "[" + std::to_string(index + 1) + "]";
      }
      if (FindImplausible(child, childPlace, where, found))
      {
        return true;
      }
    }
    return false;
  }
  // Integers and strings pass unexamined; an integer node cannot hold NaN or an infinity.
  if (node.isReal())
  {
    const double value = static_cast<double>(node);
    if (!Plausible(value))
    {
      where = place;
      found = value;
      return true;
    }
  }
  return false;
}

[[noreturn]] void RefuseValue(const std::string& file, std::size_t line, const char* what, double value,
                              const std::string& why)
{
  // The caller passes the line already counted from 1, that is, the vector index plus one.
  throw std::runtime_error("The model file '" + file + "', line " + std::to_string(line) + " holds the " + what +
                           " " + NumberText::Shortest(value) + ", " + why +
                           "; the model folder is damaged: train the model again or restore its files.");
}
} // namespace

void RequirePlausibleModelFile(const std::string& path)
{
  cv::FileStorage storage;
  try
  {
    // A failed open shows itself either as an exception or as a storage that is not open; both end
    // in the same message.
    storage.open(path, cv::FileStorage::READ);
  }
  catch (const cv::Exception&)
  {
    throw std::runtime_error("The model file '" + path + "' cannot be read as a model.");
  }
  if (!storage.isOpened())
  {
    throw std::runtime_error("The model file '" + path + "' cannot be read as a model.");
  }
  std::string where;
  double value = 0;
  if (FindImplausible(storage.root(), std::string(), where, value))
  {
    throw std::runtime_error("The model file '" + path + "' holds " + NumberText::Shortest(value) + " in " + where +
                             (std::isfinite(value) ? ", beyond what a training gives (at most ±1e150)"
                                                   : ", not a finite number") +
                             "; the model is damaged: train it again or restore its files.");
  }
}

void RequireScalingValues(const std::vector<double>& means, const std::string& meanFile,
                          const std::vector<double>& deviations, const std::string& deviationFile,
                          const std::vector<std::size_t>& usedColumns)
{
  // Equal sizes come first because the loops below index both vectors with one k and test columns
  // against means.size() only.
  if (means.size() != deviations.size())
  {
    throw std::runtime_error("The model file '" + meanFile + "' holds " + std::to_string(means.size()) +
                             " means but '" + deviationFile + "' holds " + std::to_string(deviations.size()) +
                             " deviations; the model folder is damaged: train the model again or restore its files.");
  }
  for (std::size_t k = 0; k < means.size(); ++k)
  {
    // NaN gets through this loop on purpose: it is neither infinite nor finite, so both halves are
    // false. It is refused further down, and only in a column the model uses.
    if (std::isinf(means[k]) || (std::isfinite(means[k]) && !Plausible(means[k])))
    {
      RefuseValue(meanFile, k + 1, "mean", means[k], "beyond what a training gives (at most ±1e150)");
    }
    if (std::isinf(deviations[k]) || (std::isfinite(deviations[k]) && !Plausible(deviations[k])))
    {
      RefuseValue(deviationFile, k + 1, "deviation", deviations[k], "beyond what a training gives (at most 1e150)");
    }
    // A deviation of exactly 0 is accepted, and NaN compares false here.
    if (deviations[k] < 0)
    {
      RefuseValue(deviationFile, k + 1, "deviation", deviations[k], "below 0");
    }
  }
  for (const std::size_t column : usedColumns)
  {
    if (column >= means.size())
    {
      continue;
    }
    // Infinities were refused above, so only NaN can reach this throw, as the message says.
    if (!std::isfinite(means[column]))
    {
      RefuseValue(meanFile, column + 1, "mean", means[column], "not a number, in a feature the model uses");
    }
    if (!std::isfinite(deviations[column]))
    {
      RefuseValue(deviationFile, column + 1, "deviation", deviations[column],
                  "not a number, in a feature the model uses");
    }
  }
}

void RequireDeviationsFitModel(const std::string& svmFile, const std::vector<double>& deviations,
                               const std::string& deviationFile, const std::vector<std::size_t>& usedColumns)
{
  cv::Ptr<cv::ml::SVM> svm;
  try
  {
    svm = cv::Algorithm::load<cv::ml::SVM>(svmFile);
  }
  catch (const cv::Exception&)
  {
    throw std::runtime_error("The model file '" + svmFile + "' cannot be read as an SVM model.");
  }
  if (svm.empty() || !svm->isTrained())
  {
    throw std::runtime_error("The model file '" + svmFile + "' holds no trained SVM model.");
  }
  const cv::Mat vectors = svm->getSupportVectors();
  for (std::size_t k = 0; k < usedColumns.size() && static_cast<int>(k) < vectors.cols; ++k)
  {
    const std::size_t column = usedColumns[k];
    // NaN differs from 0.0 and is skipped too; RequireScalingValues is what refuses it.
    if (column >= deviations.size() || deviations[column] != 0.0)
    {
      continue;
    }
    for (int row = 0; row < vectors.rows; ++row)
    {
      // The element type must match the matrix, since at<> reads the bytes as the type it is
      // given.
      const double value = vectors.type() == CV_64F ? vectors.at<double>(row, static_cast<int>(k))
                                                    : vectors.at<float>(row, static_cast<int>(k));
      if (value != 0.0)
      {
        throw std::runtime_error(
          "The model file '" + deviationFile + "', line " + std::to_string(column + 1) +
          " holds the deviation 0, but the model '" + svmFile + "' was trained on values that vary in that feature "
          "(support vector " + std::to_string(row + 1) + " holds " + NumberText::Shortest(value) +
          " there, where a feature of one value gives 0); the model folder is damaged: train the model again or "
          "restore its files.");
      }
    }
  }
}

void RequireFiniteDecisionValues(const std::vector<double>& values, const std::string& modelFile)
{
  for (std::size_t k = 0; k < values.size(); ++k)
  {
    // One bad distance rejects the whole batch, so no partial result is passed on.
    if (!Plausible(values[k]))
    {
      throw std::runtime_error("The model '" + modelFile + "' gave sample " + std::to_string(k + 1) +
                               " the distance " + NumberText::Shortest(values[k]) +
                               ", not a usable number: the model or its scaling files are damaged, or the "
                               "sample's features are far outside the training's range. Nothing was predicted.");
    }
  }
}
} // namespace StoredModelChecks
