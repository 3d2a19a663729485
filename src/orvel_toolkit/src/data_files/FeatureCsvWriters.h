#pragma once

#include <itkVariableSizeMatrix.h>

#include <string>
#include <vector>

// The predictors' comma-separated tables. Numbers are written like printf's
// "%f" in the C locale (fixed, six decimals; "nan", "inf"), separators are ","
// and lines end with "\n"; nothing is quoted. Each writer creates or replaces
// its file whole (orvel::writeWholeFile): when not every byte reached it the
// file is as it was and std::runtime_error names it.

// Header "Subject ID,<column names>", then one line per matrix row: the subject
// name and the row's values. Throws std::invalid_argument (and writes nothing)
// when there are fewer subject names than rows or fewer column names than
// columns.
// Kept for scripts and programs outside Tevra that link the toolkit.
void writeFeatureMatrixCSV(itk::VariableSizeMatrix<double> matrix, std::vector<std::string> subjectNames,
                           std::vector<std::string> columnNames, std::string fileName);

// The text writeFeatureMatrixCSV writes, for callers that must know the whole
// table reached the file; the same checks and exception.
std::string featureMatrixCSVText(const itk::VariableSizeMatrix<double>& matrix,
                                 const std::vector<std::string>& subjectNames,
                                 const std::vector<std::string>& columnNames, const std::string& fileName);

// Row form: every value followed by ",", then one "\n". Column form: one value
// and its "," per line, lines separated by "\n", none after the last.
void writeValuesCSV(std::vector<double> values, std::string fileName, bool asColumn);
