#include "DirectionalityEstimator.h"
#include "DirectionalityFarthestPoint.h"
#include "ImageCreation.h"
#include "SegmentationTestImages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using directionality::ImageType;
using segmentation_testing::MakeImage;

namespace
{
using Index3 = std::array<std::int64_t, 3>;

bool Inside(const ImageType::IndexType& v, const std::array<int, 3>& low, const std::array<int, 3>& high)
{
  for (unsigned int a = 0; a < 3; ++a)
    if (v[a] < low[a] || v[a] > high[a])
      return false;
  return true;
}

// A 10^3 grid with one box of ones on the given grid spacing and origin.
ImageType::Pointer Box(const std::array<int, 3>& low, const std::array<int, 3>& high, double spacing = 1.0,
                       const ImageType::PointType& origin = {})
{
  auto image = MakeImage<ImageType>(
    { { 10, 10, 10 } }, [&](const ImageType::IndexType& v) { return Inside(v, low, high) ? 1.0F : 0.0F; }, spacing);
  image->SetOrigin(origin);
  return image;
}

// Captures what the farthest-point search writes to the error stream.
struct ErrorCapture
{
  std::ostringstream text;
  std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
  ~ErrorCapture() { std::cerr.rdbuf(old); }
};
} // namespace

TEST(DirectionalityFarthestPoint, FindsTheFarthestVoxelOfTheSeedsOwnLabelAndItsProjections)
{
  // Label 2 on x <= 4, label 1 beyond: the voxels of value 1 are farther but
  // not in the seed's component.
  auto labels =
    MakeImage<ImageType>({ { 10, 6, 6 } }, [](const ImageType::IndexType& v) { return v[0] <= 4 ? 2.0F : 1.0F; });
  DirectionalityFarthestPoint farthest(labels, { { 1, 2, 3 } });
  const auto points = farthest.GetPanelPoints();
  ASSERT_TRUE(farthest.IsComputed());
  ASSERT_EQ(points.size(), 4U);
  // Farthest from (1,2,3) with x <= 4: (4,5,0), 3 voxels away on every axis.
  EXPECT_EQ(points.at("ALL").index, (Index3{ { 4, 5, 0 } }));
  EXPECT_FLOAT_EQ(points.at("ALL").distance, std::sqrt(9.0F + 9.0F + 9.0F));
  EXPECT_EQ(points.at("XY").index, (Index3{ { 4, 5, 3 } }));
  EXPECT_FLOAT_EQ(points.at("XY").distance, std::sqrt(18.0F));
  EXPECT_EQ(points.at("YZ").index, (Index3{ { 1, 5, 0 } }));
  EXPECT_FLOAT_EQ(points.at("YZ").distance, std::sqrt(18.0F));
  EXPECT_EQ(points.at("XZ").index, (Index3{ { 4, 2, 0 } }));
  EXPECT_FLOAT_EQ(points.at("XZ").distance, std::sqrt(18.0F));

  // A second Compute changes nothing.
  farthest.Compute();
  EXPECT_EQ(farthest.GetPanelPoints().at("ALL").index, (Index3{ { 4, 5, 0 } }));
}

TEST(DirectionalityFarthestPoint, TiesGoToTheFirstVoxelInRasterOrderAndAFarPointOnTheSeedPlaneGivesXYEqualToAll)
{
  // Three voxels on the line y = 2, z = 2: seed in the middle, ends at equal distance.
  auto line = MakeImage<ImageType>({ { 5, 5, 5 } }, [](const ImageType::IndexType& v)
                                   { return (v[1] == 2 && v[2] == 2 && v[0] >= 1 && v[0] <= 3) ? 1.0F : 0.0F; });
  DirectionalityFarthestPoint farthest(line, { { 2, 2, 2 } });
  const auto points = farthest.GetPanelPoints();
  EXPECT_EQ(points.at("ALL").index, (Index3{ { 1, 2, 2 } }));
  EXPECT_EQ(points.at("XY").index, points.at("ALL").index);
  EXPECT_FLOAT_EQ(points.at("XY").distance, points.at("ALL").distance);
  EXPECT_FLOAT_EQ(points.at("ALL").distance, 1.0F);
}

TEST(DirectionalityFarthestPoint, SeedsOutOfBoundsAndOneVoxelRegionsGiveTheSeedItself)
{
  auto image = Box({ { 4, 4, 4 } }, { { 4, 4, 4 } });
  for (const Index3& seed : { Index3{ { 10, 0, 0 } }, Index3{ { 0, -1, 0 } }, Index3{ { 0, 0, 10 } } })
  {
    ErrorCapture capture;
    DirectionalityFarthestPoint farthest(image, seed);
    const auto points = farthest.GetPanelPoints();
    EXPECT_FALSE(farthest.IsComputed());
    EXPECT_EQ(capture.text.str(), "Seed for Directionality placed out of bounds.\n");
    EXPECT_EQ(points.at("ALL").index, seed);
    EXPECT_EQ(points.at("ALL").distance, 0.0F);
  }
  DirectionalityFarthestPoint single(image, { { 4, 4, 4 } });
  const auto points = single.GetPanelPoints();
  EXPECT_TRUE(single.IsComputed());
  for (const auto& entry : points)
  {
    EXPECT_EQ(entry.second.index, (Index3{ { 4, 4, 4 } })) << entry.first;
    EXPECT_EQ(entry.second.distance, 0.0F) << entry.first;
  }
}

// Pre: the box 2..5 on every axis (64 voxels). Post: the same box grown to
// x = 7 (96 voxels). Seed A at index (3.25, 3, 3) rounds to (3,3,3): every
// octant holds 8 pre voxels, and the octants above x = 3 hold twice as many
// post voxels. Seed B at (5,5,5): all pre voxels lie in octant 1; post adds
// 32 voxels in octant 5.
TEST(DirectionalityEstimator, OctantTableOfTwoTumourPointsOnOneAndTwoMillimetreGridsWithAnOrigin)
{
  for (const double spacing : { 1.0, 2.0 })
  {
    SCOPED_TRACE(spacing);
    ImageType::PointType origin;
    origin[0] = -5.0;
    origin[1] = 3.0;
    origin[2] = 7.0;
    directionality::Inputs inputs;
    inputs.pre = Box({ { 2, 2, 2 } }, { { 5, 5, 5 } }, spacing, origin);
    inputs.post = Box({ { 2, 2, 2 } }, { { 7, 5, 5 } }, spacing, origin);
    inputs.origin = { { -5.0, 3.0, 7.0 } };
    const auto world = [&](double x, double y, double z)
    {
      return std::array<float, 3>{ { static_cast<float>(-5.0 + x * spacing), static_cast<float>(3.0 + y * spacing),
                                     static_cast<float>(7.0 + z * spacing) } };
    };
    inputs.tuPoints = { world(3.25, 3, 3), world(5, 5, 5) };
    const auto result = directionality::Analyse(inputs);
    ASSERT_EQ(result.tallies.size(), 2U);

    const auto& a = result.tallies[0];
    EXPECT_FLOAT_EQ(a.totalPre, 64.0F);
    EXPECT_FLOAT_EQ(a.totalPost, 96.0F);
    EXPECT_FLOAT_EQ(a.totalChange, 150.0F);
    for (int k = 0; k < 8; ++k)
    {
      EXPECT_FLOAT_EQ(a.preCount[k], 8.0F) << k;
      EXPECT_FLOAT_EQ(a.postCount[k], k >= 4 ? 16.0F : 8.0F) << k;
      EXPECT_FLOAT_EQ(a.ratio[k], k >= 4 ? 2.0F : 1.0F) << k;
    }
    const auto& b = result.tallies[1];
    for (int k = 0; k < 8; ++k)
    {
      EXPECT_FLOAT_EQ(b.preCount[k], k == 0 ? 64.0F : 0.0F) << k;
      EXPECT_FLOAT_EQ(b.postCount[k], k == 0 ? 64.0F : (k == 4 ? 32.0F : 0.0F)) << k;
      EXPECT_FLOAT_EQ(b.ratio[k], k == 0 ? 1.0F : 0.0F) << k;
    }
    EXPECT_NE(result.boxText.find("Octant[1]: Change = 100%\nOctant[2]: Change = 0%\n"), std::string::npos);
    EXPECT_NE(result.boxText.find("Octant[5]: Change = 0%\n"), std::string::npos);

    // The octant image holds the last seed's octants; the far-octant marks of
    // both seeds stay in the change-label image.
    EXPECT_EQ(result.octantImage->GetPixel({ { 7, 2, 2 } }), 5.0F);
    EXPECT_EQ(result.octantImage->GetPixel({ { 3, 3, 3 } }), 1.0F);
    EXPECT_EQ(result.octantImage->GetPixel({ { 0, 0, 0 } }), 0.0F);
    EXPECT_EQ(result.changeLabel->GetPixel({ { 7, 4, 4 } }), 2.0F); // post only
    EXPECT_EQ(result.changeLabel->GetPixel({ { 4, 4, 4 } }), 3.0F); // pre in far octant of seed A (7,5,5)
    EXPECT_EQ(result.changeLabel->GetPixel({ { 2, 2, 2 } }), 3.0F); // far of seed B is (2,2,2)
    EXPECT_EQ(result.changeLabel->GetPixel({ { 0, 0, 0 } }), 0.0F);
    EXPECT_EQ(result.ratioMap->GetPixel({ { 4, 4, 4 } }), 1.0F); // seed B's octant 1 ratio

    // Four new points per seed; the farthest point of seed A is index (7,5,5).
    ASSERT_EQ(result.newPoints.size(), 8U);
    EXPECT_EQ(result.newPoints[0].tissueType, directionality::kRtnTissue);
    EXPECT_EQ(result.newPoints[0].world, world(7, 5, 5));
    const auto tuA = inputs.tuPoints[0];
    EXPECT_EQ(result.newPoints[1].world, (std::array<float, 3>{ { world(7, 5, 5)[0], world(7, 5, 5)[1], tuA[2] } }));
    EXPECT_EQ(result.newPoints[2].world, (std::array<float, 3>{ { tuA[0], world(7, 5, 5)[1], world(7, 5, 5)[2] } }));
    EXPECT_EQ(result.newPoints[3].world, (std::array<float, 3>{ { world(7, 5, 5)[0], tuA[1], world(7, 5, 5)[2] } }));
    for (int i : { 1, 2, 3, 5, 6, 7 })
      EXPECT_EQ(result.newPoints[i].tissueType, directionality::kCsfTissue);
  }
}

TEST(DirectionalityEstimator, ReportOfOneTumourPointIsByteExact)
{
  ImageType::PointType origin;
  origin[0] = -5.0;
  origin[1] = 3.0;
  origin[2] = 7.0;
  directionality::Inputs inputs;
  inputs.pre = Box({ { 2, 2, 2 } }, { { 5, 5, 5 } }, 1.0, origin);
  inputs.post = Box({ { 2, 2, 2 } }, { { 7, 5, 5 } }, 1.0, origin);
  inputs.origin = { { -5.0, 3.0, 7.0 } };
  inputs.tuPoints = { { { -1.75F, 6.0F, 10.0F } } };
  const auto result = directionality::Analyse(inputs);
  const std::string box = "Total volumetric change (post/pre): 150%\n\n"
                          "Volumetric change per 3D octant (post/pre):\n\n"
                          "Octant[1]: Change = 100%\nOctant[2]: Change = 100%\n"
                          "Octant[3]: Change = 100%\nOctant[4]: Change = 100%\n"
                          "Octant[5]: Change = 200%\nOctant[6]: Change = 200%\n"
                          "Octant[7]: Change = 200%\nOctant[8]: Change = 200%\n"
                          "\n\nFurther details and detailed visualization results can be found in the output folder";
  EXPECT_EQ(result.boxText, box);
  const std::string file = ":::Real World Coordinates:::\n\nSeedPoint: [1.75,-6,10]\n"
                           "Actual Output {RTN}:\nCoordinate = [-2,-8,12];\t Distance = 4.69707\n"
                           " Center_panel {CSF}:\nCoordinate = [-2,-8,10];\t Distance = 4.25\n"
                           " Right_panel  {CSF}:\nCoordinate = [1.75,-8,12];\t Distance = 2.82843\n"
                           " Left_panel   {CSF}:\nCoordinate = [-2,-6,12];\t Distance = 4.25\n\n"
                           ":::Image Indeces [Rounded]:::\n\nSeedPoint: [3,3,3]\n"
                           "Actual Output {RTN}:\nCoordinate = [7,5,5];\t Distance = 4.89898\n"
                           " Center_panel {CSF}:\nCoordinate = [7,5,3];\t Distance = 4.47214\n"
                           " Right_panel  {CSF}:\nCoordinate = [3,5,5];\t Distance = 2.82843\n"
                           " Left_panel   {CSF}:\nCoordinate = [7,3,5];\t Distance = 4.47214\n\n\n" +
                           box + "---------------------------------------\n";
  EXPECT_EQ(result.fileText, file);

  // A second seed: its file block repeats every box block so far.
  inputs.tuPoints.push_back({ { 0.0F, 8.0F, 12.0F } });
  const auto two = directionality::Analyse(inputs);
  EXPECT_EQ(two.fileText.substr(0, file.size()), file);
  const std::string tail = two.boxText + "---------------------------------------\n";
  ASSERT_GT(two.fileText.size(), tail.size());
  EXPECT_EQ(two.fileText.substr(two.fileText.size() - tail.size()), tail);
  EXPECT_EQ(two.boxText.substr(0, box.size()), box);
}

// A whole-brain grid takes a few passes per tumour point: the progress goes
// forward after the alignment and after each point, in equal steps (the
// points cost alike), and the result is the one of a run without progress.
TEST(DirectionalityEstimator, ProgressAfterTheAlignmentAndEachTumourPoint)
{
  ImageType::PointType origin;
  origin.Fill(0.0);
  directionality::Inputs inputs;
  inputs.pre = Box({ { 2, 2, 2 } }, { { 5, 5, 5 } }, 1.0, origin);
  inputs.post = Box({ { 2, 2, 2 } }, { { 7, 5, 5 } }, 1.0, origin);
  inputs.tuPoints = { { { 3.0F, 3.0F, 3.0F } }, { { 5.0F, 5.0F, 5.0F } }, { { 4.0F, 3.0F, 5.0F } } };
  inputs.ncrPoints = { { { 3.0F, 4.0F, 3.0F } } };
  std::vector<double> shares;
  const auto result = directionality::Analyse(inputs, [&shares](double share) { shares.push_back(share); });
  EXPECT_EQ(shares, (std::vector<double>{ 0.25, 0.5, 0.75, 1.0 }));
  const auto plain = directionality::Analyse(inputs);
  EXPECT_EQ(result.fileText, plain.fileText);
  EXPECT_EQ(result.boxText, plain.boxText);
}

TEST(DirectionalityEstimator, IdenticalRegionsEmptyRegionsAndConstantRatioMaps)
{
  auto pre = Box({ { 2, 2, 2 } }, { { 5, 5, 5 } });
  auto octants = CreateImageLike<ImageType>(pre, 0.0F);
  const auto same = directionality::TallyOctants(pre, Box({ { 2, 2, 2 } }, { { 5, 5, 5 } }), { { 5, 5, 5 } }, octants);
  const auto box = directionality::BoxBlock(same);
  EXPECT_EQ(box.substr(0, box.find('\n')), "Total volumetric change (post/pre): 100%");
  EXPECT_NE(box.find("Octant[1]: Change = 100%\nOctant[2]: Change = 0%"), std::string::npos);

  // An empty pre region: total 0 rather than a division by zero.
  auto empty = Box({ { 20, 20, 20 } }, { { 20, 20, 20 } });
  const auto none = directionality::TallyOctants(empty, pre, { { 0, 0, 0 } }, octants);
  EXPECT_EQ(none.totalChange, 0.0F);
  EXPECT_EQ(none.postCount[7], 64.0F);

  // The rescaled ratio map: ratio / largest ratio over a zero background; a
  // constant map keeps 1 instead of dividing by zero.
  auto ratios = MakeImage<ImageType>({ { 4, 1, 1 } }, [](const ImageType::IndexType& v) { return v[0] * 0.5F; });
  auto rescaled = directionality::RescaledRatioMap(ratios);
  EXPECT_EQ(rescaled->GetPixel({ { 0, 0, 0 } }), 0.0F);
  EXPECT_FLOAT_EQ(rescaled->GetPixel({ { 2, 0, 0 } }), 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(rescaled->GetPixel({ { 3, 0, 0 } }), 1.0F);
  auto constant = directionality::RescaledRatioMap(Box({ { 0, 0, 0 } }, { { 9, 9, 9 } }));
  EXPECT_EQ(constant->GetPixel({ { 5, 5, 5 } }), 1.0F);
}

TEST(DirectionalityEstimator, NcrAlignmentMovesByVoxelsOnEveryGrid)
{
  for (const double spacing : { 1.0, 2.0 })
  {
    SCOPED_TRACE(spacing);
    auto image = Box({ { 5, 5, 5 } }, { { 5, 5, 5 } }, spacing);
    const auto shifted = directionality::ShiftByIndexOffset(image, { { 2.0, 0.0, -1.0 } });
    EXPECT_FLOAT_EQ(shifted->GetPixel({ { 3, 5, 6 } }), 1.0F);
    EXPECT_FLOAT_EQ(shifted->GetPixel({ { 5, 5, 5 } }), 0.0F);

    // Through the analysis: the pre voxel at the NCR point lands on the TU
    // point, so the post voxel there overlaps (1) and the other is new (2).
    ImageType::PointType origin;
    origin.Fill(1.0);
    directionality::Inputs inputs;
    inputs.pre = Box({ { 6, 6, 6 } }, { { 6, 6, 6 } }, spacing, origin);
    inputs.post = Box({ { 2, 2, 2 } }, { { 3, 2, 2 } }, spacing, origin);
    inputs.origin = { { 1.0, 1.0, 1.0 } };
    const auto at = [&](double i) { return static_cast<float>(1.0 + i * spacing); };
    inputs.ncrPoints = { { { at(6), at(6), at(6) } } };
    inputs.tuPoints = { { { at(2), at(2), at(2) } } };
    const auto result = directionality::Analyse(inputs);
    EXPECT_EQ(result.changeLabel->GetPixel({ { 2, 2, 2 } }), 1.0F);
    EXPECT_EQ(result.changeLabel->GetPixel({ { 3, 2, 2 } }), 2.0F);
  }
}

TEST(DirectionalityEstimator, GeometryMismatchNamesTheFirstDifference)
{
  auto a = Box({ { 1, 1, 1 } }, { { 2, 2, 2 } });
  EXPECT_EQ(directionality::GeometryMismatch(a, Box({ { 1, 1, 1 } }, { { 2, 2, 2 } })), "");
  EXPECT_EQ(directionality::GeometryMismatch(a, Box({ { 1, 1, 1 } }, { { 2, 2, 2 } }, 2.0)),
            "Spacings of the 2 ROIs do not match");
  ImageType::PointType moved;
  moved.Fill(0.5);
  EXPECT_EQ(directionality::GeometryMismatch(a, Box({ { 1, 1, 1 } }, { { 2, 2, 2 } }, 2.0, moved)),
            "Origins of the 2 ROIs do not match");
  auto other = MakeImage<ImageType>({ { 10, 9, 10 } }, [](const ImageType::IndexType&) { return 0.0F; });
  EXPECT_EQ(directionality::GeometryMismatch(a, other), "Dimensions of the 2 ROIs do not match");
}
