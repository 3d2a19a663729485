#include "GridDifference.h"

#include <gtest/gtest.h>

#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
ImageGeometry grid(std::vector<itk::SizeValueType> size, std::vector<double> spacing, std::vector<double> origin,
                   std::vector<std::vector<double>> directions = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } })
{
  ImageGeometry g;
  g.dimensions = size.size();
  g.size = std::move(size);
  g.spacing = std::move(spacing);
  g.origin = std::move(origin);
  g.directions = std::move(directions);
  return g;
}

// A 1 mm brain grid (181 x 217 x 181, origin of the usual template space) as
// the first image; each case is a second image and the words expected.
TEST(GridDifference, NamesEachDifferingPropertyWithBothValues)
{
  const ImageGeometry brain = grid({ 181, 217, 181 }, { 1, 1, 1 }, { -90, -126, -72 });
  struct Case
  {
    const char* name;
    ImageGeometry second;
    std::string expected;
  };
  const std::vector<Case> cases = {
    { "same grid", brain, "" },
    { "2 mm grid of the same field", grid({ 91, 109, 91 }, { 2, 2, 2 }, { -90, -126, -72 }),
      "size 91 x 109 x 91 vs 181 x 217 x 181 voxels; spacing 2 x 2 x 2 vs 1 x 1 x 1 mm" },
    { "one voxel shifted", grid({ 181, 217, 181 }, { 1, 1, 1 }, { -89, -126, -72 }),
      "origin (-89, -126, -72) vs (-90, -126, -72) mm" },
    { "anisotropic slices", grid({ 181, 217, 60 }, { 1, 1, 3 }, { -90, -126, -72 }),
      "size 181 x 217 x 60 vs 181 x 217 x 181 voxels; spacing 1 x 1 x 3 vs 1 x 1 x 1 mm" },
    // The same voxels stored from the other corner (x and y reversed): the
    // display grids agree, as the comparison that loads the image finds.
    { "same grid stored LPS",
      grid({ 181, 217, 181 }, { 1, 1, 1 }, { 90, 90, -72 }, { { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, 1 } }), "" },
    { "spacing within rounding", grid({ 181, 217, 181 }, { 1.0000005, 1, 1 }, { -90, -126, -72 }), "" },
    { "origin within single-precision rounding", grid({ 181, 217, 181 }, { 1, 1, 1 }, { -90.00003, -126, -72 }),
      "" },
    { "tilted", grid({ 181, 217, 181 }, { 1, 1, 1 }, { -90, -126, -72 },
                     { { 0.9998, 0.02, 0 }, { -0.02, 0.9998, 0 }, { 0, 0, 1 } }),
      "axis directions (0.9998, 0.02, 0)(-0.02, 0.9998, 0)(0, 0, 1) vs (1, 0, 0)(0, 1, 0)(0, 0, 1)" },
    { "a series over time",
      grid({ 181, 217, 181, 40 }, { 1, 1, 1, 2 }, { -90, -126, -72, 0 },
           { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } }),
      "4 dimensions vs 3; axis directions (1, 0, 0, 0)(0, 1, 0, 0)(0, 0, 1, 0) vs (1, 0, 0)(0, 1, 0)(0, 0, 1)" },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(DescribeDisplayedGridDifference(c.second, brain), c.expected) << c.name;
  }
  // A series over time beside a volume, when only space counts: its spatial
  // grid is told apart, its time axis not.
  EXPECT_EQ(DescribeDisplayedGridDifference(cases.back().second, brain, true), "");
  ImageGeometry coarseSeries = cases.back().second;
  coarseSeries.spacing = { 2, 2, 2, 2 };
  EXPECT_EQ(DescribeDisplayedGridDifference(coarseSeries, brain, true), "spacing 2 x 2 x 2 vs 1 x 1 x 1 mm");
}

// Files stored from the other corner (x and y reversed, as NIfTI files of
// the usual orientation read): the origins named are the files' own, as the
// information strip and other viewers show them, not the display grid's
// first voxel.
TEST(GridDifference, OriginsAreThoseTheFilesStore)
{
  const std::vector<std::vector<double>> lps = { { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, 1 } };
  const ImageGeometry image = grid({ 181, 217, 181 }, { 1, 1, 1 }, { 90, 90, -72 }, lps);
  const ImageGeometry shifted = grid({ 181, 217, 181 }, { 1, 1, 1 }, { 75, 76.5, -70.5 }, lps);
  EXPECT_EQ(DescribeDisplayedGridDifference(shifted, image), "origin (75, 76.5, -70.5) vs (90, 90, -72) mm");
  // A coarser grid stored from the same corner: the display grids start at
  // other voxels, but the files' origins agree; the size and spacing tell
  // them apart.
  const ImageGeometry coarse = grid({ 90, 108, 90 }, { 2, 2, 2 }, { 90, 90, -72 }, lps);
  EXPECT_EQ(DescribeDisplayedGridDifference(coarse, image),
            "size 90 x 108 x 90 vs 181 x 217 x 181 voxels; spacing 2 x 2 x 2 vs 1 x 1 x 1 mm");
}

// A program whose global locale writes decimal commas still reads "1.5 mm".
TEST(GridDifference, NumbersAreWrittenWithADecimalPoint)
{
  std::locale german;
  try
  {
    german = std::locale("de_DE.utf8");
  }
  catch (const std::runtime_error&)
  {
    GTEST_SKIP() << "no German locale on this machine";
  }
  const std::locale previous = std::locale::global(german);
  const ImageGeometry first = grid({ 10, 10, 10 }, { 1, 1, 1 }, { 0, 0, 0 });
  const ImageGeometry second = grid({ 10, 10, 10 }, { 1.5, 1, 1 }, { 0, 0, 0 });
  const std::string text = DescribeDisplayedGridDifference(second, first);
  std::locale::global(previous);
  EXPECT_EQ(text, "spacing 1.5 x 1 x 1 vs 1 x 1 x 1 mm");
}
} // namespace
