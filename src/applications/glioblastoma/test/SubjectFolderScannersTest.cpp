// The subject-folder scanners judge entries by folder, name and extension
// alone; the files written here are empty.
#include "SubjectFolderScanners.h"
#include "ScratchHome.h"
#include "SubjectFolderFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using GlioblastomaSubjects::SubjectMap;

void touch(const std::string& path)
{
  tevra_testing::WriteTextFile(path, "");
}

void makeFolder(const std::string& path)
{
  ::mkdir(path.c_str(), 0700);
}

using glioblastoma_testing::WriteCompleteSubjectFolder;

TEST(SurvivalSubjectScan, CompleteSubjectsGiveEveryKeyInByteOrder)
{
  const std::string input = tevra_testing::MakeScratchDir("scan");
  for (const char* name : { "case1", "Case2", "Case10" })
    WriteCompleteSubjectFolder(input, name);
  makeFolder(input + "/empty");

  const std::vector<SubjectMap> subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(input);
  ASSERT_EQ(subjects.size(), 3u);
  EXPECT_EQ(subjects[0].at(TEVRA::SUDOID), "Case10");
  EXPECT_EQ(subjects[1].at(TEVRA::SUDOID), "Case2");
  EXPECT_EQ(subjects[2].at(TEVRA::SUDOID), "case1");

  const SubjectMap& first = subjects[0];
  const std::string subject = input + "/Case10";
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.at(TEVRA::T1), subject + "/CONVENTIONAL/s_t1.nii.gz");
  EXPECT_EQ(first.at(TEVRA::T1Gd), subject + "/CONVENTIONAL/s_t1ce.nii.gz");
  EXPECT_EQ(first.at(TEVRA::T2), subject + "/CONVENTIONAL/s_t2.nii");
  EXPECT_EQ(first.at(TEVRA::FLAIR), subject + "/CONVENTIONAL/s_flair.img");
  EXPECT_EQ(first.at(TEVRA::RCBV), subject + "/PERFUSION/s_rcbv.nii.gz");
  EXPECT_EQ(first.at(TEVRA::pSR), subject + "/PERFUSION/s_psr.nii.gz");
  EXPECT_EQ(first.at(TEVRA::PH), subject + "/PERFUSION/s_ph.nii.gz");
  EXPECT_EQ(first.at(TEVRA::DTI_AX), subject + "/DTI/s_ax.nii.gz");
  EXPECT_EQ(first.at(TEVRA::DTI_FA), subject + "/DTI/s_fa.nii.gz");
  EXPECT_EQ(first.at(TEVRA::DTI_RAD), subject + "/DTI/s_rad.nii.gz");
  EXPECT_EQ(first.at(TEVRA::DTI_TR), subject + "/DTI/s_tr.nii.gz");
  EXPECT_EQ(first.at(TEVRA::SEG), subject + "/SEGMENTATION/tumor.nii.gz");
  EXPECT_EQ(first.at(TEVRA::ATLAS), "");
  EXPECT_EQ(first.at(TEVRA::PARAMS), "");
  EXPECT_EQ(first.at(TEVRA::FEAT), subject + "/features.csv");
}

TEST(SurvivalSubjectScan, SegmentationFolderRules)
{
  const std::string input = tevra_testing::MakeScratchDir("scan");
  WriteCompleteSubjectFolder(input, "single");
  // A single entry is the label whatever its name.
  ::remove((input + "/single/SEGMENTATION/tumor.nii.gz").c_str());
  touch(input + "/single/SEGMENTATION/notes.txt");

  WriteCompleteSubjectFolder(input, "several");
  const std::string segmentation = input + "/several/SEGMENTATION";
  touch(segmentation + "/brain_atlas.nii.gz");
  touch(segmentation + "/run_parameters.txt");
  touch(segmentation + "/notes.txt");
  touch(segmentation + "/zlabel.nii.gz"); // later in byte order than tumor.nii.gz

  const std::vector<SubjectMap> subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(input);
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0].at(TEVRA::SUDOID), "several");
  EXPECT_EQ(subjects[0].at(TEVRA::ATLAS), segmentation + "/brain_atlas.nii.gz");
  EXPECT_EQ(subjects[0].at(TEVRA::SEG), segmentation + "/zlabel.nii.gz");
  EXPECT_EQ(subjects[0].at(TEVRA::PARAMS), segmentation + "/run_parameters.txt");
  EXPECT_EQ(subjects[1].at(TEVRA::SEG), input + "/single/SEGMENTATION/notes.txt");
}

TEST(SurvivalSubjectScan, IncompleteSubjectsAreSkipped)
{
  const std::string input = tevra_testing::MakeScratchDir("scan");
  WriteCompleteSubjectFolder(input, "noFeatures");
  ::remove((input + "/noFeatures/features.csv").c_str());
  WriteCompleteSubjectFolder(input, "upperCase");
  ::rename((input + "/upperCase/CONVENTIONAL/s_t1.nii.gz").c_str(),
           (input + "/upperCase/CONVENTIONAL/S_T1.NII.GZ").c_str());
  WriteCompleteSubjectFolder(input, "misplaced");
  ::rename((input + "/misplaced/DTI/s_tr.nii.gz").c_str(), (input + "/misplaced/CONVENTIONAL/s_tr.nii.gz").c_str());
  WriteCompleteSubjectFolder(input, "atlasOnly");
  touch(input + "/atlasOnly/SEGMENTATION/atlas.nii.gz");
  ::rename((input + "/atlasOnly/SEGMENTATION/tumor.nii.gz").c_str(),
           (input + "/atlasOnly/SEGMENTATION/tolve_label.nii.gz").c_str());

  EXPECT_TRUE(GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(input).empty());
  EXPECT_TRUE(GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(tevra_testing::MakeScratchDir("none")).empty());
}

TEST(PerfusionSubjectScan, NeedsPerfusionAndLabelWithImageExtensions)
{
  const std::string input = tevra_testing::MakeScratchDir("pca");
  for (const char* name : { "b", "a", "c" })
    makeFolder(input + "/" + name);
  touch(input + "/b/perfusion.nii.gz");
  touch(input + "/b/label.nii.gz");
  touch(input + "/a/s_perf.img");
  touch(input + "/a/s_segmentation.nii");
  touch(input + "/c/perfusion.hdr"); // not an accepted extension
  touch(input + "/c/label.nii.gz");

  const std::vector<SubjectMap> subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForPCA(input);
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0], (SubjectMap{ { TEVRA::PERFUSION, input + "/a/s_perf.img" },
                                      { TEVRA::SEG, input + "/a/s_segmentation.nii" },
                                      { TEVRA::SUDOID, "a" } }));
  EXPECT_EQ(subjects[1].at(TEVRA::PERFUSION), input + "/b/perfusion.nii.gz");
}

TEST(SubjectScanExtensions, OnlyLowerCaseImageExtensions)
{
  for (const char* accepted : { ".img", ".nii", ".nii.gz" })
    EXPECT_TRUE(GlioblastomaSubjects::isSupportedImageExtension(accepted)) << accepted;
  for (const char* refused : { ".NII.GZ", ".hdr", ".gz", "", ".nrrd" })
    EXPECT_FALSE(GlioblastomaSubjects::isSupportedImageExtension(refused)) << refused;
}
} // namespace
