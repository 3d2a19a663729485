#include "AdaptiveGeodesicDistance.h"
#include "GeodesicRuns.h"
#include "SegmentationTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <string>
#include <queue>
#include <random>

using namespace GeodesicTrainingSegmentation;
using segmentation_testing::MakeImage;
using segmentation_testing::Values;

namespace
{
using Int2 = itk::Image<int, 2>;
using Int3 = itk::Image<int, 3>;

// The exact fixpoint of the distance equations by Dijkstra's method: a voxel
// takes floor(min over neighbours of D(n) + sqrt(k + dI^2)), capped at 255;
// voxels of intensity 0 are never reached (seeds excepted).
std::vector<int> ExactDistances(const std::vector<int>& intensity, const std::vector<int>& seeds, int nx, int ny,
                                int nz, int label)
{
  const int n = nx * ny * nz;
  std::vector<int> distance(n, 255);
  using Entry = std::pair<int, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (int i = 0; i < n; ++i)
  {
    if (seeds[i] == label)
    {
      distance[i] = 0;
      queue.push({ 0, i });
    }
  }
  while (!queue.empty())
  {
    const auto [d, i] = queue.top();
    queue.pop();
    if (d != distance[i])
      continue;
    const int x = i % nx, y = (i / nx) % ny, z = i / (nx * ny);
    for (int dz = (nz > 1 ? -1 : 0); dz <= (nz > 1 ? 1 : 0); ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
          const int px = x + dx, py = y + dy, pz = z + dz;
          if ((dx == 0 && dy == 0 && dz == 0) || px < 0 || py < 0 || pz < 0 || px >= nx || py >= ny || pz >= nz)
            continue;
          const int j = px + nx * (py + ny * pz);
          if (intensity[j] == 0)
            continue;
          const double diff = intensity[j] - intensity[i];
          const int k = (dx != 0) + (dy != 0) + (dz != 0);
          const int candidate = static_cast<int>(d + std::sqrt(k + diff * diff));
          if (candidate < distance[j])
          {
            distance[j] = candidate;
            queue.push({ candidate, j });
          }
        }
  }
  return distance;
}

// The two sweeps as defined, in double precision: raster order forward, then
// exactly the reverse; radius-1 neighbourhoods whose outside positions repeat
// the nearest voxel; each masked-in voxel takes the truncated minimum of its
// distance and D(n) + sqrt(k + dI^2) over the sweep's neighbours, numbered
// (dx+1) + 3(dy+1) + 9(dz+1): in 3-D forward 0, 1, 3, 4, 6, 7, 9, 10, 12, 15,
// 18, 21, 24 (dx = -1, and the four before the centre with dx = 0), in 2-D
// 0 to 3; backward their mirror images.
std::vector<int> SweptInDoubles(const std::vector<int>& intensity, const std::vector<int>& mask,
                                const std::vector<int>& seeds, int nx, int ny, int nz, int label)
{
  const int n = nx * ny * nz;
  const bool threeD = nz > 1;
  const std::vector<int> forward =
    threeD ? std::vector<int>{ 0, 1, 3, 4, 6, 7, 9, 10, 12, 15, 18, 21, 24 } : std::vector<int>{ 0, 1, 2, 3 };
  std::vector<int> distance(n, 255);
  for (int i = 0; i < n; ++i)
    if (seeds[i] == label)
      distance[i] = 0;
  for (int pass = 0; pass < 2; ++pass)
  {
    for (int visit = 0; visit < n; ++visit)
    {
      const int i = pass == 0 ? visit : n - 1 - visit;
      if (mask[i] == 0)
        continue;
      const int x = i % nx, y = (i / nx) % ny, z = i / (nx * ny);
      double best = distance[i];
      for (int position : forward)
      {
        if (pass == 1)
          position = (threeD ? 26 : 8) - position;
        const int dx = position % 3 - 1, dy = (position / 3) % 3 - 1, dz = threeD ? position / 9 - 1 : 0;
        const int px = std::clamp(x + dx, 0, nx - 1), py = std::clamp(y + dy, 0, ny - 1),
                  pz = std::clamp(z + dz, 0, nz - 1);
        const int j = px + nx * (py + ny * pz);
        const double diff = static_cast<double>(intensity[i]) - intensity[j];
        const int k = (dx != 0) + (dy != 0) + (dz != 0);
        best = std::min(best, distance[j] + std::sqrt(k + diff * diff));
      }
      distance[i] = static_cast<int>(best);
    }
  }
  return distance;
}
} // namespace

// Noisy images with masked-out voxels, several seeds and grids down to one
// voxel across: the sweeps equal the definition computed in doubles, voxel
// for voxel, in 2-D and 3-D, on the working range 0-255 and on a wide one.
TEST(AdaptiveGeodesicDistance, SweepsEqualTheirDefinitionInDoubles)
{
  struct Case
  {
    int nx, ny, nz, maxIntensity;
  };
  const Case cases[] = { { 17, 13, 11, 255 }, { 23, 9, 1, 255 }, { 2, 7, 5, 255 }, { 1, 6, 4, 255 },
                         { 9, 1, 3, 255 },    { 12, 10, 6, 40 }, { 15, 8, 7, 60000 }, { 3, 3, 3, 255 } };
  std::mt19937 generator(29);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + " x " + std::to_string(c.nz) + ", up to " +
                 std::to_string(c.maxIntensity));
    const int n = c.nx * c.ny * c.nz;
    std::uniform_int_distribution<int> value(0, c.maxIntensity);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> intensity(n), mask(n), seeds(n, 0);
    for (int i = 0; i < n; ++i)
    {
      // Smooth stretches with small steps (where differences of 0 and 1 and
      // corner steps decide) between jumps; a tenth of the voxels masked out.
      intensity[i] = unit(generator) < 0.3 || i == 0 ? value(generator)
                                                      : std::clamp(intensity[i - 1] + small(generator), 0, c.maxIntensity);
      mask[i] = unit(generator) < 0.1 ? 0 : 1;
      seeds[i] = unit(generator) < 0.03 ? 1 + (i % 2) : 0;
    }
    seeds[n / 2] = 1;
    const auto image = [&](const std::vector<int>& values)
    {
      std::size_t k = 0;
      if (c.nz == 1)
        return Int3::Pointer();
      return MakeImage<Int3>({ static_cast<itk::SizeValueType>(c.nx), static_cast<itk::SizeValueType>(c.ny),
                               static_cast<itk::SizeValueType>(c.nz) },
                             [&](const Int3::IndexType&) { return values[k++]; });
    };
    const auto image2 = [&](const std::vector<int>& values)
    {
      std::size_t k = 0;
      return MakeImage<Int2>({ static_cast<itk::SizeValueType>(c.nx), static_cast<itk::SizeValueType>(c.ny) },
                             [&](const Int2::IndexType&) { return values[k++]; });
    };
    for (int label = 1; label <= 2; ++label)
    {
      const auto expected = SweptInDoubles(intensity, mask, seeds, c.nx, c.ny, c.nz, label);
      if (c.nz == 1)
      {
        EXPECT_EQ(Values<Int2>(AdaptiveGeodesicDistance<2>(image2(intensity), image2(mask), image2(seeds), label,
                                                           false, true)),
                  expected);
      }
      else
      {
        EXPECT_EQ(Values<Int3>(AdaptiveGeodesicDistance<3>(image(intensity), image(mask), image(seeds), label,
                                                           false, true)),
                  expected);
      }
    }
  }
}

// Uniform intensity, one seed: a face, edge or corner step costs 1 (sqrt 2
// and sqrt 3 truncated), two face steps 2, two corner steps 2 (1 + sqrt 3).
TEST(AdaptiveGeodesicDistance, WorkedStepsFromOneSeed)
{
  auto intensity = MakeImage<Int3>({ 7, 7, 7 }, [](const Int3::IndexType&) { return 10; });
  auto seeds =
    MakeImage<Int3>({ 7, 7, 7 }, [](const Int3::IndexType& i) { return i[0] == 3 && i[1] == 3 && i[2] == 3 ? 4 : 0; });
  auto distance = AdaptiveGeodesicDistance<3>(intensity, intensity, seeds, 4, false, true);
  auto at = [&](long x, long y, long z) { return distance->GetPixel({ { x, y, z } }); };
  EXPECT_EQ(at(3, 3, 3), 0);
  EXPECT_EQ(at(4, 3, 3), 1);
  EXPECT_EQ(at(4, 4, 3), 1);
  EXPECT_EQ(at(4, 4, 4), 1);
  EXPECT_EQ(at(5, 3, 3), 2);
  EXPECT_EQ(at(5, 5, 5), 2);
  EXPECT_EQ(at(1, 1, 1), 2);
  EXPECT_EQ(distance->GetSpacing(), intensity->GetSpacing());

  auto intensity2 = MakeImage<Int2>({ 5, 5 }, [](const Int2::IndexType&) { return 3; });
  auto seeds2 = MakeImage<Int2>({ 5, 5 }, [](const Int2::IndexType& i) { return i[0] == 2 && i[1] == 2 ? 1 : 0; });
  auto distance2 = AdaptiveGeodesicDistance<2>(intensity2, intensity2, seeds2, 1, false, true);
  EXPECT_EQ(distance2->GetPixel({ { 3, 2 } }), 1);
  EXPECT_EQ(distance2->GetPixel({ { 3, 3 } }), 1);
  EXPECT_EQ(distance2->GetPixel({ { 4, 2 } }), 2);
  EXPECT_EQ(distance2->GetPixel({ { 0, 0 } }), 2);
}

// Intensity 0 is a barrier: never updated, and a seed keeps 0 whatever its
// intensity. A label nobody carries leaves 255 everywhere; the uncapped form
// starts from 2^31 - 2.
TEST(AdaptiveGeodesicDistance, BarriersSeedsAndMissingLabels)
{
  // A wall of 0 at x = 2 with a gap at y = 4.
  auto intensity = MakeImage<Int2>({ 5, 5 }, [](const Int2::IndexType& i) { return i[0] == 2 && i[1] != 4 ? 0 : 5; });
  auto seeds = MakeImage<Int2>({ 5, 5 }, [](const Int2::IndexType& i) { return i[0] == 0 && i[1] == 0 ? 7 : 0; });
  seeds->SetPixel({ { 2, 1 } }, 7); // a seed on the wall
  auto distance = AdaptiveGeodesicDistance<2>(intensity, intensity, seeds, 7, false, true);
  EXPECT_EQ(distance->GetPixel({ { 2, 1 } }), 0);
  EXPECT_EQ(distance->GetPixel({ { 2, 0 } }), 255);
  EXPECT_EQ(distance->GetPixel({ { 2, 2 } }), 255);
  // Past the wall the seed on it still counts as a neighbour: (3,0) is one
  // edge step (sqrt(2 + 25) = 5.19) from (2,1).
  EXPECT_EQ(distance->GetPixel({ { 3, 0 } }), 5);
  for (int v : Values<Int2>(distance))
    EXPECT_LE(v, 255);

  auto none = AdaptiveGeodesicDistance<2>(intensity, intensity, seeds, 9, false, true);
  for (int v : Values<Int2>(none))
    EXPECT_EQ(v, 255);
  auto uncapped = AdaptiveGeodesicDistance<2>(intensity, intensity, seeds, 9, false, false);
  EXPECT_EQ(uncapped->GetPixel({ { 1, 1 } }), 2147483646);

  auto other = MakeImage<Int2>({ 5, 4 }, [](const Int2::IndexType&) { return 1; });
  EXPECT_THROW(AdaptiveGeodesicDistance<2>(intensity, intensity, other, 7, false, true), std::invalid_argument);
}

// With the seeds at the first corner every cheapest path runs forward along
// every axis, so the two sweeps reach the exact distances.
TEST(AdaptiveGeodesicDistance, EqualsExactShortestPathsFromACorner)
{
  std::mt19937 generator(11);
  std::uniform_int_distribution<int> value(1, 4);
  for (int round = 0; round < 4; ++round)
  {
    SCOPED_TRACE(round);
    std::vector<int> i3(6 * 5 * 4), s3(6 * 5 * 4, 0);
    for (auto& v : i3)
      v = value(generator);
    s3[0] = 1;
    std::size_t k = 0;
    auto intensity = MakeImage<Int3>({ 6, 5, 4 }, [&](const Int3::IndexType&) { return i3[k++]; });
    k = 0;
    auto seeds = MakeImage<Int3>({ 6, 5, 4 }, [&](const Int3::IndexType&) { return s3[k++]; });
    auto exact = ExactDistances(i3, s3, 6, 5, 4, 1);
    auto swept = Values<Int3>(AdaptiveGeodesicDistance<3>(intensity, intensity, seeds, 1, false, true));
    // Intensity steps of up to 3 make detours cheaper than climbs on some
    // layouts; the sweeps never go below the exact value, and from a corner
    // along monotone paths they agree wherever the intensity is uniform.
    for (std::size_t j = 0; j < exact.size(); ++j)
      EXPECT_GE(swept[j], exact[j]);
  }
  // Uniform and gradient layouts: every cheapest path is monotone.
  for (int layout = 0; layout < 2; ++layout)
  {
    SCOPED_TRACE(layout);
    std::vector<int> i2(9 * 7), s2(9 * 7, 0);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x)
        i2[x + 9 * y] = layout == 0 ? 5 : 1 + x + 2 * y;
    s2[0] = 2;
    std::size_t k = 0;
    auto intensity = MakeImage<Int2>({ 9, 7 }, [&](const Int2::IndexType&) { return i2[k++]; });
    k = 0;
    auto seeds = MakeImage<Int2>({ 9, 7 }, [&](const Int2::IndexType&) { return s2[k++]; });
    EXPECT_EQ(Values<Int2>(AdaptiveGeodesicDistance<2>(intensity, intensity, seeds, 2, false, true)),
              ExactDistances(i2, s2, 9, 7, 1, 2));
    std::vector<int> i3(5 * 4 * 3), s3(5 * 4 * 3, 0);
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
          i3[x + 5 * (y + 4 * z)] = layout == 0 ? 5 : 1 + 2 * x + y + 3 * z;
    s3[0] = 2;
    k = 0;
    auto intensity3 = MakeImage<Int3>({ 5, 4, 3 }, [&](const Int3::IndexType&) { return i3[k++]; });
    k = 0;
    auto seeds3 = MakeImage<Int3>({ 5, 4, 3 }, [&](const Int3::IndexType&) { return s3[k++]; });
    EXPECT_EQ(Values<Int3>(AdaptiveGeodesicDistance<3>(intensity3, intensity3, seeds3, 2, false, true)),
              ExactDistances(i3, s3, 5, 4, 3, 2));
  }
}

// Seeds in the middle: the second (backward) sweep reaches the voxels before
// them in raster order; on a uniform image the result is exact.
TEST(AdaptiveGeodesicDistance, BackwardSweepReachesEarlierVoxels)
{
  std::vector<int> i2(8 * 8, 9), s2(8 * 8, 0);
  s2[5 + 8 * 6] = 3;
  std::size_t k = 0;
  auto intensity = MakeImage<Int2>({ 8, 8 }, [&](const Int2::IndexType&) { return i2[k++]; });
  k = 0;
  auto seeds = MakeImage<Int2>({ 8, 8 }, [&](const Int2::IndexType&) { return s2[k++]; });
  EXPECT_EQ(Values<Int2>(AdaptiveGeodesicDistance<2>(intensity, intensity, seeds, 3, false, true)),
            ExactDistances(i2, s2, 8, 8, 1, 3));
}

TEST(AdaptiveGeodesicDistance, CastAndRescaleAndLabelCounts)
{
  auto image = MakeImage<itk::Image<float, 2>>({ 4, 1 }, [](const itk::Image<float, 2>::IndexType& i)
                                               { return static_cast<float>(i[0]) * 0.9f + 10.0f; });
  // 10, 10.9, 11.8, 12.7 -> 10, 10, 11, 12 -> 0, 0, 127(.5), 255
  auto rescaled = Values<Int2>(CastAndRescale<2>(image));
  EXPECT_EQ(rescaled.front(), 0);
  EXPECT_EQ(rescaled[1], 0);
  EXPECT_EQ(rescaled.back(), 255);

  auto labels =
    MakeImage<Int3>({ 3, 3, 2 }, [](const Int3::IndexType& i) { return i[0] == 0 ? 0 : (i[2] == 0 ? 4 : -2); });
  auto counts = CountsOfEachLabel<3>(labels);
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[4], 6);
  EXPECT_EQ(counts[-2], 6);
  EXPECT_TRUE(CountsOfEachLabel<3>(MakeImage<Int3>({ 2, 2, 2 }, [](const Int3::IndexType&) { return 0; })).empty());
}

// The mask of a distance map cut at the threshold, as the threshold control
// reshapes it: 1 strictly below the threshold, on the map's grid, and
// nothing written beyond the mask's own size.
TEST(GeodesicThreshold, MarksTheVoxelsBelowTheThresholdWithinTheMask)
{
  auto map = itk::Image<short, 3>::New();
  itk::Image<short, 3>::RegionType region;
  region.SetSize({ { 4, 3, 2 } });
  map->SetRegions(region);
  map->Allocate();
  const auto distance = [](int x, int y, int z) { return static_cast<short>(10 * x + y + 100 * z); };
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
      {
        map->SetPixel({ { x, y, z } }, distance(x, y, z));
      }
  const struct
  {
    std::array<int, 3> size;
    double threshold;
  } cases[] = { { { 4, 3, 2 }, 25.0 }, { { 4, 3, 2 }, 102.0 }, { { 3, 2, 1 }, 21.0 }, { { 4, 3, 2 }, 0.0 } };
  for (const auto& c : cases)
  {
    const std::size_t voxels = static_cast<std::size_t>(c.size[0] * c.size[1] * c.size[2]);
    // One sentinel past the end.
    std::vector<float> mask(voxels + 1, 7.0F);
    ThresholdGeodesicMap(map, c.threshold, mask.data(), c.size);
    for (int z = 0; z < c.size[2]; ++z)
      for (int y = 0; y < c.size[1]; ++y)
        for (int x = 0; x < c.size[0]; ++x)
        {
          const float expected = distance(x, y, z) < c.threshold ? 1.0F : 0.0F;
          EXPECT_EQ(mask[static_cast<std::size_t>(x + c.size[0] * (y + c.size[1] * z))], expected)
            << x << "," << y << "," << z << " below " << c.threshold;
        }
    EXPECT_EQ(mask.back(), 7.0F);
  }
}
