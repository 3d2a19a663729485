#include "TumorRegionImages.h"
#include "EGFRvIIIIndexPredictor.h"
#include "GlioblastomaTestImages.h"
#include "ImageFixtures.h"
#include "MolecularSubtypePredictor.h"
#include "SurvivalPredictor.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

// Tumour masks with small pieces removed, signed distance maps, distance,
// atlas and region-share features on synthetic label maps.
namespace
{
using namespace glioblastoma_testing;

// A label map of 30 x 30 x 30 voxels: a core sphere (enhancing rim, non-
// enhancing centre) in edema, and a separate straight piece of `pieceSize`
// enhancing voxels along x at y = z = 2.
Image3::Pointer LabelMapWithPiece(long pieceSize)
{
  auto labels = MakeImage({ 30, 30, 30 });
  Fill(labels, 2, Sphere({ 18, 18, 18 }, 8));
  Fill(labels, 4, Sphere({ 18, 18, 18 }, 5));
  Fill(labels, 1, Sphere({ 18, 18, 18 }, 2));
  Fill(labels, 4, [pieceSize](const Index3& i) { return i[1] == 2 && i[2] == 2 && i[0] < pieceSize; });
  return labels;
}

TEST(TumorRegionImages, PiecesUpToTheSizeLimitLeaveEveryMask)
{
  const auto sphere = Sphere({ 18, 18, 18 }, 5);
  std::size_t sphereVoxels = 0;
  std::size_t nonEnhancingVoxels = 0;
  Fill(MakeImage({ 30, 30, 30 }), 0,
       [&](const Index3& i)
       {
         sphereVoxels += sphere(i) ? 1 : 0;
         nonEnhancingVoxels += Sphere({ 18, 18, 18 }, 2)(i) ? 1 : 0;
         return false;
       });
  struct Case
  {
    long pieceSize;
    int limit;
    bool pieceKept;
  };
  // Just under, at and just over the limit, for the limits the callers use.
  const Case cases[] = { { 10, 10, false }, { 11, 10, true }, { 20, 20, false }, { 21, 20, true }, { 20, 21, false } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE("piece " + std::to_string(c.pieceSize) + ", limit " + std::to_string(c.limit));
    const auto masks = TumorRegionImages::TumorRegionMasks(LabelMapWithPiece(c.pieceSize), c.limit);
    ASSERT_EQ(masks.size(), 3u);
    const std::size_t piece = c.pieceKept ? static_cast<std::size_t>(c.pieceSize) : 0;
    EXPECT_EQ(CountNonZero(masks[0]), sphereVoxels + piece);
    EXPECT_EQ(CountNonZero(masks[1]), sphereVoxels - nonEnhancingVoxels + piece);
    EXPECT_EQ(CountNonZero(masks[2]), nonEnhancingVoxels);
    EXPECT_EQ(At(masks[0], { 0, 2, 2 }), c.pieceKept ? 1.0f : 0.0f);
    EXPECT_EQ(At(masks[1], { 0, 2, 2 }), c.pieceKept ? 1.0f : 0.0f);
    // Edema is in no mask.
    EXPECT_EQ(At(masks[0], { 18, 18, 25 }), 0.0f);
  }
}

TEST(TumorRegionImages, FixedLimitOfNinetyNineAndCornerContacts)
{
  // One piece of 99 voxels disappears, one of 100 stays (survival and
  // molecular subtype use the fixed limit).
  SurvivalPredictor survival;
  MolecularSubtypePredictor subtype;
  for (const long voxels : { 99L, 100L })
  {
    auto labels = MakeImage({ 120, 3, 3 });
    Fill(labels, 1, [voxels](const Index3& i) { return i[1] == 1 && i[2] == 1 && i[0] < voxels; });
    Set(labels, { 0, 1, 1 }, 4);
    const auto masks = survival.GetTumorRegionMasks(labels);
    EXPECT_EQ(CountNonZero(masks[0]), voxels == 99 ? 0u : 100u);
    EXPECT_EQ(CountNonZero(masks[1]), voxels == 99 ? 0u : 1u);
    EXPECT_EQ(CountNonZero(masks[2]), voxels == 99 ? 0u : 99u);
    EXPECT_EQ(CountNonZero(subtype.GetTumorRegionMasks(labels)[0]), voxels == 99 ? 0u : 100u);
  }

  // A 5-voxel piece touching a 200-voxel piece at one corner only is one
  // component and stays with it.
  auto labels = MakeImage({ 20, 20, 20 });
  Fill(labels, 4, [](const Index3& i) { return i[0] < 10 && i[1] < 10 && i[2] < 2; }); // 200 voxels
  Fill(labels, 1, [](const Index3& i) { return i[0] >= 10 && i[0] < 15 && i[1] == 10 && i[2] == 2; });
  const auto masks = survival.GetTumorRegionMasks(labels);
  EXPECT_EQ(CountNonZero(masks[0]), 205u);
  EXPECT_EQ(CountNonZero(masks[2]), 5u);

  // No core label at all: three empty masks.
  auto edemaOnly = MakeImage({ 8, 8, 8 });
  Fill(edemaOnly, 2, Sphere({ 4, 4, 4 }, 3));
  EGFRvIIIIndexPredictor egfr;
  for (const auto& mask : egfr.GetTumorRegionMasks(edemaOnly, 0))
  {
    EXPECT_EQ(CountNonZero(mask), 0u);
  }
}

// Brute-force signed distance in millimetres: outside, to the nearest object
// voxel; inside, minus the distance to the nearest object voxel that touches
// the outside at a face, an edge or a corner (the object's contour).
double BruteForceDistance(const Image3::Pointer& labels, float label, const Index3& at)
{
  const auto size = labels->GetLargestPossibleRegion().GetSize();
  const auto spacing = labels->GetSpacing();
  const bool inside = At(labels, at) == label;
  auto isObject = [&](long x, long y, long z)
  {
    if (x < 0 || y < 0 || z < 0 || x >= static_cast<long>(size[0]) || y >= static_cast<long>(size[1]) ||
        z >= static_cast<long>(size[2]))
    {
      return false;
    }
    return At(labels, { x, y, z }) == label;
  };
  double best = std::numeric_limits<double>::infinity();
  for (long z = 0; z < static_cast<long>(size[2]); ++z)
  {
    for (long y = 0; y < static_cast<long>(size[1]); ++y)
    {
      for (long x = 0; x < static_cast<long>(size[0]); ++x)
      {
        if (!isObject(x, y, z))
        {
          continue;
        }
        bool contour = false;
        for (int n = 0; n < 27 && !contour; ++n)
        {
          contour = !isObject(x + n % 3 - 1, y + n / 3 % 3 - 1, z + n / 9 - 1);
        }
        if (inside && !contour)
        {
          continue;
        }
        const double dx = (x - at[0]) * spacing[0];
        const double dy = (y - at[1]) * spacing[1];
        const double dz = (z - at[2]) * spacing[2];
        best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
      }
    }
  }
  return inside ? -best : best;
}

TEST(TumorRegionImages, DistanceMapsMatchBruteForceInMillimetres)
{
  for (const std::vector<double>& spacing : { std::vector<double>{ 1, 1, 1 }, std::vector<double>{ 0.5, 2, 1.5 } })
  {
    SCOPED_TRACE(spacing[1]);
    auto labels = MakeImage({ 14, 12, 10 }, spacing);
    Fill(labels, 2, Sphere({ 6, 5, 4 }, 3.5));
    Set(labels, { 12, 10, 8 }, 2);
    Fill(labels, 4, Sphere({ 6, 5, 4 }, 1));
    SurvivalPredictor survival;
    const auto map = survival.GetDistanceMapOfLabel(labels, 2);
    itk::ImageRegionConstIteratorWithIndex<Image3> it(map, map->GetBufferedRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto i = it.GetIndex();
      const Index3 at = { i[0], i[1], i[2] };
      ASSERT_NEAR(it.Get(), BruteForceDistance(labels, 2, at), 1e-4) << i;
      if (At(labels, at) == 2)
      {
        ASSERT_LE(it.Get(), 0.0f) << i;
      }
      else
      {
        ASSERT_GT(it.Get(), 0.0f) << i;
      }
    }
    // The mask form measures the same.
    auto mask = MakeImage({ 14, 12, 10 }, spacing);
    Fill(mask, 1, [&](const Index3& at) { return At(labels, at) == 2; });
    const auto fromMask = survival.GetDistanceMapOfMask(mask);
    EXPECT_EQ(fromMask->GetPixel({ { 0, 0, 0 } }), map->GetPixel({ { 0, 0, 0 } }));
  }
}

// Distance maps of 10 x 10 x 10 voxels: c is 4 everywhere; a is -1 and b is 3
// at the 100 voxels of the slice z = 0, and a is 2 and b is 6 elsewhere.
struct DistanceMaps
{
  Image3::Pointer a = MakeImage({ 10, 10, 10 });
  Image3::Pointer b = MakeImage({ 10, 10, 10 });
  Image3::Pointer c = MakeImage({ 10, 10, 10 });
  DistanceMaps()
  {
    auto first = [](const Index3& i) { return i[2] == 0; };
    auto rest = [](const Index3& i) { return i[2] != 0; };
    Fill(a, -1, first);
    Fill(a, 2, rest);
    Fill(b, 3, first);
    Fill(b, 6, rest);
    Fill(c, 4, [](const Index3&) { return true; });
  }
};

TEST(TumorRegionImages, DistanceFeaturesAverageTheHundredClosestSums)
{
  {
    DistanceMaps maps;
    SurvivalPredictor survival;
    const auto plain = survival.GetDistanceFeatures(maps.a, maps.b, maps.c);
    EXPECT_EQ(plain, (std::vector<double>{ 3, 7 }));
    EXPECT_EQ(At(maps.a, { 0, 0, 0 }), -1.0f); // the plain variant leaves the maps alone
  }
  {
    DistanceMaps maps;
    EGFRvIIIIndexPredictor egfr;
    // Negative distances are clamped to 0 in the caller's maps; the core-based
    // (second map) value comes first.
    EXPECT_EQ(egfr.GetDistanceFeatures(maps.a, maps.b, maps.c), (std::vector<double>{ 7, 4 }));
    EXPECT_EQ(At(maps.a, { 0, 0, 0 }), 0.0f);
  }
  {
    // Fewer than 100 voxels: the mean over all of them.
    auto a = MakeImage({ 2, 2, 2 });
    auto c = MakeImage({ 2, 2, 2 });
    Set(a, { 1, 1, 1 }, 8);
    EXPECT_EQ(TumorRegionImages::DistanceFeatures(a, a, c, false), (std::vector<double>{ 1, 1 }));
  }
  DistanceMaps maps;
  EXPECT_THROW(TumorRegionImages::DistanceFeatures(maps.a, maps.b, MakeImage({ 10, 10, 9 }), false),
               std::invalid_argument);
}

TEST(TumorRegionImages, AtlasComparisonScalesBothAtlasesToOneHundred)
{
  auto labels = MakeImage({ 4, 1, 1 });
  Set(labels, { 0, 0, 0 }, 4);
  Set(labels, { 1, 0, 0 }, 1);
  Set(labels, { 2, 0, 0 }, 2);
  auto negative = MakeImage({ 4, 1, 1 });
  auto positive = MakeImage({ 4, 1, 1 });
  // Scaled: P reads 40 and 20 in the core, Q 60 and 10; their maxima lie outside it.
  for (const auto& [x, p, q] : std::vector<std::array<float, 3>>{ { 0, 80, 30 }, { 1, 40, 5 }, { 3, 200, 50 } })
  {
    Set(negative, { static_cast<long>(x), 0, 0 }, p);
    Set(positive, { static_cast<long>(x), 0, 0 }, q);
  }
  EGFRvIIIIndexPredictor egfr;
  std::vector<double> features;
  const std::string printed =
    imageio_testing::CaptureStdout([&] { features = egfr.GetAtlasComparisonFeatures(labels, negative, positive); });
  ASSERT_EQ(features.size(), 4u);
  EXPECT_NEAR(features[0], -5, 1e-5);
  EXPECT_NEAR(features[1], -20, 1e-5);
  EXPECT_NEAR(features[2], 30.0 / 35.0, 1e-6);
  EXPECT_NEAR(features[3], 40.0 / 60.0, 1e-6);
  EXPECT_EQ(printed, "-5 -20 0.857143 0.666667\n");
  EXPECT_EQ(At(negative, { 3, 0, 0 }), 100.0f);
  // Passing the scaled atlases again gives the same values.
  const auto again = egfr.GetAtlasComparisonFeatures(labels, negative, positive);
  EXPECT_NEAR(again[2], 30.0 / 35.0, 1e-6);

  // No core: differences 0, ratios not numbers.
  const auto empty = egfr.GetAtlasComparisonFeatures(MakeImage({ 4, 1, 1 }), negative, positive);
  EXPECT_EQ(empty[0], 0);
  EXPECT_TRUE(std::isnan(empty[2]));
}

TEST(TumorRegionImages, RegionSharesOfTheCleanedCore)
{
  // A core of 2 x 10 x 10 = 200 voxels, half in region 1 and half in region 3.
  auto labels = MakeImage({ 12, 12, 12 });
  Fill(labels, 4, [](const Index3& i) { return i[0] < 2 && i[1] < 10 && i[2] < 10; });
  Set(labels, { 11, 11, 11 }, 1); // a single voxel, removed as too small
  auto regions = MakeImage({ 12, 12, 12 });
  Fill(regions, 1, [](const Index3& i) { return i[0] == 0; });
  Fill(regions, 3, [](const Index3& i) { return i[0] == 1; });
  Set(regions, { 11, 11, 11 }, 2);

  const std::vector<double> expected = { 50, 0, 50, 0, 0, 0, 0, 0, 0 };
  EGFRvIIIIndexPredictor egfr;
  MolecularSubtypePredictor subtype;
  EXPECT_EQ(egfr.GetRegionPercentageFeatures(labels, regions, 9), expected);
  EXPECT_EQ(subtype.GetRegionPercentageFeatures(labels, regions), expected);
  EXPECT_TRUE(egfr.GetRegionPercentageFeatures(labels, regions, 0).empty());
  // Core voxels outside regions 1 .. n do not count towards the total.
  EXPECT_EQ(egfr.GetRegionPercentageFeatures(labels, regions, 1), std::vector<double>{ 100 });
  // A core outside every region gives not-a-number shares.
  const auto outside = egfr.GetRegionPercentageFeatures(labels, MakeImage({ 12, 12, 12 }), 2);
  EXPECT_TRUE(std::isnan(outside[0]) && std::isnan(outside[1]));

  EXPECT_THROW(egfr.GetRegionPercentageFeatures(labels, MakeImage({ 12, 12, 12 }, { 1, 1, 2 }), 9),
               std::invalid_argument);
}

TEST(TumorRegionImages, AtlasRegionSharesGoThroughTheRegionAndGroupTables)
{
  auto core = MakeImage({ 4, 1, 1 });
  auto atlas = MakeImage({ 4, 1, 1 });
  Fill(core, 1, [](const Index3&) { return true; });
  Set(atlas, { 0, 0, 0 }, 75);  // region 1, group 1
  Set(atlas, { 1, 0, 0 }, 20);  // region 14, group 5
  Set(atlas, { 2, 0, 0 }, 999); // not in the table
  Set(atlas, { 3, 0, 0 }, 67);  // region 20, group 8
  SurvivalPredictor survival;
  const std::vector<double> shares = survival.GetAtlasRegionPercentageFeatures({ core, core, core }, atlas);
  const double third = 100.0 / 3.0;
  EXPECT_EQ(shares, (std::vector<double>{ third, 0, 0, 0, third, 0, 0, third, 0 }));

  // Every table entry reaches its group.
  struct Entry
  {
    int label, group;
  };
  for (const auto& e :
       std::vector<Entry>{ { 1, 1 },  { 9, 1 },  { 21, 2 },  { 18, 2 }, { 19, 3 }, { 41, 3 },  { 33, 4 },  { 11, 4 },
                           { 12, 4 }, { 23, 4 }, { 108, 5 }, { 20, 5 }, { 4, 5 },  { 133, 6 }, { 254, 6 }, { 27, 6 },
                           { 29, 6 }, { 7, 6 },  { 38, 7 },  { 37, 7 }, { 76, 8 }, { 3, 0 },   { 0, 0 } })
  {
    EXPECT_EQ(TumorRegionImages::AtlasLabelGroup(e.label), e.group) << e.label;
  }
}
} // namespace
