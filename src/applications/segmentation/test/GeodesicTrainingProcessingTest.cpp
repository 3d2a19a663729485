#include "GeodesicTrainingProcessing.h"
#include "SegmentationTestImages.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace GeodesicTrainingSegmentation;
using segmentation_testing::MakeImage;
using segmentation_testing::Values;

namespace
{
using Float2 = itk::Image<float, 2>;
using Float3 = itk::Image<float, 3>;
using Int2 = itk::Image<int, 2>;
using Int3 = itk::Image<int, 3>;

bool FileExists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}
} // namespace

TEST(GeodesicTrainingProcessing, WorkingGridCases)
{
  const struct
  {
    std::array<std::uint64_t, 3> size;
    std::array<double, 3> spacing;
    bool limitOn;
    int limit;
    bool resampleForSpacing;
    bool overLimit;
    std::array<std::uint64_t, 3> newSize;
    std::array<double, 3> newSpacing;
  } cases[] = {
    { { 20, 20, 10 }, { 1.0, 1.0, 1.05 }, false, 0, false, false, { 20, 20, 10 }, { 1.0, 1.0, 1.05 } },
    { { 256, 256, 40 }, { 0.5, 0.5, 2.0 }, false, 0, true, false, { 256, 256, 160 }, { 0.5, 0.5, 0.5 } },
    { { 200, 200, 50 }, { 0.9, 1.0, 3.0 }, false, 0, true, false, { 200, 222, 166 }, { 0.9, 0.9, 0.9 } },
    { { 512, 512, 1 }, { 0.5, 0.5, 5.0 }, false, 0, false, false, { 512, 512, 1 }, { 0.5, 0.5, 5.0 } },
    { { 400, 400, 250 }, { 1.0, 1.0, 1.0 }, true, 5000000, false, true, { 200, 200, 125 }, { 2.0, 2.0, 2.0 } },
    // A thin axis keeps one voxel under the limit.
    { { 1000, 1000, 1 }, { 1.0, 1.0, 1.0 }, true, 1000, false, true, { 100, 100, 1 }, { 10.0, 10.0, 1.0 } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.size[2]);
    const auto grid = ChooseWorkingGrid<3>(c.size, c.spacing, c.limitOn, c.limit);
    EXPECT_EQ(grid.resampleForSpacing, c.resampleForSpacing);
    EXPECT_EQ(grid.overLimit, c.overLimit);
    EXPECT_EQ(grid.size, c.newSize);
    for (int d = 0; d < 3; ++d)
      EXPECT_DOUBLE_EQ(grid.spacing[d], c.newSpacing[d]);
  }
  // In two dimensions an anisotropic image is always made isotropic.
  const auto grid2 = ChooseWorkingGrid<2>({ 100, 1 }, { 1.0, 3.0 }, false, 0);
  EXPECT_TRUE(grid2.resampleForSpacing);
  EXPECT_EQ(grid2.size, (std::array<std::uint64_t, 2>{ 100, 3 }));
}

// Balls around labelled voxels; the later voxel in raster order wins; ball
// positions outside the image are left out.
TEST(GeodesicTrainingProcessing, BoldingGrowsBallsWithinTheImage)
{
  auto labels = MakeImage<Int2>({ 6, 5 }, [](const Int2::IndexType&) { return 0; });
  labels->SetPixel({ { 2, 2 } }, 1);
  labels->SetPixel({ { 3, 2 } }, 2);
  labels->SetPixel({ { 0, 0 } }, 5);
  auto bold = Processing<float, 2>::BoldLabels(labels, { 1, 1 });
  EXPECT_EQ(bold->GetPixel({ { 2, 2 } }), 2);
  EXPECT_EQ(bold->GetPixel({ { 1, 2 } }), 1);
  EXPECT_EQ(bold->GetPixel({ { 4, 2 } }), 2);
  EXPECT_EQ(bold->GetPixel({ { 3, 1 } }), 2);
  EXPECT_EQ(bold->GetPixel({ { 1, 0 } }), 5);
  EXPECT_EQ(bold->GetPixel({ { 0, 1 } }), 5);
  EXPECT_EQ(bold->GetPixel({ { 5, 4 } }), 0);
  EXPECT_EQ(labels->GetPixel({ { 2, 2 } }), 1);
}

// An isotropic image is not resampled; normalisation spans [0, 1530]; with
// saveAll the grid and normalisation images are written; the labels come
// back unchanged by the postprocessing.
TEST(GeodesicTrainingProcessing, IsotropicRunNormalisesAndWrites)
{
  Processing<float, 3> processing;
  processing.pixelLimitOn = false;
  processing.saveAll = true;
  processing.outputFolder = tevra_testing::MakeScratchDir("iso");
  auto image =
    MakeImage<Float3>({ 6, 5, 4 }, [](const Float3::IndexType& i) { return -40.0f + i[0] * 3 + i[1] * i[2]; });
  image->SetSpacing(std::array<double, 3>{ 1.0, 1.0, 1.05 }.data());
  auto labels = MakeImage<Int3>({ 6, 5, 4 }, [](const Int3::IndexType& i) { return i[0] == 1 ? 1 : 0; });
  labels->SetSpacing(image->GetSpacing());
  std::vector<Float3::Pointer> images{ image };
  auto originalLabels = labels;
  processing.PreProcess(images, labels);
  EXPECT_EQ(labels.GetPointer(), originalLabels.GetPointer());
  const auto values = Values<Float3>(images[0]);
  EXPECT_FLOAT_EQ(*std::min_element(values.begin(), values.end()), 0.0f);
  EXPECT_FLOAT_EQ(*std::max_element(values.begin(), values.end()), 1530.0f);
  EXPECT_EQ(images[0]->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
  for (const char* name : { "/preprocessed_image_just_size_and_spacing1.nii.gz",
                            "/preprocessed_labels_just_size_and_spacing.nii.gz", "/statistical_norm_image1.nii.gz" })
  {
    EXPECT_TRUE(FileExists(processing.outputFolder + name)) << name;
  }
  EXPECT_FALSE(FileExists(processing.outputFolder + "/susan_denoised_image1.nii.gz"));
  auto result = labels;
  processing.PostProcessLabelImage(result);
  EXPECT_EQ(result.GetPointer(), labels.GetPointer());
  EXPECT_TRUE(FileExists(processing.outputFolder + "/labels_res.nii.gz"));
  EXPECT_TRUE(FileExists(processing.outputFolder + "/labels_before_post_processing.nii.gz"));
}

// Anisotropic input: images and bolded labels go onto the isotropic grid and
// the labels come back onto the input grid with only working-grid values.
// SUSAN and diffusion run when switched on, also with a thread cap below 1.
TEST(GeodesicTrainingProcessing, AnisotropicRunResamplesAndComesBack)
{
  Processing<float, 3> processing;
  processing.pixelLimitOn = false;
  processing.susanOn = true;
  processing.cadfOn = true;
  processing.maxThreads = 0;
  processing.outputFolder = tevra_testing::MakeScratchDir("aniso");
  auto image =
    MakeImage<Float3>({ 8, 8, 4 }, [](const Float3::IndexType& i) { return static_cast<float>(i[0] * 10 + i[2]); });
  const double spacing[3] = { 1.0, 1.0, 2.0 };
  image->SetSpacing(spacing);
  auto second = MakeImage<Float3>({ 8, 8, 4 }, [](const Float3::IndexType& i) { return static_cast<float>(i[1]); });
  second->SetSpacing(spacing);
  auto labels = MakeImage<Int3>(
    { 8, 8, 4 }, [](const Int3::IndexType& i)
    { return i[0] == 2 && i[1] == 2 && i[2] == 1 ? 3 : (i[0] == 6 && i[1] == 6 && i[2] == 2 ? 4 : 0); });
  labels->SetSpacing(spacing);
  std::vector<Float3::Pointer> images{ image, second };
  processing.PreProcess(images, labels);
  EXPECT_EQ(labels->GetLargestPossibleRegion().GetSize()[2], 8u);
  EXPECT_DOUBLE_EQ(labels->GetSpacing()[2], 1.0);
  EXPECT_EQ(images[1]->GetLargestPossibleRegion().GetSize()[2], 8u);
  for (float v : Values<Float3>(images[0]))
    EXPECT_EQ(v, v);
  EXPECT_EQ(processing.inputLabelsSize, (std::array<std::uint64_t, 3>{ 8, 8, 4 }));

  processing.PostProcessLabelImage(labels);
  EXPECT_EQ(labels->GetLargestPossibleRegion().GetSize()[2], 4u);
  EXPECT_DOUBLE_EQ(labels->GetSpacing()[2], 2.0);
  std::set<int> seen;
  for (int v : Values<Int3>(labels))
    seen.insert(v);
  EXPECT_EQ(seen, (std::set<int>{ 0, 3, 4 }));

  auto map = MakeImage<Float3>({ 8, 8, 8 }, [](const Float3::IndexType&) { return 2.0f; });
  processing.PostProcessNonLabelImage<Float3>(map);
  EXPECT_EQ(map->GetLargestPossibleRegion().GetSize()[2], 4u);
  EXPECT_DOUBLE_EQ(map->GetSpacing()[2], 2.0);
}

// A slab of voxels of 1 x 1 x 3 mm whose first image is 0 outside a box and
// on a few voxels inside it: labels that the working grid gives every voxel
// come back onto the scan's grid with the outside (the zeros joined to the
// border) as drawn there (0, the background label, or for two outside labels
// the nearer one's), and the zeros inside the box keep the labels given.
TEST(GeodesicTrainingProcessing, OutsideComesBackAsDrawnOnTheScansGrid)
{
  const auto insideBox = [](const Float3::IndexType& i)
  { return i[0] >= 3 && i[0] <= 12 && i[1] >= 3 && i[1] <= 12 && i[2] >= 2 && i[2] <= 5; };
  const auto zeroInside = [](const Float3::IndexType& i) { return i[0] == 7 && i[1] == 7 && i[2] >= 3 && i[2] <= 4; };
  using Rule = std::function<int(const Int3::IndexType&)>;
  const struct
  {
    const char* name;
    Rule outsideStrokes;
    Rule outsideLabel;
  } cases[] = {
    { "no outside label", [](const Int3::IndexType&) { return 0; }, [](const Int3::IndexType&) { return 0; } },
    { "one outside label", [](const Int3::IndexType& i) { return i[0] == 0 && i[1] == 0 && i[2] == 0 ? 1 : 0; },
      [](const Int3::IndexType&) { return 1; } },
    // Strokes over the left and right faces of the slab.
    { "two outside labels, left and right",
      [](const Int3::IndexType& i) { return i[0] == 0 ? 1 : i[0] == 15 ? 5 : 0; },
      [](const Int3::IndexType& i) { return i[0] <= 4 ? 1 : i[0] >= 11 ? 5 : -1; } },
  };
  for (const auto& drawing : cases)
  {
    SCOPED_TRACE(drawing.name);
    Processing<float, 3> processing;
    processing.pixelLimitOn = false;
    auto image = MakeImage<Float3>({ 16, 16, 8 },
                                   [&](const Float3::IndexType& i)
                                   { return insideBox(i) && !zeroInside(i) ? 40.0f + static_cast<float>(i[0]) : 0.0f; });
    const double spacing[3] = { 1.0, 1.0, 3.0 };
    image->SetSpacing(spacing);
    auto labels = MakeImage<Int3>({ 16, 16, 8 }, [&](const Int3::IndexType& i)
                                  { return i[0] == 8 && i[1] == 8 && i[2] == 3 ? 2 : drawing.outsideStrokes(i); });
    labels->SetSpacing(spacing);
    std::vector<Float3::Pointer> images{ image };
    processing.PreProcess(images, labels);
    ASSERT_EQ(labels->GetLargestPossibleRegion().GetSize()[2], 24u);
    ASSERT_TRUE(processing.zeroRegion.IsNotNull());
    EXPECT_EQ(processing.zeroRegion->GetLargestPossibleRegion(), labels->GetLargestPossibleRegion());
    // The classifier's result: tissue everywhere on the working grid.
    labels->FillBuffer(2);
    processing.PostProcessLabelImage(labels);
    ASSERT_EQ(labels->GetLargestPossibleRegion().GetSize()[2], 8u);
    long wrong = 0;
    for (long z = 0; z < 8; ++z)
      for (long y = 0; y < 16; ++y)
        for (long x = 0; x < 16; ++x)
        {
          const Int3::IndexType i{ { x, y, z } };
          // -1: near the middle, either outside label.
          const int expected = insideBox(i) ? 2 : drawing.outsideLabel(i);
          const int got = labels->GetPixel(i);
          wrong += expected == -1 ? got != 1 && got != 5 : got != expected;
        }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(GeodesicTrainingProcessing, ZeroImagesAndRescaledCasts)
{
  auto reference = MakeImage<Int2>({ 3, 2 }, [](const Int2::IndexType& i) { return static_cast<int>(i[0]) * 7 - 3; });
  auto zero = NewZeroImageLike<Int2>(reference);
  EXPECT_EQ(zero->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
  for (int v : Values<Int2>(zero))
    EXPECT_EQ(v, 0);
  const auto converted = Values<Float2>(CastToFloatAndRescale<2>(reference));
  EXPECT_FLOAT_EQ(converted[0], 0.0f);
  EXPECT_FLOAT_EQ(converted[1], 127.5f);
  EXPECT_FLOAT_EQ(converted[2], 255.0f);
}
