// The README starts with the two commands that start and test the program,
// walks a new user through a first session, and names every outside tool
// program the window can start (read from the window's sources, so a new
// launcher without its README line fails here). Its layout table names every
// folder of the program's sources and nothing that is not there.
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
  return tevra_testing::ReadTextFile(path.string());
}

// The text from the heading to the next heading of the same level.
std::string section(const std::string& text, const std::string& heading)
{
  const std::size_t start = text.find("\n## " + heading + "\n");
  if (start == std::string::npos)
  {
    return std::string();
  }
  const std::size_t end = text.find("\n## ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Readme, StartsWithTheTwoCommandsAndShowsTheFirstSteps)
{
  const std::string readme = readFile(fs::path(tevra_testing::SourceDir()) / "README.md");
  EXPECT_EQ(readme.rfind("```sh\n./scripts/run.sh\n./scripts/test.sh\n```\n", 0), 0u);
  const std::string steps = section(readme, "First steps");
  ASSERT_FALSE(steps.empty());
  for (const char* topic : { "-i ", "-m ", "File > Load", "Drawing", "File > Save", "Feature Extraction",
                             "Compute + Save", "daily log", "~/.Tevra/" })
  {
    EXPECT_NE(steps.find(topic), std::string::npos) << topic;
  }
}

TEST(Readme, NamesEveryOutsideToolProgramTheWindowStarts)
{
  const fs::path root = tevra_testing::SourceDir();
  const std::string missing = section(readFile(root / "README.md"), "What this build does not do");
  ASSERT_FALSE(missing.empty());
  // toolProgramPath("name") and toolProgram("name") start a program of
  // Resources/bin; "rundle" is looked for beside the executable.
  const std::regex launch("toolProgram(?:Path)?\\(\"([A-Za-z0-9_]+)\"\\)|\"(rundle)\"");
  std::set<std::string> programs;
  // The window's sources: the window and its slot files.
  for (const auto& entry : fs::recursive_directory_iterator(root / "src" / "view" / "gui" / "window"))
  {
    if (entry.path().extension() != ".cpp")
    {
      continue;
    }
    const std::string text = readFile(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), launch), end; it != end; ++it)
    {
      programs.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
  }
  EXPECT_GE(programs.size(), 8u);
  for (std::string program : programs)
  {
    // The segmentation viewer's program is named with a capital.
    if (program == "segvue")
    {
      program = "Segvue";
    }
    EXPECT_NE(missing.find("`" + program + "`"), std::string::npos) << program << " is not listed";
  }
}

bool holdsSources(const fs::path& folder)
{
  for (const auto& entry : fs::directory_iterator(folder))
  {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() &&
        (extension == ".cpp" || extension == ".h" || extension == ".hxx" || extension == ".c"))
    {
      return true;
    }
  }
  return false;
}

TEST(Readme, LayoutTableNamesEverySourceFolderAndOnlyFoldersThatExist)
{
  const fs::path root = tevra_testing::SourceDir();
  const std::string layout = section(readFile(root / "README.md"), "Layout");
  ASSERT_FALSE(layout.empty());

  // Folders of code outside the tests: every one is named in backquotes.
  std::set<std::string> folders;
  for (const char* top : { "src", "spindrel" })
  {
    for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator(); ++it)
    {
      if (!it->is_directory())
      {
        continue;
      }
      if (it->path().filename() == "test")
      {
        it.disable_recursion_pending();
        continue;
      }
      if (holdsSources(it->path()))
      {
        folders.insert(it->path().lexically_relative(root).generic_string());
      }
    }
  }
  EXPECT_GE(folders.size(), 20u);
  for (const std::string& folder : folders)
  {
    EXPECT_NE(layout.find("`" + folder + "`"), std::string::npos) << folder << " is not in the layout table";
  }

  // And every folder the table names is there.
  const std::regex named("`((src|spindrel|bench|data)(/[A-Za-z0-9_./-]*)?)`");
  std::size_t count = 0;
  for (std::sregex_iterator it(layout.begin(), layout.end(), named), end; it != end; ++it, ++count)
  {
    EXPECT_TRUE(fs::is_directory(root / (*it)[1].str())) << (*it)[1].str() << " is named but does not exist";
  }
  EXPECT_GE(count, folders.size());
}
} // namespace
