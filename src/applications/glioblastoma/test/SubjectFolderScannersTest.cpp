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

// The result of mkdir is not checked and only the last level of the path is made, so the parent
// must already exist. A folder that could not be made shows up only as a wrong scan result later
// in the test.
void makeFolder(const std::string& path)
{
  ::mkdir(path.c_str(), 0700);
}

using glioblastoma_testing::WriteCompleteSubjectFolder;
using glioblastoma_testing::WritePseudoProgressionSubjectFolder;
using glioblastoma_testing::WriteRecurrenceSubjectFolder;

// The three names tell byte order apart from other sorts: a capital C (0x43) comes before a small
// c (0x63), and Case10 comes before Case2 because '1' is below '2'. Ignoring case would put case1
// first, and reading the digits as numbers would put Case2 before Case10.
TEST(SurvivalSubjectScan, CompleteSubjectsGiveEveryKeyInByteOrder)
{
  const std::string input = tevra_testing::MakeScratchDir("scan");
  for (const char* name : { "case1", "Case2", "Case10" })
    WriteCompleteSubjectFolder(input, name);
  // A fourth candidate with nothing in it; the count of three below shows that it is dropped and
  // does not disturb the others.
  makeFolder(input + "/empty");

  const std::vector<SubjectMap> subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(input);
  ASSERT_EQ(subjects.size(), 3u);
  EXPECT_EQ(subjects[0].at(TEVRA::SUDOID), "Case10");
  EXPECT_EQ(subjects[1].at(TEVRA::SUDOID), "Case2");
  EXPECT_EQ(subjects[2].at(TEVRA::SUDOID), "case1");

  const SubjectMap& first = subjects[0];
  const std::string subject = input + "/Case10";
  // Sixteen keys: four conventional images, three perfusion maps, four diffusion maps,
  // segmentation, atlas, parameters, features and the subject's ID. The exact count catches a key
  // that the lines below do not look up.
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
  // Atlas and parameters are optional: the subject qualifies without them and their keys stay in
  // the map with an empty path. Code using the map has to test for an empty value, not for a
  // missing key.
  EXPECT_EQ(first.at(TEVRA::ATLAS), "");
  EXPECT_EQ(first.at(TEVRA::PARAMS), "");
  EXPECT_EQ(first.at(TEVRA::FEAT), subject + "/features.csv");
}

TEST(SurvivalSubjectScan, SegmentationFolderRules)
{
  // The study folder's own name holds the words the rules look for: only
  // the entries' names count.
  const std::string input = tevra_testing::MakeScratchDir("scan") + "/atlas and segmentation parameters study";
  ASSERT_EQ(::mkdir(input.c_str(), 0700), 0);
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
  // "several" sorts before "single" because 'e' is below 'i', which fixes the indices used below.
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0].at(TEVRA::SUDOID), "several");
  EXPECT_EQ(subjects[0].at(TEVRA::ATLAS), segmentation + "/brain_atlas.nii.gz");
  // The fixture's tumor.nii.gz is still in this folder; of the two, the entry later in byte order
  // is the one kept.
  EXPECT_EQ(subjects[0].at(TEVRA::SEG), segmentation + "/zlabel.nii.gz");
  EXPECT_EQ(subjects[0].at(TEVRA::PARAMS), segmentation + "/run_parameters.txt");
  // A text file is accepted here: with one entry in the folder, neither its name nor its extension
  // is held against it.
  EXPECT_EQ(subjects[1].at(TEVRA::SEG), input + "/single/SEGMENTATION/notes.txt");
}

// Five subjects start complete and are then spoiled in different ways, so a reason in the list can
// come only from the damage done to that subject.
TEST(SurvivalSubjectScan, IncompleteSubjectsAreSkipped)
{
  const std::string input = tevra_testing::MakeScratchDir("scan");
  WriteCompleteSubjectFolder(input, "noFeatures");
  ::remove((input + "/noFeatures/features.csv").c_str());
  WriteCompleteSubjectFolder(input, "upperCase");
  ::rename((input + "/upperCase/CONVENTIONAL/s_t1.nii.gz").c_str(),
           (input + "/upperCase/CONVENTIONAL/S_T1.NII.GZ").c_str());
  // The TR map still exists but lies in the wrong folder. An image counts only in the folder it
  // belongs to, and the stray file does no harm to CONVENTIONAL, which is not complained about.
  WriteCompleteSubjectFolder(input, "misplaced");
  ::rename((input + "/misplaced/DTI/s_tr.nii.gz").c_str(), (input + "/misplaced/CONVENTIONAL/s_tr.nii.gz").c_str());
  WriteCompleteSubjectFolder(input, "atlasOnly");
  // The second entry matters: a lone file would pass as the label whatever its name. With two
  // entries the names decide, and tolve_label.nii.gz must not be taken for the segmentation
  // although zlabel.nii.gz was in the test above.
  touch(input + "/atlasOnly/SEGMENTATION/atlas.nii.gz");
  ::rename((input + "/atlasOnly/SEGMENTATION/tumor.nii.gz").c_str(),
           (input + "/atlasOnly/SEGMENTATION/tolve_label.nii.gz").c_str());

  WriteCompleteSubjectFolder(input, "scattered");
  // Two gaps in one folder and one in another show how a reason is put together: missing images of
  // one folder are joined with "or", and the folders are separated by a semicolon.
  for (const char* file : { "/CONVENTIONAL/s_t1ce.nii.gz", "/CONVENTIONAL/s_flair.img", "/PERFUSION/s_ph.nii.gz" })
    ::remove((input + "/scattered" + file).c_str());

  GlioblastomaSubjects::LeftOutSubjects leftOut;
  EXPECT_TRUE(GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(input, &leftOut).empty());
  // Each subject is named in scan order with exactly what it lacks.
  EXPECT_EQ(leftOut, (GlioblastomaSubjects::LeftOutSubjects{
                       { "atlasOnly", "no segmentation image in SEGMENTATION" },
                       { "misplaced", "no TR image in DTI" },
                       { "noFeatures", "no readable features.csv" },
                       { "scattered", "no T1Gd or FLAIR image in CONVENTIONAL; no PH image in PERFUSION" },
                       { "upperCase", "no T1 image in CONVENTIONAL" } }));
  // The text has one "ID: reason" line for each entry, and the last line ends with a newline too.
  EXPECT_EQ(GlioblastomaSubjects::LeftOutText({ { "a", "no T1 image in CONVENTIONAL" }, { "b", "no x" } }),
            "a: no T1 image in CONVENTIONAL\nb: no x\n");
  // An input folder without subjects gives an empty list, not an error, and the list of reasons
  // may be left out of the call.
  EXPECT_TRUE(GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(tevra_testing::MakeScratchDir("none")).empty());
}

TEST(PerfusionSubjectScan, NeedsPerfusionAndLabelWithImageExtensions)
{
  const std::string input = tevra_testing::MakeScratchDir("pca");
  // Made out of order on purpose, so that finding "a" at index 0 below comes from the scan's
  // sorting.
  for (const char* name : { "b", "a", "c" })
    makeFolder(input + "/" + name);
  touch(input + "/b/perfusion.nii.gz");
  touch(input + "/b/label.nii.gz");
  // Subject "a" uses other names than "b": "perf" is enough for the perfusion image, and
  // "segmentation" serves as well as "label".
  touch(input + "/a/s_perf.img");
  touch(input + "/a/s_segmentation.nii");
  touch(input + "/c/perfusion.hdr"); // not an accepted extension
  // The label is valid, so the reason reported for "c" can name the perfusion image alone.
  touch(input + "/c/label.nii.gz");

  GlioblastomaSubjects::LeftOutSubjects leftOut;
  const std::vector<SubjectMap> subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForPCA(input, &leftOut);
  EXPECT_EQ(leftOut, (GlioblastomaSubjects::LeftOutSubjects{ { "c", "no perfusion image in the subject's folder" } }));
  ASSERT_EQ(subjects.size(), 2u);
  // Comparing the whole map proves that this scan adds exactly three keys. Unlike the survival
  // scan, it leaves no empty entries for images it does not look for.
  EXPECT_EQ(subjects[0], (SubjectMap{ { TEVRA::PERFUSION, input + "/a/s_perf.img" },
                                      { TEVRA::SEG, input + "/a/s_segmentation.nii" },
                                      { TEVRA::SUDOID, "a" } }));
  EXPECT_EQ(subjects[1].at(TEVRA::PERFUSION), input + "/b/perfusion.nii.gz");
}

TEST(RecurrenceSubjectScan, TrainingSubjectsCarryBothDrawings)
{
  const std::string input = tevra_testing::MakeScratchDir("recurrence");
  // The last argument decides whether the fixture writes the near and far drawings: "b" gets both,
  // while the others start with none.
  WriteRecurrenceSubjectFolder(input, "b", true);
  WriteRecurrenceSubjectFolder(input, "a", false);
  WriteRecurrenceSubjectFolder(input, "C", false);
  // One file whose name holds both tokens is both drawings; "Infiltrated" and
  // "Pure" count as well, and a later match replaces an earlier one.
  touch(input + "/C/DRAWING/subj_near_far.nii.gz");
  WriteRecurrenceSubjectFolder(input, "d", false);
  // Supplies the near drawing of "d", so its reason below names only the far one, whereas "a"
  // lacks both.
  touch(input + "/d/DRAWING/Infiltrated.nii.gz");
  touch(input + "/d/DRAWING/Pure.NII.GZ"); // refused extension: no far drawing

  GlioblastomaSubjects::LeftOutSubjects leftOut;
  const auto training =
    GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(TEVRA::TRAINING, input, true, true, true, true, &leftOut);
  EXPECT_EQ(leftOut, (GlioblastomaSubjects::LeftOutSubjects{
                       { "a", "no near (or Infiltrated) or far (or Pure) image in DRAWING" },
                       { "d", "no far (or Pure) image in DRAWING" } }));
  ASSERT_EQ(training.size(), 2u);
  EXPECT_EQ(training[0].at(TEVRA::SUDOID), "C");
  EXPECT_EQ(training[0].at(TEVRA::NEAR), input + "/C/DRAWING/subj_near_far.nii.gz");
  EXPECT_EQ(training[0].at(TEVRA::FAR), input + "/C/DRAWING/subj_near_far.nii.gz");
  const SubjectMap& b = training[1];
  const std::string subject = input + "/b";
  // Thirteen keys against eleven for a subject scanned for testing below; the difference is the
  // NEAR and FAR entries.
  EXPECT_EQ(b.size(), 13u);
  EXPECT_EQ(b.at(TEVRA::NEAR), subject + "/DRAWING/s_near.nii.gz");
  EXPECT_EQ(b.at(TEVRA::FAR), subject + "/DRAWING/s_far.nii.gz");
  EXPECT_EQ(b.at(TEVRA::SEG), subject + "/SEGMENTATION/s_label.nii.gz");
  EXPECT_EQ(b.at(TEVRA::PERFUSION), subject + "/PERFUSION/s_perf.nii.gz");
  EXPECT_EQ(b.at(TEVRA::T1Gd), subject + "/CONVENTIONAL/s_t1ce.nii.gz");
  EXPECT_EQ(b.at(TEVRA::FLAIR), subject + "/CONVENTIONAL/s_flair.img");
  EXPECT_EQ(b.at(TEVRA::DTI_TR), subject + "/DTI/s_tr.nii.gz");

  // Testing needs no drawing and puts none in the map.
  const auto testing =
    GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(TEVRA::TESTING, input, true, true, true, false);
  // All four subjects qualify once drawings are not asked for, in the order C, a, b, d, so index 1
  // is the subject that training left out for lacking both.
  ASSERT_EQ(testing.size(), 4u);
  EXPECT_EQ(testing[1].at(TEVRA::SUDOID), "a");
  EXPECT_EQ(testing[1].size(), 11u);
  // The key is absent, not empty. Looking it up with at() would throw, so code that handles both
  // uses has to check for it first.
  EXPECT_EQ(testing[1].count(TEVRA::NEAR), 0u);
}

TEST(RecurrenceSubjectScan, SwitchesDecideWhatIsReadAndRequired)
{
  const std::string input = tevra_testing::MakeScratchDir("recurrence");
  WriteRecurrenceSubjectFolder(input, "noConventional", false);
  ::remove((input + "/noConventional/CONVENTIONAL/s_t2.nii").c_str());
  WriteRecurrenceSubjectFolder(input, "noPerfusion", false);
  ::remove((input + "/noPerfusion/PERFUSION/s_perf.nii.gz").c_str());
  WriteRecurrenceSubjectFolder(input, "wholeSeriesName", false);
  // The diffusion series token wins over the FA token: no FA map.
  ::rename((input + "/wholeSeriesName/DTI/s_fa.nii.gz").c_str(),
           (input + "/wholeSeriesName/DTI/case01_dti_fa.nii.gz").c_str());

  // Scans for testing with the given switches and returns the IDs of the qualified subjects in
  // scan order, so one line can state what a combination lets through.
  auto names = [&](bool t1, bool dti, bool perfusion)
  {
    std::vector<std::string> found;
    for (const SubjectMap& subject :
         GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(TEVRA::TESTING, input, t1, dti, perfusion, true))
      found.push_back(subject.at(TEVRA::SUDOID));
    return found;
  };
  // With all three folders read, each subject fails on the one image it lacks.
  EXPECT_EQ(names(true, true, true), std::vector<std::string>{});
  GlioblastomaSubjects::LeftOutSubjects leftOut;
  GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(TEVRA::TESTING, input, true, true, true, true, &leftOut);
  EXPECT_EQ(leftOut, (GlioblastomaSubjects::LeftOutSubjects{ { "noConventional", "no T2 image in CONVENTIONAL" },
                                                             { "noPerfusion", "no perfusion image in PERFUSION" },
                                                             { "wholeSeriesName", "no FA image in DTI" } }));
  // Only PERFUSION is read, so the gaps in CONVENTIONAL and DTI no longer count and "noPerfusion"
  // alone drops out. The next two lines switch other folders off in the same way.
  EXPECT_EQ(names(false, false, true), (std::vector<std::string>{ "noConventional", "wholeSeriesName" }));
  EXPECT_EQ(names(true, false, false), (std::vector<std::string>{ "noPerfusion", "wholeSeriesName" }));
  EXPECT_EQ(names(false, true, true), (std::vector<std::string>{ "noConventional" }));

  // Folders that are not read leave their keys present and empty.
  const auto subjects =
    GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(TEVRA::TESTING, input, false, false, false, false);
  // With everything switched off, even the three damaged subjects qualify.
  ASSERT_EQ(subjects.size(), 3u);
  EXPECT_EQ(subjects[0].at(TEVRA::T1), "");
  EXPECT_EQ(subjects[0].at(TEVRA::DTI_AX), "");
  EXPECT_EQ(subjects[1].at(TEVRA::PERFUSION), "");
}

TEST(PseudoProgressionSubjectScan, EveryImageIsRequiredAndFeaturesAreOptional)
{
  const std::string input = tevra_testing::MakeScratchDir("pseudo");
  WritePseudoProgressionSubjectFolder(input, "withFeatures");
  touch(input + "/withFeatures/features.csv");
  WritePseudoProgressionSubjectFolder(input, "plain");
  WritePseudoProgressionSubjectFolder(input, "noPh");
  ::remove((input + "/noPh/PERFUSION/s_ph.nii.gz").c_str());
  // Complete for a recurrence scan, but without the RCBV, pSR and PH maps that this scan also
  // needs.
  WriteRecurrenceSubjectFolder(input, "recurrenceOnly", true);

  const auto subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(input, true, true);
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0].at(TEVRA::SUDOID), "plain");
  EXPECT_EQ(subjects[0].at(TEVRA::FEAT), "");
  // The count includes FEAT, which is present and empty for a subject without features.csv.
  EXPECT_EQ(subjects[0].size(), 15u);
  const std::string subject = input + "/withFeatures";
  EXPECT_EQ(subjects[1].at(TEVRA::FEAT), subject + "/features.csv");
  EXPECT_EQ(subjects[1].at(TEVRA::RCBV), subject + "/PERFUSION/s_rcbv.nii.gz");
  EXPECT_EQ(subjects[1].at(TEVRA::pSR), subject + "/PERFUSION/s_psr.nii.gz");
  EXPECT_EQ(subjects[1].at(TEVRA::PH), subject + "/PERFUSION/s_ph.nii.gz");
  EXPECT_EQ(subjects[1].at(TEVRA::PERFUSION), subject + "/PERFUSION/s_perf.nii.gz");

  GlioblastomaSubjects::LeftOutSubjects leftOut;
  GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(input, true, true, &leftOut);
  ASSERT_EQ(leftOut.size(), 2u);
  EXPECT_EQ(leftOut[0], std::make_pair(std::string("noPh"), std::string("no PH image in PERFUSION")));
  EXPECT_EQ(leftOut[1], std::make_pair(std::string("recurrenceOnly"), std::string("no RCBV, pSR or PH image in PERFUSION")));

  // Conventional or diffusion images not read: no subject qualifies, and the
  // reason says the images were switched off.
  leftOut.clear();
  EXPECT_TRUE(GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(input, false, true, &leftOut).empty());
  ASSERT_EQ(leftOut.size(), 4u);
  // Index 1 is "plain", a complete subject: the order is noPh, plain, recurrenceOnly,
  // withFeatures. Its reason therefore blames the switch and not a missing file.
  EXPECT_EQ(leftOut[1].second, "CONVENTIONAL not read (the conventional images are switched off, yet required)");
  EXPECT_TRUE(GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(input, true, false).empty());
}

TEST(SubjectScanExtensions, OnlyLowerCaseImageExtensions)
{
  // The extension is passed with its leading dot and in full. ".nii.gz" is accepted but ".gz" is
  // refused, so a caller that cuts a name at its last dot would lose every compressed image.
  for (const char* accepted : { ".img", ".nii", ".nii.gz" })
    EXPECT_TRUE(GlioblastomaSubjects::isSupportedImageExtension(accepted)) << accepted;
  for (const char* refused : { ".NII.GZ", ".hdr", ".gz", "", ".nrrd" })
    EXPECT_FALSE(GlioblastomaSubjects::isSupportedImageExtension(refused)) << refused;
}
} // namespace
