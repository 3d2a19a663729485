// The SBRT prognostic model: the features of the largest nodule part, risks
// computed by hand from small model files, and the model files it refuses.
#include "SBRTAnalysis.h"

#include "ImageWriting.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
using ImageType = SBRTAnalysis::ImageType;

ImageType::Pointer Blank(float value)
{
  auto image = ImageType::New();
  ImageType::RegionType region;
  region.SetSize({ { 16, 16, 12 } });
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

// The nodule: a 3 x 3 x 3 block of label 1 with PET 10 + x (x = 4, 5, 6, so
// mean 15, minimum 14, maximum 16); a separate 2-voxel part of label 1 with PET
// 100; label 2 voxels with PET 500 touching the block.
struct Nodule
{
  std::string folder;
  std::string pet;
  std::string mask;
};

Nodule WriteNodule(bool withLabel = true)
{
  Nodule nodule;
  nodule.folder = tevra_testing::MakeScratchDir("sbrt");
  nodule.pet = nodule.folder + "/pet.nii.gz";
  nodule.mask = nodule.folder + "/mask.nii.gz";
  ImageType::Pointer pet = Blank(1.0F);
  ImageType::Pointer mask = Blank(0.0F);
  // Without the label the same voxels are marked 3, so the mask is not empty but holds no voxel of
  // label 1.
  const float label = withLabel ? 1.0F : 3.0F;
  for (int z = 4; z < 7; ++z)
    for (int y = 4; y < 7; ++y)
      for (int x = 4; x < 7; ++x)
      {
        pet->SetPixel({ { x, y, z } }, 10.0F + static_cast<float>(x));
        mask->SetPixel({ { x, y, z } }, label);
      }
  // These two voxels do not touch the block and form a part of their own. If they were counted,
  // the maximum would be 100 and the voxel count 29.
  for (int x = 11; x < 13; ++x)
  {
    pet->SetPixel({ { x, 11, 8 } }, 100.0F);
    mask->SetPixel({ { x, 11, 8 } }, label);
  }
  // These voxels share a face with the block at x = 6. They show that the label separates the
  // nodule from its neighbours: taken in, they would raise the maximum to 500.
  for (int y = 4; y < 7; ++y)
  {
    pet->SetPixel({ { 7, y, 5 } }, 500.0F);
    mask->SetPixel({ { 7, y, 5 } }, 2.0F);
  }
  // The non-fatal check is needed because a fatal one returns without a value, which this function
  // cannot do.
  EXPECT_TRUE(WriteImageFile(pet, nodule.pet));
  EXPECT_TRUE(WriteImageFile(mask, nodule.mask));
  return nodule;
}

std::string Row(const std::vector<float>& values)
{
  std::ostringstream text;
  // The classic locale writes a point as the decimal sign, whatever the global locale is.
  text.imbue(std::locale::classic());
  for (const float value : values)
  {
    text << value << ' ';
  }
  return text.str();
}

// A projection file with lower bounds 0 and upper bounds 1 except the ones
// given, and one weight row per entry of weights.
std::string ProjectionText(std::vector<float> lower, std::vector<float> upper,
                           const std::vector<std::vector<float>>& weights)
{
  std::string text = Row(lower) + "\n" + Row(upper) + "\n";
  for (const auto& row : weights)
  {
    text += Row(row) + "\n";
  }
  return text;
}

// A row of 30 entries, one per feature. Used as weights with the others at 0, it makes a
// meta-feature depend on a single feature, which keeps the risks computable by hand.
std::vector<float> Only(std::size_t position, float value, float others = 0.0F)
{
  std::vector<float> row(30, others);
  row[position] = value;
  return row;
}

class SBRTAnalysisRun : public ::testing::Test
{
protected:
  // Images are read before the features are extracted, and both are done before a test starts.
  // Only the paths of the model files are set here; each test writes its own contents to them.
  void SetUp() override
  {
    nodule = WriteNodule();
    analysis.ReadImages(nodule.pet, nodule.mask);
    analysis.ExtractFeatures();
    projection = nodule.folder + "/" + SBRTAnalysis::ProjectionFileName;
    cox = nodule.folder + "/" + SBRTAnalysis::CoxFileName;
  }

  Nodule nodule;
  // The argument is the mask label of the nodule.
  SBRTAnalysis analysis{ 1 };
  std::string projection;
  std::string cox;
};
} // namespace

TEST_F(SBRTAnalysisRun, FeaturesDescribeTheLargestPartOfTheNoduleLabelOnly)
{
  const std::vector<float>& f = analysis.GetFeatures();
  ASSERT_EQ(f.size(), 30u);
  EXPECT_EQ(f[0], 27.0F); // voxels of the larger part
  EXPECT_EQ(f[5], 14.0F); // minimum PET
  EXPECT_EQ(f[6], 16.0F); // maximum PET
  EXPECT_FLOAT_EQ(f[7], 15.0F);
  // Population variance of 9 voxels each of 14, 15, 16.
  EXPECT_NEAR(f[9], 2.0F / 3.0F, 0.05F);
  // Feature 8 is the square root of feature 9, so the standard deviation, about 0.816.
  EXPECT_NEAR(f[8] * f[8], f[9], 1e-4F);
  for (std::size_t i = 0; i < f.size(); ++i)
  {
    EXPECT_FALSE(std::isnan(f[i])) << "feature " << i;
  }
}

TEST_F(SBRTAnalysisRun, RisksFollowTheModelFilesByHand)
{
  // Meta-feature 1 = 2 * (voxels - 7) / 20; meta-feature 2 = -1 * (mean - 10) / 10.
  std::vector<float> lower(30, 0.0F), upper(30, 1.0F);
  // With these bounds the 27 voxels scale to (27 - 7) / 20 = 1 and the mean of 15 to (15 - 10) /
  // 10 = 0.5. The weights 2 and -1 then give the meta-features 2 and -0.5.
  lower[0] = 7.0F;
  upper[0] = 27.0F;
  lower[7] = 10.0F;
  upper[7] = 20.0F;
  tevra_testing::WriteTextFile(projection, ProjectionText(lower, upper, { Only(0, 2.0F), Only(7, -1.0F) }));
  // Survival: (m1 - 0.5) * 0.8 + (m2 - 0) * 2; nodal failure: (m1 - 1) * -1 + (m2 + 1) * 0.25.
  tevra_testing::WriteTextFile(cox, "0.5 0\n0.8 2\n1 -1\n-1 0.25\n");

  // Capturing has to start before the call, as the risks are printed while they are computed.
  testing::internal::CaptureStdout();
  analysis.GetPredictedRisks(projection, cox);
  const std::string printed = testing::internal::GetCapturedStdout();

  const double m1 = 2.0 * (27.0 - 7.0) / (20.0 + 1e-9);
  const double m2 = -1.0 * (15.0 - 10.0) / (10.0 + 1e-9);
  // The exponents are 1.5 * 0.8 - 0.5 * 2 = 0.2 for survival and 1 * -1 + 0.5 * 0.25 = -0.875 for
  // nodal failure, so the risks are about 1.221 and 0.417. The 1e-9 in the divisors is far below
  // the tolerance.
  const double survival = std::exp((m1 - 0.5) * 0.8 + m2 * 2.0);
  const double nodal = std::exp((m1 - 1.0) * -1.0 + (m2 + 1.0) * 0.25);
  ASSERT_EQ(analysis.GetRisks().size(), 2u);
  EXPECT_NEAR(analysis.GetRisks()[0], survival, 1e-5 * survival);
  EXPECT_NEAR(analysis.GetRisks()[1], nodal, 1e-5 * nodal);
  // The expected text is built from the computed risks, so it tests wording and number format; the
  // values themselves are tested above.
  EXPECT_EQ(printed, "Get predicted risks ...\nPredicted risk (survival): " + std::to_string(analysis.GetRisks()[0]) +
                       "\nPredicted risk (nodal failure): " + std::to_string(analysis.GetRisks()[1]) + "\n");
}

TEST_F(SBRTAnalysisRun, TextAfterTheNumbersOfARowIsIgnored)
{
  std::vector<float> lower(30, 0.0F), upper(30, 100.0F);
  // A single weight row gives one meta-feature, and the second file then needs one number in each
  // of its four rows.
  tevra_testing::WriteTextFile(projection, ProjectionText(lower, upper, { Only(0, 1.0F) }));
  // Centre 0.27 = 27 / 100: survival exp(0) = 1; nodal failure exp((0.27 - 0) * 1).
  tevra_testing::WriteTextFile(cox, "0.27 survival centre\n1 # coefficient\n0\n1\n");
  analysis.GetPredictedRisks(projection, cox);
  EXPECT_NEAR(analysis.GetRisks()[0], 1.0F, 1e-5F);
  EXPECT_NEAR(analysis.GetRisks()[1], std::exp(0.27F), 1e-5F);
}

TEST_F(SBRTAnalysisRun, ModelFilesThatDoNotFitAreRefusedNamingTheFileAndTheFault)
{
  const std::vector<float> lower(30, 0.0F), upper(30, 1.0F);
  // Two weight rows go with two columns in goodCox, whose rows are centres and coefficients for
  // survival, then the same for nodal failure.
  const std::string goodProjection = ProjectionText(lower, upper, { Only(0, 1.0F), Only(1, 1.0F) });
  const std::string goodCox = "0 0\n1 1\n0 0\n1 1\n";
  std::vector<float> shortUpper(29, 1.0F);
  struct Case
  {
    const char* what;
    std::string projectionText;
    std::string coxText;
    bool projectionAtFault;
    const char* expected;
  };
  // Rows are counted from 1: the bounds are rows 1 and 2 of the projection file, and the weights
  // start at row 3. In the bounds case and the case without weights, goodCox has more columns than
  // there are weight rows, yet the projection must be the file blamed. In the last case reading
  // stops at the x, so one coefficient is left.
  const Case cases[] = {
    { "short bounds row", ProjectionText(lower, shortUpper, { Only(0, 1.0F) }), goodCox, true,
      "row 2 holds 29 bounds" },
    { "short weight row", ProjectionText(lower, upper, { std::vector<float>(29, 1.0F) }), "0\n1\n0\n1\n", true,
      "row 3 holds 29 weights" },
    { "long weight row", ProjectionText(lower, upper, { std::vector<float>(31, 1.0F) }), "0\n1\n0\n1\n", true,
      "row 3 holds 31 weights" },
    { "no weight row", ProjectionText(lower, upper, {}), goodCox, true, "it has 2 rows" },
    { "one outcome", goodProjection, "0 0\n1 1\n", false, "it has 2 rows" },
    { "three outcomes", goodProjection, goodCox + "0 0\n1 1\n", false, "it has 6 rows" },
    { "short centre row", goodProjection, "0\n1 1\n0 0\n1 1\n", false, "row 1 holds 1 centres" },
    { "long centre row", goodProjection, "0 0\n1 1\n0 0 0\n1 1 1\n", false, "row 3 holds 3 centres" },
    { "short coefficient row", goodProjection, "0 0\n1 1\n0 0\n1\n", false, "row 4 holds 1 coefficients" },
    { "cut number", goodProjection, "0 0\n1 1\n0 0\n1 x1\n", false, "row 4 holds 1 coefficients" },
  };
  for (const Case& c : cases)
  {
    // Both files are rewritten for each case, so no case sees the text of the one before.
    tevra_testing::WriteTextFile(projection, c.projectionText);
    tevra_testing::WriteTextFile(cox, c.coxText);
    try
    {
      analysis.GetPredictedRisks(projection, cox);
      ADD_FAILURE() << c.what << " was accepted";
    }
    catch (const SBRTAnalysisError& error)
    {
      const std::string message = error.what();
      // The message must hold the path of the faulty file as well as the fault, so blaming the
      // wrong file fails even when the wording is right.
      EXPECT_NE(message.find(c.projectionAtFault ? projection : cox), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
    }
  }
  EXPECT_THROW(analysis.GetPredictedRisks(nodule.folder + "/none.txt", cox), SBRTAnalysisError);
}

TEST(SBRTAnalysisInputs, AMaskWithoutTheNoduleLabelIsRefused)
{
  const Nodule nodule = WriteNodule(false);
  SBRTAnalysis analysis(1);
  // The refusal is expected from ReadImages itself, before any features are extracted.
  try
  {
    analysis.ReadImages(nodule.pet, nodule.mask);
    ADD_FAILURE() << "a mask without label 1 was accepted";
  }
  catch (const SBRTAnalysisError& error)
  {
    EXPECT_NE(std::string(error.what()).find("holds no voxel of label 1"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(nodule.mask), std::string::npos);
  }
  EXPECT_THROW(analysis.ReadImages(nodule.folder + "/none.nii.gz", nodule.mask), SBRTAnalysisError);
}
