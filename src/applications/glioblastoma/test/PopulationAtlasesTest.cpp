#include "PopulationAtlases.h"
#include "GlioblastomaTestImages.h"
#include "ImageFixtures.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>

// Population atlases and location features of three subjects on a three-region
// atlas of 20 x 10 x 10 voxels: region 1 for x < 6, 2 for 6 <= x < 12, 3 above.
namespace
{
using namespace glioblastoma_testing;

struct AtlasCase
{
  std::string folder = tevra_testing::MakeScratchDir("atlases");
  std::string regions;
  std::vector<std::string> subjects;

  AtlasCase()
  {
    auto atlas = MakeImage({ 20, 10, 10 });
    Fill(atlas, 1, [](const Index3& i) { return i[0] < 6; });
    Fill(atlas, 2, [](const Index3& i) { return i[0] >= 6 && i[0] < 12; });
    Fill(atlas, 3, [](const Index3& i) { return i[0] >= 12; });
    regions = WriteNifti(atlas, folder, "regions.nii.gz");

    // Subject 1: two core pieces of 200 voxels, one in region 1, one in 3,
    // plus edema at (10, 0, 0).
    auto first = MakeImage({ 20, 10, 10 });
    Fill(first, 4, [](const Index3& i) { return i[0] == 4 || i[0] == 5 || i[0] == 12 || i[0] == 13; });
    Fill(first, 1, [](const Index3& i) { return i[0] == 12 && i[1] < 5; });
    Set(first, { 10, 0, 0 }, 2);
    // Subject 2: a single piece of exactly 100 voxels in region 2.
    auto second = MakeImage({ 20, 10, 10 });
    Fill(second, 4, [](const Index3& i) { return i[0] == 8; });
    // Subject 3: core at x = 5 like subject 1 and at (10, 0, 0) where subject 1 has edema.
    auto third = MakeImage({ 20, 10, 10 });
    Fill(third, 1, [](const Index3& i) { return i[0] == 5 || i[0] == 4; });
    Set(third, { 10, 0, 0 }, 4);
    subjects = { WriteNifti(first, folder, "first.nii.gz"), WriteNifti(second, folder, "second.nii.gz"),
                 WriteNifti(third, folder, "third.nii.gz") };
  }
};

TEST(PopulationAtlases, MapsCountTheSubjectsWithCoreAtEachVoxel)
{
  AtlasCase c;
  PopulationAtlases atlases;
  std::vector<PopulationAtlases::ImageType::Pointer> maps;
  const std::string printed = imageio_testing::CaptureStdout(
    [&] {
      maps = atlases.GeneratePopualtionAtlas(c.subjects, { 1, 3, 1 }, c.regions, 3, c.folder);
    });
  EXPECT_TRUE(atlases.m_LastErrorMessage.empty());
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(At(maps[0], { 5, 3, 3 }), 2.0f);  // subjects 1 and 3
  EXPECT_EQ(At(maps[0], { 12, 3, 3 }), 1.0f); // subject 1 only
  EXPECT_EQ(At(maps[0], { 10, 0, 0 }), 1.0f); // edema of subject 1 adds nothing
  EXPECT_EQ(CountNonZero(maps[1]), 0u);       // no subject has number 2
  EXPECT_EQ(CountNonZero(maps[2]), 100u);     // subject 2's small piece still counts
  EXPECT_EQ(maps[0]->GetSpacing(), maps[2]->GetSpacing());
  EXPECT_EQ(printed, "Atlas # = 1\nSubject # = 1\nSubject # = 2\nAtlas # = 2\nAtlas # = 3\nSubject # = 1\n");
}

TEST(PopulationAtlases, LocationFeaturesAreSharesOfTheCleanedCore)
{
  AtlasCase c;
  PopulationAtlases atlases;
  itk::VariableSizeMatrix<double> features;
  std::string printed = imageio_testing::CaptureStdout(
    [&] { EXPECT_TRUE(atlases.CalculateSpatialLocationFeatures(c.subjects, c.regions, 3, features, c.folder)); });
  ASSERT_EQ(features.Rows(), 3u);
  ASSERT_EQ(features.Cols(), 3u);
  EXPECT_EQ(features(0, 0), 50);
  EXPECT_EQ(features(0, 1), 0);
  EXPECT_EQ(features(0, 2), 50);
  // A single piece of 100 voxels is removed: no share is a number.
  EXPECT_TRUE(std::isnan(features(1, 0)) && std::isnan(features(1, 1)) && std::isnan(features(1, 2)));
  // Subject 3: 200 voxels in region 1; its single voxel in region 2 is removed.
  EXPECT_EQ(features(2, 0), 100);
  EXPECT_EQ(features(2, 1), 0);
  EXPECT_NE(printed.find("Calculating location features for image: " + c.subjects[0] +
                         "\nNumber of tumor voxels=400\nRaw voxels in region # 1 = 200\n"
                         "Raw voxels in region # 2 = 0\nRaw voxels in region # 3 = 200\n"),
            std::string::npos)
    << printed;

  // An empty list gives a matrix without rows.
  EXPECT_TRUE(atlases.CalculateSpatialLocationFeatures({}, c.regions, 3, features, c.folder));
  EXPECT_EQ(features.Rows(), 0u);
}

TEST(PopulationAtlases, UnreadableFilesAndOtherGridsFailAndTheNextRunStartsClean)
{
  AtlasCase c;
  PopulationAtlases atlases;
  itk::VariableSizeMatrix<double> features;
  std::string stderrText;
  // A missing region atlas.
  const std::string missing = c.folder + "/missing.nii.gz";
  stderrText = imageio_testing::CaptureStderr(
    [&]
    {
      imageio_testing::CaptureStdout(
        [&] {
          EXPECT_TRUE(atlases.GeneratePopualtionAtlas(c.subjects, { 1, 1, 1 }, missing, 1, c.folder).empty());
        });
    });
  EXPECT_EQ(atlases.m_LastErrorMessage.rfind("Cannot read the atlas file " + missing + ".Error code : ", 0), 0u)
    << atlases.m_LastErrorMessage;
  EXPECT_NE(stderrText.find(atlases.m_LastErrorMessage), std::string::npos);

  // A successful run clears the message of the failure before it.
  imageio_testing::CaptureStdout(
    [&] {
      EXPECT_EQ(atlases.GeneratePopualtionAtlas(c.subjects, { 1, 1, 1 }, c.regions, 1, c.folder).size(), 1u);
    });
  EXPECT_EQ(atlases.m_LastErrorMessage, "");

  // A segmentation that cannot be read, during either operation.
  std::vector<std::string> withMissing = { c.subjects[0], missing };
  imageio_testing::CaptureStderr(
    [&]
    {
      imageio_testing::CaptureStdout(
        [&]
        {
          EXPECT_TRUE(atlases.GeneratePopualtionAtlas(withMissing, { 1, 1 }, c.regions, 1, c.folder).empty());
          EXPECT_EQ(atlases.m_LastErrorMessage.rfind("Cannot read the segmentation file " + missing, 0), 0u);
          EXPECT_FALSE(atlases.CalculateSpatialLocationFeatures(withMissing, c.regions, 3, features, c.folder));
        });
    });
  EXPECT_EQ(features.Rows(), 2u);
  EXPECT_EQ(features(0, 0), 50); // the row computed before the failure stays

  // A segmentation on another grid.
  const std::string shifted = WriteNifti(MakeImage({ 20, 10, 10 }, { 1, 1, 2 }), c.folder, "shifted.nii.gz");
  imageio_testing::CaptureStderr(
    [&]
    {
      imageio_testing::CaptureStdout(
        [&]
        {
          EXPECT_TRUE(atlases.GeneratePopualtionAtlas({ shifted }, { 1 }, c.regions, 1, c.folder).empty());
          EXPECT_NE(atlases.m_LastErrorMessage.find("another voxel grid"), std::string::npos);
          EXPECT_FALSE(atlases.CalculateSpatialLocationFeatures({ shifted }, c.regions, 3, features, c.folder));
          EXPECT_NE(atlases.m_LastErrorMessage.find(shifted), std::string::npos);
          // Not one atlas number per segmentation.
          EXPECT_TRUE(atlases.GeneratePopualtionAtlas(c.subjects, { 1 }, c.regions, 1, c.folder).empty());
          EXPECT_FALSE(atlases.m_LastErrorMessage.empty());
        });
    });
}
} // namespace
