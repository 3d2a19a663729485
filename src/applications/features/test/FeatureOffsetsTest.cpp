/*
 * Pins down the lists of voxel offsets built from a radius or from direction texts, and the
 * physical diagonal of a masked region. The offset tests turn each list into plain vectors and
 * compare them with written-out values, in which the order counts as well as the content. They go
 * from the neighbourhood builder to BuildOffsets, which adds one set per slice axis in three
 * dimensions, and then to a run that reports directions of the wrong dimension. The diagonal tests
 * compare with values worked out from voxel spacing or from each voxel's physical point.
 */
#include "FeatureOffsets.h"
#include "FeatureExtraction.h"
#include "FeatureTestImages.h"
#include "ScratchHome.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>

#include <array>

#include <set>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeOnes;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

namespace
{
// Copies the offsets into nested vectors, which compare and print as a whole. The pointer is
// followed without a check, so it must not be null.
template <unsigned int D>
std::vector<std::vector<long>> Components(const OffsetVector<D>* offsets)
{
  std::vector<std::vector<long>> list;
  for (const auto& offset : *offsets)
  {
    std::vector<long> components;
    for (unsigned int k = 0; k < D; ++k)
    {
      components.push_back(offset[k]);
    }
    list.push_back(components);
  }
  return list;
}

TEST(FeatureOffsets, TwoDimensionalRadiusOneRunsFromTheLastNeighbourDown)
{
  // The 3 x 3 block is walked backwards with the first component changing fastest, and its centre
  // is left out, which leaves 8 of 9 positions. The cap of 27 cuts nothing here.
  const auto offsets = BuildNeighbourhoodOffsets<2>(1, 27);
  EXPECT_EQ(Components<2>(offsets),
            (std::vector<std::vector<long>>{
              { 1, 1 }, { 0, 1 }, { -1, 1 }, { 1, 0 }, { -1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 } }));
}

TEST(FeatureOffsets, EveryRadiusLooksInTheRadiusOneDirections)
{
  // At radius r the set is the radius-1 set, each offset r times as long: a
  // larger radius neither loses directions nor turns into a one-sided slab.
  struct Case
  {
    unsigned int dimension;
    int radius;
    int cap;
    std::size_t count;
  };
  // The cap counts positions of the walk, the centre included. In two dimensions a cap of 5 takes
  // (1,1), (0,1), (-1,1), (1,0) and the centre, which is dropped, so 4 remain. In three dimensions
  // the centre is the 14th position, so a cap of 10 keeps 10 offsets. Radius 0 gives no offsets at
  // all.
  const std::vector<Case> cases = {
    { 2, 0, 27, 0 },
    { 2, 1, 27, 8 },
    { 2, 2, 27, 8 },
    { 2, 3, 27, 8 },
    { 3, 0, 27, 0 },
    { 3, 1, 27, 26 },
    { 3, 2, 27, 26 },
    { 3, 3, 27, 26 },
    { 3, 1000, 27, 26 },
    // A smaller cap keeps the first positions of the radius-1 order.
    { 2, 2, 5, 4 },
    { 3, 2, 10, 10 },
  };
  for (const Case& c : cases)
  {
    // The dimension is a template argument fixed at compile time, so the run-time value has to
    // choose between two instances.
    const auto list = c.dimension == 2 ? Components<2>(BuildNeighbourhoodOffsets<2>(c.radius, c.cap))
                                       : Components<3>(BuildNeighbourhoodOffsets<3>(c.radius, c.cap));
    // Built with the same cap, so that entry i of both lists comes from the same position even
    // when the lists are cut short.
    const auto unit = c.dimension == 2 ? Components<2>(BuildNeighbourhoodOffsets<2>(1, c.cap))
                                       : Components<3>(BuildNeighbourhoodOffsets<3>(1, c.cap));
    ASSERT_EQ(list.size(), c.count) << c.dimension << "-D radius " << c.radius << " cap " << c.cap;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
      for (std::size_t k = 0; k < c.dimension; ++k)
      {
        EXPECT_EQ(list[i][k], unit[i][k] * c.radius) << c.dimension << "-D radius " << c.radius << " offset " << i;
      }
    }
    // Only the uncut three-dimensional sets come here; a capped list lacks some of the directions
    // looked up below.
    if (c.count == 26u)
    {
      // Both sides of every axis, and the in-plane directions.
      std::set<std::vector<long>> distinct(list.begin(), list.end());
      EXPECT_EQ(distinct.size(), 26u);
      EXPECT_EQ(distinct.count({ c.radius, 0, 0 }), 1u) << "radius " << c.radius;
      EXPECT_EQ(distinct.count({ 0, 0, c.radius }), 1u) << "radius " << c.radius;
      EXPECT_EQ(distinct.count({ 0, -c.radius, 0 }), 1u) << "radius " << c.radius;
      EXPECT_EQ(distinct.count({ -c.radius, c.radius, -c.radius }), 1u) << "radius " << c.radius;
    }
  }
}

TEST(FeatureOffsets, SliceSetsHoldNoZeroOffsetAndNoRepeats)
{
  const std::vector<std::string> none;
  itk::Vector<double, 3> spacing;
  spacing.Fill(1.0);
  bool matched = false;
  for (const int radius : { 1, 2 })
  {
    // An empty direction list selects the neighbourhood. Set 0 is the volume set, and sets 1 to 3
    // are its projections along x, y and z.
    const auto sets = BuildOffsets<3>(radius, 27, none, 0, spacing, matched);
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_TRUE(matched);
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      const auto list = Components<3>(sets[axis + 1]);
      std::set<std::vector<long>> distinct;
      for (const auto& offset : list)
      {
        EXPECT_EQ(offset[axis], 0) << "axis " << axis;
        EXPECT_NE(offset, (std::vector<long>{ 0, 0, 0 })) << "axis " << axis;
        distinct.insert(offset);
      }
      // Projection makes repeats that must be removed: (1,1,1), (0,1,1) and (-1,1,1) all become
      // (0,1,1) in the x set. Of the 26 volume offsets, 24 fall in threes onto 8 directions, and
      // the other two, along the axis itself, become zero and are dropped.
      EXPECT_EQ(distinct.size(), list.size()) << "axis " << axis << ", radius " << radius;
      EXPECT_EQ(list.size(), 8u) << "the eight in-plane directions at radius " << radius;
    }
  }
  // X set at radius 1, in the order the volume set first reaches each offset.
  const auto sets = BuildOffsets<3>(1, 27, none, 0, spacing, matched);
  EXPECT_EQ(
    Components<3>(sets[1]),
    (std::vector<std::vector<long>>{
      { 0, 1, 1 }, { 0, 0, 1 }, { 0, -1, 1 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 1, -1 }, { 0, 0, -1 }, { 0, -1, -1 } }));
}

TEST(FeatureOffsets, DirectionTextsScaleByTheRadiusAndStopAtAMismatch)
{
  itk::Vector<double, 2> spacing2;
  spacing2.Fill(1.0);
  itk::Vector<double, 3> spacing3;
  spacing3.Fill(1.0);
  bool matched = false;
  const auto sets2 = BuildOffsets<2>(2, 27, { "1x0", "0x1", "-1x1" }, 0, spacing2, matched);
  EXPECT_TRUE(matched);
  ASSERT_EQ(sets2.size(), 1u);
  // The offsets keep the order of the texts, each component times the radius: "-1x1" at radius 2
  // becomes (-2,2).
  EXPECT_EQ(Components<2>(sets2[0]), (std::vector<std::vector<long>>{ { 2, 0 }, { 0, 2 }, { -2, 2 } }));

  // The second text has two components where three are needed. Reading stops there, so the valid
  // "0x0x1" after it adds nothing and only the first direction remains.
  const auto sets3 = BuildOffsets<3>(2, 27, { "1x0x0", "1x0", "0x0x1" }, 0, spacing3, matched);
  EXPECT_FALSE(matched);
  ASSERT_EQ(sets3.size(), 4u);
  EXPECT_EQ(Components<3>(sets3[0]), (std::vector<std::vector<long>>{ { 2, 0, 0 } }));
  EXPECT_TRUE(sets3[1]->empty()) << "(2,0,0) projected off the x axis is the zero offset";
  EXPECT_EQ(Components<3>(sets3[2]), (std::vector<std::vector<long>>{ { 2, 0, 0 } }));

  // With direction texts, radius 0 keeps a zero offset for the direction, whereas in neighbourhood
  // mode it leaves the list empty.
  const auto zero = BuildOffsets<2>(0, 27, { "1x0" }, 0, spacing2, matched);
  EXPECT_EQ(Components<2>(zero[0]), (std::vector<std::vector<long>>{ { 0, 0 } }));
}

TEST(FeatureOffsets, WorldRadiusIsConvertedPerAxis)
{
  itk::Vector<double, 2> spacing;
  spacing[0] = 0.5;
  spacing[1] = 4.0;
  // 1.0 mm: 2 voxels on x, 0.25 -> 1 on y.
  const auto radii = WorldRadiusInVoxels<2>(1.0f, spacing);
  EXPECT_EQ(radii[0], 2);
  EXPECT_EQ(radii[1], 1);
  bool matched = false;
  // A radius of -1 hands over to the world radius, which scales each axis by its own voxel count,
  // so "1x1" becomes (2,1). Other negative radii are refused, as the last check shows.
  const auto list = BuildOffsets<2>(-1, 27, { "1x1" }, 1.0f, spacing, matched);
  EXPECT_EQ(Components<2>(list[0]), (std::vector<std::vector<long>>{ { 2, 1 } }));
  // Neighbourhood mode takes the smallest axis radius.
  EXPECT_EQ(BuildOffsets<2>(-1, 27, {}, 1.0f, spacing, matched)[0]->size(), 8u);
  // World radius 0: every axis radius is 0, no offsets.
  EXPECT_TRUE(BuildOffsets<2>(-1, 27, {}, 0.0f, spacing, matched)[0]->empty());
  EXPECT_THROW(BuildOffsets<2>(-2, 27, {}, 0.0f, spacing, matched), std::invalid_argument);
}

TEST(FeatureOffsets, RunReportsDirectionsThatDoNotFitItsDimension)
{
  const std::string folder = MakeScratchDir("offsets");
  FeatureExtraction<Image3D> run;
  run.SetSubjectID("S9");
  run.SetOutputFilename(folder);
  // Works on a copy, so the changed directions reach the run only through SetParameters.
  FeatureParameters parameters = run.GetParameters();
  parameters.m_Directions_List = { "1x0" };
  run.SetParameters(parameters);
  testing::internal::CaptureStderr();
  const auto sets = run.GetOffsets(1, 27);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Offset provided does not match input image/mask dimension; SubjectID: 'S9'\n");
  EXPECT_EQ(ReadTextFile(folder + "/S9.error"), "Offset provided does not match input image/mask dimension\n");
  // A mismatch does not throw: the caller gets an empty volume set, and the message goes to
  // standard error and to the error file.
  EXPECT_TRUE(sets[0]->empty());
}

TEST(FeatureOffsets, RegionDiagonalIsPhysical)
{
  // Mask 1 at (1,1) and (4,3) on 0.5 x 2.0 mm pixels: box 1.5 x 4.0 mm.
  auto image = MakeImage<Image2D>({ 6, 5 }, {}, { 0.5, 2.0 });
  auto mask = MakeImage<Image2D>({ 6, 5 }, {}, { 0.5, 2.0 });
  // Distances run between voxel centres: 3 steps of 0.5 mm and 2 steps of 2.0 mm give the 1.5 x
  // 4.0 mm box.
  mask->SetPixel({ { 1, 1 } }, 1);
  mask->SetPixel({ { 4, 3 } }, 1);
  // If this voxel counted, the box would grow to 2.0 x 6.0 mm.
  mask->SetPixel({ { 5, 4 } }, 2); // only exact ones count
  EXPECT_FLOAT_EQ(GetRoiPhysicalDiagonal<Image2D>(image, mask), std::sqrt(1.5f * 1.5f + 4.0f * 4.0f));
  FeatureExtraction<Image2D> run;
  EXPECT_FLOAT_EQ(run.GetROIDiagonal(image, mask), std::sqrt(1.5f * 1.5f + 4.0f * 4.0f));
  // With no voxel on 1 there is no box, and the result is zero.
  EXPECT_EQ(GetRoiPhysicalDiagonal<Image2D>(image, MakeImage<Image2D>({ 6, 5 }, {})), 0.0f);

  auto volume = MakeImage<Image3D>({ 3, 3, 3 }, {}, { 1, 1, 3 });
  auto volumeMask = MakeOnes<Image3D>({ 3, 3, 3 });
  // Three voxels along an axis span two steps, so the sides are 2, 2 and 6 mm, whose squares are
  // 4, 4 and 36.
  EXPECT_FLOAT_EQ(GetRoiPhysicalDiagonal<Image3D>(volume, volumeMask), std::sqrt(4.0f + 4.0f + 36.0f));
}

TEST(FeatureOffsets, RegionDiagonalOnTurnedGridsMatchesEveryVoxelsPoint)
{
  // Grids turned by a permutation with a flip (each physical axis along one
  // grid axis) and by a true rotation, buffers starting away from index 0:
  // the diagonal of the box of the physical points of the voxels on 1,
  // every voxel's point taken as single precision as the function does.
  for (const bool rotated : { false, true })
  {
    Image3D::RegionType region;
    region.SetIndex({ { 2, -3, 5 } });
    region.SetSize({ { 7, 6, 5 } });
    auto image = Image3D::New();
    auto mask = Image3D::New();
    Image3D::DirectionType direction;
    direction.Fill(0);
    if (rotated)
    {
      const double c = std::cos(0.3), s = std::sin(0.3);
      direction[0][0] = c;
      direction[0][1] = -s;
      direction[1][0] = s;
      direction[1][1] = c;
      direction[2][2] = 1;
    }
    else
    {
      // Physical x runs along grid axis 2, y against grid axis 0 and z along grid axis 1.
      direction[0][2] = 1;
      direction[1][0] = -1;
      direction[2][1] = 1;
    }
    Image3D::SpacingType spacing;
    spacing[0] = 0.7;
    spacing[1] = 1.3;
    spacing[2] = 2.9;
    itk::Point<double, 3> origin;
    origin[0] = -41.3;
    origin[1] = 17.9;
    origin[2] = 3.3;
    for (const auto& volume : { image, mask })
    {
      volume->SetRegions(region);
      volume->SetDirection(direction);
      volume->SetSpacing(spacing);
      volume->SetOrigin(origin);
      volume->Allocate();
      // Allocate alone leaves the pixel values undefined, so both buffers are filled.
      volume->FillBuffer(0);
    }
    std::array<float, 3> lower{}, upper{};
    bool first = true;
    itk::ImageRegionIteratorWithIndex<Image3D> it(mask, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      const auto i = it.GetIndex();
      // Scatters ones among twos and zeros, so that a function counting any non-zero voxel would
      // find a different box. At index (2,-1,5) the sum is 6 - 5 + 35 = 36, a multiple of 9, so
      // that voxel gets 1.
      const float value = (i[0] * 3 + i[1] * 5 + i[2] * 7) % 9 == 0 ? 1.0f : (i[0] + i[2]) % 4 == 0 ? 2.0f : 0.0f;
      it.Set(value);
      if (value == 1.0f)
      {
        itk::Point<float, 3> point;
        mask->TransformIndexToPhysicalPoint(i, point);
        for (unsigned int k = 0; k < 3; ++k)
        {
          // The first point sets both bounds; starting from the zeros in the arrays would stretch
          // the box to the physical origin.
          lower[k] = first ? point[k] : std::min(lower[k], point[k]);
          upper[k] = first ? point[k] : std::max(upper[k], point[k]);
        }
        first = false;
      }
    }
    double sum = 0;
    for (unsigned int k = 0; k < 3; ++k)
    {
      // The single-precision bounds are subtracted in double precision and only the root is
      // narrowed to float. The comparison below is exact, so a different order of rounding could
      // fail it.
      sum += (static_cast<double>(lower[k]) - upper[k]) * (static_cast<double>(lower[k]) - upper[k]);
    }
    EXPECT_EQ(GetRoiPhysicalDiagonal<Image3D>(image, mask), static_cast<float>(std::sqrt(sum)))
      << (rotated ? "rotated" : "permuted");
  }
}
} // namespace
