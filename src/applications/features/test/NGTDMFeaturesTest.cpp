#include "NGTDMFeatures.h"
#include "FeatureTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;
using feature_test::MakeOnes;

namespace
{
template <class TImage>
std::map<std::string, double> Compute(const typename TImage::Pointer& image, const typename TImage::Pointer& mask,
                                      unsigned int bins, float minimum, float maximum, unsigned int range = 1)
{
  NGTDMFeatures<TImage> ngtdm;
  ngtdm.SetInputImage(image);
  ngtdm.SetInputMask(mask);
  ngtdm.SetNumBins(bins);
  ngtdm.SetMinimum(minimum);
  ngtdm.SetMaximum(maximum);
  ngtdm.SetRange(range);
  ngtdm.Update();
  return ngtdm.GetOutput();
}

TEST(NGTDMFeatures, HandComputedThreeLevelRow)
{
  // Levels 1, 2, 3 in a row: differences from the neighbour means 1, 0, 1;
  // p = 1/3 each, w = 2/3, S = 2, three grey levels present.
  const auto image = MakeImage<Image2D>({ 3, 1 }, { 1, 2, 3 });
  const auto mask = MakeImage<Image2D>({ 3, 1 }, { 1, 1, 1 });
  const auto features = Compute<Image2D>(image, mask, 3, 1, 3);
  ASSERT_EQ(features.size(), 5u);
  EXPECT_DOUBLE_EQ(features.at("Coarsness"), 1.5);
  EXPECT_DOUBLE_EQ(features.at("Contrast"), 4.0 / 27.0);
  EXPECT_DOUBLE_EQ(features.at("Busyness"), 0.25);
  EXPECT_DOUBLE_EQ(features.at("Complexity"), 2.0);
  EXPECT_DOUBLE_EQ(features.at("Strength"), 4.0);
}

TEST(NGTDMFeatures, EdgeCasesOfTheDifferenceSums)
{
  struct Case
  {
    std::string name;
    Image2D::Pointer image;
    Image2D::Pointer mask;
    unsigned int bins;
    float minimum;
    float maximum;
    double coarseness;
  };
  const auto one = [](const Image2D::IndexType&) { return 1.0f; };
  const std::vector<Case> cases = {
    // One grey level, every voxel with neighbours: no difference at all.
    { "constant patch", MakeImageFrom<Image2D>({ 4, 4 }, [](const Image2D::IndexType&) { return 5.0f; }),
      MakeImageFrom<Image2D>({ 4, 4 }, one), 8, 1, 10, 1000000 },
    // Voxels on the border: outside positions are not neighbours.
    { "border row", MakeImage<Image2D>({ 2, 1 }, { 4, 4 }), MakeImage<Image2D>({ 2, 1 }, { 1, 1 }), 2, 1, 4, 1000000 },
  };
  for (const Case& c : cases)
  {
    const auto features = Compute<Image2D>(c.image, c.mask, c.bins, c.minimum, c.maximum);
    EXPECT_DOUBLE_EQ(features.at("Coarsness"), c.coarseness) << c.name;
    EXPECT_EQ(features.at("Contrast"), 0) << c.name;
    EXPECT_EQ(features.at("Busyness"), 0) << c.name;
    EXPECT_EQ(features.at("Complexity"), 0) << c.name;
    EXPECT_EQ(features.at("Strength"), 0) << c.name;
  }
}

TEST(NGTDMFeatures, VoxelsWithoutRegionNeighboursTakeNoPart)
{
  // A 3 x 3 patch of varied levels in the corner of a 7 x 7 image; adding
  // isolated region voxels (no region voxel within range 1) changes nothing.
  const auto image = MakeImageFrom<Image2D>({ 7, 7 }, [](const Image2D::IndexType& i)
                                            { return static_cast<float>(1 + (i[0] * 2 + i[1] * 3) % 4); });
  const auto patch = [](const Image2D::IndexType& i) { return i[0] < 3 && i[1] < 3; };
  struct Case
  {
    std::string name;
    std::function<bool(const Image2D::IndexType&)> isolated;
  };
  const std::vector<Case> cases = {
    { "one isolated voxel", [](const Image2D::IndexType& i) { return i[0] == 6 && i[1] == 6; } },
    { "two isolated voxels of other levels",
      [](const Image2D::IndexType& i) { return (i[0] == 6 && i[1] == 0) || (i[0] == 4 && i[1] == 5); } },
  };
  const auto alone = Compute<Image2D>(
    image, MakeImageFrom<Image2D>({ 7, 7 }, [&](const Image2D::IndexType& i) { return patch(i) ? 1.0f : 0.0f; }), 4, 1,
    4);
  ASSERT_GT(alone.at("Contrast"), 0);
  for (const Case& c : cases)
  {
    const auto mask = MakeImageFrom<Image2D>({ 7, 7 }, [&](const Image2D::IndexType& i)
                                             { return patch(i) || c.isolated(i) ? 1.0f : 0.0f; });
    EXPECT_EQ(Compute<Image2D>(image, mask, 4, 1, 4), alone) << c.name;
  }
  // A region of isolated voxels only has no voxel to compare: as an empty one.
  const auto scattered =
    Compute<Image2D>(image,
                     MakeImageFrom<Image2D>({ 7, 7 }, [](const Image2D::IndexType& i)
                                            { return i[0] % 2 == 0 && i[1] % 2 == 0 ? 1.0f : 0.0f; }),
                     4, 1, 4);
  EXPECT_TRUE(std::isnan(scattered.at("Coarsness")));
  EXPECT_TRUE(std::isnan(scattered.at("Complexity")));
  EXPECT_EQ(scattered.at("Contrast"), 0);
}

TEST(NGTDMFeatures, EmptyRegionGivesNaNWhereTheFormulaDividesByTheCount)
{
  const auto features =
    Compute<Image2D>(MakeImage<Image2D>({ 3, 3 }, { 1, 2, 3 }), MakeImage<Image2D>({ 3, 3 }, {}), 4, 1, 3);
  EXPECT_TRUE(std::isnan(features.at("Coarsness")));
  EXPECT_TRUE(std::isnan(features.at("Complexity")));
  EXPECT_EQ(features.at("Contrast"), 0);
  EXPECT_EQ(features.at("Busyness"), 0);
  EXPECT_EQ(features.at("Strength"), 0);
}

TEST(NGTDMFeatures, RangeGivenAsZeroIsMeasuredOnTheMaskedImage)
{
  // Region of values 10..20 inside a larger image: outside voxels count as 0,
  // so the range becomes 0..20 and the region uses bins 5 to 9 of 10.
  const auto image = MakeImageFrom<Image2D>({ 8, 3 }, [](const Image2D::IndexType& i)
                                            { return i[0] < 6 && i[1] == 1 ? 10.0f + 2 * i[0] : 50.0f; });
  const auto mask =
    MakeImageFrom<Image2D>({ 8, 3 }, [](const Image2D::IndexType& i) { return i[0] < 6 && i[1] == 1 ? 1.0f : 0.0f; });
  NGTDMFeatures<Image2D> ngtdm;
  ngtdm.SetInputImage(image);
  ngtdm.SetInputMask(mask);
  ngtdm.SetNumBins(10);
  ngtdm.SetMinimum(0);
  ngtdm.SetMaximum(0);
  testing::internal::CaptureStdout();
  ngtdm.SetDebugMode(true);
  ngtdm.Update();
  const std::string debug = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ngtdm.GetMinimum(), 0);
  EXPECT_EQ(ngtdm.GetMaximum(), 20);
  EXPECT_NE(debug.find("\n[DEBUG] NGTDMFeatures - Update() : m_maximum = 20\n"), std::string::npos) << debug;
  EXPECT_NE(debug.find("(m_Bins=10 | m_minimum=0 | m_maximum=20)"), std::string::npos) << debug;
  EXPECT_EQ(ngtdm.GetBinIndex(10), 5u);
  EXPECT_EQ(ngtdm.GetBinIndex(20), 9u) << "the maximum falls in the last bin";
  EXPECT_EQ(ngtdm.GetBinIndex(-3), 9u) << "below the range: the last bin";
  EXPECT_EQ(ngtdm.GetBinIndex(25), 9u) << "above the range: the last bin";
}

TEST(NGTDMFeatures, RangeTwoReachesFartherNeighbours)
{
  // Levels alternate along x every two voxels; with range 1 a voxel sees one
  // equal and one different neighbour, with range 2 more of each.
  const auto image =
    MakeImageFrom<Image2D>({ 8, 1 }, [](const Image2D::IndexType& i) { return i[0] % 4 < 2 ? 1.0f : 2.0f; });
  const auto mask = MakeOnes<Image2D>({ 8, 1 });
  const auto near = Compute<Image2D>(image, mask, 2, 1, 2, 1);
  const auto far = Compute<Image2D>(image, mask, 2, 1, 2, 2);
  EXPECT_NE(near.at("Coarsness"), far.at("Coarsness"));
  // Voxel 0 (level 1): range 1 sees voxel 1 (level 1): difference 0; range 2
  // also sees voxel 2 (level 2): mean 1.5, difference 0.5.
  const auto edge =
    Compute<Image2D>(MakeImage<Image2D>({ 3, 1 }, { 1, 1, 2 }), MakeImage<Image2D>({ 3, 1 }, { 1, 0, 1 }), 2, 1, 2, 2);
  // Voxel 0 sees only voxel 2 (level 2): |1 - 2| = 1; voxel 2 sees voxel 0:
  // |2 - 1| = 1; p = 1/2 each: w = 1, coarseness 1.
  EXPECT_DOUBLE_EQ(edge.at("Coarsness"), 1.0);
}

TEST(NGTDMFeatures, ThreeDimensionalBoxAndRecomputation)
{
  // A 3 x 3 x 3 block of level 2 with a centre of level 1 (bins 1..2).
  const auto image = MakeImageFrom<Image3D>({ 3, 3, 3 }, [](const Image3D::IndexType& i)
                                            { return i[0] == 1 && i[1] == 1 && i[2] == 1 ? 1.0f : 2.0f; });
  const auto mask = MakeOnes<Image3D>({ 3, 3, 3 });
  NGTDMFeatures<Image3D> ngtdm;
  ngtdm.SetInputImage(image);
  ngtdm.SetInputMask(mask);
  ngtdm.SetNumBins(2);
  ngtdm.SetMinimum(1);
  ngtdm.SetMaximum(2);
  const auto first = ngtdm.GetOutput();
  // Centre: 26 neighbours of level 2, difference 1. Each other voxel sees the
  // centre among its neighbours; p(level 1) = 1/27, so coarseness is at least
  // 1 / (1/27 * 1 + ...) < 27.
  EXPECT_LT(first.at("Coarsness"), 27);
  EXPECT_GT(first.at("Contrast"), 0);
  // New inputs: fresh sums, the same answer as a new object.
  ngtdm.SetInputImage(image);
  ngtdm.Update();
  EXPECT_EQ(ngtdm.GetOutput(), first);
}

TEST(NGTDMFeatures, IrregularRegionMatchesAVoxelByVoxelCount)
{
  // A ragged region with holes, voxels of mask value 2 (they count, being
  // above 0) and the image border; radii 1 and 2. The reference walks every
  // window with index arithmetic: a voxel's level is floor((v - 0) / 1) + 1
  // for the bins of width 1 over [0, 5] (the maximum in the last bin).
  const auto image = MakeImageFrom<Image3D>({ 10, 9, 7 }, [](const Image3D::IndexType& i)
                                            { return static_cast<float>((i[0] * 3 + i[1] * 5 + i[2] * 7) % 6); });
  const auto mask = MakeImageFrom<Image3D>({ 10, 9, 7 },
                                           [](const Image3D::IndexType& i)
                                           {
                                             const long code = (i[0] * 11 + i[1] * 3 + i[2] * 13) % 7;
                                             return (i[0] + i[1] > 15) ? 0.0f
                                                    : code == 0        ? 0.0f
                                                    : code == 1        ? 2.0f
                                                                       : 1.0f;
                                           });
  for (const long range : { 1L, 2L })
  {
    std::vector<double> p(5, 0.0), s(5, 0.0);
    double n = 0;
    auto inRegion = [&](long x, long y, long z)
    {
      return x >= 0 && y >= 0 && z >= 0 && x < 10 && y < 9 && z < 7 && mask->GetPixel({ { x, y, z } }) > 0;
    };
    auto level = [&](long x, long y, long z)
    { return std::min(4L, static_cast<long>(image->GetPixel({ { x, y, z } }))) + 1; };
    for (long z = 0; z < 7; ++z)
      for (long y = 0; y < 9; ++y)
        for (long x = 0; x < 10; ++x)
        {
          if (!inRegion(x, y, z))
          {
            continue;
          }
          double sum = 0, count = 0;
          for (long dz = -range; dz <= range; ++dz)
            for (long dy = -range; dy <= range; ++dy)
              for (long dx = -range; dx <= range; ++dx)
              {
                if ((dx || dy || dz) && inRegion(x + dx, y + dy, z + dz))
                {
                  sum += level(x + dx, y + dy, z + dz);
                  count += 1;
                }
              }
          if (count > 0)
          {
            const long g = level(x, y, z);
            p[g - 1] += 1;
            s[g - 1] += std::abs(g - sum / count);
            n += 1;
          }
        }
    double weighted = 0, total = 0, strength = 0;
    for (std::size_t i = 0; i < 5; ++i)
    {
      p[i] /= n;
      weighted += p[i] * s[i];
      total += s[i];
    }
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t k = 0; k < 5; ++k)
      {
        if (p[i] > 0 && p[k] > 0)
        {
          strength += (p[i] + p[k]) * (double(i) - double(k)) * (double(i) - double(k));
        }
      }
    const auto features = Compute<Image3D>(image, mask, 5, 0, 5, static_cast<unsigned int>(range));
    EXPECT_NEAR(features.at("Coarsness"), 1 / weighted, 1e-12 / weighted) << "range " << range;
    EXPECT_NEAR(features.at("Strength"), strength / total, 1e-12 * strength / total) << "range " << range;
  }
}
} // namespace
