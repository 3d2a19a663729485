// The modality enumeration, its name table and the guess from a file name.
#include "ImageModality.h"

#include "ScratchHome.h"
#include "ToolkitError.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks that the modality enumeration and its name table stay in step, and that a file name leads
// to the expected modality. The enumeration value serves directly as the index into the table, so
// a change of order in one needs the same change in the other. The guess works on the text of the
// name alone unless its second argument asks for the file to exist.
TEST(ImageModality, NamesFollowTheEnumerationOrder)
{
  const std::vector<std::pair<TEVRA::ImageModalityType, std::string>> names = {
    { TEVRA::DEF, "DEF" },       { TEVRA::T1, "T1" },
    { TEVRA::T1Gd, "T1Gd" },     { TEVRA::T2, "T2" },
    { TEVRA::FLAIR, "FLAIR" },   { TEVRA::DTI_AX, "DTI_AX" },
    { TEVRA::DTI_FA, "DTI_FA" }, { TEVRA::DTI_RAD, "DTI_RAD" },
    { TEVRA::DTI_TR, "DTI_TR" }, { TEVRA::PERFUSION, "PERFUSION" },
    { TEVRA::DTI, "DTI" },       { TEVRA::REC, "REC" },
    { TEVRA::PP, "PP" },         { TEVRA::CT, "CT" },
    { TEVRA::PET, "PET" },       { TEVRA::pSR, "pSR" },
    { TEVRA::PH, "PH" },         { TEVRA::RCBV, "RCBV" },
    { TEVRA::SEG, "SEG" },       { TEVRA::ATLAS, "ATLAS" },
    { TEVRA::PARAMS, "PARAMS" }, { TEVRA::SUDOID, "SUDOID" },
    { TEVRA::NEAR, "NEAR" },     { TEVRA::FAR, "FAR" },
    { TEVRA::FFDM, "FFDM" },     { TEVRA::FEAT, "FEAT" },
  };
  // Checked first because the loop indexes the name table with every position of this list.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(ImageModalityCount));
  for (std::size_t value = 0; value < names.size(); ++value)
  {
    EXPECT_EQ(static_cast<std::size_t>(names[value].first), value);
    EXPECT_EQ(std::string(ImageModalityNames[value]), names[value].second);
    // Each name sits in a fixed array of 15 characters, which leaves 14 for the text before the
    // terminator.
    EXPECT_EQ(sizeof(ImageModalityNames[value]), 15u);
  }
}

TEST(ImageModality, GuessFromTheBaseNameInGroupOrder)
{
  // Several rows hold two candidates and so fix the precedence: "case_t2_flair" is FLAIR but
  // "case_t1_flair" is T1, and "case_dti_fa" is DTI. Others show plain substring matches, as
  // "graph" gives PH, and that folder names do not count.
  const std::vector<std::pair<std::string, TEVRA::ImageModalityType>> cases = {
    { "Patient_T1CE.nii.gz", TEVRA::T1Gd },
    { "sub_t1-gd.nii.gz", TEVRA::T1Gd },
    { "case_t1.nii.gz", TEVRA::T1 },
    { "case_T2.nii.gz", TEVRA::T2 },
    { "case_t2_flair.nii.gz", TEVRA::FLAIR },
    { "case_t2flair.nii.gz", TEVRA::FLAIR },
    { "case_flair.nii.gz", TEVRA::FLAIR },
    { "case_t1_flair.nii.gz", TEVRA::T1 },
    { "dwi_b0.nii.gz", TEVRA::DTI },
    { "case_dti_fa.nii.gz", TEVRA::DTI },
    { "case_fa.nii.gz", TEVRA::DTI_FA },
    { "case_rad.nii", TEVRA::DTI_RAD },
    { "case_axial.nii.gz", TEVRA::DTI_AX },
    { "case_trace.nii.gz", TEVRA::DTI_TR },
    { "graph.nii.gz", TEVRA::PH },
    { "case_trial.nii.gz", TEVRA::DTI_TR },
    { "superfusion.nii.gz", TEVRA::PERFUSION },
    { "trial_2.nii.gz", TEVRA::DEF },
    { "case_DSC.nii.gz", TEVRA::PERFUSION },
    { "mask_label.nii.gz", TEVRA::SEG },
    { "ct2pet_fused.nii.gz", TEVRA::CT },
    { "case_pet.nii.gz", TEVRA::PET },
    { "case_rCBV.nii.gz", TEVRA::RCBV },
    { "case_psr.nii.gz", TEVRA::pSR },
    { "image.nii.gz", TEVRA::DEF },
    { ".nii.gz", TEVRA::DEF },
    { "/data/t1ce/scan.nii.gz", TEVRA::DEF },
    { "/data/t1ce/T1_scan.nii.gz", TEVRA::T1 },
  };
  for (const auto& [name, expected] : cases)
  {
    const TEVRA::ImageModalityType guessed = modalityFromFileName(name, false);
    EXPECT_EQ(guessed, expected) << name << " gave " << ImageModalityNames[guessed];
  }
}

// With true, a missing file throws even though its name alone would give T1; with false, the same
// path is judged without the file.
TEST(ImageModality, CheckedGuessNeedsAnExistingFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("modality");
  tevra_testing::WriteTextFile(folder + "/case_flair.nii.gz", "x");
  EXPECT_EQ(modalityFromFileName(folder + "/case_flair.nii.gz", true), TEVRA::FLAIR);
  EXPECT_THROW(modalityFromFileName(folder + "/case_t1.nii.gz", true), orvel::ToolkitError);
  EXPECT_EQ(modalityFromFileName(folder + "/case_t1.nii.gz", false), TEVRA::T1);
}
