#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <opencv2/core.hpp>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

// Seeded synthetic two-class data for the machine-learning tests.
namespace MlTestData
{
struct Dataset
{
  itk::VariableSizeMatrix<double> features; // one row per sample
  std::vector<double> labels;               // +1 / -1, alternating from +1
};

// `samples` rows and `columns` columns. Columns in `informative` carry the
// class: +separation / 2 for +1 samples and -separation / 2 for -1 samples,
// plus uniform noise in [-0.5, 0.5); every other column is noise in
// [-0.5, 0.5) only. The same seed always gives the same data.
Dataset MakeSeparable(int samples, int columns, const std::set<int>& informative, double separation, unsigned int seed);

// The same data as OpenCV matrices: CV_32F samples and CV_32S labels.
void ToOpenCV(const Dataset& data, cv::Mat& samples, cv::Mat& labels);

// Writes the features as a CSV file (rows of comma-separated numbers with
// enough digits to read back exactly) and the labels one per line.
void WriteCsv(const Dataset& data, const std::string& featuresPath, const std::string& labelsPath);

// A rows x columns matrix filled row by row from the values.
itk::VariableSizeMatrix<double> Matrix(unsigned int rows, unsigned int columns, std::initializer_list<double> values);

// An ITK vector of the values.
itk::VariableLengthVector<double> Vector(std::initializer_list<double> values);

// One of the real tables that ship with scikit-learn (Debian's
// python3-sklearn, written by /usr/bin/python3), made a two-class problem
// with labels -1 / 1: "breast_cancer" (malignant -1, benign 1), "wine"
// (class 0 against the rest), "iris" (versicolor -1 against virginica 1,
// setosa left out) or "digits" (0-4 against 5-9). Its last testRows rows are
// written to folder + "/test-features.csv" and "/test-labels.csv", the others
// to "/train-features.csv" and "/train-labels.csv", in table order. Throws
// when python or scikit-learn is missing.
void WriteScikitLearnTable(const std::string& table, int testRows, const std::string& folder);

// Splits the text at "\n".
std::vector<std::string> Lines(const std::string& text);
} // namespace MlTestData
