#include "GeodesicSegmentation.h"
#include "SegmentationTestImages.h"

#include <gtest/gtest.h>

using segmentation_testing::MakeImage;
using segmentation_testing::Values;

namespace
{
using Short3 = itk::Image<short, 3>;
constexpr short seedStored = -31072; // 100000 keeps its low 16 bits

Short3::Pointer Constant(itk::SizeValueType nx, itk::SizeValueType ny, itk::SizeValueType nz, short value)
{
  return MakeImage<Short3>({ nx, ny, nz }, [value](const Short3::IndexType&) { return value; });
}

// Distance from the seeds (stored value minus the stored seed value).
int At(const Short3::Pointer& distance, long x, long y, long z)
{
  return distance->GetPixel({ { x, y, z } }) - seedStored;
}

Short3::Pointer Distances(const Short3::Pointer& intensity, const std::vector<std::vector<double>>& seeds)
{
  GeodesicSegmentation<Short3> geodesic;
  return geodesic.Run(intensity, seeds);
}
} // namespace

// One seed in the middle of a constant image: the seed keeps the stored seed
// value; in its plane the face neighbours are at 1, the diagonal ones and the
// voxels two steps along an axis at 2 (sqrt(2) truncated after the update).
// Fractional seed coordinates are truncated; a seed listed twice acts once.
TEST(GeodesicSegmentation, ConstantImageDistancesAroundOneSeed)
{
  const auto intensity = Constant(7, 7, 3, 40);
  const auto distance = Distances(intensity, { { 3.7, 3.2, 1.9 } });
  EXPECT_EQ(distance->GetPixel({ { 3, 3, 1 } }), seedStored);
  const struct
  {
    long x, y;
    int expected;
  } plane[] = {
    { 2, 3, 1 }, { 4, 3, 1 }, { 3, 2, 1 }, { 3, 4, 1 }, // face neighbours
    { 2, 2, 2 }, { 4, 2, 2 }, { 2, 4, 2 }, { 4, 4, 2 }, // diagonals
    { 1, 3, 2 }, { 5, 3, 2 }, { 3, 1, 2 }, { 3, 5, 2 }, // two steps along an axis
  };
  for (const auto& c : plane)
  {
    EXPECT_EQ(At(distance, c.x, c.y, 1), c.expected) << c.x << "," << c.y;
  }
  EXPECT_EQ(At(distance, 3, 3, 0), 1);
  EXPECT_EQ(At(distance, 3, 3, 2), 1);

  const auto twice = Distances(intensity, { { 3, 3, 1 }, { 3, 3, 1 } });
  EXPECT_EQ(Values<Short3>(twice), Values<Short3>(distance));
  // Geometry of the intensity image.
  EXPECT_EQ(distance->GetLargestPossibleRegion(), intensity->GetLargestPossibleRegion());
}

// A face neighbour across an intensity jump of 255: -31072 + sqrt(255^2 + 1)
// is -30816.998, truncated toward zero to -30816. Each further jump adds 256
// again, so along an alternating 0/255 line the 121st voxel holds -96 and
// from the 122nd on (cost 31072 or more) nothing is reached: they stay 0, the
// largest value of the map.
TEST(GeodesicSegmentation, IntensityJumpsAndUnreachedVoxels)
{
  const auto jump = MakeImage<Short3>({ 2, 1, 1 }, [](const Short3::IndexType& i) { return short(i[0] * 255); });
  const auto jumped = Distances(jump, { { 0, 0, 0 } });
  EXPECT_EQ(jumped->GetPixel({ { 1, 0, 0 } }), -30816);

  const auto line =
    MakeImage<Short3>({ 130, 1, 1 }, [](const Short3::IndexType& i) { return short(i[0] % 2 == 0 ? 0 : 255); });
  const auto distance = Distances(line, { { 0, 0, 0 } });
  EXPECT_EQ(distance->GetPixel({ { 1, 0, 0 } }), -30816);
  EXPECT_EQ(distance->GetPixel({ { 2, 0, 0 } }), -30560);
  EXPECT_EQ(distance->GetPixel({ { 121, 0, 0 } }), -96);
  for (long x = 122; x < 130; ++x)
  {
    EXPECT_EQ(distance->GetPixel({ { x, 0, 0 } }), 0) << x;
  }
}

// The distance follows the homogeneous region: a voxel far away inside the
// seed's region is nearer than the voxel right across an edge of 100.
TEST(GeodesicSegmentation, RegionsAreNearerThanTheirEdges)
{
  const auto intensity =
    MakeImage<Short3>({ 12, 6, 1 }, [](const Short3::IndexType& i) { return short(i[1] >= 3 ? 100 : 0); });
  const auto distance = Distances(intensity, { { 0, 0, 0 } });
  EXPECT_EQ(At(distance, 11, 0, 0), 11);
  EXPECT_LT(At(distance, 11, 2, 0), At(distance, 0, 3, 0));
  EXPECT_GE(At(distance, 0, 3, 0), 100);
}

// No seed, or seeds outside the image, leave every voxel at 0; voxels whose
// update-mask value is below 2 are never updated.
TEST(GeodesicSegmentation, EmptySeedsAndTheUpdateMask)
{
  const auto intensity = Constant(4, 4, 2, 10);
  for (const std::vector<std::vector<double>>& seeds :
       { std::vector<std::vector<double>>{}, std::vector<std::vector<double>>{ { 4, 0, 0 }, { -1, 0, 0 }, { 1, 1 } } })
  {
    const auto distance = Distances(intensity, seeds);
    for (short value : Values<Short3>(distance))
    {
      ASSERT_EQ(value, 0);
    }
  }

  const auto mask = MakeImage<Short3>({ 4, 4, 2 }, [](const Short3::IndexType& i) { return short(i[0] < 2 ? 2 : 1); });
  GeodesicSegmentation<Short3> geodesic;
  const auto distance = geodesic.ComputeGeodesicDistance(intensity, mask, { { 0, 0, 0 } });
  EXPECT_EQ(At(distance, 1, 0, 0), 1);
  EXPECT_EQ(distance->GetPixel({ { 2, 0, 0 } }), 0);
  EXPECT_EQ(distance->GetPixel({ { 3, 3, 1 } }), 0);
}
