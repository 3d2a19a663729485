/*
 * Writes a feature matrix or a plain list of values as CSV text, with six decimals and a decimal
 * point whatever the locale. The matrix writer checks its names before it opens the file, so a
 * mismatch throws and leaves an existing file as it was. Both writers return without a message
 * when the file does not open.
 */
#include "FeatureCsvWriters.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace
{
// printf's "%f" without depending on the process locale.
std::string FixedSix(double value)
{
  if (std::isnan(value))
  {
    return std::signbit(value) ? "-nan" : "nan";
  }
  if (std::isinf(value))
  {
    return value < 0 ? "-inf" : "inf";
  }
  // The largest double has 309 digits before the point; sign, point and six decimals bring it to
  // 317 characters.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}
} // namespace

void writeFeatureMatrixCSV(itk::VariableSizeMatrix<double> matrix, std::vector<std::string> subjectNames,
                           std::vector<std::string> columnNames, std::string fileName)
{
  const unsigned int rows = matrix.Rows();
  const unsigned int columns = matrix.Cols();
  // Surplus names are accepted, missing ones are not, since the loop below indexes subjectNames by
  // row without a bounds check.
  if (subjectNames.size() < rows || columnNames.size() < columns)
  {
    throw std::invalid_argument("Feature matrix for '" + fileName + "' has " + std::to_string(rows) + " rows and " +
                                std::to_string(columns) + " columns but " + std::to_string(subjectNames.size()) +
                                " subject names and " + std::to_string(columnNames.size()) + " column names.");
  }
  std::ofstream file(fileName, std::ios::out | std::ios::trunc);
  if (!file)
  {
    return;
  }
  file << "Subject ID";
  for (const std::string& name : columnNames)
  {
    file << "," << name;
  }
  file << "\n";
  for (unsigned int row = 0; row < rows; ++row)
  {
    file << subjectNames[row];
    for (unsigned int column = 0; column < columns; ++column)
    {
      file << "," << FixedSix(matrix(row, column));
    }
    file << "\n";
  }
}

void writeValuesCSV(std::vector<double> values, std::string fileName, bool asColumn)
{
  std::ofstream file(fileName, std::ios::out | std::ios::trunc);
  if (!file)
  {
    return;
  }
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    if (asColumn && i > 0)
    {
      file << "\n";
    }
    // The comma follows the last value too: 1 and 2 give "1.000000,2.000000," as a row, or two
    // lines "1.000000," and "2.000000," as a column, which has no final line break.
    file << FixedSix(values[i]) << ",";
  }
  if (!asColumn)
  {
    file << "\n";
  }
}
