/*
 * Exercises the orvel file and folder helpers on a real file system, inside a scratch folder that
 * the fixture sets up for each test. A test builds a small tree, calls a helper, then checks the
 * return value, the tree and often the text on the error stream. Failures come back in different
 * ways, as false, an empty path, a size of 0 or a ToolkitError, and the tests fix which helper
 * uses which. Cases that depend on a refused permission run again as an unprivileged user when
 * started by root.
 */
#include "FileSystem.h"
#include "Paths.h"
#include "ScratchHome.h"
#include "ToolkitError.h"
#include "UnprivilegedRun.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

namespace
{
// Several tests compare a complete listing of m_root, so it has to start empty; files added in
// SetUp would break them.
class FileSystem : public ::testing::Test
{
protected:
  void SetUp() override { m_root = MakeScratchDir("files"); }
  std::string Path(const std::string& name) const { return m_root + "/" + name; }
  std::string m_root;
};

TEST_F(FileSystem, FilesAndFoldersAreToldApart)
{
  WriteTextFile(Path("f.txt"), "x");
  // The pipe exists but is neither a regular file nor a folder, so it shows that directoryExists
  // does not simply mean "not a file". The link points to a name that is never created.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);

  EXPECT_TRUE(orvel::fileExists(Path("f.txt")));
  EXPECT_TRUE(orvel::isFile(Path("f.txt")));
  EXPECT_FALSE(orvel::fileExists(m_root)) << "a folder is not a file";
  EXPECT_FALSE(orvel::isFile(m_root + "/"));
  EXPECT_FALSE(orvel::fileExists(Path("absent")));

  EXPECT_TRUE(orvel::directoryExists(m_root));
  EXPECT_TRUE(orvel::directoryExists(m_root + "/"));
  EXPECT_TRUE(orvel::isDir("/"));
  EXPECT_FALSE(orvel::directoryExists(""));
  EXPECT_FALSE(orvel::directoryExists(Path("f.txt")));
  EXPECT_FALSE(orvel::directoryExists(Path("pipe")));

  EXPECT_TRUE(orvel::exists(Path("f.txt")));
  EXPECT_TRUE(orvel::exists(m_root));
  // The check follows links, so a link whose target is missing counts as not existing, although
  // the link itself is there.
  EXPECT_FALSE(orvel::exists(Path("dangling")));
}

TEST_F(FileSystem, UnreadableFileIsNotAFileForReading)
{
  if (::geteuid() == 0)
  {
    // Root is exempt from the refusal: the case runs as an unprivileged user.
    const tevra_testing::UnprivilegedRun run = tevra_testing::RunCurrentTestUnprivileged();
    EXPECT_TRUE(tevra_testing::PassedOneTest(run)) << run.output;
    return;
  }
  WriteTextFile(Path("secret"), "x");
  ::chmod(Path("secret").c_str(), 0);
  // fileExists asks whether the file can be read, not only whether it is there. With mode 0 even
  // the owner is refused.
  EXPECT_FALSE(orvel::fileExists(Path("secret")));
}

TEST_F(FileSystem, CreateDirMakesOneLevel)
{
  EXPECT_TRUE(orvel::createDir(Path("a")));
  EXPECT_TRUE(orvel::directoryExists(Path("a")));
  EXPECT_TRUE(orvel::createDir(Path("a"))) << "an existing folder is fine";
  // Parents are not made on the way: x is missing, so x/y fails.
  EXPECT_FALSE(orvel::createDir(Path("x/y"))) << "the parent must exist";
  WriteTextFile(Path("file"), "");
  EXPECT_FALSE(orvel::createDir(Path("file")));
  // These four names must behave like createDir. The chain stops at the first one that returns
  // false.
  EXPECT_TRUE(orvel::makeDir(Path("b")) && orvel::createDirectory(Path("c")) && orvel::makeDirectory(Path("d")) &&
              orvel::createFolder(Path("e")));
}

// A folder that cannot be made is refused with the reason the system gave,
// naming the folder, so that the caller's "Error" box shows it as it stands.
TEST_F(FileSystem, FolderThatCannotBeMadeSaysWhy)
{
  WriteTextFile(Path("file"), "");
  struct FolderCase
  {
    std::string folder;
    std::string reason; // empty: the folder is there afterwards
  };
  // The order matters: the second "made" row relies on the first having created the folder. In the
  // last row the parent is a regular file, which the system reports differently from a missing
  // parent.
  const std::vector<FolderCase> cases = {
    { Path("made"), "" },
    { Path("made"), "" }, // an existing folder is fine
    { Path("x/y"), "No such file or directory" },
    { Path("file"), "a file of that name is in the way" },
    { Path("file/sub"), "Not a directory" },
  };
  for (const FolderCase& c : cases)
  {
    SCOPED_TRACE(c.folder);
    if (c.reason.empty())
    {
      EXPECT_NO_THROW(orvel::ensureFolder(c.folder));
      EXPECT_TRUE(orvel::directoryExists(c.folder));
      continue;
    }
    ::testing::internal::CaptureStderr();
    try
    {
      orvel::ensureFolder(c.folder);
      ADD_FAILURE() << "no error";
    }
    catch (const orvel::ToolkitError& error)
    {
      EXPECT_EQ(std::string(error.what()), "The folder '" + c.folder + "' could not be created: " + c.reason + ".");
    }
    // Reading the captured text also ends the capture, which has to happen in each round because
    // only one capture of the stream can be active at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the caller reports, not the toolkit";
  }
}

TEST_F(FileSystem, FolderInAReadOnlyFolderSaysPermissionDenied)
{
  if (::geteuid() == 0)
  {
    // Root is exempt from the refusal: the case runs as an unprivileged user.
    const tevra_testing::UnprivilegedRun run = tevra_testing::RunCurrentTestUnprivileged();
    EXPECT_TRUE(tevra_testing::PassedOneTest(run)) << run.output;
    return;
  }
  // The folder is locked only after it is made. Mode 0500 lets the owner list and enter it but not
  // add entries, so creating "new" is refused. The mode is restored at the end so that the folder
  // can be changed again.
  ASSERT_TRUE(orvel::createDir(Path("locked")));
  ::chmod(Path("locked").c_str(), 0500);
  try
  {
    orvel::ensureFolder(Path("locked/new"));
    ADD_FAILURE() << "no error";
  }
  catch (const orvel::ToolkitError& error)
  {
    EXPECT_EQ(std::string(error.what()),
              "The folder '" + Path("locked/new") + "' could not be created: Permission denied.");
  }
  ::chmod(Path("locked").c_str(), 0700);
}

// The tree holds a link to a folder outside it. Removal must delete the link itself and leave
// keep.txt behind it untouched.
TEST_F(FileSystem, RecursiveRemovalNeverFollowsLinks)
{
  const std::string outside = MakeScratchDir("outside");
  WriteTextFile(outside + "/keep.txt", "keep");
  ASSERT_TRUE(orvel::createDir(Path("tree")));
  // The blank, quotes and semicolon in these names would be split or interpreted if a path were
  // pasted unquoted into a shell command.
  ASSERT_TRUE(orvel::createDir(Path("tree/sub dir 'x'")));
  WriteTextFile(Path("tree/sub dir 'x'/f;1.txt"), "1");
  WriteTextFile(Path("tree/top.txt"), "2");
  ASSERT_EQ(::symlink(outside.c_str(), Path("tree/link").c_str()), 0);

  EXPECT_TRUE(orvel::removeDirectoryRecursively(Path("tree"), true));
  EXPECT_FALSE(orvel::exists(Path("tree")));
  EXPECT_EQ(ReadTextFile(outside + "/keep.txt"), "keep");
}

TEST_F(FileSystem, MissingFolderIsReportedNotFatal)
{
  // Both forms of filesInDirectory, the recursive removal and the subfolder listing share one
  // contract for a missing folder: they throw with this exact message and also write it to the
  // error stream.
  for (const auto& call :
       std::vector<std::function<void()>>{ [&] { orvel::removeDirectoryRecursively(Path("missing"), true); },
                                           [&] { orvel::filesInDirectory(Path("missing"), true); },
                                           [&] { orvel::filesInDirectory(Path("missing"), "", ".txt", true, true); },
                                           [&] { orvel::subdirectoriesInDirectory(Path("missing"), true, true); } })
  {
    ::testing::internal::CaptureStderr();
    try
    {
      call();
      ADD_FAILURE() << "a missing folder must be reported";
    }
    catch (const orvel::ToolkitError& error)
    {
      EXPECT_EQ(std::string(error.what()), "Supplied directory name wasn't found: " + Path("missing"));
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Supplied directory name wasn't found"), std::string::npos);
  }
  EXPECT_THROW(orvel::getFolderSize(Path("missing")), orvel::ToolkitError);
  // The size of a folder that cannot be listed: the C library's words on the
  // error stream, the folder and the reason for the caller.
  ::testing::internal::CaptureStderr();
  try
  {
    orvel::getFolderSize(Path("missing"));
  }
  catch (const orvel::ToolkitError& error)
  {
    EXPECT_EQ(std::string(error.what()),
              "The folder '" + Path("missing") + "' cannot be listed: No such file or directory.");
  }
  // This is the whole output, in the form perror gives: a prefix, a colon and the system's text.
  // The exception carries the folder name, which this line lacks.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prsize: No such file or directory\n");
}

TEST_F(FileSystem, RemoveDirOnlyRemovesEmptyFolders)
{
  ASSERT_TRUE(orvel::createDir(Path("full")));
  WriteTextFile(Path("full/f"), "");
  // A folder with content is refused and left as it was, unlike with removeDirectoryRecursively.
  EXPECT_FALSE(orvel::removeDir(Path("full")));
  EXPECT_TRUE(orvel::fileExists(Path("full/f")));
  ASSERT_TRUE(orvel::createDir(Path("empty")));
  EXPECT_TRUE(orvel::deleteDir(Path("empty")));
  EXPECT_FALSE(orvel::exists(Path("empty")));
}

TEST_F(FileSystem, CopyFileCopiesBytes)
{
  // The length 6 is needed because the constructor would otherwise stop at the zero after "a". The
  // zero, the line ending and the 0xff byte would expose a copy that treats the data as text.
  std::string binary("a\0b\r\n\xff", 6);
  WriteTextFile(Path("src.bin"), binary);
  EXPECT_TRUE(orvel::copyFile(Path("src.bin"), Path("dst.bin")));
  EXPECT_EQ(ReadTextFile(Path("dst.bin")), binary);

  WriteTextFile(Path("empty"), "");
  EXPECT_TRUE(orvel::copyFile(Path("empty"), Path("empty.copy")));
  EXPECT_EQ(orvel::getFileSize(Path("empty.copy")), 0);

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(orvel::copyFile(Path("src.bin"), Path("no/such/folder/x")));
  EXPECT_FALSE(orvel::copyFile(Path("absent"), Path("x")));
  // One capture covers both failures above: the first has a target folder that does not exist, the
  // second a source that does not exist.
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Ensure you have write access to destination."), std::string::npos);
  EXPECT_NE(messages.find("The input file '" + Path("absent") + "' cannot be verified as a file."), std::string::npos);
}

TEST_F(FileSystem, CopyDirCopiesTheTreeAndStopsAtLinkedFolders)
{
  ASSERT_TRUE(orvel::createDir(Path("src")));
  ASSERT_TRUE(orvel::createDir(Path("src/sub")));
  WriteTextFile(Path("src/a.txt"), "A");
  WriteTextFile(Path("src/sub/b.txt"), "B");
  // A link back to the tree's root: following it would never end.
  ASSERT_EQ(::symlink(Path("src").c_str(), Path("src/sub/loop").c_str()), 0);

  // dst does not exist yet, so the copy has to create it as well as the subfolder.
  EXPECT_TRUE(orvel::copyDir(Path("src"), Path("dst"), false));
  EXPECT_EQ(ReadTextFile(Path("dst/a.txt")), "A");
  EXPECT_EQ(ReadTextFile(Path("dst/sub/b.txt")), "B");
  EXPECT_TRUE(orvel::isLink(Path("dst/sub/loop"))) << "a linked folder is copied as a link";
  EXPECT_FALSE(orvel::exists(Path("dst/sub/loop/a.txt/x")));

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(orvel::copyFolder(Path("absent"), Path("dst2")));
  // A missing source must be noticed before the destination is made, so no empty dst2 is left
  // behind.
  EXPECT_FALSE(orvel::exists(Path("dst2")));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be verified as a folder."), std::string::npos);
}

TEST_F(FileSystem, CopyDirReportsANestedFailure)
{
  if (::geteuid() == 0)
  {
    // Root is exempt from the refusal: the case runs as an unprivileged user.
    const tevra_testing::UnprivilegedRun run = tevra_testing::RunCurrentTestUnprivileged();
    EXPECT_TRUE(tevra_testing::PassedOneTest(run)) << run.output;
    return;
  }
  ASSERT_TRUE(orvel::createDir(Path("src")));
  WriteTextFile(Path("src/a.txt"), "A");
  ASSERT_TRUE(orvel::createDir(Path("dst")));
  ::chmod(Path("dst").c_str(), 0500);
  ::testing::internal::CaptureStderr();
  // src is readable and dst exists, so the only obstacle is writing a.txt into a folder of mode
  // 0500. That failure must reach the return value. The capture keeps the expected messages out of
  // the test output.
  EXPECT_FALSE(orvel::copyDirectory(Path("src"), Path("dst")));
  ::testing::internal::GetCapturedStderr();
  ::chmod(Path("dst").c_str(), 0700);
}

TEST_F(FileSystem, CopyDirReportsAnUnreadableNestedFile)
{
  ASSERT_TRUE(orvel::createDir(Path("src")));
  ASSERT_TRUE(orvel::createDir(Path("src/sub")));
  WriteTextFile(Path("src/sub/a.txt"), "A");
  // A file of the tree that cannot be copied: its name is taken by a folder
  // in the destination.
  ASSERT_TRUE(orvel::createDir(Path("dst")));
  ASSERT_TRUE(orvel::createDir(Path("dst/sub")));
  ASSERT_TRUE(orvel::createDir(Path("dst/sub/a.txt")));
  ::testing::internal::CaptureStderr();
  // The blocked file lies one folder down, so the false has to travel up from the copy of sub. A
  // folder in the way stops root too, which is why this case needs no unprivileged run.
  EXPECT_FALSE(orvel::copyDir(Path("src"), Path("dst"), true));
  ::testing::internal::GetCapturedStderr();
}

TEST_F(FileSystem, Sizes)
{
  WriteTextFile(Path("k"), std::string(1024, 'k'));
  EXPECT_EQ(orvel::getFileSize(Path("k")), 1024);
  // A missing file gives 0, the same as an empty one, so the size alone cannot tell a caller
  // whether the file exists.
  EXPECT_EQ(orvel::getFileSize(Path("absent")), 0);

  ASSERT_TRUE(orvel::createDir(Path("empty")));
  struct stat self, parent;
  ::stat(Path("empty").c_str(), &self);
  ::stat(m_root.c_str(), &parent);
  // Even an empty folder has a size: its own entry plus that of its parent, as if "." and ".."
  // were both counted. With 4096 bytes for each folder the result would be 8192.
  EXPECT_EQ(orvel::getDirSize(Path("empty")), self.st_size + parent.st_size);

  ASSERT_TRUE(orvel::createDir(Path("sized")));
  WriteTextFile(Path("sized/a"), std::string(100, 'a'));
  WriteTextFile(Path("sized/b"), std::string(23, 'b'));
  struct stat sized;
  ::stat(Path("sized").c_str(), &sized);
  // The two files add 100 + 23 = 123 bytes to the two folder entries. The folder's own size is
  // read after the files are written, since adding entries can change it.
  EXPECT_EQ(orvel::getDirectorySize(Path("sized")), sized.st_size + parent.st_size + 123);
}

TEST_F(FileSystem, ListingIsSortedByBytesAndSkipsDotEntries)
{
  for (const char* name : { "b", "B", "a", ".hidden", "~", "sub" })
  {
    // "sub" is first written as a file like the others, then unlinked and made again as a folder,
    // so that the listing holds both kinds.
    WriteTextFile(Path(name), "");
  }
  ::unlink(Path("sub").c_str());
  ASSERT_TRUE(orvel::createDir(Path("sub")));
  // Byte order puts '.' first and capitals before small letters. ".hidden" is listed, while ".",
  // ".." and the file named "~" are not.
  const std::vector<std::string> names{ ".hidden", "B", "a", "b", "sub" };
  EXPECT_EQ(orvel::filesInDirectory(m_root, false), names);
  // Extra slashes at the end of the folder must not show up in the full paths, so the second entry
  // is the root, one slash and "B".
  const std::vector<std::string> full = orvel::filesInDirectory(m_root + "//", true);
  ASSERT_EQ(full.size(), names.size());
  EXPECT_EQ(full[1], m_root + "/B");
}

TEST_F(FileSystem, FilteredListingSearchesSubfolders)
{
  ASSERT_TRUE(orvel::createDir(Path("s1")));
  ASSERT_TRUE(orvel::createDir(Path("s1/deep")));
  WriteTextFile(Path("top_T1.nii.gz"), "");
  WriteTextFile(Path("s1/deep/x.nii.gz"), "");
  WriteTextFile(Path("s1/deep/x.nii"), "");
  WriteTextFile(Path("s1/T1_y.nii.gz"), "");
  WriteTextFile(Path("noext"), "");

  const std::vector<std::string> all = orvel::filesInDirectory(m_root, "", ".nii.gz", true, true);
  // Files of the start folder come first, then those of the subfolders with the deeper one ahead,
  // so s1/deep precedes s1 itself. This is not a sort of the whole list. x.nii is left out because
  // the extension compared is the full ".nii.gz".
  const std::vector<std::string> expectedAll{ m_root + "/top_T1.nii.gz", m_root + "/s1/deep/x.nii.gz",
                                              m_root + "/s1/T1_y.nii.gz" };
  EXPECT_EQ(all, expectedAll);

  // The text may stand anywhere in the file name: it ends the stem of top_T1 and begins that of
  // T1_y.
  const std::vector<std::string> t1 = orvel::filesInDirectory(m_root, "T1", ".nii.gz", true, true);
  const std::vector<std::string> expectedT1{ m_root + "/top_T1.nii.gz", m_root + "/s1/T1_y.nii.gz" };
  EXPECT_EQ(t1, expectedT1);

  // With the last argument false the search stays in the start folder, so the matches below s1 are
  // gone.
  EXPECT_EQ(orvel::filesInDirectory(m_root, "", ".nii.gz", true, false),
            std::vector<std::string>{ m_root + "/top_T1.nii.gz" });
  // An empty extension means names that have none, not any extension. The folder s1 fits that as
  // well and is listed beside noext.
  const std::vector<std::string> noExtension = orvel::filesInDirectory(m_root, "", "", true, false);
  EXPECT_EQ(noExtension, (std::vector<std::string>{ m_root + "/noext", m_root + "/s1" }));
}

TEST_F(FileSystem, SubfoldersComeAfterTheirOwnSubfoldersAndHiddenOnesAreNotEntered)
{
  ASSERT_TRUE(orvel::createDir(Path("a")));
  ASSERT_TRUE(orvel::createDir(Path("a/b")));
  ASSERT_TRUE(orvel::createDir(Path("a/b/c")));
  ASSERT_TRUE(orvel::createDir(Path("a/.git")));
  ASSERT_TRUE(orvel::createDir(Path("a/.git/objects")));
  ASSERT_EQ(::symlink(Path("a").c_str(), Path("a/b/loop").c_str()), 0);

  const std::vector<std::string> found = orvel::subdirectoriesInDirectory(Path("a"), true, true);
  const auto position = [&](const std::string& path)
  { return std::find(found.begin(), found.end(), path) - found.begin(); };
  // The three are a/b/c, a/b and a/.git. The link loop points back to a, so it is neither listed
  // nor entered; following it would never end.
  EXPECT_EQ(found.size(), 3u);
  EXPECT_LT(position(Path("a/b/c")), position(Path("a/b")));
  EXPECT_LT(position(Path("a/.git")), static_cast<long>(found.size()));
  // A position equal to the list's size means the path was not found. So .git is reported, but its
  // content is not.
  EXPECT_EQ(position(Path("a/.git/objects")), static_cast<long>(found.size()));

  // With both flags false the result is bare names from one level. They are sorted here so that
  // the test does not depend on the order in which they come back.
  std::vector<std::string> names = orvel::subdirectoriesInDirectory(Path("a"), false, false);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{ ".git", "b" }));
}

TEST_F(FileSystem, TemporaryFoldersAreNewPrivateAndUnderHome)
{
  const std::string home = tevra_testing::ScratchHome();
  const std::string first = orvel::createTmpDir();
  const std::string second = orvel::makeTempDir();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.back(), '/');
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first.rfind(home + "/.orvelTemp/", 0), 0u) << first;
  for (const std::string& folder : { first, second })
  {
    struct stat status;
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask keeps just the permission bits. The folder must be open to its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(orvel::filesInDirectory(folder, false).size(), 0u);
  }
}

TEST_F(FileSystem, TemporaryFolderFailureGivesEmptyPath)
{
  // The value is copied because setenv may invalidate the pointer that getenv returned. HOME must
  // be set when this test starts.
  const std::string saved = ::getenv("HOME");
  ::setenv("HOME", Path("no/such/home").c_str(), 1);
  // The home's parent is missing too, so no folder can be made below it. A plain EXPECT lets the
  // test go on after a failure, so HOME is still put back for the tests that follow.
  EXPECT_EQ(orvel::createTmpDir(), "");
  ::setenv("HOME", saved.c_str(), 1);
}
} // namespace
