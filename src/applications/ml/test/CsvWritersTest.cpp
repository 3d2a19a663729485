/*
 * Checks the exact text that the CSV writers put on disk for matrices, value lists and integer
 * lists. Each test gets a folder from MakeScratchDir, writes into it, reads the file back whole
 * and compares strings, so separators and line ends count as much as numbers. The last test turns
 * to a target that cannot be opened.
 */
#include "CsvWriters.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

using MlTestData::Vector;

TEST(CsvWriters, MatrixRowsAreLinesWithoutTrailingComma)
{
  const std::string folder = MakeScratchDir("matrix");
  itk::VariableSizeMatrix<double> matrix;
  matrix.SetSize(2, 3);
  // Values encode their position (row * 10 + column) so a transpose shows.
  for (unsigned int row = 0; row < 2; ++row)
  {
    for (unsigned int column = 0; column < 3; ++column)
    {
      matrix(row, column) = row * 10.0 + column + 0.5;
    }
  }
  writeMatrixCSV(matrix, folder + "/m.csv");
  EXPECT_EQ(ReadTextFile(folder + "/m.csv"), "0.500000,1.500000,2.500000\n10.500000,11.500000,12.500000\n");

  // Without rows there are no lines, so the file is empty. Two rows without columns below still
  // end one line each.
  itk::VariableSizeMatrix<double> empty;
  empty.SetSize(0, 3);
  writeMatrixCSV(empty, folder + "/empty.csv");
  EXPECT_EQ(ReadTextFile(folder + "/empty.csv"), "");

  itk::VariableSizeMatrix<double> noColumns;
  noColumns.SetSize(2, 0);
  writeMatrixCSV(noColumns, folder + "/nocolumns.csv");
  EXPECT_EQ(ReadTextFile(folder + "/nocolumns.csv"), "\n\n");
}

TEST(CsvWriters, ValueListsInRowAndColumnForm)
{
  const std::string folder = MakeScratchDir("values");
  // The row form puts a comma after each value and then ends the line. The column form puts line
  // breaks only between values, so an empty list gives "\n" as a row but nothing as a column.
  struct Case
  {
    itk::VariableLengthVector<double> values;
    bool asColumn;
    const char* expected;
  };
  const Case cases[] = {
    { Vector({ 1.5, -2.0 }), false, "1.500000,-2.000000,\n" },
    { Vector({ 1.5, -2.0 }), true, "1.500000,\n-2.000000," },
    { Vector({}), false, "\n" },
    { Vector({}), true, "" },
    { Vector({ std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }), false,
      "nan,inf,\n" },
  };
  int index = 0;
  for (const Case& c : cases)
  {
    // A separate file for each case keeps one case's output from being read as another's.
    const std::string path = folder + "/v" + std::to_string(index++) + ".csv";
    writeValuesCSV(c.values, path, c.asColumn);
    EXPECT_EQ(ReadTextFile(path), c.expected) << path;
  }
}

TEST(CsvWriters, IntegerListAndOverwriting)
{
  const std::string folder = MakeScratchDir("ints");
  writeValuesCSV(std::vector<int>{ 3, 0, 12, -4 }, folder + "/i.csv");
  EXPECT_EQ(ReadTextFile(folder + "/i.csv"), "3,0,12,-4,\n");
  writeValuesCSV(std::vector<int>{}, folder + "/i.csv");
  EXPECT_EQ(ReadTextFile(folder + "/i.csv"), "\n") << "a second write replaces the content";
}

TEST(CsvWriters, AFileThatCannotBeWrittenIsReported)
{
  const std::string folder = MakeScratchDir("missing");
  const std::string path = folder + "/no/such/folder/x.csv";
  EXPECT_THROW(writeValuesCSV(std::vector<int>{ 1 }, path), std::runtime_error);
  EXPECT_THROW(writeValuesCSV(Vector({ 1.0 }), path, false), std::runtime_error);
  itk::VariableSizeMatrix<double> matrix;
  matrix.SetSize(1, 1);
  matrix(0, 0) = 1.0;
  EXPECT_THROW(writeMatrixCSV(matrix, path), std::runtime_error);
  // The reader is expected to give an empty string for the absent file, not to throw.
  EXPECT_EQ(ReadTextFile(path), "");
}
} // namespace
