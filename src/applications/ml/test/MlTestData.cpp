/*
 * Builds and converts the input data of the machine-learning tests. Synthetic sets come from a
 * seeded generator, small ones from literal values, and real tables from a Python script run as a
 * child process that writes CSV files. A Dataset can be handed on as OpenCV matrices or as CSV
 * text, and Lines splits captured output so that tests can read it line by line.
 */
#include "MlTestData.h"

#include "Processes.h"
#include "ScratchHome.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace MlTestData
{
Dataset MakeSeparable(int samples, int columns, const std::set<int>& informative, double separation, unsigned int seed)
{
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  Dataset data;
  data.features.SetSize(static_cast<unsigned int>(samples), static_cast<unsigned int>(columns));
  data.labels.resize(static_cast<std::size_t>(samples));
  for (int row = 0; row < samples; ++row)
  {
    // Even rows are +1, so an odd sample count has one more +1 than -1.
    const double label = row % 2 == 0 ? 1.0 : -1.0;
    data.labels[static_cast<std::size_t>(row)] = label;
    for (int column = 0; column < columns; ++column)
    {
      // The noise is drawn for every cell, informative or not, so the same seed gives the same
      // noise whichever columns are informative.
      double value = noise(generator);
      if (informative.count(column) > 0)
      {
        // The classes stay apart when separation exceeds 1. With 0.9 the +1 values lie in [-0.05,
        // 0.95) and the -1 values in [-0.95, 0.05), so they overlap slightly.
        value += label * separation / 2.0;
      }
      data.features(static_cast<unsigned int>(row), static_cast<unsigned int>(column)) = value;
    }
  }
  return data;
}

// The element types given to at<> must match the created ones, float for CV_32F and int for
// CV_32S. Features lose precision in the step from double to float, and data.labels needs an entry
// for every row.
void ToOpenCV(const Dataset& data, cv::Mat& samples, cv::Mat& labels)
{
  samples.create(static_cast<int>(data.features.Rows()), static_cast<int>(data.features.Cols()), CV_32F);
  labels.create(static_cast<int>(data.labels.size()), 1, CV_32S);
  for (int row = 0; row < samples.rows; ++row)
  {
    for (int column = 0; column < samples.cols; ++column)
    {
      samples.at<float>(row, column) =
        static_cast<float>(data.features(static_cast<unsigned int>(row), static_cast<unsigned int>(column)));
    }
    labels.at<int>(row, 0) = static_cast<int>(data.labels[static_cast<std::size_t>(row)]);
  }
}

void WriteCsv(const Dataset& data, const std::string& featuresPath, const std::string& labelsPath)
{
  std::string features;
  char buffer[64];
  for (unsigned int row = 0; row < data.features.Rows(); ++row)
  {
    for (unsigned int column = 0; column < data.features.Cols(); ++column)
    {
      // 17 significant digits identify a double exactly, and the longest such text, about 24
      // characters, fits the buffer.
      std::snprintf(buffer, sizeof(buffer), "%.17g", data.features(row, column));
      features += (column > 0 ? "," : "") + std::string(buffer);
    }
    features += "\n";
  }
  tevra_testing::WriteTextFile(featuresPath, features);
  std::string labels;
  for (const double label : data.labels)
  {
    // Only the sign counts: 0 would also be written as -1.
    labels += (label > 0 ? "1" : "-1") + std::string("\n");
  }
  tevra_testing::WriteTextFile(labelsPath, labels);
}

itk::VariableSizeMatrix<double> Matrix(unsigned int rows, unsigned int columns, std::initializer_list<double> values)
{
  itk::VariableSizeMatrix<double> matrix;
  matrix.SetSize(rows, columns);
  auto it = values.begin();
  for (unsigned int row = 0; row < rows; ++row)
  {
    for (unsigned int column = 0; column < columns; ++column)
    {
      // The iterator is not checked against the end, so values must hold at least rows * columns
      // numbers; further ones are ignored.
      matrix(row, column) = *it++;
    }
  }
  return matrix;
}

itk::VariableLengthVector<double> Vector(std::initializer_list<double> values)
{
  itk::VariableLengthVector<double> vector(static_cast<unsigned int>(values.size()));
  unsigned int index = 0;
  for (const double value : values)
  {
    vector[index++] = value;
  }
  return vector;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::size_t start = 0;
  // After a final newline start equals the size, and that last round adds nothing: "a\n" gives one
  // line, "a\n\nb" gives three with an empty one in the middle, and empty text gives none.
  while (start <= text.size())
  {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      if (start < text.size())
      {
        lines.push_back(text.substr(start));
      }
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
void WriteScikitLearnTable(const std::string& table, int testRows, const std::string& folder)
{
  // The rows are cut without shuffling, so the order of a table decides the class mix of each
  // part. Iris is stored in blocks of 50 per class: without class 0, 100 rows remain, and a test
  // part of 20 rows holds class 2 alone.
  const char* const script = R"(
import sys
import numpy as np
from sklearn import datasets
table, test_rows, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
loaders = {"breast_cancer": (datasets.load_breast_cancer, lambda t: t == 1),
           "wine": (datasets.load_wine, lambda t: t == 0),
           "iris": (datasets.load_iris, lambda t: t == 2),
           "digits": (datasets.load_digits, lambda t: t >= 5)}
loader, positive = loaders[table]
data = loader()
features, target = data.data, data.target
if table == "iris":
    features, target = features[target > 0], target[target > 0]
labels = np.where(positive(target), 1, -1)
cut = len(labels) - test_rows
for part, rows in (("train", slice(0, cut)), ("test", slice(cut, None))):
    np.savetxt(folder + "/" + part + "-features.csv", features[rows], fmt="%.17g", delimiter=",")
    np.savetxt(folder + "/" + part + "-labels.csv", labels[rows], fmt="%d")
)";
  int status = 0;
  // With -c, Python puts "-c" itself in sys.argv[0], so the table name arrives as sys.argv[1].
  const std::string output =
    orvel::getStdoutFromCommand("/usr/bin/python3", { "-c", script, table, std::to_string(testRows), folder }, status);
  // An unknown table name also ends here, because the lookup in loaders raises and Python exits
  // with a nonzero status.
  if (status != 0)
  {
    throw std::runtime_error("The table '" + table +
                             "' could not be written by scikit-learn (is Debian's "
                             "python3-sklearn installed?): " +
                             output);
  }
}
} // namespace MlTestData
