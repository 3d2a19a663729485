/*
 * Checks the set-up calls of a feature run before any feature is computed: ROI selection, images,
 * requested families, output path, subject and mask. The refusal tests for ROIs, images and masks
 * give the run a subject, an output path and a log file, then provoke the refusal and read back
 * what it left on disk. That order matters, because the error file is named after the subject and
 * lies in the output folder. Tests that watch the completion flag raise it by hand first, since a
 * new run starts with it down and clearing it would not show.
 */
#include "FeatureExtraction.h"
#include "FeatureTestImages.h"
#include "FileSystem.h"
#include "Paths.h"
#include "Processes.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

namespace
{
// A run whose completion flag a test can raise, to see the set-up clear it.
struct Run2D : FeatureExtraction<Image2D>
{
  using FeatureExtraction<Image2D>::m_algorithmDone;
};
using Run3D = FeatureExtraction<Image3D>;
using Rows = std::vector<std::map<std::string, std::string>>;

// Goes by stat alone, so a folder counts as existing just as a file does, and any failure of the
// call, such as a missing parent folder, counts as absent.
bool Exists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

TEST(FeatureExtractionSetup, StartsWithTheUnsetMarkers)
{
  Run3D run;
  EXPECT_EQ(run.GetParameters().m_Quantization_Type, QuantizationType::Unset);
  EXPECT_EQ(run.GetParameters().m_Resampling, -1.0f);
  EXPECT_EQ(run.GetParameters().m_Quantization_Extent, QuantizationExtent::Unset);
  EXPECT_EQ(run.GetParameters().m_Bins_Min, BinsMinimumUnset);
  EXPECT_TRUE(run.GetParameters().m_NaNHandling);
  EXPECT_EQ(run.GetParameters().m_FMax, 0.25f);
  // EXPECT_EQ compares exactly here, so the f suffix is needed: the double 1.4142135 is not equal
  // to the float nearest to it.
  EXPECT_EQ(run.GetParameters().m_Gamma, 1.4142135f);
  EXPECT_EQ(run.GetParameters().m_Level, 4);
  EXPECT_EQ(run.GetParameters().m_ETA, 10.0f);
  EXPECT_EQ(run.GetParameters().m_Epsilon, 10.0f);
  EXPECT_FALSE(run.GetAlgorithmDone());
  EXPECT_FALSE(run.m_verticallyConcatenated);
  EXPECT_TRUE(run.GetRoiConstruction().m_mask.IsNull());
}

// One selection: the two texts given to SetSelectedRois and the lists the getters must return
// afterwards. Refused rows expect empty lists because each row gets a new run with no earlier
// selection to keep.
struct RoiCase
{
  std::string values;
  std::string labels;
  std::vector<int> roi;
  std::vector<std::string> roiLabels;
  bool refused;
};

std::string LowerCaseExecutableName()
{
  std::string name = orvel::getExecutableName();
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for bytes outside ASCII.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

TEST(FeatureExtractionSetup, SelectedRoisAreParsedOrRefusedWhateverTheProgramName)
{
  // Run under a name containing "tevra", for which refusals were once dropped.
  ASSERT_NE(LowerCaseExecutableName().find("tevra"), std::string::npos) << orvel::getExecutableName();
  // Values and labels are split separately, so "1|2" pairs with "Necrosis,Edema". Without labels,
  // the value texts serve as labels unchanged: " 3,4x" gives the numbers 3 and 4 but the labels "
  // 3" and "4x". In "1|2,3" both separators give two parts; the bar wins, so the second part is
  // "2,3", which reads as the number 2 and stays whole as a label.
  const std::vector<RoiCase> cases = {
    { "1,2", "", { 1, 2 }, { "1", "2" }, false },
    { "1|2", "Necrosis|Edema", { 1, 2 }, { "Necrosis", "Edema" }, false },
    { "1|2", "Necrosis,Edema", { 1, 2 }, { "Necrosis", "Edema" }, false },
    { " 3,4x", "", { 3, 4 }, { " 3", "4x" }, false },
    { "all", "", {}, {}, false },
    { "", "all", {}, {}, false },
    { "1|2,3", "", { 1, 2 }, { "1", "2,3" }, false }, // "|" wins on a tie of part counts
    // Refusals: values and labels differ in number (the comma split of A,B,C has more parts).
    { "1|2", "A,B,C", {}, {}, true },
    { "1,2,3", "A|B", {}, {}, true },
    { "all", "Edema", {}, {}, true },
    { "", "A|B", {}, {}, true },
  };
  for (const RoiCase& c : cases)
  {
    const std::string folder = MakeScratchDir("rois");
    Run2D run;
    run.SetSubjectID("S1");
    run.SetOutputFilename(folder);
    run.SetLogFile(folder + "/run.log");
    // Raised so that both outcomes can be told apart: an accepted selection has to clear it, a
    // refused one has to leave it up.
    run.m_algorithmDone = true;
    if (c.refused)
    {
      EXPECT_THROW(run.SetSelectedRois(c.values, c.labels), std::invalid_argument) << c.values << " / " << c.labels;
      // The error file is compared whole, including its closing newline, while the log is only
      // searched, so other text may stand around the message there.
      EXPECT_EQ(ReadTextFile(folder + "/S1.error"), "The selected roi and the provided roi labels doesn't match\n");
      EXPECT_NE(ReadTextFile(folder + "/run.log").find("doesn't match"), std::string::npos);
      EXPECT_TRUE(run.GetAlgorithmDone()) << "a refused selection must not re-arm the run";
    }
    else
    {
      run.SetSelectedRois(c.values, c.labels);
      EXPECT_FALSE(run.GetAlgorithmDone());
    }
    EXPECT_EQ(run.GetSelectedRoiValues(), c.roi) << c.values << " / " << c.labels;
    EXPECT_EQ(run.GetSelectedRoiLabels(), c.roiLabels) << c.values << " / " << c.labels;
  }
}

TEST(FeatureExtractionSetup, RoiValuesThatAreNotNumbersAreRefused)
{
  Run2D run;
  // "1,x" starts with a good number, yet the lists must stay empty, so nothing may be stored until
  // every part has been read. "1,,2" has an empty part, and 99999999999 is beyond a 32-bit int.
  // One run can serve all four texts because each refusal leaves it empty.
  for (const std::string values : { "1,x", "1,,2", "abc", "99999999999" })
  {
    EXPECT_ANY_THROW(run.SetSelectedRois(values, "")) << values;
    EXPECT_TRUE(run.GetSelectedRoiValues().empty()) << values;
    EXPECT_TRUE(run.GetSelectedRoiLabels().empty()) << values;
  }
}

TEST(FeatureExtractionSetup, ImagesAndModalitiesMustPairUp)
{
  const std::string folder = MakeScratchDir("images");
  Run2D run;
  run.SetSubjectID("S2");
  run.SetOutputFilename(folder);
  run.SetLogFile(folder + "/run.log");
  auto first = MakeImage<Image2D>({ 2, 2 }, { 1, 2, 3, 4 });
  auto second = MakeImage<Image2D>({ 2, 2 }, { 5, 6, 7, 8 });
  run.m_algorithmDone = true;
  run.SetInputImages({ first, second }, { "T1", "FLAIR" });
  EXPECT_FALSE(run.GetAlgorithmDone());
  ASSERT_EQ(run.GetInputImages().size(), 2u);
  // Compares pointers, so the run must hold the very image it was given, not one with equal
  // pixels.
  EXPECT_EQ(run.GetInputImages()[1], second);
  EXPECT_EQ(run.GetModalities(), (std::vector<std::string>{ "T1", "FLAIR" }));

  // The accepted call above has just lowered the flag, so it is raised again to show that the
  // refused call leaves it alone.
  run.m_algorithmDone = true;
  EXPECT_THROW(run.SetInputImages({ first }, { "T1", "T2" }), std::invalid_argument);
  EXPECT_TRUE(run.GetAlgorithmDone());
  EXPECT_EQ(run.GetInputImages().size(), 2u) << "the earlier lists are kept";
  EXPECT_EQ(run.GetModalities(), (std::vector<std::string>{ "T1", "FLAIR" }));
  EXPECT_EQ(ReadTextFile(folder + "/S2.error"), "Number of Images and number of modalities are not same\n");
  EXPECT_NE(
    ReadTextFile(folder + "/run.log").find("Number of Images and number of modalities are not same; SubjectID: S2"),
    std::string::npos);
}

TEST(FeatureExtractionSetup, RequestedFeaturesKeepRowsByParameterName)
{
  Run2D run;
  run.m_algorithmDone = true;
  // GLCM brings two rows named "Bins" and one with no ParamName. The second map enables GLCM and
  // NGTDM only, so LBP has rows but no flag, and NGTDM has a flag but no rows.
  run.SetRequestedFeatures({ { "GLCM", Rows{ { { "ParamName", "Bins" }, { "Value", "8" }, { "Type", "int" } },
                                             { { "ParamName", "Bins" }, { "Value", "16" } },
                                             { { "Value", "orphan" } } } },
                             { "LBP", Rows{ { { "ParamName", "Radius" }, { "Value", "1" } } } },
                             { "NGTDM", Rows{} },
                             // Names no family has: a letter case of its own, a family of another program.
                             { "glcm", Rows{ { { "ParamName", "Bins" }, { "Value", "4" } } } },
                             { "Wavelets", Rows{ { { "ParamName", "Level" }, { "Value", "2" } } } } },
                           { { FeatureFamily::GLCM, true }, { FeatureFamily::NGTDM, true } });
  EXPECT_FALSE(run.GetAlgorithmDone());
  ASSERT_EQ(run.GetRequestedFeatures().count(FeatureFamily::GLCM), 1u);
  const FamilyEntry& glcm = run.GetRequestedFeatures().at(FeatureFamily::GLCM);
  EXPECT_TRUE(glcm.enabled);
  // Until BeginComputation sets them, the modality and the ROI label both hold the family's name.
  EXPECT_EQ(glcm.modality, "GLCM");
  EXPECT_EQ(glcm.roiLabel, "GLCM");
  EXPECT_TRUE(glcm.features.empty());
  // The later row of the same name replaced the earlier one, columns and all.
  EXPECT_EQ(glcm.params.at("Bins"), (std::map<std::string, std::string>{ { "Value", "16" } }));
  EXPECT_EQ(glcm.params.at("").at("Value"), "orphan");
  EXPECT_FALSE(run.GetRequestedFeatures().at(FeatureFamily::LBP).enabled) << "absent from the enabled map";
  EXPECT_EQ(run.GetRequestedFeatures().count(FeatureFamily::NGTDM), 0u) << "a family without rows is skipped";
  // Five names go in and two entries come out: GLCM and LBP. Having rows decides whether a family
  // is kept, being enabled does not, and names match only in their exact letter case.
  EXPECT_EQ(run.GetRequestedFeatures().size(), 2u) << "rows under a name no family has are skipped";
}

TEST(FeatureExtractionSetup, FamilyResultsStartEmptyForEachComputation)
{
  FamilyEntry entry("GLCM", true, {});
  entry.BeginComputation("T1", "Edema");
  entry.features["Contrast_Offset_7"] = 3;
  // The second call has to drop the value stored under the first, or a result of T1 and Edema
  // would be reported for FLAIR and Necrosis.
  entry.BeginComputation("FLAIR", "Necrosis");
  EXPECT_TRUE(entry.features.empty());
  EXPECT_EQ(entry.modality, "FLAIR");
  EXPECT_EQ(entry.roiLabel, "Necrosis");
}

TEST(FeatureExtractionSetup, OutputFileNameFollowsThePathGiven)
{
  const std::string folder = MakeScratchDir("output");
  const std::string id = orvel::getCurrentProcessID();
  {
    Run2D run;
    run.SetOutputFilename(folder);
    EXPECT_EQ(run.GetOutputFolder(), folder);
    // A folder that already exists gets "results_" before the process ID. The folder made by the
    // call further down gets "results" without the underscore, so code that looks for the table
    // must allow for both forms.
    EXPECT_EQ(run.GetOutputFile(), folder + "/results_" + id + ".csv");
    EXPECT_FALSE(Exists(run.GetOutputFile())) << "the file is not created here";
  }
  {
    Run2D run;
    // Neither "deep" nor "er" exists yet: the missing parent folders are made at once, although
    // the file itself comes later.
    run.SetOutputFilename(folder + "/deep/er/features.csv");
    EXPECT_EQ(run.GetOutputFile(), folder + "/deep/er/features.csv");
    EXPECT_TRUE(orvel::isDir(folder + "/deep/er"));
  }
  {
    Run2D run;
    run.SetOutputFilename(folder + "/newFolder");
    EXPECT_EQ(run.GetOutputFolder(), folder + "/newFolder");
    EXPECT_EQ(run.GetOutputFile(), folder + "/newFolder/results" + id + ".csv");
    EXPECT_TRUE(orvel::isDir(folder + "/newFolder"));
  }
  Run2D run;
  EXPECT_THROW(run.SetOutputFilename(""), std::invalid_argument);
}

TEST(FeatureExtractionSetup, ErrorFileHoldsTheLastMessageOnly)
{
  const std::string folder = MakeScratchDir("errors");
  Run3D run;
  run.SetSubjectID("Patient_007");
  // Before SetOutputFilename there is no folder to write to, and the call reports this by
  // returning false instead of throwing.
  EXPECT_FALSE(run.WriteErrorFile("no folder yet")) << "nothing may be written at the filesystem root";
  run.SetOutputFilename(folder + "/out.csv");
  EXPECT_TRUE(run.WriteErrorFile("first"));
  EXPECT_TRUE(run.WriteErrorFile("second"));
  EXPECT_EQ(ReadTextFile(folder + "/Patient_007.error"), "second\n");
}

TEST(FeatureExtractionSetup, WithoutAnOutputFileOrATemporaryFolderTheRunStopsAndWritesNothing)
{
  // HOME under a plain file: no temporary folder can be made there, and the
  // table must not go to "/<subject>_FEOutput.csv" instead.
  const std::string folder = MakeScratchDir("blocked_home");
  // A path that runs through a plain file cannot become a folder whatever rights the user has, so
  // this also blocks a test run as root, which removing write permission would not.
  const std::string blocker = folder + "/a_file";
  { std::ofstream(blocker) << "x"; }
  const char* oldHome = std::getenv("HOME");
  // Copied at once, because the setenv call that follows may invalidate the text getenv points to.
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", (blocker + "/home").c_str(), 1);
  Run3D run;
  run.SetSubjectID("Subject_tmp_check");
  std::string reason;
  // Caught by hand so that HOME is put back before the checks and the message can still be
  // examined after it.
  try
  {
    run.WriteFeatures("T1", "1", "Intensity", { { "Mean", 1.5 } }, "", 1.0f, false);
  }
  catch (const std::runtime_error& error)
  {
    reason = error.what();
  }
  ::setenv("HOME", savedHome.c_str(), 1);
  EXPECT_NE(reason.find("Subject_tmp_check"), std::string::npos) << reason;
  EXPECT_NE(reason.find("no temporary folder could be made"), std::string::npos) << reason;
  EXPECT_FALSE(Exists("/Subject_tmp_check_FEOutput.csv"));
}

TEST(FeatureExtractionSetup, SubjectIdentifiersThatLeaveTheFolderAreRefused)
{
  const std::string folder = MakeScratchDir("subject");
  Run2D run;
  run.SetOutputFilename(folder);
  run.SetSubjectID("Good-ID_1.v2");
  // The explicit length of 5 keeps the embedded null and the "x" after it; built from the literal
  // alone, the string would end at "nul". "x..y" contains no separator and is refused all the
  // same.
  for (const std::string& bad :
       std::vector<std::string>{ "../escape", "a/b", "..", "x..y", "back\\slash", std::string("nul\0x", 5) })
  {
    EXPECT_THROW(run.SetSubjectID(bad), std::invalid_argument) << bad;
    EXPECT_EQ(run.m_subjectID, "Good-ID_1.v2");
  }
  // A caller that assigns the member directly still cannot write outside.
  run.m_subjectID = "../outside";
  // The subject is checked again at the time of writing, and here the answer is false, not an
  // exception.
  EXPECT_FALSE(run.WriteErrorFile("message"));
  EXPECT_FALSE(Exists(folder + "/../outside.error"));
}

TEST(FeatureExtractionSetup, AllZeroMaskIsRefusedWhateverTheProgramName)
{
  ASSERT_NE(LowerCaseExecutableName().find("tevra"), std::string::npos) << orvel::getExecutableName();
  const std::string folder = MakeScratchDir("mask");
  Run3D run;
  run.SetSubjectID("S3");
  run.SetOutputFilename(folder);
  run.SetLogFile(folder + "/run.log");
  EXPECT_THROW(run.CheckMask(), std::runtime_error) << "no mask at all";
  // The empty value list leaves every voxel at zero, so this mask exists but selects nothing,
  // unlike the null mask tried just before.
  run.m_mask = MakeImage<Image3D>({ 3, 3, 3 }, {});
  try
  {
    run.CheckMask();
    FAIL() << "an all-zero mask was accepted";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_NE(std::string(error.what()).find("Mask hasn't been initialized"), std::string::npos);
  }
  EXPECT_EQ(ReadTextFile(folder + "/S3.error"), "Mask hasn't been initialized\n");
  // One voxel is enough, even a negative one, so the check looks for non-zero values and not for
  // positive ones. It sits in the last corner of the 3 x 3 x 3 grid, so a scan that stopped early
  // would miss it.
  run.m_mask->SetPixel({ { 2, 2, 2 } }, -1);
  EXPECT_NO_THROW(run.CheckMask());
}
} // namespace
