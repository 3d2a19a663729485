// The README starts with the two commands that start and test the program,
// walks a new user through a first session, and names every outside tool
// program the window can start (read from the window's sources, so a new
// launcher without its README line fails here).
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
  // toolProgramPath("name") starts a program of Resources/bin; "rundle" is
  // looked for beside the executable.
  const std::regex launch("toolProgramPath\\(\"([A-Za-z0-9_]+)\"\\)|\"(rundle)\"");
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
} // namespace
