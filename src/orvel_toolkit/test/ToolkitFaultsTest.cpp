/*
 * Runs a table of named checks as one parameterized GoogleTest suite, each check calling the
 * toolkit's file, CSV, log, process or environment functions on a fault built from real files. The
 * suite makes one test of each table entry, and the test body passes the entry's function the
 * folder it may fill. Small helpers bound the time of calls on named pipes, swallow expected error
 * output and read permission bits. Checks of the environment change variables of the whole
 * process, so they put back or delete what they set.
 */
#include "CsvReading.h"
#include "Environment.h"
#include "FileSystem.h"
#include "Logging.h"
#include "Paths.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Faults met with real files: a full disk, a file copied onto itself, named
// pipes, folders where files belong, lists saved by other editors, a lost log.
// Each case sets the fault up in its own folder and checks the sound answer.
namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

struct FaultCase
{
  // Becomes the last part of the test's name, so GoogleTest needs it unique in the table and made
  // of letters, digits and underscores.
  const char* name;
  // Returns void because the ASSERT macros leave by a plain return; a failed one ends this check
  // only.
  std::function<void(const std::string& folder)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase; without it, failures would show the struct as raw bytes.
void PrintTo(const FaultCase& fault, std::ostream* stream)
{
  *stream << fault.name;
}

// Runs the call on a named pipe in another thread. A call that opens the pipe
// waits for a writer: after two seconds the test opens the pipe for writing
// to release it and reports the hang.
template <typename Call>
void ExpectNoWaitOnPipe(const std::string& pipe, const char* what, Call call)
{
  // The async policy is needed: a deferred call would never start during wait_for, and its status,
  // not being ready, would be reported as a hang.
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
  {
    ADD_FAILURE() << what << " waited on a named pipe";
    // O_NONBLOCK keeps the test itself from hanging: with no reader on the pipe the open fails at
    // once. If the call is waiting as reader, the open succeeds and lets it go on.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
    {
      ::close(writer);
    }
  }
  // The calls capture locals of the check by reference, so they must have ended before this
  // returns.
  done.wait();
}

// Runs the call with the error stream captured; an exception passes on.
void Quiet(const std::function<void()>& call)
{
  ::testing::internal::CaptureStderr();
  // GoogleTest allows one capture of the error stream at a time, so it has to be closed on both
  // ways out, and calls of Quiet must not be nested.
  try
  {
    call();
  }
  catch (...)
  {
    ::testing::internal::GetCapturedStderr();
    throw;
  }
  ::testing::internal::GetCapturedStderr();
}

// Gives the nine permission bits, or 0 when the path cannot be looked up, so a missing file fails
// a comparison with 0600 or 0700.
mode_t ModeOf(const std::string& path)
{
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

const FaultCase kFaults[] = {
  { "CopyToAFullDiskIsAFailure",
    [](const std::string& folder)
    {
      WriteTextFile(folder + "/a.bin", std::string(100000, 'a'));
      // /dev/full opens normally and fails every write with "no space left", which gives a full
      // disk without filling one.
      ASSERT_EQ(::symlink("/dev/full", (folder + "/full.bin").c_str()), 0);
      EXPECT_FALSE(orvel::copyFile(folder + "/a.bin", folder + "/full.bin"));
      // The folder copy inherits it.
      ASSERT_TRUE(orvel::createDir(folder + "/tree"));
      ASSERT_TRUE(orvel::createDir(folder + "/copy"));
      // Four bytes fit in a stream buffer, where a failed write may show only at the flush or
      // close; the 100000 bytes above are too many for a usual buffer.
      WriteTextFile(folder + "/tree/a.bin", "data");
      ASSERT_EQ(::symlink("/dev/full", (folder + "/copy/a.bin").c_str()), 0);
      EXPECT_FALSE(orvel::copyDir(folder + "/tree", folder + "/copy", true));
    } },
  { "CopyOntoItselfKeepsTheFile",
    [](const std::string& folder)
    {
      WriteTextFile(folder + "/a.txt", "keep me");
      ASSERT_EQ(::link((folder + "/a.txt").c_str(), (folder + "/hard.txt").c_str()), 0);
      ASSERT_EQ(::symlink((folder + "/a.txt").c_str(), (folder + "/soft.txt").c_str()), 0);
      // One file under four names: the same text, a different spelling, a second hard link and a
      // symbolic link. Comparing path text would catch only the first, and opening any of them
      // with truncation would empty the source before it is read.
      for (const std::string& destination :
           { folder + "/a.txt", folder + "/./a.txt", folder + "/hard.txt", folder + "/soft.txt" })
      {
        SCOPED_TRACE(destination);
        EXPECT_FALSE(orvel::copyFile(folder + "/a.txt", destination));
        EXPECT_EQ(ReadTextFile(folder + "/a.txt"), "keep me");
      }
      EXPECT_TRUE(orvel::sameFileOrFolder(folder + "/a.txt", folder + "/hard.txt"));
    } },
  { "CopyFolderIntoItselfIsRefused",
    [](const std::string& folder)
    {
      ASSERT_TRUE(orvel::createDir(folder + "/tree"));
      ASSERT_TRUE(orvel::createDir(folder + "/tree/sub"));
      WriteTextFile(folder + "/tree/a.txt", "keep me");
      EXPECT_FALSE(orvel::copyDir(folder + "/tree", folder + "/tree", false));
      EXPECT_FALSE(orvel::copyDir(folder + "/tree", folder + "/tree/", false));
      EXPECT_EQ(ReadTextFile(folder + "/tree/a.txt"), "keep me");
      EXPECT_FALSE(orvel::copyDir(folder + "/tree", folder + "/tree/sub/copy", false));
      // Neither "new" nor "deeper" exists yet, so the refusal cannot depend on the destination or
      // its parent being there.
      EXPECT_FALSE(orvel::copyDir(folder + "/tree", folder + "/tree/new/deeper", false));
      EXPECT_FALSE(orvel::exists(folder + "/tree/sub/copy"));
      // A link into the tree leads there as well.
      ASSERT_EQ(::symlink((folder + "/tree/sub").c_str(), (folder + "/link").c_str()), 0);
      EXPECT_FALSE(orvel::copyDir(folder + "/tree", folder + "/link/copy", false));
      // Beside it is fine.
      EXPECT_TRUE(orvel::copyDir(folder + "/tree", folder + "/tree2", false));
      // "tree2" starts with the text "tree", so a bare prefix comparison of the two paths would
      // have refused this copy too.
      EXPECT_EQ(ReadTextFile(folder + "/tree2/a.txt"), "keep me");
    } },
  { "NamedPipesAreAnsweredWithoutWaiting",
    [](const std::string& folder)
    {
      const std::string pipe = folder + "/pipe";
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
      ExpectNoWaitOnPipe(pipe, "fileExists", [&] { EXPECT_TRUE(orvel::fileExists(pipe)); });
      // Here the return alone is tested; the value is left unchecked, as it is for the extension
      // and path calls below.
      ExpectNoWaitOnPipe(pipe, "isFile", [&] { orvel::isFile(pipe); });
      ExpectNoWaitOnPipe(pipe, "getFileSize", [&] { EXPECT_EQ(orvel::getFileSize(pipe), 0); });
      ExpectNoWaitOnPipe(pipe, "getFilenameBase", [&] { EXPECT_EQ(orvel::getFilenameBase(pipe, true), "pipe"); });
      ExpectNoWaitOnPipe(pipe, "getFilenameExtension", [&] { orvel::getFilenameExtension(pipe, true); });
      ExpectNoWaitOnPipe(pipe, "getFilenamePath", [&] { orvel::getFilenamePath(pipe, true); });
      ExpectNoWaitOnPipe(pipe, "numberOfRowsInFile", [&] { EXPECT_EQ(orvel::numberOfRowsInFile(pipe), 0u); });
      ExpectNoWaitOnPipe(pipe, "copyFile", [&] { Quiet([&] { EXPECT_FALSE(orvel::copyFile(pipe, folder + "/x")); }); });
    } },
  { "FolderGivenAsCsvFile",
    [](const std::string& folder)
    {
      // On Linux a folder can be opened for reading and only the read fails, so a successful open
      // does not prove there is a file to parse.
      Quiet([&] { EXPECT_THROW(orvel::parseCSVFile(folder, "Image", "Label"), orvel::ToolkitError); });
      EXPECT_EQ(orvel::numberOfRowsInFile(folder), 0u);
      EXPECT_EQ(orvel::numberOfColsInFile(folder), 0u);
      EXPECT_TRUE(orvel::readCSVDataFile(folder).empty());
    } },
  { "TemporaryFolderWithoutHome",
    [](const std::string& folder)
    {
      const std::string savedHome = orvel::getEnvironmentVariableValue("HOME");
      const char* savedTemporary = std::getenv("TMPDIR");
      // The text is copied because a later setenv may invalidate the pointer from getenv. The
      // pointer then serves only to tell an unset variable from an empty one when restoring.
      const std::string savedTemporaryText = savedTemporary ? savedTemporary : "";
      ::setenv("TMPDIR", folder.c_str(), 1);
      // First round with HOME unset, second with HOME empty; both must end up below TMPDIR. The
      // checks inside are EXPECTs, so a failure still reaches the restoring lines.
      for (const bool unset : { true, false })
      {
        unset ? ::unsetenv("HOME") : ::setenv("HOME", "", 1);
        const std::string made = orvel::createTmpDir();
        EXPECT_EQ(made.rfind(folder + "/.orvelTemp/", 0), 0u) << made;
        EXPECT_EQ(ModeOf(made), 0700u);
      }
      ::setenv("HOME", savedHome.c_str(), 1);
      savedTemporary ? ::setenv("TMPDIR", savedTemporaryText.c_str(), 1) : ::unsetenv("TMPDIR");
    } },
  { "SubjectListFromWindowsEditors",
    [](const std::string& folder)
    {
      WriteTextFile(folder + "/x.nii.gz", "x");
      // Starts with a UTF-8 byte order mark and ends lines with CR LF. Left in place, the mark
      // would become part of the "Image" heading and the CR part of "Label", and neither column
      // would be found.
      WriteTextFile(folder + "/list.csv", "\xEF\xBB\xBFImage,Label\r\nx.nii.gz,1\r\nx.nii.gz,0\r\n");
      const std::vector<orvel::CSVListEntry> entries =
        orvel::parseCSVFile(folder + "/list.csv", "Image", "Label", true, true);
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].imagePaths[0], folder + "/x.nii.gz");
      EXPECT_EQ(entries[1].labels[0], 0.0);
    } },
  { "QuotedDelimiterStaysInItsCell",
    [](const std::string& folder)
    {
      WriteTextFile(folder + "/a,b.nii.gz", "x");
      // Splitting at every comma would give three cells here; honouring the quotes gives two,
      // a,b.nii.gz and 2, with the quotes themselves dropped.
      WriteTextFile(folder + "/list.csv", "Image,Label\n\"a,b.nii.gz\",2\n");
      const std::vector<orvel::CSVListEntry> entries =
        orvel::parseCSVFile(folder + "/list.csv", "Image", "Label", true, true);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].imagePaths[0], folder + "/a,b.nii.gz");
      EXPECT_EQ(entries[0].labels[0], 2.0);
    } },
  { "RowsThatDoNotFitTheHeaderAreRefused",
    [](const std::string& folder)
    {
      const struct
      {
        // The message is searched for inside the error text, so it may be just its beginning. Rows
        // count from 1 after the header: a,b.nii.gz,2 is row 1 and splits into a, b.nii.gz and 2,
        // three cells against two headings.
        std::string content, message;
      } lists[] = {
        // An unquoted comma in a file name shifts the label one column.
        { "Image,Label\na,b.nii.gz,2\n", "Row 1 of '" + folder + "/list.csv' has 3 cells; the header has 2." },
        { "Image,Label\nx.nii.gz,1\n\"x.nii.gz,2\n", "Row 2 of '" + folder + "/list.csv' has a quote" },
      };
      for (const auto& list : lists)
      {
        WriteTextFile(folder + "/list.csv", list.content);
        try
        {
          Quiet([&] { orvel::parseCSVFile(folder + "/list.csv", "Image", "Label", false, true); });
          ADD_FAILURE() << list.content << " was read";
        }
        catch (const orvel::ToolkitError& error)
        {
          // The listed images are never created, so the exception alone proves little; the text
          // shows that the row's shape was the reason.
          EXPECT_NE(std::string(error.what()).find(list.message), std::string::npos) << error.what();
        }
      }
    } },
  { "LostLogLinesDelayOnlyTheFirstCaller",
    [](const std::string& folder)
    {
      const std::string file = folder + "/later/x.log";
      orvel::Logging log;
      log.UseNewFile(file);
      log.Write("lost after retries");
      // The clock starts after the first lost line, whose delay is accepted; the five that follow
      // share one second.
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 5; ++i)
      {
        log.Write("lost at once");
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
      // Once the folder is there the lines arrive again.
      ASSERT_TRUE(orvel::createDir(folder + "/later"));
      // The same object writes again without another UseNewFile, so a log that lost lines must
      // keep trying its file.
      log.Write("arrives");
      EXPECT_NE(ReadTextFile(file).find(";arrives\n"), std::string::npos);
    } },
  { "LoggedLineBreaksCannotForgeLines",
    [](const std::string& folder)
    {
      const std::string file = folder + "/x.log";
      orvel::Logging log;
      log.UseNewFile(file);
      // The text after the line feed is shaped like a log entry of its own. Each break has to
      // become one space, so that "forged\rline" reads "forged line" and the single line feed left
      // is the one ending the entry.
      log.Write("image a.nii.gz\n2026:01:01,00:00:00;Tevra;admin;forged\rline");
      const std::string text = ReadTextFile(file);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_NE(text.find(";image a.nii.gz 2026:01:01,00:00:00;Tevra;admin;forged line\n"), std::string::npos)
        << text;
      EXPECT_EQ(text.find('\\'), std::string::npos) << "a line break is never written as two characters";
    } },
  { "PerUserFoldersAndLogsArePrivate",
    [](const std::string& folder)
    {
      ::umask(022);
      // Under umask 022 a plainly made folder would get 0755 and a file 0644, so the modes
      // expected below show that access was narrowed on purpose.
      ASSERT_TRUE(orvel::createPrivateDir(folder + "/settings"));
      EXPECT_EQ(ModeOf(folder + "/settings"), 0700u);
      orvel::Logging(folder + "/settings/day.log", "start");
      EXPECT_EQ(ModeOf(folder + "/settings/day.log"), 0600u);
      // Logs can be opened by the constructor, as above, or by UseNewFile, and both ways have to
      // create the file as 0600.
      orvel::Logging log;
      log.UseNewFile(folder + "/settings/other.log");
      EXPECT_EQ(ModeOf(folder + "/settings/other.log"), 0600u);
    } },
  { "DeletedEnvironmentVariableIsGone",
    [](const std::string&)
    {
      ASSERT_TRUE(orvel::setEnvironmentVariable("TEVRA_TEST_DELETED", "x"));
      ASSERT_TRUE(orvel::deleteEnvironmentVariable("TEVRA_TEST_DELETED"));
      EXPECT_EQ(std::getenv("TEVRA_TEST_DELETED"), nullptr);
      // A child process prints the environment it inherits. A variable merely set to empty text
      // would still be listed there, and getenv would return a non-null pointer for it.
      EXPECT_EQ(orvel::getStdoutFromCommand("/usr/bin/env", {}).find("TEVRA_TEST_DELETED"), std::string::npos);
    } },
};

class ToolkitFault : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(ToolkitFault, IsMended)
{
  GetParam().check(MakeScratchDir("fault"));
}

// The generator names each test after its entry instead of its index, so a check can be filtered
// by name and keeps that name when the table is reordered.
INSTANTIATE_TEST_SUITE_P(Faults, ToolkitFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });
} // namespace
