#include "ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(ViewGeometry, RoundsHalvesAwayFromZero)
{
  const struct
  {
    double value;
    int rounded;
  } cases[] = { { 0.0, 0 },   { 0.49, 0 },  { 0.5, 1 },   { 1.5, 2 },   { 2.49, 2 },
                { -0.49, 0 }, { -0.5, -1 }, { -1.5, -2 }, { -2.51, -3 } };
  for (const auto& c : cases)
  {
    EXPECT_EQ(ViewGeometry::RoundHalfAwayFromZero(c.value), c.rounded) << c.value;
  }
}

TEST(ViewGeometry, SnapsInPlaneAxesToVoxelsAndTheNormalAxisToTheSlice)
{
  const double origin[3] = { 10.0, -5.0, 2.0 };
  const double spacing[3] = { 0.5, 2.0, 3.0 };
  // Voxel (3.4, 2.6, 7.2) in continuous index; the view looks along y (1) at slice 4.
  double world[3] = { 10.0 + 3.4 * 0.5, -5.0 + 2.6 * 2.0, 2.0 + 7.2 * 3.0 };
  double index[3];
  ViewGeometry::SnapToViewVoxel(world, origin, spacing, 1, 4, index);
  EXPECT_EQ(index[0], 3.0);
  EXPECT_EQ(index[1], 4.0);
  EXPECT_EQ(index[2], 7.0);
  EXPECT_DOUBLE_EQ(world[0], 11.5);
  EXPECT_DOUBLE_EQ(world[1], 3.0);
  EXPECT_DOUBLE_EQ(world[2], 23.0);

  const double point[3] = { 10.0 - 0.25, -5.0 + 3.0, 2.0 + 1.4 };
  const std::array<int, 3> voxel = ViewGeometry::NearestVoxel(point, origin, spacing);
  EXPECT_EQ(voxel, (std::array<int, 3>{ -1, 2, 0 }));
}

TEST(ViewGeometry, DragAcrossTheWindowScalesTheWindowAndMovesTheLevel)
{
  const int size[2] = { 200, 100 };
  const int start[2] = { 50, 80 };
  double window = 0.0;
  double level = 0.0;

  // Right across the whole width, no vertical move: window times e^2.
  const int right[2] = { 250, 80 };
  ViewGeometry::WindowLevelFromDrag(100.0, 40.0, 1000.0, start, right, size, window, level);
  EXPECT_NEAR(window, 100.0 * std::exp(2.0), 1e-9);
  EXPECT_DOUBLE_EQ(level, 40.0);

  // Display y grows upwards: moving down the whole height (start above
  // current) is dy = +1 and lowers the level by 0.3 of the range.
  const int down[2] = { 50, -20 };
  ViewGeometry::WindowLevelFromDrag(100.0, 40.0, 1000.0, start, down, size, window, level);
  EXPECT_DOUBLE_EQ(window, 100.0);
  EXPECT_NEAR(level, 40.0 - 300.0, 1e-9);

  // Half the width to the left: dx = -0.5, factor e^(-0.25 - 0.5).
  const int left[2] = { -50, 80 };
  ViewGeometry::WindowLevelFromDrag(100.0, 40.0, 1000.0, start, left, size, window, level);
  EXPECT_NEAR(window, 100.0 * std::exp(-0.75), 1e-9);
}
} // namespace
