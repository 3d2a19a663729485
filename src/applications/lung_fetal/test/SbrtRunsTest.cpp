/*
 * Checks how SBRT runs judge and store their loaded images: which modalities form a usable pair,
 * which files get written, and which sentence a refused run gives. The helpers build loaded images
 * in memory and return a thrown ApplicationFailure as text, so refusals compare as strings.
 */
#include "SbrtRuns.h"

#include "ApplicationFailure.h"
#include "FailureText.h"
#include "ImageModality.h"
#include "ImageReading.h"
#include "LungTestImages.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace LungTestImages;

namespace
{
SbrtLoadedImage Loaded(int modality, const ImageType::Pointer& image)
{
  return { modality, image };
}

std::string FailureOf(const std::function<void()>& run)
{
  return tevra_testing::FailureText<ApplicationFailure>(run);
}
} // namespace

TEST(SbrtRuns, ACtAndPetPairIsRequiredInAnyOrder)
{
  const ImageType::Pointer image = Filled(1.0F);
  struct Case
  {
    std::vector<int> modalities;
    std::string problem;
  };
  // An empty problem means the pair is accepted. Two CT images count as a missing PET, while a
  // third modality beside a complete pair gets the sentence starting with "Only".
  const std::vector<Case> cases = {
    { { TEVRA::CT, TEVRA::PET }, "" },
    { { TEVRA::PET, TEVRA::CT }, "" },
    { { TEVRA::CT, TEVRA::CT }, "Both CT and PET need to be loaded for SBRT" },
    { { TEVRA::PET }, "Both CT and PET need to be loaded for SBRT" },
    { { TEVRA::CT, TEVRA::PET, TEVRA::T1 }, "Only CT and PET need to be loaded for SBRT" },
    { {}, "Both CT and PET need to be loaded for SBRT" },
  };
  for (const Case& c : cases)
  {
    std::vector<SbrtLoadedImage> images;
    for (int modality : c.modalities)
    {
      images.push_back(Loaded(modality, image));
    }
    EXPECT_EQ(SbrtPairProblem(images), c.problem) << ::testing::PrintToString(c.modalities);
  }
}

TEST(SbrtRuns, InputsAreWrittenInLoadOrderUntilAnotherModality)
{
  // The last path component is not created here, so the writer has to make it.
  const std::string folder = tevra_testing::MakeScratchDir("sbrt") + "/removed meanwhile";
  const SbrtInputFiles files =
    WriteSbrtInputs({ Loaded(TEVRA::PET, Pet()), Loaded(TEVRA::T1, Ct()), Loaded(TEVRA::CT, Ct()) }, folder);
  // PET is written, T1 ends the writing, and the CT behind it is not reached, so its path stays
  // empty.
  EXPECT_TRUE(files.otherModality);
  EXPECT_TRUE(files.ct.empty());
  ASSERT_FALSE(files.pet.empty());
  // The folder is made again, and the PET file holds the PET image.
  const auto pet = ReadImage<ImageType>(files.pet);
  ASSERT_TRUE(pet);
  EXPECT_EQ(pet->GetLargestPossibleRegion(), Pet()->GetLargestPossibleRegion());
  EXPECT_FALSE(std::filesystem::exists(folder + "/ct.nii.gz"));
}

TEST(SbrtRuns, RunsRefuseWithTheUsersSentence)
{
  SbrtInputs inputs;
  inputs.workFolder = tevra_testing::MakeScratchDir("sbrt");
  inputs.images = { Loaded(TEVRA::CT, Ct()), Loaded(TEVRA::CT, Ct()) };
  inputs.drawing = Filled(0.0F);
  EXPECT_EQ(FailureOf([&] { RunLungField(inputs); }), "Both CT and PET need to be loaded for SBRT");
  EXPECT_EQ(FailureOf([&] { RunSbrtNodule({}, inputs); }), "Both CT and PET need to be loaded for SBRT");
  // The analysis asks for PET, so the same two CT images draw a different sentence.
  EXPECT_EQ(FailureOf([&] { RunSbrtAnalysis(inputs, inputs.workFolder); }),
            "PET image needs to be loaded for SBRT Analysis");
  inputs.images = { Loaded(TEVRA::PET, Pet()) };
  // With PET present the image check passes, and the missing model folder decides.
  EXPECT_EQ(FailureOf([&] { RunSbrtAnalysis(inputs, inputs.workFolder + "/no model"); }),
            "Model files not found. Please re-select the directory containing model files.");
  // A PET image without uptake has no body: the lung field's own reason, as it is.
  inputs.images = { Loaded(TEVRA::CT, Ct()), Loaded(TEVRA::PET, Filled(0.0F)) };
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(FailureOf([&] { RunLungField(inputs); }).rfind("No body region was found", 0), 0u);
}
