/*
 * Checks the shape measurements that MorphologicFeatures reports for the connected components of a
 * mask, using small synthetic masks whose sizes can be worked out by hand. The tests draw a mask,
 * pass it through Shape, which configures and runs one fresh MorphologicFeatures object, and then
 * look up keys in the returned map. The range argument decides what comes back: 0 gives the
 * largest component under plain names plus its size, while a nonzero range gives the components
 * themselves, with a label in the key where the mask holds several. Both the values and the exact
 * set of keys are checked, so adding or renaming a feature shows up here.
 */
#include "MorphologicFeatures.h"
#include "FeatureTestImages.h"

#include <gtest/gtest.h>

#include <cmath>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using feature_test::MakeImageFrom;

namespace
{
// The same mask serves as input image, input mask and component mask, so the results depend on its
// geometry and spacing alone. With feret left false, the map has no FeretDiameter key, which the
// key counts below rely on.
template <class TImage>
std::map<std::string, double> Shape(const typename TImage::Pointer& mask, int range, bool feret = false)
{
  MorphologicFeatures<TImage, TImage> morphologic;
  morphologic.SetInputImage(mask);
  morphologic.SetInputMask(mask);
  morphologic.SetComponentMask(mask);
  morphologic.SetRange(range);
  morphologic.SetComputeFeret(feret);
  morphologic.Update();
  return morphologic.GetOutput();
}

// Rectangles [x0, x1) x [y0, y1) of ones on a 20 x 12 grid.
Image2D::Pointer Rectangles(const std::vector<std::array<long, 4>>& boxes, std::vector<double> spacing = { 1, 1 })
{
  return MakeImageFrom<Image2D>(
    { 20, 12 },
    [&boxes](const Image2D::IndexType& i)
    {
      // Bounds are half-open, so a box {1, 9, 1, 6} covers 8 x 5 = 40 pixels. Boxes that overlap
      // or share an edge would merge into one component; the tests keep theirs apart.
      for (const auto& box : boxes)
      {
        if (i[0] >= box[0] && i[0] < box[1] && i[1] >= box[2] && i[1] < box[3])
        {
          return 1.0f;
        }
      }
      return 0.0f;
    },
    spacing);
}

// The 16 keys one 2-D component yields without the Feret diameter. LargestComponentSize is left
// out because it appears only with range 0; tests add 1 for it, or multiply by the number of
// components.
const std::vector<std::string> PlainNames2D = { "Eccentricity",
                                                "EllipseDiameter_Axis-0",
                                                "EllipseDiameter_Axis-1",
                                                "Elongation",
                                                "EquivalentSphericalPerimeter",
                                                "EquivalentSphericalRadius",
                                                "Flatness",
                                                "NumberOfPixels",
                                                "OrientedBoundingBoxSize_Axis-0",
                                                "OrientedBoundingBoxSize_Axis-1",
                                                "Perimeter",
                                                "PerimeterOnBorder",
                                                "PerimeterOnBorderRatio",
                                                "PhysicalSize",
                                                "PixelsOnBorder",
                                                "Roundness" };

TEST(MorphologicFeatures, LargestComponentIsMeasuredUnderPlainNames)
{
  // 8 x 5 = 40 pixels and 5 x 5 = 25 pixels.
  const auto mask = Rectangles({ { 1, 9, 1, 6 }, { 12, 17, 2, 7 } }, { 0.5, 2.0 });
  const auto features = Shape<Image2D>(mask, 0);
  // 16 names plus LargestComponentSize. Together with the loop and the lookup below, this equality
  // rules out any further key.
  ASSERT_EQ(features.size(), PlainNames2D.size() + 1);
  for (const std::string& name : PlainNames2D)
  {
    EXPECT_EQ(features.count(name), 1u) << name;
  }
  EXPECT_EQ(features.at("LargestComponentSize"), 40);
  EXPECT_EQ(features.at("NumberOfPixels"), 40);
  EXPECT_DOUBLE_EQ(features.at("PhysicalSize"), 40 * 0.5 * 2.0);
  EXPECT_EQ(features.at("PixelsOnBorder"), 0);
  // The two box sides, 8 x 0.5 = 4 mm and 5 x 2 = 10 mm, in some order.
  const double a = features.at("OrientedBoundingBoxSize_Axis-0");
  const double b = features.at("OrientedBoundingBoxSize_Axis-1");
  // Sorting the two sides keeps the check independent of which axis the box reports first.
  EXPECT_NEAR(std::min(a, b), 4.0, 1e-6);
  EXPECT_NEAR(std::max(a, b), 10.0, 1e-6);
  const double d0 = features.at("EllipseDiameter_Axis-0");
  const double d1 = features.at("EllipseDiameter_Axis-1");
  // Ascending order matters to the next check: the ratio d0 / d1 must not exceed 1, or the square
  // root would have a negative argument.
  EXPECT_LE(d0, d1);
  EXPECT_NEAR(features.at("Eccentricity"), std::sqrt(1 - d0 * d0 / (d1 * d1)), 1e-12);
  EXPECT_EQ(features.count("FeretDiameter"), 0u);
  // Between the centres of opposite corner pixels: 7 x 0.5 mm and 4 x 2 mm.
  EXPECT_NEAR(Shape<Image2D>(mask, 0, true).at("FeretDiameter"), std::sqrt(3.5 * 3.5 + 8.0 * 8.0), 1e-5);
}

TEST(MorphologicFeatures, EqualComponentsReportTheLowerLabel)
{
  // Two 3 x 3 squares; the first in scan order touches the image border.
  const auto mask = Rectangles({ { 0, 3, 0, 3 }, { 10, 13, 5, 8 } });
  const auto features = Shape<Image2D>(mask, 0);
  EXPECT_EQ(features.at("LargestComponentSize"), 9);
  // Both squares have 9 pixels, so the size cannot tell which was chosen. The border count can:
  // the first starts at column 0 and row 0, while the second covers columns 10 to 12 and rows 5 to
  // 7, clear of every edge.
  EXPECT_GT(features.at("PixelsOnBorder"), 0) << "the first square was reported";
}

TEST(MorphologicFeatures, EveryComponentWithItsLabelWhenRangeIsSet)
{
  const auto mask = Rectangles({ { 1, 4, 1, 3 }, { 6, 11, 1, 2 }, { 1, 3, 6, 10 } });
  const auto features = Shape<Image2D>(mask, 1);
  EXPECT_EQ(features.count("LargestComponentSize"), 0u);
  // 3 x 16 = 48 entries, which leaves no room for unsuffixed duplicates.
  EXPECT_EQ(features.size(), 3 * PlainNames2D.size());
  EXPECT_EQ(features.count("Eccentricity-Label-3"), 1u);
  // For features with one value per axis, the label goes before the axis suffix.
  EXPECT_EQ(features.count("OrientedBoundingBoxSize-Label-1_Axis-1"), 1u);
  EXPECT_EQ(features.count("Eccentricity"), 0u);
  std::vector<double> sizes{ features.at("NumberOfPixels-Label-1"), features.at("NumberOfPixels-Label-2"),
                             features.at("NumberOfPixels-Label-3") };
  // The areas are 3 x 2 = 6, 5 x 1 = 5 and 2 x 4 = 8. They are sorted so that the test does not
  // depend on which rectangle gets which label.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<double>{ 5, 6, 8 }));

  // A single component carries no suffix.
  const auto single = Shape<Image2D>(Rectangles({ { 2, 6, 2, 6 } }), 1);
  EXPECT_EQ(single.size(), PlainNames2D.size());
  EXPECT_EQ(single.at("NumberOfPixels"), 16);
}

TEST(MorphologicFeatures, CornerContactSplitsComponents)
{
  // The pixels (0, 0) and (1, 1) share a corner but no edge, so they count as two components of
  // one pixel.
  const auto mask = MakeImage<Image2D>({ 3, 3 }, { 1, 0, 0, 0, 1, 0, 0, 0, 0 });
  const auto features = Shape<Image2D>(mask, 1);
  EXPECT_EQ(features.at("NumberOfPixels-Label-1"), 1);
  EXPECT_EQ(features.at("NumberOfPixels-Label-2"), 1);
  EXPECT_EQ(Shape<Image2D>(mask, 0).at("LargestComponentSize"), 1);
}

TEST(MorphologicFeatures, MaskWithoutComponentReportsNothing)
{
  const auto empty = MakeImage<Image2D>({ 6, 6 }, {});
  // The result is an empty map, not a map of zeros, so a lookup with at() would throw.
  EXPECT_TRUE(Shape<Image2D>(empty, 0).empty()) << "the background is not a component";
  EXPECT_TRUE(Shape<Image2D>(empty, 1).empty());
  EXPECT_TRUE(Shape<Image3D>(MakeImage<Image3D>({ 3, 3, 3 }, {}), 0).empty());
}

TEST(MorphologicFeatures, RegionCoveringTheWholeImageIsReportedInBothModes)
{
  // The value 2 shows that foreground need not be 1, and the mask has no background pixel at all.
  const auto full = MakeImageFrom<Image2D>({ 4, 3 }, [](const Image2D::IndexType&) { return 2.0f; });
  const auto largest = Shape<Image2D>(full, 0);
  EXPECT_EQ(largest.at("LargestComponentSize"), 12);
  // Of the 4 x 3 = 12 pixels, only the two at (1, 1) and (2, 1) are off the border.
  EXPECT_EQ(largest.at("PixelsOnBorder"), 10);
  const auto every = Shape<Image2D>(full, 1);
  EXPECT_EQ(every.at("NumberOfPixels"), 12);
}

TEST(MorphologicFeatures, LargeRangeSkipsComponentsBelowTheSizeFloor)
{
  // Range 2,000,000: floor 2 x (size along y = 12) = 24 pixels.
  const auto mask = Rectangles({ { 1, 6, 1, 6 }, { 8, 12, 1, 4 } }); // 25 and 12 pixels
  const auto features = Shape<Image2D>(mask, 2000000);
  EXPECT_EQ(features.size(), PlainNames2D.size());
  // The label suffix stays although one component is reported, unlike a mask that holds a single
  // component from the start.
  EXPECT_EQ(features.at("NumberOfPixels-Label-1"), 25);
  EXPECT_EQ(features.count("NumberOfPixels-Label-2"), 0u);
}

TEST(MorphologicFeatures, ThreeDimensionalShapeHasThreeAxes)
{
  // A 3 x 2 x 4 block on 0.5 x 1 x 2 mm voxels.
  const auto mask = MakeImageFrom<Image3D>(
    { 6, 5, 7 },
    [](const Image3D::IndexType& i)
    { return i[0] >= 1 && i[0] < 4 && i[1] >= 1 && i[1] < 3 && i[2] >= 2 && i[2] < 6 ? 1.0f : 0.0f; },
    { 0.5, 1.0, 2.0 });
  const auto features = Shape<Image3D>(mask, 0);
  EXPECT_EQ(features.at("NumberOfPixels"), 24);
  // A voxel measures 0.5 x 1 x 2 = 1 cubic mm, so the volume equals the voxel count.
  EXPECT_DOUBLE_EQ(features.at("PhysicalSize"), 24.0);
  for (const std::string axis : { "0", "1", "2" })
  {
    EXPECT_EQ(features.count("EllipseDiameter_Axis-" + axis), 1u);
    EXPECT_EQ(features.count("OrientedBoundingBoxSize_Axis-" + axis), 1u);
  }
  EXPECT_EQ(features.count("EllipseDiameter_Axis-3"), 0u);
  const double d0 = features.at("EllipseDiameter_Axis-0");
  const double d1 = features.at("EllipseDiameter_Axis-1");
  const double d2 = features.at("EllipseDiameter_Axis-2");
  // In 3-D the product of the two smaller diameters takes the place of the squared smaller one
  // used in 2-D.
  EXPECT_NEAR(features.at("Eccentricity"), std::sqrt(1 - d0 * d1 / (d2 * d2)), 1e-12);
}

TEST(MorphologicFeatures, MoreComponentsThanSixteenBitLabelsAreAllFound)
{
  // A speckled mask as a noisy threshold leaves it: 65,536 single voxels in
  // a checkerboard (no two share a face) before a 6 x 5 x 4 block in buffer
  // order. Every speckle is a component of its own, the block the largest.
  const auto mask = MakeImageFrom<Image3D>(
    { 64, 64, 40 },
    [](const Image3D::IndexType& i)
    {
      // Half of 64 x 64 x 32 voxels is 65,536, one more than the largest 16-bit value, 65,535.
      // Slices 32 and 33 stay empty, so the block starting at slice 34 touches no speckle.
      if (i[2] < 32)
      {
        return (i[0] + i[1] + i[2]) % 2 == 0 ? 1.0f : 0.0f;
      }
      return i[0] >= 10 && i[0] < 16 && i[1] >= 10 && i[1] < 15 && i[2] >= 34 && i[2] < 38 ? 1.0f : 0.0f;
    },
    { 1.0, 1.0, 2.0 });
  const auto features = Shape<Image3D>(mask, 0);
  // The block has 6 x 5 x 4 = 120 voxels of 2 cubic mm, against 1 voxel for a speckle. Finding it
  // requires labels to stay distinct past the 16-bit range.
  EXPECT_EQ(features.at("LargestComponentSize"), 120);
  EXPECT_EQ(features.at("NumberOfPixels"), 120);
  EXPECT_DOUBLE_EQ(features.at("PhysicalSize"), 240.0);
}
} // namespace
