// The feature-matrix and value-list CSV files.
#include "FeatureCsvWriters.h"

#include "FileSizeLimit.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>

// Pins the layout: a header starting with "Subject ID", then a row name and its values with six
// decimals and no trailing comma. Values are rounded, so 0.0000001 becomes 0.000000 and
// 1234.5678915 becomes 1234.567892, while the non-finite ones are written as nan and inf.
TEST(FeatureMatrixCsv, HeaderThenOneLinePerSubject)
{
  const std::string folder = tevra_testing::MakeScratchDir("matrix");
  itk::VariableSizeMatrix<double> matrix(2, 3);
  matrix(0, 0) = 0.5;
  matrix(0, 1) = -12;
  matrix(0, 2) = 0.0000001;
  matrix(1, 0) = 1234.5678915;
  matrix(1, 1) = std::numeric_limits<double>::quiet_NaN();
  matrix(1, 2) = std::numeric_limits<double>::infinity();
  writeFeatureMatrixCSV(matrix, { "A", "B" }, { "f1", "f2", "f3" }, folder + "/features.csv");
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/features.csv"), "Subject ID,f1,f2,f3\n"
                                                                   "A,0.500000,-12.000000,0.000000\n"
                                                                   "B,1234.567892,nan,inf\n");

  // Rewriting truncates; a matrix without rows gives the header alone.
  writeFeatureMatrixCSV(itk::VariableSizeMatrix<double>(0, 2), {}, { "x", "y" }, folder + "/features.csv");
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/features.csv"), "Subject ID,x,y\n");
}

namespace
{
// A desktop-like locale: decimal comma and thousands grouping.
struct CommaDecimal : std::numpunct<char>
{
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3 asks for groups of three digits, so 12345.25 with six decimals
  // would read 12.345,250000 in this locale and break the columns of a comma-separated file.
  std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(FeatureMatrixCsv, NumbersIgnoreTheProcessLocale)
{
  const std::string folder = tevra_testing::MakeScratchDir("locale");
  // A stream takes the global locale when it is constructed, so the locale is set before the
  // writers run. The new locale object owns the facet and deletes it. The earlier locale is put
  // back before the checks, so that later tests do not inherit the comma.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  itk::VariableSizeMatrix<double> matrix(1, 1);
  matrix(0, 0) = 12345.25;
  writeFeatureMatrixCSV(matrix, { "S" }, { "v" }, folder + "/f.csv");
  writeValuesCSV({ 12345.25 }, folder + "/v.csv", false);
  std::locale::global(previous);
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/f.csv"), "Subject ID,v\nS,12345.250000\n");
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/v.csv"), "12345.250000,\n");
}

// One row name for two rows, or no column names for two columns, must throw before any text
// reaches the target file.
TEST(FeatureMatrixCsv, RefusesNameListsShorterThanTheMatrix)
{
  const std::string folder = tevra_testing::MakeScratchDir("short");
  itk::VariableSizeMatrix<double> matrix(2, 2);
  matrix.Fill(1);
  EXPECT_THROW(writeFeatureMatrixCSV(matrix, { "only" }, { "a", "b" }, folder + "/rows.csv"), std::invalid_argument);
  EXPECT_THROW(writeFeatureMatrixCSV(matrix, { "A", "B" }, {}, folder + "/columns.csv"), std::invalid_argument);
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/rows.csv"), "");
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/columns.csv"), "");
}

TEST(ValuesCsv, RowAndColumnForms)
{
  const std::string folder = tevra_testing::MakeScratchDir("values");
  struct Case
  {
    std::vector<double> values;
    bool column;
    std::string expected;
  };
  // The row form puts a comma after each value and ends the line, even when there are no values.
  // The column form puts line breaks only between values, so the last line has none and an empty
  // list gives an empty file. A tiny negative value rounds to zero but keeps its sign.
  const std::vector<Case> cases = {
    { { 1, 2.5 }, false, "1.000000,2.500000,\n" },
    { { 1, 2.5 }, true, "1.000000,\n2.500000," },
    { { -0.0000004 }, true, "-0.000000," },
    { {}, false, "\n" },
    { {}, true, "" },
  };
  for (const Case& c : cases)
  {
    const std::string file = folder + "/values.csv";
    writeValuesCSV(c.values, file, c.column);
    EXPECT_EQ(tevra_testing::ReadTextFile(file), c.expected) << c.values.size() << " values, column " << c.column;
  }
  // A folder that does not exist: nothing written, and the caller is told.
  EXPECT_THROW(writeValuesCSV({ 1 }, folder + "/missing/values.csv", false), std::runtime_error);
}

// A disk that fills during the write, at every level from no byte to all
// but the last: each writer throws naming its file and leaves the file it
// replaces as it was, with nothing beside it.
TEST(ValuesCsv, AFullDiskIsReportedAndKeepsTheEarlierFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("fullvalues");
  std::vector<double> values;
  for (int k = 0; k < 50; ++k)
  {
    values.push_back(k * 1.5 - 20);
  }
  itk::VariableSizeMatrix<double> matrix(5, 10);
  matrix.Fill(0.25);
  const std::vector<std::string> columns = { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j" };
  struct Writer
  {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  // The lambdas hold references to values, matrix and columns, so those locals must outlive this
  // list.
  const std::vector<Writer> writers = {
    { "row", [&](const std::string& file) { writeValuesCSV(values, file, false); } },
    { "column", [&](const std::string& file) { writeValuesCSV(values, file, true); } },
    { "matrix",
      [&](const std::string& file) { writeFeatureMatrixCSV(matrix, { "A", "B", "C", "D", "E" }, columns, file); } },
  };
  for (const Writer& writer : writers)
  {
    const std::string file = folder + "/" + writer.name + ".csv";
    // The first write runs without a limit and gives the full size from which the limits below are
    // worked out.
    writer.write(file);
    const std::string whole = tevra_testing::ReadTextFile(file);
    ASSERT_GT(whole.size(), 100u);
    const std::string earlier = "7.000000,\n";
    // The matrix file, for example, has a header of 31 bytes and five rows of 92, 491 in all, so
    // its limits are 0, 1, 245 and 490. The last one catches a writer that misses a failure in the
    // final flush.
    for (const rlim_t limit : { rlim_t(0), rlim_t(1), rlim_t(whole.size() / 2), rlim_t(whole.size() - 1) })
    {
      SCOPED_TRACE(std::string(writer.name) + " at " + std::to_string(limit) + " bytes");
      // The temporary stream is closed at the end of this statement, so the earlier text is on
      // disk before the limit starts.
      std::ofstream(file, std::ios::trunc) << earlier;
      try
      {
        // The limit object lives only inside the try block. It is destroyed before the handler
        // runs and before the file is read back.
        const tevra_testing::FileSizeLimit full(limit);
        writer.write(file);
        ADD_FAILURE() << "a cut file was taken as written";
      }
      catch (const std::runtime_error& error)
      {
        // The message must carry the quoted name the caller passed, not that of a staging file.
        EXPECT_NE(std::string(error.what()).find("'" + file + "'"), std::string::npos) << error.what();
      }
      EXPECT_EQ(tevra_testing::ReadTextFile(file), earlier);
    }
  }
  // Each writer has its own target name, so three entries are expected. A leftover from any of the
  // failed writes would raise the count.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
  {
    ++entries;
  }
  EXPECT_EQ(entries, writers.size()) << "no staging file is left";
}
