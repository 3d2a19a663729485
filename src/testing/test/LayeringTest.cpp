// Every folder of the program's sources belongs to one library (a rule of
// the table below), and a library may include only its own headers and those
// of the libraries its rule lists: the same "may use" lists as the folders'
// READMEs. The order of the layers follows from the lists: toolkit <
// services < imageio < applications < viewer < shell < app, and inside the
// main-window shell its panels, help, preferences and application dialogs <
// its window (the window uses them, never the reverse). The fibre-tract
// library spindrel includes nothing of the program and nothing of the
// program includes it. A library's test folder may also include the test
// support of src/testing and the test folders of the libraries it may use
// (their fixtures); no product file includes a test folder. A source folder
// that no rule names fails the check, so a new folder must be given a rule.
// An application library's parameters headers (named "...Parameters.h") are
// what its dialog fills: a library whose rule lists the application among
// those whose parameters it may use (the dialogs) may include them and
// nothing else of it, and a parameters header includes nothing of the
// program but the toolkit and other parameters headers. A dialog (its header
// and source, files of one name in one folder) includes the parameters of
// the one application it serves: parameters headers from one application
// folder only.
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// One library: its folders (exactly these, from the source root; sub-folders
// need rules of their own), its test folders, and the libraries it may use.
struct LibraryRule
{
  std::string name;
  std::vector<std::string> folders;
  std::vector<std::string> testFolders;
  std::vector<std::string> mayUse;
  // Libraries of which only the parameters headers may be included.
  std::vector<std::string> parametersOf = {};
};

bool isParametersHeader(const std::string& path)
{
  const std::string name = fs::path(path).filename().string();
  const std::string end = "Parameters.h";
  return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// The test support: every test folder may include it; it includes the
// toolkit and the services only (its scripted handler of boxes and pickers
// stands in for the services' user interaction).
const char* const testSupport = "testing";

const std::vector<std::string> applicationLibraries = { "features",  "ml",           "preprocessing",
                                                        "segmentation", "perfusion_diffusion", "lung_fetal",
                                                        "glioblastoma", "launchers" };

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::vector<LibraryRule>& programRules()
{
  static const std::vector<std::string> belowTheShell =
    joined({ "toolkit", "services", "imageio", "viewer" }, applicationLibraries);
  static const std::vector<LibraryRule> rules = {
    { "toolkit",
      { "src/orvel_toolkit/src/text_and_files", "src/orvel_toolkit/src/processes", "src/orvel_toolkit/src/logging",
        "src/orvel_toolkit/src/parser", "src/orvel_toolkit/src/data_files", "src/orvel_toolkit/src/image_files",
        "src/orvel_toolkit/src/parallel" },
      { "src/orvel_toolkit/test" },
      {} },
    { "services", { "src/services" }, { "src/services/test" }, { "toolkit" } },
    { "imageio",
      { "src/imageio", "src/imageio/reading", "src/imageio/writing", "src/imageio/geometry",
        "src/imageio/creation_and_labels", "src/imageio/vtk_conversion", "src/imageio/dicom" },
      { "src/imageio/test" },
      { "toolkit" } },
    { "features",
      { "src/applications/features/extraction", "src/applications/features/matrix",
        "src/applications/features/filters" },
      { "src/applications/features/test" },
      { "toolkit", "imageio" } },
    { "ml",
      { "src/applications/ml/tables", "src/applications/ml/classifiers", "src/applications/ml/selection",
        "src/applications/ml/suites", "src/applications/ml/training", "src/applications/ml/legacy" },
      { "src/applications/ml/test" },
      { "toolkit", "services", "imageio" } },
    { "preprocessing",
      { "src/applications/preprocessing", "src/applications/preprocessing/registration",
        "src/applications/preprocessing/bias_correction", "src/applications/preprocessing/normalisation",
        "src/applications/preprocessing/denoising", "src/applications/preprocessing/skull_stripping",
        "src/applications/preprocessing/pipeline" },
      { "src/applications/preprocessing/test" },
      { "toolkit", "imageio", "features", "launchers" } },
    { "segmentation",
      { "src/applications/segmentation" },
      { "src/applications/segmentation/test" },
      { "toolkit", "services", "imageio", "ml", "preprocessing" } },
    { "perfusion_diffusion",
      { "src/applications/perfusion_diffusion" },
      { "src/applications/perfusion_diffusion/test" },
      { "toolkit", "services", "imageio", "ml", "preprocessing", "launchers" } },
    { "lung_fetal",
      { "src/applications/lung_fetal" },
      { "src/applications/lung_fetal/test" },
      { "toolkit", "imageio", "ml", "launchers" } },
    { "glioblastoma",
      { "src/applications/glioblastoma/recurrence", "src/applications/glioblastoma/pseudoprogression",
        "src/applications/glioblastoma/survival", "src/applications/glioblastoma/egfrviii",
        "src/applications/glioblastoma/molecular_subtype", "src/applications/glioblastoma/population_atlas",
        "src/applications/glioblastoma/shared" },
      { "src/applications/glioblastoma/test" },
      { "toolkit", "services", "imageio", "ml", "features", "perfusion_diffusion", "preprocessing" } },
    { "launchers", { "src/applications/launchers" }, { "src/applications/launchers/test" }, { "toolkit" } },
    { "viewer", { "src/view/gui/viewer" }, { "src/view/gui/viewer/test" }, { "toolkit", "imageio" } },
    { "dialogs",
      { "src/view/gui/dialogs/frame", "src/view/gui/dialogs/glioblastoma", "src/view/gui/dialogs/preprocessing",
        "src/view/gui/dialogs/segmentation", "src/view/gui/dialogs/lung_fetal",
        "src/view/gui/dialogs/perfusion_diffusion", "src/view/gui/dialogs/training",
        "src/view/gui/dialogs/breast" },
      { "src/view/gui/dialogs/test" },
      { "toolkit", "services", "ml" },
      { "ml", "preprocessing", "segmentation", "perfusion_diffusion", "lung_fetal", "glioblastoma", "launchers" } },
    { "panels", { "src/view/gui/panels" }, {}, joined(belowTheShell, { "help", "preferences" }) },
    { "help", { "src/view/gui/help" }, {}, joined(belowTheShell, { "preferences" }) },
    { "preferences", { "src/view/gui/preferences" }, {}, joined(belowTheShell, { "help" }) },
    { "window_concerns", { "src/view/gui/window/concerns" }, {}, belowTheShell },
    { "window",
      { "src/view/gui/window", "src/view/gui/window/slots" },
      { "src/view/gui/test" },
      joined(belowTheShell, { "panels", "help", "preferences", "dialogs", "window_concerns" }) },
    { "app",
      { "src/app" },
      { "src/app/test" },
      joined(belowTheShell, { "panels", "help", "preferences", "dialogs", "window_concerns", "window" }) },
    { testSupport, { "src/testing" }, { "src/testing/test" }, { "toolkit", "services" } },
    { "spindrel", { "spindrel" }, { "spindrel/test" }, {} },
  };
  return rules;
}

// The folders whose files are checked.
const char* const checkedRoots[] = { "src", "spindrel" };

// The files the compiler is given; every file these include (an ".inl" or a
// ".txx" as well as a header) is read too, whatever its name.
bool isSourceFile(const fs::path& path)
{
  const std::string extension = path.extension().string();
  return extension == ".h" || extension == ".hxx" || extension == ".cpp" || extension == ".c";
}

bool isCompiledFile(const fs::path& path)
{
  const std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".c";
}

std::string relativeText(const fs::path& path, const fs::path& root)
{
  return path.lexically_relative(root).generic_string();
}

// Where a file lies: the rule of its folder, and whether it is a test
// folder of that rule; no rule when no rule names the folder.
struct Place
{
  const LibraryRule* rule = nullptr;
  bool test = false;
  bool parameters = false;

  std::string Name() const { return rule->name + (parameters ? " parameters" : "") + (test ? " tests" : ""); }
};

// Whether some rule may include the parameters headers of the library.
bool parametersServed(const std::vector<LibraryRule>& rules, const std::string& library)
{
  return std::any_of(rules.begin(), rules.end(),
                     [&](const LibraryRule& rule)
                     {
                       return std::find(rule.parametersOf.begin(), rule.parametersOf.end(), library) !=
                              rule.parametersOf.end();
                     });
}

Place placeOf(const std::vector<LibraryRule>& rules, const std::string& relativePath)
{
  const std::string folder = fs::path(relativePath).parent_path().generic_string();
  for (const LibraryRule& rule : rules)
  {
    if (std::find(rule.folders.begin(), rule.folders.end(), folder) != rule.folders.end())
    {
      return { &rule, false, isParametersHeader(relativePath) && parametersServed(rules, rule.name) };
    }
    if (std::find(rule.testFolders.begin(), rule.testFolders.end(), folder) != rule.testFolders.end())
    {
      return { &rule, true };
    }
  }
  return {};
}

bool listedIn(const std::vector<std::string>& names, const std::string& name)
{
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool mayUse(const Place& from, const Place& to)
{
  if (from.parameters && !from.test)
  {
    return to.parameters || to.rule->name == "toolkit";
  }
  if (to.parameters && from.rule != to.rule && listedIn(from.rule->parametersOf, to.rule->name))
  {
    return true;
  }
  if (from.rule == to.rule)
  {
    return from.test || !to.test;
  }
  if (to.rule->name == testSupport)
  {
    return from.test && !to.test;
  }
  const bool listed = std::find(from.rule->mayUse.begin(), from.rule->mayUse.end(), to.rule->name) !=
                      from.rule->mayUse.end();
  return listed && (from.test || !to.test);
}

// Every include of the program's sources under root that its rule does not
// allow, one line each: "<file>: #include \"<name>\" (<library> may not use
// <library>, <header>)". Files in no rule's folder and include names that
// match several headers are reported too, so the rules cannot fall behind
// the folders.
std::vector<std::string> findLayeringViolations(const fs::path& root,
                                                const std::vector<LibraryRule>& rules = programRules())
{
  // Every file of the tree: an include names a file by its path beside the
  // including file or, since the program's folders put their own folder on
  // the include path, by its file name alone.
  std::vector<fs::path> allFiles;
  for (const char* top : checkedRoots)
  {
    if (!fs::is_directory(root / top))
    {
      continue;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top))
    {
      if (entry.is_regular_file())
      {
        allFiles.push_back(entry.path());
      }
    }
  }
  std::sort(allFiles.begin(), allFiles.end());
  std::map<std::string, std::vector<fs::path>> headersByName;
  for (const fs::path& file : allFiles)
  {
    if (!isCompiledFile(file))
    {
      headersByName[file.filename().string()].push_back(file);
    }
  }

  // The sources first; each file they include joins the files to read.
  std::vector<fs::path> files;
  std::set<fs::path> queued;
  for (const fs::path& file : allFiles)
  {
    if (isSourceFile(file))
    {
      files.push_back(file);
      queued.insert(file);
    }
  }

  const std::regex includeLine(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<std::string> violations;
  // Per dialog (folder and file name without extension): the application
  // folders whose parameters headers it includes, each with one header.
  std::map<std::string, std::map<std::string, std::string>> parametersByDialog;
  std::set<std::string> unnamedFolders;
  for (std::size_t next = 0; next < files.size(); ++next)
  {
    const fs::path file = files[next];
    const std::string filePath = relativeText(file, root);
    const Place from = placeOf(rules, filePath);
    if (from.rule == nullptr)
    {
      const std::string folder = fs::path(filePath).parent_path().generic_string();
      if (unnamedFolders.insert(folder).second)
      {
        violations.push_back(folder + "/: no rule names this source folder");
      }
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
      if (queued.insert(header).second)
      {
        files.push_back(header);
      }
      const std::string headerPath = relativeText(header, root);
      const Place to = placeOf(rules, headerPath);
      if (to.rule == nullptr)
      {
        continue; // reported with its own folder
      }
      if (to.parameters && !from.test && !from.parameters && from.rule != to.rule &&
          !from.rule->parametersOf.empty())
      {
        const fs::path dialog = fs::path(filePath).parent_path() / fs::path(filePath).stem();
        parametersByDialog[dialog.generic_string()].emplace(fs::path(headerPath).parent_path().generic_string(),
                                                            headerPath);
      }
      if (!mayUse(from, to))
      {
        violations.push_back(filePath + ": #include \"" + name + "\" (" + from.Name() + " may not use " + to.Name() +
                             ", " + headerPath + ")");
      }
    }
  }
  for (const auto& [dialog, applications] : parametersByDialog)
  {
    if (applications.size() > 1)
    {
      std::string headers;
      for (const auto& [folder, header] : applications)
      {
        headers += (headers.empty() ? "" : ", ") + header;
      }
      violations.push_back(dialog + ": includes the parameters of " + std::to_string(applications.size()) +
                           " applications (" + headers + "); a dialog serves one");
    }
  }
  std::sort(violations.begin(), violations.end());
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

// The check itself, on a small tree with the program's rules: every include
// that a library's "may use" list does not allow is named with its file,
// within a layer as well as across layers, and what is allowed passes.
TEST(Layering, CheckNamesEachIncludeOutsideTheLibrarysList)
{
  const fs::path root = tevra_testing::MakeScratchDir("layers");
  const std::vector<std::pair<std::string, std::string>> files = {
    { "src/orvel_toolkit/src/text_and_files/Text.h", "#pragma once\n#include <string>\n" },
    { "src/orvel_toolkit/src/text_and_files/Text.cpp", "#include \"Text.h\"\n#include \"Globals.h\"\n" },
    { "src/services/Globals.h", "#pragma once\n#include \"Text.h\"\n" },
    // imageio sits above the services in the layer order, yet may not use them.
    { "src/imageio/Reading.h", "#pragma once\n#include \"Globals.h\"\n  #  include <Text.h>\n" },
    // An included file of any name is read as well: here it is what breaks
    // the order, and what it includes in turn is read too.
    { "src/imageio/Writing.h", "#pragma once\n#include \"Writing.inl\"\n" },
    { "src/imageio/Writing.inl", "#include \"Text.h\"\n#include \"Slicer.h\"\n#include \"Writing.txx\"\n" },
    { "src/imageio/Writing.txx", "#include \"Globals.h\"\n" },
    { "src/imageio/Support.cpp", "#include \"Support.h\"\n#include \"Fixture.h\"\n" },
    { "src/imageio/test/Fixture.h", "#pragma once\n#include \"Reading.h\"\n#include \"Support.h\"\n" },
    { "src/applications/features/extraction/Feature.h", "#pragma once\n#include \"Reading.h\"\n" },
    // ml and features are both applications; ml may not use features.
    { "src/applications/ml/classifiers/Model.h",
      "#include \"Reading.h\"\n#include \"Slicer.h\"\n#include \"Feature.h\"\n#include \"Globals.h\"\n" },
    { "src/applications/ml/test/ModelTest.cpp",
      "#include \"Model.h\"\n#include \"Fixture.h\"\n#include \"Support.h\"\n#include \"Feature.h\"\n" },
    { "src/view/gui/viewer/Slicer.h", "#include \"Reading.h\"\n#include \"fMainWindow.h\"\n" },
    { "src/view/gui/window/fMainWindow.h",
      "#include \"Slicer.h\"\n#include \"Model.h\"\n#include \"main.h\"\n#include \"fPanel.h\"\n#include \"fDialog.h\"\n"
      "#include \"Saver.h\"\n" },
    { "src/view/gui/window/slots/fMainWindowSlots.cpp", "#include \"fMainWindow.h\"\n#include \"HelpPage.h\"\n" },
    // The window's concerns sit below the window and beside the panels.
    { "src/view/gui/window/concerns/Saver.h", "#pragma once\n#include \"Slicer.h\"\n#include \"Model.h\"\n" },
    { "src/view/gui/window/concerns/Saver.cpp",
      "#include \"Saver.h\"\n#include \"fMainWindow.h\"\n#include \"fPanel.h\"\n" },
    { "src/view/gui/panels/fPanel.h", "#include \"Slicer.h\"\n#include \"HelpPage.h\"\n" },
    { "src/view/gui/panels/fPanel.cpp", "#include \"fPanel.h\"\n#include \"fMainWindow.h\"\n" },
    // Help sits beside the panels; it may not use them.
    { "src/view/gui/help/HelpPage.h", "#pragma once\n#include \"fPanel.h\"\n" },
    // A dialog may include the parameters header of an application, nothing
    // else of it; a parameters header includes only the toolkit and other
    // parameters headers.
    { "src/view/gui/dialogs/segmentation/fSegmentationDialog.h",
      "#include \"SegmentationParameters.h\"\n#include \"Segmenter.h\"\n" },
    { "src/applications/segmentation/SegmentationParameters.h",
      "#pragma once\n#include \"Text.h\"\n#include \"MaskParameters.h\"\n#include \"Reading.h\"\n"
      "#include \"Segmenter.h\"\n" },
    { "src/applications/segmentation/MaskParameters.h", "#pragma once\n" },
    // A dialog serves one application: the parameters of another (here the
    // lung application's, included by the source only) are named; two
    // parameters headers of one application are not.
    { "src/view/gui/dialogs/preprocessing/fZScoreDialog.h",
      "#pragma once\n#include \"ZScoreParameters.h\"\n#include \"ZScoreOptionsParameters.h\"\n" },
    { "src/view/gui/dialogs/preprocessing/fZScoreDialog.cpp",
      "#include \"fZScoreDialog.h\"\n#include \"LungParameters.h\"\n" },
    { "src/applications/preprocessing/normalisation/ZScoreParameters.h", "#pragma once\n" },
    { "src/applications/preprocessing/normalisation/ZScoreOptionsParameters.h", "#pragma once\n" },
    { "src/applications/lung_fetal/LungParameters.h", "#pragma once\n" },
    { "src/applications/segmentation/Segmenter.h", "#pragma once\n#include \"SegmentationParameters.h\"\n" },
    // A dialog may use the services and ml, not the viewer, a panel or the window.
    { "src/view/gui/dialogs/segmentation/fDialog.h",
      "#include \"Model.h\"\n#include \"Globals.h\"\n#include \"Slicer.h\"\n#include \"fPanel.h\"\n"
      "#include \"fMainWindow.h\"\n" },
    { "src/view/gui/test/WindowTest.cpp", "#include \"fMainWindow.h\"\n#include \"fPanel.h\"\n#include \"Fixture.h\"\n" },
    // A new folder under the shell has no rule, whatever it includes.
    { "src/view/gui/overlay/fOverlay.cpp", "#include \"fMainWindow.h\"\n" },
    { "src/view/gui/overlay/fOverlay.h", "#pragma once\n" },
    { "src/app/main.h", "#include \"fMainWindow.h\"\n" },
    { "src/app/test/MainTest.cpp", "#include \"main.h\"\n#include \"Support.h\"\n" },
    { "src/testing/Support.h", "#include <gtest/gtest.h>\n" },
    // The test support stands in for the services' handler; it may use them,
    // not what lies above them, and no product file may use it.
    { "src/testing/Scripted.h", "#pragma once\n#include \"Globals.h\"\n#include \"Reading.h\"\n" },
    { "src/services/Boxes.cpp", "#include \"Globals.h\"\n#include \"Scripted.h\"\n" },
    { "spindrel/spindrel.cpp", "#include \"spindrel.h\"\n#include \"Text.h\"\n" },
    { "spindrel/spindrel.h", "#pragma once\n" },
    { "spindrel/test/SpindrelTest.cpp", "#include \"spindrel.h\"\n#include \"Support.h\"\n" },
    { "src/orvel_toolkit/src/text_and_files/Paths.cpp", "#include \"spindrel.h\"\n" },
    { "src/unknown/Thing.cpp", "#include \"Text.h\"\n" },
  };
  for (const auto& [path, content] : files)
  {
    fs::create_directories((root / path).parent_path());
    tevra_testing::WriteTextFile((root / path).string(), content);
  }

  const std::vector<std::string> expected = {
    "spindrel/spindrel.cpp: #include \"Text.h\" (spindrel may not use toolkit, "
    "src/orvel_toolkit/src/text_and_files/Text.h)",
    "src/applications/ml/classifiers/Model.h: #include \"Feature.h\" (ml may not use features, "
    "src/applications/features/extraction/Feature.h)",
    "src/applications/ml/classifiers/Model.h: #include \"Slicer.h\" (ml may not use viewer, "
    "src/view/gui/viewer/Slicer.h)",
    "src/applications/ml/test/ModelTest.cpp: #include \"Feature.h\" (ml tests may not use features, "
    "src/applications/features/extraction/Feature.h)",
    "src/applications/segmentation/SegmentationParameters.h: #include \"Reading.h\" (segmentation parameters may "
    "not use imageio, src/imageio/Reading.h)",
    "src/applications/segmentation/SegmentationParameters.h: #include \"Segmenter.h\" (segmentation parameters may "
    "not use segmentation, src/applications/segmentation/Segmenter.h)",
    "src/imageio/Reading.h: #include \"Globals.h\" (imageio may not use services, src/services/Globals.h)",
    "src/imageio/Support.cpp: #include \"Fixture.h\" (imageio may not use imageio tests, src/imageio/test/Fixture.h)",
    "src/imageio/Support.cpp: #include \"Support.h\" (imageio may not use testing, src/testing/Support.h)",
    "src/imageio/Writing.inl: #include \"Slicer.h\" (imageio may not use viewer, src/view/gui/viewer/Slicer.h)",
    "src/imageio/Writing.txx: #include \"Globals.h\" (imageio may not use services, src/services/Globals.h)",
    "src/orvel_toolkit/src/text_and_files/Paths.cpp: #include \"spindrel.h\" (toolkit may not use spindrel, "
    "spindrel/spindrel.h)",
    "src/orvel_toolkit/src/text_and_files/Text.cpp: #include \"Globals.h\" (toolkit may not use services, "
    "src/services/Globals.h)",
    "src/services/Boxes.cpp: #include \"Scripted.h\" (services may not use testing, src/testing/Scripted.h)",
    "src/testing/Scripted.h: #include \"Reading.h\" (testing may not use imageio, src/imageio/Reading.h)",
    "src/unknown/: no rule names this source folder",
    "src/view/gui/dialogs/preprocessing/fZScoreDialog: includes the parameters of 2 applications "
    "(src/applications/lung_fetal/LungParameters.h, src/applications/preprocessing/normalisation/ZScoreParameters.h); "
    "a dialog serves one",
    "src/view/gui/dialogs/segmentation/fDialog.h: #include \"Slicer.h\" (dialogs may not use viewer, "
    "src/view/gui/viewer/Slicer.h)",
    "src/view/gui/dialogs/segmentation/fDialog.h: #include \"fMainWindow.h\" (dialogs may not use window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/dialogs/segmentation/fDialog.h: #include \"fPanel.h\" (dialogs may not use panels, "
    "src/view/gui/panels/fPanel.h)",
    "src/view/gui/dialogs/segmentation/fSegmentationDialog.h: #include \"Segmenter.h\" (dialogs may not use "
    "segmentation, src/applications/segmentation/Segmenter.h)",
    "src/view/gui/help/HelpPage.h: #include \"fPanel.h\" (help may not use panels, src/view/gui/panels/fPanel.h)",
    "src/view/gui/overlay/: no rule names this source folder",
    "src/view/gui/panels/fPanel.cpp: #include \"fMainWindow.h\" (panels may not use window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/viewer/Slicer.h: #include \"fMainWindow.h\" (viewer may not use window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/window/concerns/Saver.cpp: #include \"fMainWindow.h\" (window_concerns may not use window, "
    "src/view/gui/window/fMainWindow.h)",
    "src/view/gui/window/concerns/Saver.cpp: #include \"fPanel.h\" (window_concerns may not use panels, "
    "src/view/gui/panels/fPanel.h)",
    "src/view/gui/window/fMainWindow.h: #include \"main.h\" (window may not use app, src/app/main.h)",
  };
  const std::vector<std::string> found = findLayeringViolations(root);
  EXPECT_EQ(found, expected) << joinLines(found);
}

// Every rule names folders that exist and libraries that have rules, and no
// folder belongs to two rules: a rule cannot go stale when folders move.
TEST(Layering, RulesNameExistingFoldersAndLibraries)
{
  const fs::path root = tevra_testing::SourceDir();
  std::set<std::string> names;
  for (const LibraryRule& rule : programRules())
  {
    EXPECT_TRUE(names.insert(rule.name).second) << "two rules named " << rule.name;
  }
  std::set<std::string> folders;
  for (const LibraryRule& rule : programRules())
  {
    for (const std::string& folder : joined(rule.folders, rule.testFolders))
    {
      EXPECT_TRUE(fs::is_directory(root / folder)) << rule.name << ": " << folder;
      EXPECT_TRUE(folders.insert(folder).second) << folder << " belongs to two rules";
    }
    for (const std::string& used : rule.mayUse)
    {
      EXPECT_EQ(names.count(used), 1u) << rule.name << " may use " << used << ", which has no rule";
      EXPECT_NE(used, rule.name) << rule.name;
    }
  }
}

TEST(Layering, IncludeNamingTwoHeadersIsReported)
{
  const fs::path root = tevra_testing::MakeScratchDir("twins");
  for (const char* path : { "src/imageio/Common.h", "src/applications/ml/tables/Common.h" })
  {
    fs::create_directories((root / path).parent_path());
    tevra_testing::WriteTextFile((root / path).string(), "#pragma once\n");
  }
  fs::create_directories(root / "src/view/gui/panels");
  tevra_testing::WriteTextFile((root / "src/view/gui/panels/Panel.cpp").string(), "#include \"Common.h\"\n");
  const std::vector<std::string> expected = {
    "src/view/gui/panels/Panel.cpp: #include \"Common.h\" names 2 headers of the program"
  };
  EXPECT_EQ(findLayeringViolations(root), expected);
}
