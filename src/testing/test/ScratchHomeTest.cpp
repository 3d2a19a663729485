// The scratch folders every test writes into: unique, private, empty, and
// named so that no word the program reads in a path can appear by chance.
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cctype>
#include <dirent.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace
{
bool IsEmptyFolder(const std::string& path)
{
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr)
  {
    return false;
  }
  int entries = 0;
  while (const dirent* entry = ::readdir(folder))
  {
    const std::string name = entry->d_name;
    entries += name != "." && name != ".." ? 1 : 0;
  }
  ::closedir(folder);
  return entries == 0;
}

// The program reads lower-case words in an image file's name ("gt" makes a
// label map); the scratch folders' random parts, upper-case letters and
// digits, hold none, so a folder can never be mistaken for one. Enough
// folders that a single lower-case letter drawn among 62 characters would
// show (300 x 6 draws).
TEST(ScratchFolders, AreUniquePrivateEmptyAndSpellNoLowerCaseWord)
{
  const std::string parent = tevra_testing::MakeScratchDir("names");
  const std::string stem = parent + "/run-";
  std::set<std::string> made;
  for (int i = 0; i < 300; ++i)
  {
    const std::string path = tevra_testing::MakePrivateFolder(stem);
    ASSERT_EQ(path.compare(0, stem.size(), stem), 0) << path;
    const std::string random = path.substr(stem.size());
    EXPECT_EQ(random.size(), 6u) << path;
    for (const char c : random)
    {
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) << path;
    }
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << path;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << path;
    EXPECT_TRUE(IsEmptyFolder(path)) << path;
    EXPECT_TRUE(made.insert(path).second) << "made twice: " << path;
  }
  // The scratch HOME and the folders made in it follow the same rule.
  for (const std::string& path : { tevra_testing::ScratchHome(), tevra_testing::MakeScratchDir("case") })
  {
    const std::string random = path.substr(path.size() - 6);
    for (const char c : random)
    {
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << path;
    }
  }
}

TEST(ScratchFolders, AFolderThatCannotBeMadeNamesItsPlace)
{
  const std::string missing = tevra_testing::MakeScratchDir("missing") + "/absent/run-";
  try
  {
    tevra_testing::MakePrivateFolder(missing);
    FAIL() << "a folder was made under a missing folder";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
}
} // namespace
