/*
 * Builds each table as one string in memory and passes it to orvel::writeWholeFile in a single
 * call, so a matrix that fails its name check never touches the disk. The matrix writer takes its
 * text from featureMatrixCSVText; the value writer assembles its own.
 */
#include "FeatureCsvWriters.h"

#include "NumberText.h"
#include "WholeFiles.h"

#include <stdexcept>

std::string featureMatrixCSVText(const itk::VariableSizeMatrix<double>& matrix,
                                 const std::vector<std::string>& subjectNames,
                                 const std::vector<std::string>& columnNames, const std::string& fileName)
{
  const unsigned int rows = matrix.Rows();
  const unsigned int columns = matrix.Cols();
  // Too few names would make the loops below index past the end. Surplus subject names are
  // ignored, but surplus column names still enter the header: 3 names over 2 columns give a header
  // one cell longer than its rows.
  if (subjectNames.size() < rows || columnNames.size() < columns)
  {
    throw std::invalid_argument("Feature matrix for '" + fileName + "' has " + std::to_string(rows) + " rows and " +
                                std::to_string(columns) + " columns but " + std::to_string(subjectNames.size()) +
                                " subject names and " + std::to_string(columnNames.size()) + " column names.");
  }
  std::string text = "Subject ID";
  for (const std::string& name : columnNames)
  {
    text += "," + name;
  }
  text += "\n";
  for (unsigned int row = 0; row < rows; ++row)
  {
    text += subjectNames[row];
    for (unsigned int column = 0; column < columns; ++column)
    {
      text += "," + NumberText::Fixed6(matrix(row, column));
    }
    text += "\n";
  }
  return text;
}

void writeFeatureMatrixCSV(itk::VariableSizeMatrix<double> matrix, std::vector<std::string> subjectNames,
                           std::vector<std::string> columnNames, std::string fileName)
{
  orvel::writeWholeFile(fileName, featureMatrixCSVText(matrix, subjectNames, columnNames, fileName));
}

void writeValuesCSV(std::vector<double> values, std::string fileName, bool asColumn)
{
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    if (asColumn && i > 0)
    {
      text += "\n";
    }
    text += NumberText::Fixed6(values[i]) + ",";
  }
  // For {1, 2} the row form is "1.000000,2.000000," and a line end; without values it is the line
  // end alone, while the column form is empty.
  if (!asColumn)
  {
    text += "\n";
  }
  orvel::writeWholeFile(fileName, text);
}
