/*
 * Checks the launcher entries without the real programs. FakeTool stands in for the tool: it
 * records each run and lets a test choose the status and the files written. A test first provokes
 * the refusals, comparing the full sentence and making sure that nothing was run, and then checks
 * the exact argument vector. The order of the steps matters, because files written by one step
 * remain in the scratch folder for the next.
 */
#include "ToolRuns.h"

#include "ApplicationFailure.h"
#include "FailureText.h"
#include "ScratchHome.h"
#include "ToolCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using namespace tevra_testing;

namespace
{
// A tool whose runs are recorded and whose work is a function of its
// arguments; its path is an executable file unless installed is false.
struct FakeTool
{
  // The run function keeps a pointer to this object, so a FakeTool must stay where it was built
  // and must not be copied.
  explicit FakeTool(const std::string& folder, bool installed = true)
  {
    tool.path = folder + "/tool";
    if (installed)
    {
      WriteTextFile(tool.path, "#!/bin/sh\n");
      ::chmod(tool.path.c_str(), 0700);
    }
    tool.run = [this](const std::string& program, const std::vector<std::string>& arguments)
    {
      programs.push_back(program);
      runs.push_back(arguments);
      // Without any work set, the tool reports success but writes nothing, which is how the
      // missing-result failures are provoked.
      return work ? work(arguments) : 0;
    };
  }
  launchers::ToolProgram tool;
  std::vector<std::string> programs;
  std::vector<std::vector<std::string>> runs;
  std::function<int(const std::vector<std::string>&)> work;
};

std::string FailureOf(const std::function<void()>& run)
{
  return tevra_testing::FailureText<ApplicationFailure>(run);
}
} // namespace

TEST(ToolRuns, BreastDensityRefusalsNameTheInputTheToolAndTheMissingResult)
{
  const std::string folder = MakeScratchDir("kalde");
  // This folder is never created, so the path of the tool cannot exist.
  FakeTool missing(folder + "/nowhere", false);
  // The tool is missing as well, so this sentence shows that the image is checked first.
  EXPECT_EQ(FailureOf([&] { launchers::RunBreastDensity("", folder, missing.tool); }),
            "This can only run with a DICOM image as input");
  // The caller's message comes first, and the name and path of the tool follow on a second line.
  EXPECT_EQ(FailureOf([&] { launchers::RunBreastDensity("/m/mammo.dcm", folder, missing.tool); }),
            "Cannot find :" + missing.tool.path + "\nThe tool program 'kalde' is not installed: it was looked for at '" +
              missing.tool.path + "'.");
  EXPECT_TRUE(missing.runs.empty());

  FakeTool kalde(folder);
  kalde.work = [](const std::vector<std::string>&) { return 3; };
  EXPECT_EQ(FailureOf([&] { launchers::RunBreastDensity("/m/mammo.dcm", folder, kalde.tool); }),
            "KALDE returned with exit code != 0");
  // Status 0, but the mask was not written by this run.
  kalde.work = nullptr;
  const std::string mask = folder + "/mammo/Result_Images/totalmask/totalmask.dcm";
  EXPECT_EQ(FailureOf([&] { launchers::RunBreastDensity("/m/mammo.dcm", folder, kalde.tool); }),
            "KALDE failed to generate results: '" + mask + "' was not written.");
  // Both failures happened after the tool had run, once with status 3 and once with status 0.
  ASSERT_EQ(kalde.runs.size(), 2u);
  // The folder takes the name of the image without its extension: mammo.dcm gives mammo.
  EXPECT_EQ(kalde.runs[1], (std::vector<std::string>{ "/m/mammo.dcm", folder + "/mammo" }));
  EXPECT_EQ(kalde.programs[1], kalde.tool.path);
}

TEST(ToolRuns, BreastDensityWritesIntoAFolderNamedAfterTheImageInsideTheTemporaryFolder)
{
  const std::string folder = MakeScratchDir("kalde");
  FakeTool kalde(folder);
  // Writes the mask into the folder received as second argument, as the entry expects; it was not
  // there before the run, so it counts as new.
  kalde.work = [](const std::vector<std::string>& arguments)
  {
    std::filesystem::create_directories(arguments[1] + "/Result_Images/totalmask");
    WriteTextFile(arguments[1] + "/Result_Images/totalmask/totalmask.dcm", "mask");
    return 0;
  };
  // The blank in the image name is kept in the folder name.
  const std::string output = launchers::RunBreastDensity("/m/case one.dcm", folder, kalde.tool);
  EXPECT_EQ(output, folder + "/case one");
  // A name that would lead out of the temporary folder does not.
  const std::string odd = launchers::RunBreastDensity("/m/...", folder, kalde.tool);
  EXPECT_EQ(std::filesystem::path(odd).parent_path(), std::filesystem::path(folder));
}

TEST(ToolRuns, DeepLearningSegmentationArgumentsAndRefusals)
{
  const std::string folder = MakeScratchDir("deepmedic");
  // One folder passes through three states: not there, there without the configuration file, and
  // complete. The check looks only for the file, so any text will do as its contents.
  EXPECT_EQ(launchers::DeepMedicModelProblem(folder + "/none"), "Model directory was not found, please try with another");
  EXPECT_EQ(launchers::DeepMedicModelProblem(folder), "'modelConfig.txt' was not found in the directory, please check");
  WriteTextFile(folder + "/modelConfig.txt", "config\n");
  EXPECT_EQ(launchers::DeepMedicModelProblem(folder), "");

  const std::string output = folder + "/out";
  FakeTool tool(folder);
  // A modality-agnostic model without any image has no input list.
  EXPECT_EQ(FailureOf([&] { launchers::RunDeepMedic({ folder + "/ModalityAgnostic", output }, {}, tool.tool); }),
            "DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR");
  EXPECT_TRUE(tool.runs.empty());
  const launchers::DeepMedicInputs inputs{ "/t/t1.nii.gz", "/t/t1ce.nii.gz", "/t/t2.nii.gz", "/t/flair.nii.gz",
                                           output + "/dm_mask.nii.gz" };
  // No work is set, so the status is 0 but no segmentation appears.
  EXPECT_EQ(FailureOf([&] { launchers::RunDeepMedic({ folder, output }, inputs, tool.tool); }),
            "DeepMedic failed to generate results");
  ASSERT_EQ(tool.runs.size(), 1u);
  // The four images travel as one argument joined by commas, in the order T1, T1ce, T2, FLAIR. The
  // mask follows its own flag at the end.
  EXPECT_EQ(tool.runs[0], (std::vector<std::string>{ "-md", folder, "-o", output, "-i",
                                                      "/t/t1.nii.gz,/t/t1ce.nii.gz,/t/t2.nii.gz,/t/flair.nii.gz", "-o",
                                                      output, "-m", output + "/dm_mask.nii.gz" }));
  tool.work = [&](const std::vector<std::string>&)
  {
    // Asks the same helper as the launcher for the path, so the two cannot drift apart.
    const std::string segmentation = launchers::deepMedicSegmentationFile(output);
    // Neither the launcher nor the steps above made the output folder, so it has to be made before
    // the file can be written.
    std::filesystem::create_directories(std::filesystem::path(segmentation).parent_path());
    WriteTextFile(segmentation, "labels");
    return 0;
  };
  EXPECT_EQ(launchers::RunDeepMedic({ folder, output }, inputs, tool.tool), launchers::deepMedicSegmentationFile(output));
}

TEST(ToolRuns, NarvoPipelineNeedsEveryImageAndTheFolderAndPassesThemByFlag)
{
  const std::string folder = MakeScratchDir("narvo");
  // The contrast image comes first in the structure but second among the arguments. The different
  // file names would reveal a swap.
  const NarvoParameters given{ "/s/t1 ce.nii.gz", "/s/t1.nii.gz", "/s/t2.nii.gz", "/s/fl.nii.gz",
                                          folder + "/out" };
  const char* const missing = "All input images need to be provided for Narvo Pipeline to run.";
  // Empties one field at a time through a pointer to member, so that each is shown to be required
  // on its own.
  for (std::string NarvoParameters::*field :
       { &NarvoParameters::t1ceImage, &NarvoParameters::t1Image,
         &NarvoParameters::t2Image, &NarvoParameters::flairImage,
         &NarvoParameters::outputFolder })
  {
    NarvoParameters parameters = given;
    parameters.*field = "";
    EXPECT_EQ(launchers::NarvoInputsProblem(parameters), missing);
    FakeTool tool(folder);
    EXPECT_EQ(FailureOf([&] { launchers::RunNarvoPipeline(parameters, tool.tool); }), missing);
    // The refusal has to come before the tool is started.
    EXPECT_TRUE(tool.runs.empty());
  }
  EXPECT_EQ(launchers::NarvoInputsProblem(given), "");
  FakeTool absent(folder + "/nowhere", false);
  // All inputs are given here, so the missing tool is what gets reported.
  EXPECT_EQ(FailureOf([&] { launchers::RunNarvoPipeline(given, absent.tool); }),
            launchers::NotInstalledText(absent.tool, "NarvoPipeline", "Could not find the NarvoPipeline executable"));
  FakeTool tool(folder);
  launchers::RunNarvoPipeline(given, tool.tool);
  ASSERT_EQ(tool.runs.size(), 1u);
  // Each path follows its flag as one argument, even the one with a blank in it.
  EXPECT_EQ(tool.runs[0], (std::vector<std::string>{ "-t1", "/s/t1.nii.gz", "-t1c", "/s/t1 ce.nii.gz", "-t2",
                                                      "/s/t2.nii.gz", "-fl", "/s/fl.nii.gz", "-o", folder + "/out" }));
  tool.work = [](const std::vector<std::string>&) { return 3; };
  EXPECT_EQ(FailureOf([&] { launchers::RunNarvoPipeline(given, tool.tool); }),
            "Narvo Pipeline returned with exit code != 0");
}

TEST(ToolRuns, SegmentationViewerGetsItsWorkspaceFileAndAFailureKeepsTheMask)
{
  const std::string folder = MakeScratchDir("segvue");
  FakeTool tool(folder);
  launchers::RunSegvue({ folder + "/a.nii.gz" }, folder + "/mask.nii.gz", folder, tool.tool);
  ASSERT_EQ(tool.runs.size(), 1u);
  // The viewer gets only the workspace file; the images and the mask are named inside it.
  EXPECT_EQ(tool.runs[0], (std::vector<std::string>{ "-w", folder + "/testXML.segvue" }));
  // The file is still there after the run, because the launcher leaves the temporary folder to its
  // caller.
  const std::string workspace = ReadTextFile(folder + "/testXML.segvue");
  EXPECT_NE(workspace.find(folder + "/a.nii.gz"), std::string::npos);
  EXPECT_NE(workspace.find(folder + "/mask.nii.gz"), std::string::npos);
  tool.work = [](const std::vector<std::string>&) { return 1; };
  // An empty image list is not refused: the tool is still run, and its status 1 gives the sentence
  // with the added ending.
  EXPECT_EQ(FailureOf([&] { launchers::RunSegvue({}, folder + "/mask.nii.gz", folder, tool.tool); }),
            "Segvue returned with exit code != 0; the drawn mask is unchanged.");
}

TEST(ToolRuns, ACallFolderIsPrivateAndGoesWithWhatItHolds)
{
  // Lives outside the block because path() returns a reference into the folder object, which is
  // gone when the last check is made.
  std::string path;
  {
    launchers::CallFolder folder;
    path = folder.path();
    ASSERT_FALSE(path.empty());
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask picks the permission bits of group and others: 0700 & 0077 is 0, while 0755 would
    // leave 0055.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    // With a file inside, removing just an empty folder would not be enough.
    WriteTextFile(path + "/inside.txt", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}
