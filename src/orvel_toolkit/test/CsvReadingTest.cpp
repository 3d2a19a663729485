#include "CsvReading.h"
#include "FileSystem.h"
#include "NumberText.h"
#include "Paths.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// One subject list, what is asked of it, and what must come back. Paths in
// `paths` are relative to the list's folder ("" when none is expected).
struct ListCase
{
  std::string name;
  std::string content;
  std::string imageColumns;
  std::string labelColumns;
  std::vector<std::vector<std::string>> paths; // per record
  std::vector<std::vector<double>> labels;     // per record
  std::string columnDelimiter = ",";
  std::string nameListDelimiter = ",";
};

class SubjectList : public ::testing::TestWithParam<ListCase>
{
protected:
  void SetUp() override
  {
    m_folder = MakeScratchDir("csvlist");
    // Images exist beside the list only; from the working folder they do not
    // open, so every path is taken relative to the list.
    WriteTextFile(m_folder + "/x.nii.gz", "x");
    WriteTextFile(m_folder + "/y.nii.gz", "y");
  }
  std::string m_folder;
};

TEST_P(SubjectList, ReadsImagePathsAndLabelsPerSubject)
{
  const ListCase& c = GetParam();
  const std::string list = m_folder + "/list.csv";
  WriteTextFile(list, c.content);
  const std::vector<orvel::CSVListEntry> entries = orvel::parseCSVFile(
    list, c.imageColumns, c.labelColumns, false, true, "\n", c.columnDelimiter, c.nameListDelimiter);
  ASSERT_EQ(entries.size(), c.paths.size());
  for (std::size_t r = 0; r < entries.size(); ++r)
  {
    SCOPED_TRACE("record " + std::to_string(r));
    std::vector<std::string> expectedPaths;
    for (const std::string& path : c.paths[r])
    {
      expectedPaths.push_back(m_folder + "/" + path);
    }
    EXPECT_EQ(entries[r].imagePaths, expectedPaths);
    EXPECT_EQ(entries[r].labels, c.labels[r]);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases, SubjectList,
  ::testing::Values(
    ListCase{ "TwoRowsWithLineEnds",
              "Image,Label\nx.nii.gz,1\ny.nii.gz,0\n",
              "Image",
              "Label",
              { { "x.nii.gz" }, { "y.nii.gz" } },
              { { 1.0 }, { 0.0 } } },
    // A list saved without a final line end keeps its last subject.
    ListCase{ "LastRowWithoutLineEnd",
              "Image,Label\nx.nii.gz,1\ny.nii.gz,0",
              "Image",
              "Label",
              { { "x.nii.gz" }, { "y.nii.gz" } },
              { { 1.0 }, { 0.0 } } },
    ListCase{ "NoLabelColumnGivesOne",
              "Image,Label\nx.nii.gz,7\ny.nii.gz,0\n",
              "Image",
              "",
              { { "x.nii.gz" }, { "y.nii.gz" } },
              { { 1.0 }, { 1.0 } } },
    ListCase{ "QuotesAreDropped",
              "\"Image\",\"Label\"\n\"x.nii.gz\",\"3\"\n",
              "Image",
              "Label",
              { { "x.nii.gz" } },
              { { 3.0 } } },
    // A delimiter between quotes belongs to the cell; a doubled quote is one.
    ListCase{ "QuotedDelimiterStaysInTheCell",
              "Image,Label,Note\nx.nii.gz,2,\"a, \"\"b\"\"\"\n",
              "Image",
              "Label",
              { { "x.nii.gz" } },
              { { 2.0 } } },
    // A carriage return before a line end is part of the line end.
    ListCase{ "WindowsLineEnds", "Label,Image\r\n1,x.nii.gz\r\n", "Image", "Label", { { "x.nii.gz" } }, { { 1.0 } } },
    ListCase{ "ColumnsInRequestOrder",
              "T1,Age,T2,Grade\nx.nii.gz,61.5,y.nii.gz,4\n",
              "T2,T1",
              "Grade,Age",
              { { "y.nii.gz", "x.nii.gz" } },
              { { 4.0, 61.5 } } },
    ListCase{ "LabelsWithoutImageColumns", "Image,Label\nx.nii.gz,3\n", "", "Label", { {} }, { { 3.0 } } },
    ListCase{ "LeadingNumberOfLabelCell",
              "Image,A,B,C\nx.nii.gz, 2.5abc,abc,-1e2\n",
              "Image",
              "A,B,C",
              { { "x.nii.gz" } },
              { { 2.5, 0.0, -100.0 } } },
    ListCase{ "BlankLinesAreNoSubjects",
              "Image,Label\nx.nii.gz,1\n\n\r\ny.nii.gz,2\n\n",
              "Image",
              "Label",
              { { "x.nii.gz" }, { "y.nii.gz" } },
              { { 1.0 }, { 2.0 } } },
    ListCase{ "OtherDelimiters",
              "Image;Grade;Age\nx.nii.gz;3;40\n",
              "Image",
              "Age|Grade",
              { { "x.nii.gz" } },
              { { 40.0, 3.0 } },
              ";",
              "|" },
    // Empty cells are kept, so the columns after them stay in place.
    ListCase{
      "EmptyCellsKeepPositions", "Image,,Label\nx.nii.gz,,5\n", "Image", "Label", { { "x.nii.gz" } }, { { 5.0 } } }),
  [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(SubjectListErrors, BadListsAreReportedNotRead)
{
  const std::string folder = MakeScratchDir("csverr");
  WriteTextFile(folder + "/x.nii.gz", "x");
  struct ErrorCase
  {
    std::string content, imageColumns, labelColumns;
    bool checkFiles;
    std::string message;
  };
  const std::vector<ErrorCase> cases = {
    // A row with fewer cells than a requested column index.
    { "Image,Label\nx.nii.gz\n", "Image", "Label", false,
      "Row 1 of '" + folder + "/list.csv' has no cell in column 1" },
    { "Image,Label\nx.nii.gz,1\n", "Image", "Age", false, "Column 'Age' was not found in the header" },
    { "Image,Label\nx.nii.gz,1\n", "T1", "Label", false, "Column 'T1' was not found in the header" },
    // The header counts as row 0, columns count from 0.
    { "Label,Image\n1,x.nii.gz\n0,missing.nii.gz\n", "Image", "Label", true,
      "File name in list does not exist. Location: row = 2, col = 1" },
    // Lists of no subject are refused, whichever columns are asked for.
    { "", "Image", "Label", false, "The subject list '" + folder + "/list.csv' names no column" },
    { ",", "", "", false, "The subject list '" + folder + "/list.csv' names no column" },
    { " , \n\n", "Image", "", false, "The subject list '" + folder + "/list.csv' names no column" },
    { "Image,Label\n", "Image", "Label", false,
      "The subject list '" + folder + "/list.csv' holds no subject: there is no line after its header." },
    { "Image,Label\r\n\r\n\n", "", "", false, "holds no subject" },
  };
  for (const ErrorCase& c : cases)
  {
    SCOPED_TRACE(c.message);
    WriteTextFile(folder + "/list.csv", c.content);
    std::string reason;
    ::testing::internal::CaptureStderr();
    try
    {
      orvel::parseCSVFile(folder + "/list.csv", c.imageColumns, c.labelColumns, c.checkFiles, true);
      ADD_FAILURE() << "no error raised";
    }
    catch (const orvel::ToolkitError& error)
    {
      reason = error.what();
      EXPECT_NE(reason.find(c.message), std::string::npos) << reason;
    }
    // Only the stop the list reader is known to print goes to the error
    // stream; the others reach the caller alone.
    const bool printed = c.message.rfind("File name in list does not exist", 0) == 0;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), printed ? reason + "\n" : std::string());
  }
  const std::string missing = folder + "/none.csv";
  ::testing::internal::CaptureStderr();
  try
  {
    orvel::parseCSVFile(missing, "Image", "Label");
    ADD_FAILURE() << "a missing list was read";
  }
  catch (const orvel::MissingFileError& error)
  {
    EXPECT_STREQ(error.what(), ("Supplied file name, '" + missing + "' wasn't found.").c_str());
    EXPECT_EQ(error.path(), missing);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Supplied file name, '" + missing + "' wasn't found.\n");
}

TEST(SubjectListPaths, PrefixOnlyPathsThatDoNotOpen)
{
  const std::string folder = MakeScratchDir("csvpaths");
  WriteTextFile(folder + "/x.nii.gz", "x");
  const std::string absolute = folder + "/x.nii.gz";
  WriteTextFile(folder + "/list.csv", "Image\n" + absolute + "\nrel.nii.gz\n/nowhere/abs.nii.gz\n");

  // Relative to the working folder when not relative to the list.
  const auto fromWorkingFolder = orvel::parseCSVFile(folder + "/list.csv", "Image", "", false, false);
  ASSERT_EQ(fromWorkingFolder.size(), 3u);
  EXPECT_EQ(fromWorkingFolder[0].imagePaths[0], absolute);
  EXPECT_EQ(fromWorkingFolder[1].imagePaths[0], orvel::getCWD() + "rel.nii.gz");
  // An absolute path is never glued behind another folder.
  EXPECT_EQ(fromWorkingFolder[2].imagePaths[0], "/nowhere/abs.nii.gz");

  const auto fromList = orvel::parseCSVFile(folder + "/list.csv", "Image", "", false, true);
  ASSERT_EQ(fromList.size(), 3u);
  EXPECT_EQ(fromList[0].imagePaths[0], absolute);
  EXPECT_EQ(fromList[1].imagePaths[0], folder + "/rel.nii.gz");

  // With the check, the first missing file stops the reading.
  EXPECT_THROW(orvel::parseCSVFile(folder + "/list.csv", "Image", "", true, true), orvel::ToolkitError);
}

TEST(CsvCounts, RowsAndColumns)
{
  const std::string folder = MakeScratchDir("csvcount");
  struct CountCase
  {
    std::string content, delimiter;
    std::uint64_t rows, columns;
  };
  const std::vector<CountCase> cases = {
    { "a,b,c\n1,2,3\n", ",", 2, 3 }, { "a,b,\n1,2\n", ",", 2, 2 }, // a delimiter at the end adds no cell
    { "a,b\n1,2", ",", 1, 2 },    // a last line without line end is not a counted line end
    { "\"a,b\",c\n", ",", 1, 3 }, // quotes removed before the split
    { "a;b;c;d\n", ";", 1, 4 },      { "", ",", 0, 0 },
    { "\nx,y\n", ",", 2, 0 }, // an empty first line has no columns
    { "a,,b\n", ",", 1, 3 },
  };
  for (const CountCase& c : cases)
  {
    SCOPED_TRACE(c.content);
    WriteTextFile(folder + "/f.csv", c.content);
    EXPECT_EQ(orvel::numberOfRowsInFile(folder + "/f.csv", "\n"), c.rows);
    EXPECT_EQ(orvel::numberOfColsInFile(folder + "/f.csv", c.delimiter), c.columns);
  }
  // Any character may be counted.
  WriteTextFile(folder + "/f.csv", "a;b;c\n");
  EXPECT_EQ(orvel::numberOfRowsInFile(folder + "/f.csv", ";"), 2u);
  EXPECT_EQ(orvel::numberOfRowsInFile(folder + "/missing.csv", "\n"), 0u);
  EXPECT_EQ(orvel::numberOfColsInFile(folder + "/missing.csv", ","), 0u);
}

TEST(CsvDataFile, ReadsEveryLineAndCellWithoutOverrun)
{
  const std::string folder = MakeScratchDir("csvdata");
  using Table = std::vector<std::vector<std::string>>;
  struct TableCase
  {
    std::string content;
    Table expected;
  };
  const std::vector<TableCase> cases = {
    { "a,b,c\n1,2,3\n", { { "a", "b", "c" }, { "1", "2", "3" } } },
    { "a,b\n1,2", { { "a", "b" }, { "1", "2" } } },                 // last line without line end
    { "a,b,c\n1\n", { { "a", "b", "c" }, { "1", "", "" } } },       // short line padded
    { "a,b\n1,2,3,4\n", { { "a", "b" }, { "1", "2", "3", "4" } } }, // long line keeps its cells
    { "\"a\",b\n", { { "\"a\"", "b" } } },                          // quotes kept
    { "a,b,\n", { { "a", "b" } } },
    { "a,b\n\n1,2\n", { { "a", "b" }, { "", "" }, { "1", "2" } } },
    { "", {} },
  };
  for (const TableCase& c : cases)
  {
    SCOPED_TRACE(c.content);
    WriteTextFile(folder + "/t.csv", c.content);
    EXPECT_EQ(orvel::readCSVDataFile(folder + "/t.csv"), c.expected);
  }
  EXPECT_TRUE(orvel::readCSVDataFile(folder + "/missing.csv").empty());
}

// The program's own table readers get the reason a table cannot be read; the
// reading kept for outside callers still answers an empty table.
TEST(CsvDataFile, TableThatCannotBeReadSaysWhy)
{
  const std::string folder = MakeScratchDir("csvwhy");
  WriteTextFile(folder + "/t.csv", "a,b\n1\n");
  EXPECT_EQ(orvel::readCSVTable(folder + "/t.csv"), orvel::readCSVDataFile(folder + "/t.csv"));
  EXPECT_EQ(orvel::readCSVTable(folder + "/t.csv"),
            (std::vector<std::vector<std::string>>{ { "a", "b" }, { "1", "" } }));
  // A named pipe with no writer would block a reader for ever.
  ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
  struct ReasonCase
  {
    std::string file, message;
  };
  const std::vector<ReasonCase> cases = {
    { folder + "/missing.csv", "The file '" + folder + "/missing.csv' does not exist." },
    { folder, "'" + folder + "' is a folder, not a table file." },
    { folder + "/pipe", "The file '" + folder + "/pipe' cannot be opened: it is not a regular file." },
    { folder + "/t.csv/x", "The file '" + folder + "/t.csv/x' cannot be opened: Not a directory." },
  };
  for (const ReasonCase& c : cases)
  {
    SCOPED_TRACE(c.file);
    try
    {
      orvel::readCSVTable(c.file);
      ADD_FAILURE() << "no error";
    }
    catch (const orvel::ToolkitError& error)
    {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_TRUE(orvel::readCSVDataFile(c.file).empty());
  }
}

TEST(LineEnds, Dos2unixFileRemovesEveryCarriageReturn)
{
  const std::string folder = MakeScratchDir("dos");
  // More than one read buffer, so the copy loop is exercised across chunks.
  std::string big, bigExpected;
  for (int i = 0; i < 20000; ++i)
  {
    big += "row" + std::to_string(i) + ",1\r\n";
    bigExpected += "row" + std::to_string(i) + ",1\n";
  }
  struct LineEndCase
  {
    std::string content, expected;
  };
  const std::vector<LineEndCase> cases = {
    { "a,b\r\n1,2\r\n", "a,b\n1,2\n" },
    { "a\rb\r\r\nc", "ab\nc" }, // lone carriage returns go too
    { "no change\n", "no change\n" },
    { "", "" },
    { big, bigExpected },
  };
  int n = 0;
  for (const LineEndCase& c : cases)
  {
    const std::string input = folder + "/in" + std::to_string(n) + ".csv";
    const std::string output = folder + "/out" + std::to_string(n++) + ".csv";
    WriteTextFile(input, c.content);
    EXPECT_TRUE(orvel::dos2unixFile(input, output));
    EXPECT_EQ(ReadTextFile(output), c.expected);
  }
}

TEST(LineEnds, Dos2unixFileNeverOverwritesAndReportsFailures)
{
  const std::string folder = MakeScratchDir("dosfail");
  WriteTextFile(folder + "/in.csv", "a\r\n");
  WriteTextFile(folder + "/out.csv", "keep me");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(orvel::dos2unixFile(folder + "/in.csv", folder + "/out.csv"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "File '" + folder + "/out.csv' already exists, please try another.\n");
  EXPECT_EQ(ReadTextFile(folder + "/out.csv"), "keep me");

  EXPECT_THROW(orvel::dos2unixFile(folder + "/missing.csv", folder + "/o.csv"), orvel::ToolkitError);
  // A folder is no text file to convert.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(orvel::dos2unixFile(folder, folder + "/o.csv"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: could not open '" + folder + "'\n");
  // An output folder that does not exist.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(orvel::dos2unixFile(folder + "/in.csv", folder + "/no/such/o.csv"));
  ::testing::internal::GetCapturedStderr();
}

TEST(LineEnds, Dos2unixNamesANewFileAndListsReadClean)
{
  const std::string folder = MakeScratchDir("dosname");
  const std::string out = MakeScratchDir("dosout");
  WriteTextFile(folder + "/x.nii.gz", "x");
  WriteTextFile(folder + "/list.csv", "Image,Label\r\nx.nii.gz,1\r\n");
  const std::string converted = orvel::dos2unix(folder + "/list.csv", out);
  const std::regex pattern(out + "/list_[0-9]+-[0-9]{14}_[0-9a-f]+_dos2unix\\.csv");
  EXPECT_TRUE(std::regex_match(converted, pattern)) << converted;
  EXPECT_EQ(ReadTextFile(converted), "Image,Label\nx.nii.gz,1\n");

  // After the conversion the image cell is a clean path.
  tevra_testing::WriteTextFile(out + "/x.nii.gz", "x");
  const auto entries = orvel::parseCSVFile(converted, "Image", "Label", true, true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].imagePaths[0], out + "/x.nii.gz");

  // Compressed double extensions stay whole.
  WriteTextFile(folder + "/pts.txt.gz", "1\r\n");
  const std::string compressed = orvel::dos2unix(folder + "/pts.txt.gz", out);
  EXPECT_EQ(compressed.substr(compressed.size() - 16), "_dos2unix.txt.gz");

  EXPECT_THROW(orvel::dos2unix(folder + "/missing.csv", out), orvel::ToolkitError);
  // A conversion that cannot be written is an error, not a path to nothing.
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(orvel::dos2unix(folder + "/list.csv", out + "/missing-folder"), orvel::ToolkitError);
  ::testing::internal::GetCapturedStderr();
}

// A conversion that stops tells the caller why, in the words a user reads,
// and the error stream gets dos2unixFile's words as well.
TEST(LineEnds, Dos2unixCarriesTheReasonItStopped)
{
  const std::string folder = MakeScratchDir("doswhy");
  const std::string out = MakeScratchDir("doswhyout");
  WriteTextFile(folder + "/list.csv", "Image\r\n");
  struct StopCase
  {
    std::string input, outputFolder;
    std::string reasonStart, reasonEnd; // the output's name holds a time stamp
    std::string printedStart;
  };
  const std::vector<StopCase> cases = {
    { folder + "/list.csv", out + "/missing-folder", "The file '" + out + "/missing-folder/list_",
      "_dos2unix.csv' could not be created: No such file or directory.", "Error: could not create '" },
    { folder, out, "The file '" + folder + "' could not be opened: it is a folder.", "",
      "Error: could not open '" + folder + "'\n" },
  };
  for (const StopCase& c : cases)
  {
    SCOPED_TRACE(c.input + " -> " + c.outputFolder);
    ::testing::internal::CaptureStderr();
    try
    {
      orvel::dos2unix(c.input, c.outputFolder);
      ADD_FAILURE() << "no error";
    }
    catch (const orvel::ToolkitError& error)
    {
      const std::string reason = error.what();
      EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
      EXPECT_TRUE(reason.size() >= c.reasonEnd.size() &&
                  reason.compare(reason.size() - c.reasonEnd.size(), c.reasonEnd.size(), c.reasonEnd) == 0)
        << reason;
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind(c.printedStart, 0), 0u) << printed;
  }
  EXPECT_TRUE(orvel::filesInDirectory(out, false).empty()) << "nothing is left of a stopped conversion";
}

TEST(LeadingNumbers, ReadLikeTheCLibraryInCNotation)
{
  struct DoubleCase
  {
    std::string text;
    double value;
  };
  for (const DoubleCase& c : std::vector<DoubleCase>{ { "1.5", 1.5 },
                                                      { "  -2.25e1xyz", -22.5 },
                                                      { "+.5", 0.5 },
                                                      { "abc", 0.0 },
                                                      { "", 0.0 },
                                                      { "3,75", 3.0 },
                                                      { "0x10", 16.0 },
                                                      { "7\r", 7.0 } })
  {
    EXPECT_DOUBLE_EQ(orvel::leadingDouble(c.text), c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(orvel::leadingDouble("1e999")));
  EXPECT_TRUE(std::isnan(orvel::leadingDouble("nan")));

  struct IntCase
  {
    std::string text;
    int value;
  };
  for (const IntCase& c : std::vector<IntCase>{ { "42", 42 },
                                                { "  -17x", -17 },
                                                { "+8", 8 },
                                                { "3.9", 3 },
                                                { "x1", 0 },
                                                { "", 0 },
                                                { "- 1", 0 },
                                                { "2147483647", INT_MAX },
                                                { "-2147483648", INT_MIN },
                                                { "99999999999999999999999", INT_MAX },
                                                { "-99999999999999999999999", INT_MIN } })
  {
    EXPECT_EQ(orvel::leadingInt(c.text), c.value) << c.text;
  }
}
} // namespace
