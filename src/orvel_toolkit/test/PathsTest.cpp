/*
 * Checks path helpers on two levels: textual work such as splitting, normalising, joining and
 * relating paths, and calls that look at the disk or the running process. The textual tests send
 * tables of inputs and expected results through one shared body, and where two functions do the
 * same job, both get each row. The disk tests build their files in scratch folders. One of them
 * changes the working folder, which belongs to the whole process, so it has to be put back before
 * other tests run.
 */
#include "Paths.h"
#include "FileSystem.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
struct SplitCase
{
  std::string path, folder, base, extension;
};

// Each row of the table below becomes a test of its own, so a failing path doesn't hide the rows
// after it.
class SplitFileName : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitFileName, GivesFolderBaseAndExtension)
{
  const SplitCase& c = GetParam();
  // Outputs that hold texts of an earlier split are overwritten.
  std::string folder = "old/", base = "old", extension = ".old";
  EXPECT_TRUE(orvel::splitFileName(c.path, folder, base, extension));
  EXPECT_EQ(folder, c.folder);
  EXPECT_EQ(base, c.base);
  EXPECT_EQ(extension, c.extension);
  // The single-part functions must agree with the full split; passing false lets them work on
  // paths that needn't exist.
  EXPECT_EQ(orvel::getFilenameBase(c.path, false), c.base);
  EXPECT_EQ(orvel::getFilenameExtension(c.path, false), c.extension);
}

// Compression endings join the ending before them (".nii.gz", ".tar.bz2"), while other dots stay
// in the base, as in "my.scan.final". A slash at the end is dropped first, so "/data/sub1/" splits
// into "/data/" and "sub1". A name without a folder gets "./", and dots in folder names don't
// count.
INSTANTIATE_TEST_SUITE_P(
  Cases, SplitFileName,
  ::testing::Values(
    SplitCase{ "/data/sub1/T1.nii.gz", "/data/sub1/", "T1", ".nii.gz" }, SplitCase{ "T1.nii", "./", "T1", ".nii" },
    SplitCase{ "archive.tar.bz2", "./", "archive", ".tar.bz2" }, SplitCase{ "scan.zip", "./", "scan", ".zip" },
    SplitCase{ "/data/scan", "/data/", "scan", "" }, SplitCase{ "/data/sub1/", "/data/", "sub1", "" },
    SplitCase{ "/x.gz", "/", "x", ".gz" }, SplitCase{ "my.scan.final.nii", "./", "my.scan.final", ".nii" },
    SplitCase{ ".hidden", "./", "", ".hidden" }, SplitCase{ "x.", "./", "x", "." },
    SplitCase{ "/data.gz/x.nii", "/data.gz/", "x", ".nii" }, SplitCase{ "file.gzip", "./", "file", ".gzip" },
    SplitCase{ "a.zip.gz", "./", "a", ".zip.gz" }, SplitCase{ "a\\b/c.txt", "a/b/", "c", ".txt" },
    SplitCase{ "/", "/", "/", "" }, SplitCase{ "x.bz", "./", "x", ".bz" }));

TEST(Paths, FilenamePathOfFolderAndFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("paths");
  tevra_testing::WriteTextFile(folder + "/x.nii", "");
  // An existing folder comes back as given, without an added slash, whereas a file gives its
  // parent folder with one.
  EXPECT_EQ(orvel::getFilenamePath(folder, true), folder);
  EXPECT_EQ(orvel::getFilenamePath(folder + "/x.nii", true), folder + "/");
  EXPECT_EQ(orvel::getFilenameBase(folder, true), folder.substr(folder.rfind('/') + 1));
}

struct CheckCase
{
  // Wraps each function in the same signature, so that one loop can run them all.
  std::function<std::string(const std::string&)> call;
  std::string message;
};

TEST(Paths, CheckFlagReportsMissingFilesWithTheirMessage)
{
  const std::string missing = tevra_testing::MakeScratchDir("paths") + "/missing.nii";
  const std::vector<CheckCase> cases = {
    { [](const std::string& p) { return orvel::getFilenameBase(p, true); },
      "[getFilenameBase()] Supplied file name'" + missing + "'wasn't found." },
    { [](const std::string& p) { return orvel::getFilenameExtension(p, true); },
      "[getFilenameExtension()] Supplied file name'" + missing + "'wasn't found." },
    { [](const std::string& p) { return orvel::getFilenamePath(p, true); },
      "[getFilenamePath()] Supplied file name'" + missing + "'wasn't found." },
  };
  for (const CheckCase& c : cases)
  {
    ::testing::internal::CaptureStderr();
    try
    {
      c.call(missing);
      // Reached only if nothing was thrown. The failure isn't fatal, so the loop still goes on to
      // end the capture.
      ADD_FAILURE() << c.message;
    }
    catch (const orvel::MissingFileError& error)
    {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.path(), missing) << "the caller can name the file in its own words";
    }
    // Also ends this round's capture, which must happen before the next round starts another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message + "\n");
  }
  EXPECT_EQ(orvel::getFilenameBase(missing, false), "missing");
}

struct TwoArgumentCase
{
  std::string first, second, expected;
};

TEST(Paths, NormPath)
{
  // A ".." cancels the part before it: "a/b/../../.." loses b, then a, and keeps the third "..".
  // At the root there is nothing to cancel, so "/.." stays "/". An empty path stays empty, but
  // "x/.." becomes ".".
  const std::vector<std::pair<std::string, std::string>> cases = {
    { "/a/b/../c/./d//", "/a/c/d" },
    { "a/../../b", "../b" },
    { "/..", "/" },
    { "x/..", "." },
    { "//a", "/a" },
    { "", "" },
    { "a\\..\\b", "a/../b" },
    { "./a/./b", "a/b" },
    { "../../x", "../../x" },
    { "/", "/" },
    { "a/b/../../..", ".." },
  };
  for (const auto& [path, expected] : cases)
  {
    EXPECT_EQ(orvel::normPath(path), expected) << path;
    EXPECT_EQ(orvel::normalizePath(path), expected) << path;
  }
}

TEST(Paths, Join)
{
  // An absolute second part replaces the first, and an empty second part still adds the slash.
  const std::vector<TwoArgumentCase> cases = {
    { "/a", "b", "/a/b" }, { "/a/", "b", "/a/b" }, { "/a", "/b", "/b" }, { "", "x", "x" }, { "a", "", "a/" },
  };
  for (const TwoArgumentCase& c : cases)
  {
    EXPECT_EQ(orvel::join(c.first, c.second), c.expected) << c.first << " + " << c.second;
  }
}

TEST(Paths, RelPath)
{
  // The second path is the starting folder. From "/a/x/y" to "/a/b/c" the shared part is "/a", so
  // two steps up come before "b/c". Whole names are compared, not characters: "/a/bc" isn't inside
  // "/a/b". A relative first path with an absolute start is returned unchanged.
  const std::vector<TwoArgumentCase> cases = {
    { "/a/b/c", "/a", "b/c" },
    { "/a/b/c", "/a/x/y", "../../b/c" },
    { "/a", "/a/b/c", "../.." },
    { "/a/bc", "/a/b", "../bc" },
    { "/a/b", "/a/b", "." },
    { "rel/x", "/a", "rel/x" },
    { "", "/a", "" },
    { "/a/./b/../c", "/a", "c" },
  };
  for (const TwoArgumentCase& c : cases)
  {
    EXPECT_EQ(orvel::relPath(c.first, c.second), c.expected) << c.first << " from " << c.second;
    EXPECT_EQ(orvel::relativePath(c.first, c.second), c.expected);
  }
}

TEST(Paths, WorkingFolderForms)
{
  const std::string folder = tevra_testing::MakeScratchDir("cwd");
  const std::string saved = orvel::getCWD();
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  EXPECT_EQ(orvel::getCWD(), folder + "/");
  EXPECT_EQ(orvel::absPath("x/../y"), folder + "/y");
  EXPECT_EQ(orvel::absPath("/abs/./p"), "/abs/p");
  // A relative start is taken from the working folder, so both calls must agree.
  EXPECT_EQ(orvel::relPath("/q", "sub"), orvel::relPath("/q", folder + "/sub"));

  tevra_testing::WriteTextFile(folder + "/target", "");
  ASSERT_TRUE(orvel::makeSymbolicLink(folder + "/target", folder + "/link"));
  EXPECT_TRUE(orvel::isLink(folder + "/link"));
  EXPECT_TRUE(orvel::isSymbolicLink("link"));
  EXPECT_FALSE(orvel::isLink(folder + "/target"));
  // Resolving both sides keeps the check valid even if the scratch folder's own path contains
  // links.
  EXPECT_EQ(orvel::realPath("link"), orvel::realPath(folder + "/target"));
  EXPECT_EQ(orvel::realPath("does-not-exist"), "");
  EXPECT_FALSE(orvel::makeSymbolicLink(folder + "/target", folder + "/link")) << "the link exists";
  ::testing::internal::CaptureStderr();
  // A missing target throws, unlike the name already in use above, which gives false.
  EXPECT_THROW(orvel::makeSymbolicLink(folder + "/absent", folder + "/l2"), orvel::ToolkitError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Supplied file name wasn't found.\n");
  ASSERT_EQ(::chdir(saved.c_str()), 0);
}

TEST(Paths, ExecutableNameAndFolder)
{
  EXPECT_EQ(orvel::getExecutableName(), "orvel_toolkit_tests");
  const std::string folder = orvel::getExecutablePath();
  // Must stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(orvel::getFullPath(), folder + "orvel_toolkit_tests");
  EXPECT_TRUE(orvel::isabs(folder));
  EXPECT_FALSE(orvel::isabs(""));
  EXPECT_FALSE(orvel::isabs("rel"));
}

TEST(Paths, UserNameAndHome)
{
  EXPECT_FALSE(orvel::getUserName().empty());
  EXPECT_EQ(orvel::getUserHomeDirectory(), tevra_testing::ScratchHome());
}
} // namespace
