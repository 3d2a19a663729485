// Tract extraction: fibre records copied byte for byte into one file per
// named group of clusters, and the inputs it refuses.

#include "SpindrelTestFixtures.h"
#include "spindrel.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace spindrel_testing;
using tevra_testing::MakeScratchDir;
using tevra_testing::WriteTextFile;

namespace
{
// Each test starts with a good fibre file of four records in one folder and a separate output
// folder. Tests vary the three text inputs through Extract, replace the fibre file where needed,
// and compare output files with bytes rebuilt from the same records.
class SpindrelExtraction : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = MakeScratchDir("extract");
    // The trailing slash matters: tests form output paths by appending the file name directly.
    out = MakeScratchDir("out") + "/";
    // The records take 32, 20, 8 and 44 bytes, so they start at bytes 0, 32, 52 and 60 of the
    // 104-byte file. Record 2 has no points, and record 3 mixes very small, very large and zero
    // coordinates to show that floats survive unchanged.
    records = { Fibre({ { 1.25f, -2, 3 }, { 4, 5.5f, -6 } }, 11), Fibre({ { 7, 8, 9 } }, 12), Fibre({}, 13),
                Fibre({ { -0.1f, 0.2f, -0.3f }, { 1e-7f, 3e8f, -2 }, { 0, 0, 0 } }, 14) };
    WriteBinaryFile(folder + "/fibres.Bfloat", FibreFileBytes(records));
  }

  // Rewrites the three text inputs on each call but leaves the fibre file alone, so a test can
  // damage or remove that file first. Returns the extraction's status and, when log is given,
  // replaces its content with this run's output lines.
  int Extract(const std::string& groups, const std::string& names, const std::string& labels,
              std::vector<std::string>* log = nullptr, const std::string& reserved = "unused")
  {
    WriteTextFile(folder + "/groups.csv", groups);
    WriteTextFile(folder + "/names.txt", names);
    WriteTextFile(folder + "/labels.csv", labels);
    // Neither of the values the tests expect (0 and 1), so a status that was never assigned cannot
    // pass.
    int status = -1;
    const std::vector<std::string> lines = CaptureStdoutLines(
      [&]
      {
        status = g_core.extractTract(out, reserved, folder + "/groups.csv", folder + "/names.txt",
                                     folder + "/labels.csv", folder + "/fibres.Bfloat");
      });
    if (log != nullptr)
    {
      *log = lines;
    }
    return status;
  }

  // Concatenates the chosen records in the order given. The indices must therefore follow the
  // input file's order, which the output is expected to keep.
  std::string Records(const std::vector<size_t>& which) const
  {
    std::string bytes;
    for (const size_t i : which)
    {
      bytes += FibreRecordBytes(records[i]);
    }
    return bytes;
  }

  std::string folder;
  std::string out;
  // The index here is both the record's position in the fibre file and the position of its label
  // in the label list.
  std::vector<FibreRecord> records;
};

TEST_F(SpindrelExtraction, FibresGoToTheFirstGroupListingTheirLabel)
{
  std::vector<std::string> log;
  // Labels 2, 3, -1, 1 belong to records 0 to 3. Group 0 lists 1 and 2 and takes records 0 and 3;
  // group 1 lists 3 and takes record 1. Label -1 is in no group, so record 2 is written nowhere.
  ASSERT_EQ(Extract("1,2\n3\n", "left\nright\n", "2\n3\n-1\n1\n", &log), 0);
  EXPECT_EQ(ReadBinaryFile(out + "left.Bfloat"), Records({ 0, 3 }));
  EXPECT_EQ(ReadBinaryFile(out + "right.Bfloat"), Records({ 1 }));
  // Comparing the whole folder also catches an extra file, for instance one for the unlisted
  // label.
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{ "left.Bfloat", "right.Bfloat" }));
  EXPECT_TRUE(AnyLineContains(log, "Extracting tracks for:" + folder + "/groups.csv"));
  EXPECT_TRUE(AnyLineContains(log, "Extracting clusters.. "));
  EXPECT_TRUE(AnyLineContains(log, "Finished running extraction"));
}

TEST_F(SpindrelExtraction, GroupingRulesTable)
{
  struct Case
  {
    std::string name;
    std::string groups;
    std::string names;
    std::string labels;
    // Expected file stems with their record indices. They must be in name order, because they are
    // compared with a sorted folder listing.
    std::vector<std::pair<std::string, std::vector<size_t>>> files;
  };
  // In the first row label 1 is in both groups, so records 0 and 3 go to a with record 1, and b
  // stays empty although it lists that label. In the last row "3, 1 3" and the next line's 1 form
  // the labels 3, 1, 3, 1, so separators and line breaks make no difference to the record a label
  // belongs to.
  const std::vector<Case> cases = {
    { "label in two groups goes to the earlier",
      "5,1\n1\n",
      "a\nb\n",
      "1\n5\n0\n1\n",
      { { "a", { 0, 1, 3 } }, { "b", {} } } },
    { "group without fibres and extra names give empty files",
      "9\n2\n",
      "a\nb\nc\n",
      "2\n2\n2\n2\n",
      { { "a", {} }, { "b", { 0, 1, 2, 3 } }, { "c", {} } } },
    { "a record without points is copied as 8 bytes", "7\n", "a\n", "0\n0\n7\n0\n", { { "a", { 2 } } } },
    { "white space and a carriage return around cells", " 4 ,\t5\r\n", "a\n", "5\r\n4\n5\n4\n", { { "a", { 0, 1, 2, 3 } } } },
    { "labels on one line are the same list",
      "3\n1\n",
      "a\nb\n",
      "3, 1 3\n1\n",
      { { "a", { 0, 2 } }, { "b", { 1, 3 } } } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Removes the previous row's files, which would otherwise show up in this row's folder
    // listing.
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    ASSERT_EQ(Extract(c.groups, c.names, c.labels), 0);
    std::vector<std::string> expectedFiles;
    for (const auto& [name, which] : c.files)
    {
      EXPECT_EQ(ReadBinaryFile(out + name + ".Bfloat"), Records(which)) << name;
      expectedFiles.push_back(name + ".Bfloat");
    }
    // This is what proves an empty group still gets a file, since reading a missing file also
    // gives empty bytes.
    EXPECT_EQ(FolderEntries(out), expectedFiles);
  }
  // Confirms that the record without points really is just two 4-byte words, as that row's name
  // says.
  EXPECT_EQ(Records({ 2 }).size(), 8u);
}

TEST_F(SpindrelExtraction, ReservedArgumentChangesNothing)
{
  ASSERT_EQ(Extract("1,2\n3\n", "left\nright\n", "2\n3\n-1\n1\n", nullptr, ""), 0);
  const std::string left = ReadBinaryFile(out + "left.Bfloat");
  // The second run writes to the same folder, with only the reserved argument changed.
  ASSERT_EQ(Extract("1,2\n3\n", "left\nright\n", "2\n3\n-1\n1\n", nullptr, "/some/other/path"), 0);
  EXPECT_EQ(ReadBinaryFile(out + "left.Bfloat"), left);
  EXPECT_EQ(left, Records({ 0, 3 }));
}

// Word 1 is written back as its whole part; the point words are copied as
// stored. (A count that is no whole number is a damaged file, refused.)
TEST_F(SpindrelExtraction, NonIntegralHeaderWordsAreWrittenAsWholeNumbers)
{
  // The count is already whole; only the second word has a fraction. Going from -3.5 to -3 pins
  // truncation toward zero, where rounding down would give -4.
  FibreRecord odd{ 2.0f, -3.5f, { { 1, 2, 3 }, { 4, 5, 6 } } };
  // Replaces the four-record file with a single record, so exactly one label is passed below.
  WriteBinaryFile(folder + "/fibres.Bfloat", FibreRecordBytes(odd));
  ASSERT_EQ(Extract("0\n", "a\n", "0\n"), 0);
  FibreRecord whole{ 2.0f, -3.0f, odd.points };
  EXPECT_EQ(ReadBinaryFile(out + "a.Bfloat"), FibreRecordBytes(whole));
}

// Each row spoils one input and expects status 1, a specific message and no output file.
TEST_F(SpindrelExtraction, BadInputsStopBeforeAnyFileIsWritten)
{
  struct Case
  {
    std::string name;
    std::string groups;
    std::string names;
    std::string labels;
    std::string fibreBytes; // empty: keep the good fibre file
    // The message up to its time suffix, which the loop appends when it searches the log.
    std::string expectedLine;
  };
  const std::string good = FibreFileBytes(records);
  // Rows that damage fibre bytes rely on record 1 starting at byte 32 with an 8-byte header.
  // Keeping substr(0, 32) leaves record 0 intact, and substr(40) resumes at record 1's points, so
  // the 2.5 row changes only that header. In the last row 9 points would need 108 bytes, but the
  // file ends after the header. Records are numbered from 0 in the messages, text lines from 1.
  const std::vector<Case> cases = {
    { "empty groups", "", "a\n", "1\n", "", "Error reading:" + folder + "/groups.csv" },
    { "empty names", "1\n", "", "1\n", "", "Error reading:" + folder + "/names.txt" },
    { "empty labels", "1\n", "a\n", "", "", "Error reading:" + folder + "/labels.csv" },
    { "labels without a number", "1\n", "a\n", "\n\n", "", "Error reading:" + folder + "/labels.csv" },
    { "more groups than names", "1\n2\n3\n", "a\nb\n", "1\n", "",
      "Error. 3 cluster groups in " + folder + "/groups.csv but only 2 names in " + folder + "/names.txt" },
    { "duplicate names", "1\n2\n", "a\na\n", "1\n", "", "Error. Duplicate group name in " + folder + "/names.txt: a" },
    { "name with a slash", "1\n", "../escape\n", "1\n", "",
      "Error. Group name must not hold a path separator or \"..\": ../escape" },
    { "name into a subfolder", "1\n", "sub/a\n", "1\n", "",
      "Error. Group name must not hold a path separator or \"..\": sub/a" },
    { "name with a backslash", "1\n", "a\\b\n", "1\n", "",
      "Error. Group name must not hold a path separator or \"..\": a\\b" },
    { "name with two dots", "1\n", "ok\n..\n", "1\n", "",
      "Error. Group name must not hold a path separator or \"..\": .." },
    // Damaged cells are refused rather than read as a shorter list: a label
    // list cut at "abc" would leave the later fibres in no tract.
    { "label not a number", "1\n", "a\n", "1\nabc\n1\n1\n", "",
      "Error. " + folder + "/labels.csv, line 2: \"abc\" is not a whole number" },
    { "label nan", "1\n", "a\n", "1\n1\nnan\n1\n", "", "Error. " + folder + "/labels.csv, line 3: \"nan\" is not a whole number" },
    { "label with a fraction", "1\n", "a\n", "1.5\n1\n1\n1\n", "",
      "Error. " + folder + "/labels.csv, line 1: \"1.5\" is not a whole number" },
    { "label in exponent form", "1\n", "a\n", "1\n1\n1\n1e9\n", "",
      "Error. " + folder + "/labels.csv, line 4: \"1e9\" is not a whole number" },
    { "label beyond int", "1\n", "a\n", "1\n1\n1\n4294967297\n", "",
      "Error. " + folder + "/labels.csv, line 4: \"4294967297\" is not a whole number" },
    { "empty label cell", "1\n", "a\n", "1,,1\n1\n", "", "Error. " + folder + "/labels.csv, line 1: an empty cell" },
    { "group row with words", "1\na,b\n", "a\nb\n", "1\n1\n1\n1\n", "",
      "Error. " + folder + "/groups.csv, line 2: \"a\" is not a whole number" },
    { "group row cut at a word", "4,x,5\n", "a\n", "5\n4\n5\n4\n", "",
      "Error. " + folder + "/groups.csv, line 1: \"x\" is not a whole number" },
    { "empty group name", "1\n2\n", "a\n\n", "1\n1\n1\n1\n", "", "Error. An empty group name in " + folder + "/names.txt" },
    { "fewer labels than records", "1\n", "a\n", "1\n1\n", "",
      "Error. " + folder + "/fibres.Bfloat holds more fiber records than the 2 labels that were given" },
    { "more labels than records", "1\n", "a\n", "1\n1\n1\n1\n1\n", "",
      "Error. " + folder + "/fibres.Bfloat holds 4 fiber records but 5 labels were given" },
    { "negative point count", "1\n", "a\n", "1\n1\n", good.substr(0, 32) + BigEndianBytes(-1) + BigEndianBytes(0),
      "Error. Fiber record 1 has an invalid point count (-1) in: " + folder + "/fibres.Bfloat" },
    // A count of 2.5 read as 2 would put the records after it out of step.
    { "fractional point count", "1\n", "a\n", "1\n1\n1\n1\n",
      good.substr(0, 32) + BigEndianBytes(2.5f) + good.substr(40),
      "Error. Fiber record 1 has an invalid point count (2.5) in: " + folder + "/fibres.Bfloat" },
    { "half a point", "1\n", "a\n", "1\n1\n1\n1\n", BigEndianBytes(0.5f) + good.substr(4),
      "Error. Fiber record 0 has an invalid point count (0.5) in: " + folder + "/fibres.Bfloat" },
    { "empty group line", "1\n\n2\n", "a\nb\nc\n", "1\n1\n1\n1\n", "",
      "Error. " + folder + "/groups.csv, line 2: an empty line, where the cluster labels of a tract are expected" },
    { "blank group line", "1\n \t\n", "a\nb\n", "1\n1\n1\n1\n", "",
      "Error. " + folder + "/groups.csv, line 2: an empty line, where the cluster labels of a tract are expected" },
    { "count beyond the end", "1\n", "a\n", "1\n1\n", good.substr(0, 32) + BigEndianBytes(9) + BigEndianBytes(0),
      "Error. Fiber record 1 claims 9 points, more than the rest of the file holds: " + folder + "/fibres.Bfloat" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so damaged bytes from one row cannot reach the next.
    WriteBinaryFile(folder + "/fibres.Bfloat", c.fibreBytes.empty() ? good : c.fibreBytes);
    std::vector<std::string> log;
    EXPECT_EQ(Extract(c.groups, c.names, c.labels, &log), 1);
    // Including " Time: " pins the end of the message too, so a longer message with the same
    // beginning does not match.
    EXPECT_TRUE(AnyLineContains(log, c.expectedLine + " Time: ")) << c.expectedLine;
    EXPECT_FALSE(AnyLineContains(log, "Finished running extraction"));
    // The folder is not emptied between rows, so a file left by one row also fails the rows after
    // it.
    EXPECT_TRUE(FolderEntries(out).empty());
  }
  EXPECT_FALSE(FileExists(folder + "/escape.Bfloat"));
}

TEST_F(SpindrelExtraction, MissingFibreFileOrUncreatableOutputIsAFailure)
{
  // SetUp has already written the file, so it has to be removed to test a missing one.
  std::filesystem::remove(folder + "/fibres.Bfloat");
  std::vector<std::string> log;
  EXPECT_EQ(Extract("1\n", "a\n", "1\n", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot Read: " + folder + "/fibres.Bfloat"));
  EXPECT_TRUE(FolderEntries(out).empty());

  WriteBinaryFile(folder + "/fibres.Bfloat", FibreFileBytes(records));
  // Opening a directory for writing fails even for root, which a permission-based obstacle would
  // not ensure.
  ASSERT_EQ(mkdir((out + "b.Bfloat").c_str(), 0700), 0); // a folder where a file must go
  // The inputs are valid and the labels match the four records, so the blocked path is the only
  // obstacle. Nothing is asserted about a.Bfloat, as this failure may come after output has begun.
  EXPECT_EQ(Extract("1\n2\n", "a\nb\n", "1\n2\n1\n2\n", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Cannot create: " + out + "b.Bfloat"));
}

// Naming a group after the input must not empty the input.
TEST_F(SpindrelExtraction, TheFibreFileIsNeverAnOutput)
{
  const std::string input = ReadBinaryFile(folder + "/fibres.Bfloat");
  // Sends output to the input's folder, where the group name "fibres" plus ".Bfloat" is exactly
  // the input path.
  out = folder + "/";
  std::vector<std::string> log;
  // Four labels match the four records, so the refusal can only come from the output name.
  EXPECT_EQ(Extract("1\n", "fibres\n", "1\n1\n1\n1\n", &log), 1);
  EXPECT_TRUE(AnyLineContains(log, "Error. Output would overwrite the fiber file: " + folder + "/fibres.Bfloat"));
  // Compares the full content, because an input that was opened for writing and truncated would
  // still exist.
  EXPECT_EQ(ReadBinaryFile(folder + "/fibres.Bfloat"), input);
}
} // namespace
