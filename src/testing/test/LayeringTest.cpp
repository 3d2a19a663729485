// The layers of the program keep their dependencies pointing downwards:
// toolkit < services < imageio < applications < viewer < shell < app, and
// inside the main-window shell its panels, help, preferences and application
// dialogs < its window (the window uses them, never the reverse). A file
// may include headers of its own layer and of the layers below it; the
// fibre-tract library spindrel includes nothing of the program and nothing of
// the program includes it. Test files (in a test/ folder) belong to the layer
// of the folder above and may also include the test support of src/testing,
// which itself includes nothing of the program.
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The folders of the program from the source root, with their layer; the
// longest matching folder wins. Higher numbers are higher layers.
struct LayerFolder
{
  const char* folder;
  const char* layer;
  int rank;
};

constexpr int testSupportRank = -1;
constexpr int islandRank = -2;

const LayerFolder layerFolders[] = {
  { "src/orvel_toolkit", "toolkit", 0 },
  { "src/app/services", "services", 1 },
  { "src/imageio", "imageio", 2 },
  { "src/applications", "applications", 3 },
  { "src/view/gui/viewer", "viewer", 4 },
  { "src/view/gui/panels", "panels", 5 },
  { "src/view/gui/help", "help", 5 },
  { "src/view/gui/preferences", "preferences", 5 },
  { "src/view/gui/dialogs", "dialogs", 5 },
  { "src/view/gui/window", "window", 6 },
  // The rest of the shell: its tests, which drive the window.
  { "src/view/gui", "shell", 6 },
  { "src/app", "app", 7 },
  { "src/testing", "test support", testSupportRank },
  { "spindrel", "spindrel", islandRank },
};

// The folders whose files are checked.
const char* const checkedRoots[] = { "src", "spindrel" };

bool isSourceFile(const fs::path& path)
{
  const std::string extension = path.extension().string();
  return extension == ".h" || extension == ".hxx" || extension == ".cpp" || extension == ".c";
}

std::string relativeText(const fs::path& path, const fs::path& root)
{
  return path.lexically_relative(root).generic_string();
}

// The layer entry of a file (given relative to the root); nullptr when it lies
// in no known folder.
const LayerFolder* layerOf(const std::string& relativePath)
{
  const LayerFolder* best = nullptr;
  size_t bestLength = 0;
  for (const LayerFolder& entry : layerFolders)
  {
    const std::string prefix = std::string(entry.folder) + "/";
    if (relativePath.compare(0, prefix.size(), prefix) == 0 && prefix.size() > bestLength)
    {
      best = &entry;
      bestLength = prefix.size();
    }
  }
  return best;
}

bool isTestFile(const std::string& relativePath)
{
  return relativePath.find("/test/") != std::string::npos;
}

// Every include of the program's sources under root that breaks the layering,
// one line each: "<file>: #include \"<name>\" (<layer> includes <layer>)".
// Files in no known folder and include names that match several headers are
// reported too, so the table above cannot fall behind the folders.
std::vector<std::string> findLayeringViolations(const fs::path& root)
{
  std::vector<fs::path> files;
  for (const char* top : checkedRoots)
  {
    if (!fs::is_directory(root / top))
    {
      continue;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top))
    {
      if (entry.is_regular_file() && isSourceFile(entry.path()))
      {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());

  // Headers by file name: the program's folders put their own folder on the
  // include path, so an include names a header by its file name.
  std::map<std::string, std::vector<fs::path>> headersByName;
  for (const fs::path& file : files)
  {
    if (file.extension() == ".h" || file.extension() == ".hxx")
    {
      headersByName[file.filename().string()].push_back(file);
    }
  }

  const std::regex includeLine(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<std::string> violations;
  for (const fs::path& file : files)
  {
    const std::string filePath = relativeText(file, root);
    const LayerFolder* from = layerOf(filePath);
    if (from == nullptr)
    {
      violations.push_back(filePath + ": lies in no layer's folder");
      continue;
    }
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line))
    {
      std::smatch match;
      if (!std::regex_search(line, match, includeLine))
      {
        continue;
      }
      const std::string name = match[1].str();
      fs::path header;
      const fs::path besides = (file.parent_path() / name).lexically_normal();
      if (fs::is_regular_file(besides))
      {
        header = besides;
      }
      else
      {
        const auto found = headersByName.find(fs::path(name).filename().string());
        if (found == headersByName.end())
        {
          continue; // a library's header
        }
        if (found->second.size() > 1)
        {
          violations.push_back(filePath + ": #include \"" + name + "\" names " + std::to_string(found->second.size()) +
                               " headers of the program");
          continue;
        }
        header = found->second.front();
      }
      const std::string headerPath = relativeText(header, root);
      const LayerFolder* to = layerOf(headerPath);
      if (to == nullptr || to == from)
      {
        continue;
      }
      bool allowed = false;
      if (to->rank == testSupportRank)
      {
        allowed = isTestFile(filePath);
      }
      else if (from->rank >= 0 && to->rank >= 0)
      {
        allowed = to->rank <= from->rank;
      }
      if (!allowed)
      {
        violations.push_back(filePath + ": #include \"" + name + "\" (" + from->layer + " includes " + to->layer +
                             ", " + headerPath + ")");
      }
    }
  }
  return violations;
}

std::string joinLines(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines)
  {
    text += "  " + line + "\n";
  }
  return text;
}
} // namespace

TEST(Layering, NoIncludePointsUpwards)
{
  const fs::path root = tevra_testing::SourceDir();
  ASSERT_TRUE(fs::is_directory(root / "src")) << root;
  const std::vector<std::string> violations = findLayeringViolations(root);
  EXPECT_TRUE(violations.empty()) << "Includes against the layer order:\n" << joinLines(violations);
}

// The check itself, on a small tree: every kind of break is named with its
// file and include, and what is allowed passes.
TEST(Layering, CheckNamesEachUpwardIncludeWithItsFile)
{
  const fs::path root = tevra_testing::MakeScratchDir("layers");
  const std::vector<std::pair<std::string, std::string>> files = {
    { "src/orvel_toolkit/src/Text.h", "#pragma once\n#include <string>\n" },
    { "src/orvel_toolkit/src/Text.cpp", "#include \"Text.h\"\n#include \"Globals.h\"\n" },
    { "src/app/services/Globals.h", "#pragma once\n#include \"Text.h\"\n" },
    { "src/imageio/Reading.h", "#pragma once\n#include \"Globals.h\"\n  #  include <Text.h>\n" },
    { "src/applications/ml/Model.h", "#include \"Reading.h\"\n#include \"Slicer.h\"\n" },
    { "src/view/gui/viewer/Slicer.h", "#include \"Reading.h\"\n#include \"fMainWindow.h\"\n" },
    { "src/view/gui/window/fMainWindow.h",
      "#include \"Slicer.h\"\n#include \"Model.h\"\n#include \"main.h\"\n#include \"fPanel.h\"\n" },
    { "src/view/gui/panels/fPanel.h", "#include \"Slicer.h\"\n#include \"HelpPage.h\"\n" },
    { "src/view/gui/panels/fPanel.cpp", "#include \"fPanel.h\"\n#include \"fMainWindow.h\"\n" },
    { "src/view/gui/help/HelpPage.h", "#pragma once\n" },
    { "src/view/gui/dialogs/segmentation/fDialog.cpp", "#include \"Model.h\"\n#include \"fMainWindow.h\"\n" },
    { "src/view/gui/test/WindowTest.cpp", "#include \"fMainWindow.h\"\n#include \"fPanel.h\"\n" },
    { "src/app/main.h", "#include \"fMainWindow.h\"\n" },
    { "src/app/test/MainTest.cpp", "#include \"main.h\"\n#include \"Support.h\"\n" },
    { "src/imageio/Support.cpp", "#include \"Support.h\"\n" },
    { "src/testing/Support.h", "#include <gtest/gtest.h>\n" },
    { "spindrel/spindrel.cpp", "#include \"spindrel.h\"\n#include \"Text.h\"\n" },
    { "spindrel/spindrel.h", "#pragma once\n" },
    { "spindrel/test/SpindrelTest.cpp", "#include \"spindrel.h\"\n#include \"Support.h\"\n" },
    { "src/orvel_toolkit/src/Paths.cpp", "#include \"spindrel.h\"\n" },
    { "src/unknown/Thing.cpp", "#include \"Text.h\"\n" },
  };
  for (const auto& [path, content] : files)
  {
    fs::create_directories((root / path).parent_path());
    tevra_testing::WriteTextFile((root / path).string(), content);
  }

  const std::vector<std::string> expected = {
    "spindrel/spindrel.cpp: #include \"Text.h\" (spindrel includes toolkit, src/orvel_toolkit/src/Text.h)",
    "src/applications/ml/Model.h: #include \"Slicer.h\" (applications includes viewer, src/view/gui/viewer/Slicer.h)",
    "src/imageio/Support.cpp: #include \"Support.h\" (imageio includes test support, src/testing/Support.h)",
    "src/orvel_toolkit/src/Paths.cpp: #include \"spindrel.h\" (toolkit includes spindrel, spindrel/spindrel.h)",
    "src/orvel_toolkit/src/Text.cpp: #include \"Globals.h\" (toolkit includes services, src/app/services/Globals.h)",
    "src/unknown/Thing.cpp: lies in no layer's folder",
    "src/view/gui/dialogs/segmentation/fDialog.cpp: #include \"fMainWindow.h\" (dialogs includes window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/panels/fPanel.cpp: #include \"fMainWindow.h\" (panels includes window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/viewer/Slicer.h: #include \"fMainWindow.h\" (viewer includes window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/window/fMainWindow.h: #include \"main.h\" (window includes app, src/app/main.h)",
  };
  EXPECT_EQ(findLayeringViolations(root), expected) << joinLines(findLayeringViolations(root));
}

TEST(Layering, IncludeNamingTwoHeadersIsReported)
{
  const fs::path root = tevra_testing::MakeScratchDir("twins");
  for (const char* path : { "src/imageio/Common.h", "src/applications/ml/Common.h" })
  {
    fs::create_directories((root / path).parent_path());
    tevra_testing::WriteTextFile((root / path).string(), "#pragma once\n");
  }
  fs::create_directories(root / "src/view/gui");
  tevra_testing::WriteTextFile((root / "src/view/gui/Panel.cpp").string(), "#include \"Common.h\"\n");
  const std::vector<std::string> expected = {
    "src/view/gui/Panel.cpp: #include \"Common.h\" names 2 headers of the program"
  };
  EXPECT_EQ(findLayeringViolations(root), expected);
}
