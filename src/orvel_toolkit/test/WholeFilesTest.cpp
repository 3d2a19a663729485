// Files written whole: a full disk, a killed writer and appenders side by
// side leave a file that holds its old content or the whole new one, and no
// staging file a killed writer left survives the next write into the folder.
#include "WholeFiles.h"

#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "FileWriteError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using tevra_testing::ReadTextFile;

std::vector<std::string> EntriesOf(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Python's own csv reader over the table: "rows <n> widths <w1> <w2> ..."
// with every distinct row width, so a row cut mid-field or glued onto the
// next shows as a second width.
std::string CsvShape(const std::string& table)
{
  const std::string script = "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                             "print('rows', len(rows), 'widths', *sorted({len(r) for r in rows}))\n";
  int status = -1;
  const std::string output = orvel::getStdoutFromCommand("/usr/bin/python3", { "-c", script, table }, status);
  EXPECT_EQ(status, 0) << output;
  return output.substr(0, output.find('\n'));
}

// A row of the batch table: the subject and its values, as a feature run
// writes them (10 significant digits, no quoting).
std::string Row(int subject, int columns)
{
  std::string row = "S" + std::to_string(subject);
  for (int column = 0; column < columns; ++column)
  {
    row += "," + std::to_string(1000.0 + subject * 0.001 + column * 1.25);
  }
  return row + "\n";
}

std::string Header(int columns)
{
  std::string header = "SubjectID";
  for (int column = 0; column < columns; ++column)
  {
    header += ",T1_TU_Intensity_Feature" + std::to_string(column);
  }
  return header + "\n";
}

// A process id that is surely gone: a child that ended and was reaped.
pid_t GonePid()
{
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string Host()
{
  const std::string start = orvel::stagingNameStart();
  // "<prefix><pid>-<host>-"
  const std::size_t afterPid = start.find('-', std::strlen(orvel::kStagingPrefix));
  return start.substr(afterPid + 1, start.size() - afterPid - 2);
}
} // namespace

// A full disk at every level: the writer throws naming the file, the file
// keeps its earlier content, and nothing is left beside it.
TEST(WholeFiles, AFullDiskLeavesTheEarlierFileAndNothingBesideIt)
{
  const std::string folder = tevra_testing::MakeScratchDir("fulldisk");
  const std::string file = folder + "/zscore-mean.csv";
  const std::string earlier = "1.500000,2.500000,\n";
  std::string text;
  for (int k = 0; k < 400; ++k)
  {
    text += std::to_string(k * 0.37) + ",";
  }
  for (const rlim_t limit : { rlim_t(0), rlim_t(1), rlim_t(4096), rlim_t(text.size() - 1) })
  {
    SCOPED_TRACE(limit);
    orvel::writeWholeFile(file, earlier);
    try
    {
      const tevra_testing::FileSizeLimit full(limit);
      orvel::writeWholeFile(file, text);
      ADD_FAILURE() << "a write cut by the disk was taken as done";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_NE(std::string(error.what()).find("'" + file + "'"), std::string::npos) << error.what();
      // The file and the reason, for a caller that says what failed in its own words.
      const auto* carried = dynamic_cast<const orvel::FileWriteError*>(&error);
      ASSERT_NE(carried, nullptr) << "the reason is not carried: " << error.what();
      EXPECT_EQ(carried->path(), file);
      EXPECT_EQ(carried->reason(), "the disk is full");
    }
    EXPECT_EQ(ReadTextFile(file), earlier);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{ "zscore-mean.csv" });
  }
  // A new file that cannot be written is not made at all.
  const std::string fresh = folder + "/Selected.csv";
  {
    const tevra_testing::FileSizeLimit full(3);
    EXPECT_THROW(orvel::writeWholeFile(fresh, text), std::runtime_error);
    EXPECT_THROW(orvel::appendWholeLines(fresh, Header(5), Row(1, 5)), std::runtime_error);
  }
  EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{ "zscore-mean.csv" });
  orvel::writeWholeFile(file, text);
  EXPECT_EQ(ReadTextFile(file), text);

  // A link to the file: the file gets the text, the link stays a link.
  const std::string link = folder + "/link.csv";
  std::filesystem::create_symlink(file, link);
  orvel::writeWholeFile(link, earlier);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadTextFile(file), earlier);
}

// A library's own writer (a model saved by OpenCV) that writes nothing, or a
// file its check refuses, replaces nothing.
TEST(WholeFiles, ALibraryWriteIsCheckedBeforeItReplacesTheFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("library");
  const std::string model = folder + "/Model.xml";
  orvel::writeWholeFile(model, "<model/>\n");
  struct Case
  {
    const char* name;
    std::string written; // what the library writes
    std::string problem; // what the check finds
    bool replaced;
  };
  const std::vector<Case> cases = {
    { "empty", "", "", false },
    { "cut", "<opencv_storage><a>1", "the model does not read back", false },
    { "whole", "<opencv_storage/>\n", "", true },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string stagingName;
    const auto write = [&](const std::string& staging)
    {
      stagingName = staging;
      std::ofstream(staging) << c.written;
    };
    const auto check = [&](const std::string&) { return c.problem; };
    if (c.replaced)
    {
      orvel::writeWholeFileWith(model, write, check);
      EXPECT_EQ(ReadTextFile(model), c.written);
    }
    else
    {
      EXPECT_THROW(orvel::writeWholeFileWith(model, write, check), std::runtime_error);
      EXPECT_EQ(ReadTextFile(model), "<model/>\n");
    }
    EXPECT_EQ(stagingName.substr(stagingName.size() - 10), ".Model.xml") << "the library sees the file's ending";
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{ "Model.xml" });
  }
}

// A writer killed while it appends 0.5 MB of rows, at moments spread over the
// write: the table then holds the whole earlier rows, or those and the whole
// new ones, as Python's csv reader sees it; never a row cut mid-field.
TEST(WholeFiles, AKilledAppendLeavesTheTableWhole)
{
  const std::string folder = tevra_testing::MakeScratchDir("killedappend");
  const std::string table = folder + "/features.csv";
  const int columns = 400;
  std::string rows;
  for (int subject = 0; subject < 100; ++subject)
  {
    rows += Row(subject, columns);
  }
  int kills = 0;
  for (int attempt = 0; attempt < 12; ++attempt)
  {
    std::filesystem::remove(table);
    orvel::appendWholeLines(table, Header(columns), Row(0, columns));
    const pid_t child = ::fork();
    if (child == 0)
    {
      // Appends without end, so that the kill finds it writing.
      for (;;)
      {
        orvel::appendWholeLines(table, Header(columns), rows);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 17 * attempt));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    kills += WIFSIGNALED(status) ? 1 : 0;
    const std::string shape = CsvShape(table);
    EXPECT_EQ(shape.substr(shape.find(" widths")), " widths " + std::to_string(columns + 1)) << shape;
    const std::size_t dataRows = std::stoul(shape.substr(5)) - 1;
    EXPECT_EQ((dataRows - 1) % 100, 0u) << "whole appends only: " << dataRows << " rows";
  }
  EXPECT_EQ(kills, 12);
  // What the killed writers left beside the table goes with the next write.
  orvel::appendWholeLines(table, Header(columns), Row(9999, columns));
  EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{ "features.csv" });
}

// Appenders side by side (separate processes, as batch runs of several
// subjects are) lose no row and cut none.
TEST(WholeFiles, AppendersSideBySideKeepEveryRow)
{
  const std::string folder = tevra_testing::MakeScratchDir("sidebyside");
  const std::string table = folder + "/features.csv";
  std::vector<pid_t> children;
  for (int writer = 0; writer < 6; ++writer)
  {
    const pid_t child = ::fork();
    if (child == 0)
    {
      for (int subject = 0; subject < 20; ++subject)
      {
        orvel::appendWholeLines(table, Header(30), Row(writer * 100 + subject, 30));
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children)
  {
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(CsvShape(table), "rows 121 widths 31");
  const std::string text = ReadTextFile(table);
  EXPECT_EQ(text.rfind("SubjectID,", 0), 0u) << "one header, first";
  for (int writer = 0; writer < 6; ++writer)
  {
    for (int subject = 0; subject < 20; ++subject)
    {
      EXPECT_NE(text.find(Row(writer * 100 + subject, 30)), std::string::npos) << writer << " " << subject;
    }
  }
}

// A table whose last line an earlier writer cut loses that line before the
// next rows go in, and the note says so; an empty table gets the header.
TEST(WholeFiles, ATableEndingInACutLineIsMendedAndSaysSo)
{
  const std::string folder = tevra_testing::MakeScratchDir("cutline");
  const std::string table = folder + "/features.csv";
  const std::string whole = Header(3) + Row(1, 3);
  std::ofstream(table) << whole << "S2,1000.002000,1001.2";
  ::chmod(table.c_str(), 0640);
  const orvel::AppendOutcome mended = orvel::appendWholeLines(table, Header(3), Row(3, 3));
  EXPECT_EQ(ReadTextFile(table), whole + Row(3, 3));
  EXPECT_FALSE(mended.created);
  EXPECT_NE(mended.note.find("'" + table + "' ended in a cut line ('S2,1000.002000,1001.2', 21 bytes"),
            std::string::npos)
    << mended.note;
  struct stat status = {};
  ::stat(table.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "the table keeps its permissions";

  const orvel::AppendOutcome clean = orvel::appendWholeLines(table, Header(3), Row(4, 3));
  EXPECT_EQ(clean.note, "");
  std::ofstream(table, std::ios::trunc).flush();
  const orvel::AppendOutcome empty = orvel::appendWholeLines(table, Header(3), Row(5, 3));
  EXPECT_TRUE(empty.created);
  EXPECT_EQ(ReadTextFile(table), Header(3) + Row(5, 3));
}

// Staging entries of writes that cannot still run go; those that may, stay.
TEST(WholeFiles, StaleStagingIsRemovedAndLiveStagingKept)
{
  const std::string folder = tevra_testing::MakeScratchDir("stale");
  const std::string prefix = orvel::kStagingPrefix;
  const pid_t gone = GonePid();
  struct Case
  {
    std::string name;
    bool folderEntry;
    bool old; // last changed two hours ago
    bool kept;
  };
  const std::vector<Case> cases = {
    { prefix + std::to_string(gone) + "-" + Host() + "-a1B2c3", true, false, false },
    { prefix + std::to_string(gone) + "-" + Host() + "-x9Y8z7.features.csv", false, false, false },
    { prefix + std::to_string(::getpid()) + "-" + Host() + "-d4E5f6", true, false, true },
    { prefix + std::to_string(gone) + "-otherhost-g7H8i9", true, false, true },
    { prefix + std::to_string(gone) + "-otherhost-j1K2l3", true, true, false },
    { prefix + "m4N5o6", true, false, true },
    { prefix + "p7Q8r9", true, true, false },
    { "image.nii.gz", false, true, true },
  };
  for (const Case& c : cases)
  {
    const std::string path = folder + "/" + c.name;
    if (c.folderEntry)
    {
      ASSERT_TRUE(orvel::createDir(path));
      std::ofstream(path + "/image.nii.gz") << std::string(1000, 'x');
    }
    else
    {
      std::ofstream(path) << "x";
    }
    if (c.old)
    {
      std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    }
  }
  orvel::removeStaleStaging(folder);
  for (const Case& c : cases)
  {
    EXPECT_EQ(std::filesystem::exists(folder + "/" + c.name), c.kept) << c.name;
  }
}
