// Every help page the program opens ships in share/doc: the page names are
// gathered from the sources themselves (every string literal naming an
// ".html" file outside the tests), so a new help button without its page
// fails here. The shipped pages' links to each other resolve too.
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

bool isTestFile(const fs::path& path)
{
  for (const fs::path& part : path)
  {
    if (part == "test")
    {
      return true;
    }
  }
  return false;
}

// Page name -> the first source file that names it.
std::map<std::string, std::string> pagesNamedInSources(const fs::path& root)
{
  const std::regex literal("\"([A-Za-z0-9_.-]+\\.html)\"");
  std::map<std::string, std::string> pages;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src"))
  {
    const fs::path& path = entry.path();
    const std::string extension = path.extension().string();
    if (!entry.is_regular_file() || isTestFile(path.lexically_relative(root)) ||
        (extension != ".cpp" && extension != ".h" && extension != ".hxx"))
    {
      continue;
    }
    const std::string text = readFile(path);
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
    {
      pages.emplace((*it)[1].str(), path.lexically_relative(root).generic_string());
    }
  }
  return pages;
}

TEST(HelpPagesShipped, EveryPageTheSourcesOpenIsShipped)
{
  const fs::path root = tevra_testing::SourceDir();
  const fs::path doc = root / "share" / "doc";
  const std::map<std::string, std::string> pages = pagesNamedInSources(root);
  // The scan finds the pages of the panels, the preprocessing and the
  // glioblastoma applications (a scan that found nothing would pass below).
  for (const char* known : { "index.html", "gs_drawing.html", "gs_seedpoints.html", "Glioblastoma_PHI.html",
                             "Glioblastoma_Recurrence.html", "preprocessing_zScoreNorm.html" })
  {
    EXPECT_EQ(pages.count(known), 1u) << known;
  }
  EXPECT_GE(pages.size(), 17u);
  for (const auto& [page, source] : pages)
  {
    const fs::path file = doc / page;
    EXPECT_TRUE(fs::is_regular_file(file)) << page << " (opened in " << source << ") is not in share/doc";
    if (fs::is_regular_file(file))
    {
      const std::string text = readFile(file);
      EXPECT_NE(text.find("<title>"), std::string::npos) << page;
      EXPECT_TRUE(std::regex_search(text, std::regex("<h1>[^<]+</h1>"))) << page;
    }
  }
}

TEST(HelpPagesShipped, LinksBetweenShippedPagesResolveAndEveryPageIsInTheContents)
{
  const fs::path doc = fs::path(tevra_testing::SourceDir()) / "share" / "doc";
  const std::regex link("href=\"([^\"#:]+)\"");
  const std::string contents = readFile(doc / "index.html");
  int pagesSeen = 0;
  for (const auto& entry : fs::directory_iterator(doc))
  {
    if (entry.path().extension() != ".html")
    {
      continue;
    }
    ++pagesSeen;
    const std::string name = entry.path().filename().string();
    const std::string text = readFile(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
    {
      EXPECT_TRUE(fs::is_regular_file(doc / (*it)[1].str())) << name << " links to missing " << (*it)[1].str();
    }
    if (name != "index.html")
    {
      EXPECT_NE(contents.find("href=\"" + name + "\""), std::string::npos) << name << " is not in the contents";
    }
  }
  EXPECT_GE(pagesSeen, 17);
}
} // namespace
