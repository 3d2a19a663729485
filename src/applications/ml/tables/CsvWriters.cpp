/*
 * The matrix and integer writers build their whole text in memory before one orvel::writeWholeFile
 * call; the ITK vector is copied and passed to the std::vector<double> overload.
 */
#include "CsvWriters.h"

#include "FeatureCsvWriters.h"
#include "NumberText.h"
#include "WholeFiles.h"

#include <utility>

void writeMatrixCSV(const itk::VariableSizeMatrix<double>& matrix, std::string fileName)
{
  orvel::writeWholeFile(fileName, matrixCSVText(matrix));
}

std::string matrixCSVText(const itk::VariableSizeMatrix<double>& matrix)
{
  std::string text;
  for (unsigned int row = 0; row < matrix.Rows(); ++row)
  {
    for (unsigned int column = 0; column < matrix.Cols(); ++column)
    {
      // The comma precedes each value but the first, so a row of 1 and 2 gives "1.000000,2.000000"
      // with none trailing.
      if (column > 0)
      {
        text += ',';
      }
      text += NumberText::Fixed6(matrix(row, column));
    }
    text += '\n';
  }
  return text;
}

void writeValuesCSV(const itk::VariableLengthVector<double>& values, std::string fileName, bool asColumn)
{
  std::vector<double> copy(values.Size());
  for (unsigned int index = 0; index < values.Size(); ++index)
  {
    copy[index] = values[index];
  }
  writeValuesCSV(std::move(copy), std::move(fileName), asColumn);
}

void writeValuesCSV(const std::vector<int>& values, std::string fileName)
{
  std::string text;
  for (const int value : values)
  {
    text += std::to_string(value);
    text += ',';
  }
  // The values 3 and 5 give "3,5,\n"; an empty list still gives the line end.
  text += '\n';
  orvel::writeWholeFile(fileName, text);
}
