// The mask drawing tools without any view: the write step and its records,
// the plane mapping, the shapes checked against their analytic geometry, the
// fill, the stroke step with its previews, and undo restoring the mask
// exactly.
#include "MaskDrawingTools.h"
#include "MaskUndoStack.h"

#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{
using Tools = MaskDrawingTools;
using Voxel = Tools::VoxelIndex;
using Plane = Tools::PlanePoint;

// A float mask of the given size whose extent starts at 'first' along every
// axis, all zero.
vtkSmartPointer<vtkImageData> MakeMask(int nx, int ny, int nz, int first = 0)
{
  // The extent bounds are inclusive, hence the - 1: four voxels from -3 cover -3 to 0. The spacing
  // differs per axis, so code that mixed millimetres with voxel indexes would give visibly wrong
  // shapes.
  auto mask = vtkSmartPointer<vtkImageData>::New();
  mask->SetExtent(first, first + nx - 1, first, first + ny - 1, first, first + nz - 1);
  mask->SetSpacing(0.8, 1.1, 2.5);
  mask->AllocateScalars(VTK_FLOAT, 1);
  auto* voxels = static_cast<float*>(mask->GetScalarPointer());
  // AllocateScalars leaves the memory uninitialised, so the zeros that the tests count on must be
  // written here.
  std::fill(voxels, voxels + mask->GetNumberOfPoints(), 0.0f);
  return mask;
}

// Takes indexes counted from zero and adds the lower extent bounds, because VTK addresses voxels
// by extent. With an extent from -3, index 1 reads VTK index -2.
float At(vtkImageData* mask, int x, int y, int z)
{
  const int* extent = mask->GetExtent();
  return mask->GetScalarComponentAsFloat(extent[0] + x, extent[2] + y, extent[4] + z, 0);
}

void Put(vtkImageData* mask, int x, int y, int z, float value)
{
  const int* extent = mask->GetExtent();
  mask->SetScalarComponentFromFloat(extent[0] + x, extent[2] + y, extent[4] + z, 0, value);
}

// Returns a copy in storage order, x running fastest, then y, then z. Being a copy, it serves as a
// snapshot that later drawing does not change.
std::vector<float> Values(vtkImageData* mask)
{
  const auto* voxels = static_cast<const float*>(mask->GetScalarPointer());
  return std::vector<float>(voxels, voxels + mask->GetNumberOfPoints());
}

// Fills a mask with a few labels in a pattern that tells voxels apart.
void Scatter(vtkImageData* mask)
{
  // Voxels where 3x + 5y + 7z is a multiple of 11 get a label from 1 to 9, the rest stay 0. Voxel
  // (2, 1, 0) gives 6 + 5 = 11, so its label is 3 % 9 + 1 = 4. An undo that writes plain zeros
  // therefore fails.
  const int* d = mask->GetDimensions();
  for (int z = 0; z < d[2]; ++z)
    for (int y = 0; y < d[1]; ++y)
      for (int x = 0; x < d[0]; ++x)
        Put(mask, x, y, z, static_cast<float>((3 * x + 5 * y + 7 * z) % 11 == 0 ? (x + y + z) % 9 + 1 : 0));
}

// Compares floats exactly, which works because labels are small whole numbers. The set drops order
// and repeats, so it compares directly with an expected shape.
std::set<Voxel> VoxelsWithValue(vtkImageData* mask, float value)
{
  std::set<Voxel> found;
  const int* d = mask->GetDimensions();
  for (int z = 0; z < d[2]; ++z)
    for (int y = 0; y < d[1]; ++y)
      for (int x = 0; x < d[0]; ++x)
        if (At(mask, x, y, z) == value)
          found.insert({ x, y, z });
  return found;
}

// Perpendicular distance of a plane point from the line through a and b.
double DistanceFromLine(const Plane& p, const Plane& a, const Plane& b)
{
  // The cross product divided by the segment's length. For p = (3, 4) and the line (0, 0) to (10,
  // 0) it is |3 * 0 - 4 * 10| / 10 = 4. When a equals b there is no direction, and the distance to
  // that one point is used.
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length = std::hypot(dx, dy);
  if (length == 0.0)
  {
    return std::hypot(p[0] - a[0], p[1] - a[1]);
  }
  return std::fabs((p[0] - a[0]) * dy - (p[1] - a[1]) * dx) / length;
}

// Where along the segment a -> b a point projects (0 at a, 1 at b).
double AlongSegment(const Plane& p, const Plane& a, const Plane& b)
{
  // The result is not clamped, so callers can tell points beyond the ends: (-5, 0) on (0, 0) to
  // (10, 0) gives -0.5. A segment of zero length returns 0 to avoid dividing by zero.
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double squared = dx * dx + dy * dy;
  return squared == 0.0 ? 0.0 : ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / squared;
}
} // namespace

TEST(MaskDrawingTools, SetMaskVoxelRecordsThePreviousValueAndSkipsVoxelsOutside)
{
  // A start of -3 or 7 must change nothing, because both the arguments and the record count from
  // zero whatever the extent is.
  for (const int first : { 0, -3, 7 })
  {
    SCOPED_TRACE("extent starts at " + std::to_string(first));
    auto mask = MakeMask(4, 3, 2, first);
    Put(mask, 1, 2, 1, 6.75f);
    const PointVal record = Tools::SetMaskVoxel(mask, 1, 2, 1, 3);
    EXPECT_EQ(record, PointVal(1, 2, 1, 6)); // truncated
    EXPECT_FLOAT_EQ(At(mask, 1, 2, 1), 3.0f);

    const std::vector<float> before = Values(mask);
    // One voxel just past each of the six faces of the 4 x 3 x 2 mask, so an off-by-one in any
    // bound is caught.
    const Voxel outside[] = { { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 }, { 4, 0, 0 }, { 0, 3, 0 }, { 0, 0, 2 } };
    for (const Voxel& voxel : outside)
    {
      const PointVal skipped = Tools::SetMaskVoxel(mask, voxel[0], voxel[1], voxel[2], 5);
      // A skipped write still returns a record, with -1 in every field; IsInsideRecord is how
      // callers tell it from a real one.
      EXPECT_EQ(skipped, PointVal(-1, -1, -1, -1));
      EXPECT_FALSE(Tools::IsInsideRecord(skipped));
    }
    EXPECT_EQ(Values(mask), before);
  }
  // A null mask gives the same skipped record, so the call needs no check before it.
  EXPECT_EQ(Tools::SetMaskVoxel(nullptr, 0, 0, 0, 1), PointVal(-1, -1, -1, -1));
}

TEST(MaskDrawingTools, PlaneCoordinatesMapBothWaysForEveryOrientation)
{
  struct Case
  {
    int orientation;
    Plane plane;    // of voxel (4, 7, 9)
    Voxel backInto; // plane point (4, 7) in slice 2
  };
  // The orientation number is the axis that is dropped: orientation 0 drops x, turning (4, 7, 9)
  // into (7, 9). The way back puts the slice number on that axis, so (4, 7) in slice 2 becomes (2,
  // 4, 7).
  const Case cases[] = { { 0, { 7, 9 }, { 2, 4, 7 } }, { 1, { 4, 9 }, { 4, 2, 7 } }, { 2, { 4, 7 }, { 4, 7, 2 } } };
  for (const Case& c : cases)
  {
    EXPECT_EQ(Tools::ProjectToSlicePlane({ 4, 7, 9 }, c.orientation), c.plane) << c.orientation;
    EXPECT_EQ(Tools::IndexFromSlicePlane({ 4, 7 }, c.orientation, 2), c.backInto) << c.orientation;
    const std::vector<PointVal> records = Tools::PlanePointsToRecords({ { 4, 7 }, { 0, 1 } }, c.orientation, 2, 8);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], PointVal(c.backInto[0], c.backInto[1], c.backInto[2], 8));
    // Projecting the records gives the original plane points in their original order, so the two
    // conversions undo each other within a slice.
    EXPECT_EQ(Tools::RecordsToSlicePlane(records, c.orientation), (std::vector<Plane>{ { 4, 7 }, { 0, 1 } }));
  }
}

TEST(MaskDrawingTools, ThickLinesStayNearTheirLineAndCoverItsCore)
{
  struct Case
  {
    Plane from;
    Plane to;
  };
  // The cases cover horizontal, vertical, diagonal, shallow and steep lines, lines running
  // backwards or into negative coordinates, and a line whose two ends coincide.
  const Case lines[] = { { { 0, 0 }, { 10, 0 } },    { { 0, 0 }, { 0, 7 } },   { { 0, 0 }, { 5, 5 } },
                         { { 0, 0 }, { 9, 4 } },     { { 3, 8 }, { -4, 1 } },  { { 0, 0 }, { 2, 11 } },
                         { { 10, 10 }, { 20, 10 } }, { { 6, -2 }, { -7, 3 } }, { { 4, 4 }, { 4, 4 } } };
  for (const Case& line : lines)
  {
    for (int width = 0; width <= 4; ++width)
    {
      SCOPED_TRACE("(" + std::to_string(line.from[0]) + "," + std::to_string(line.from[1]) + ")-(" +
                   std::to_string(line.to[0]) + "," + std::to_string(line.to[1]) + ") width " + std::to_string(width));
      const std::vector<Plane> points = Tools::ThickLinePoints(line.from, line.to, width);
      ASSERT_FALSE(points.empty());
      EXPECT_EQ(points.front(), line.from);
      // The set is used to find repeats and, further down, to look up single pixels.
      const std::set<Plane> unique(points.begin(), points.end());
      EXPECT_EQ(unique.size(), points.size()) << "a point emitted twice";
      EXPECT_TRUE(unique.count(line.to));
      if (line.from == line.to)
      {
        // A line without length stays one pixel at any width. Leaving here also keeps the division
        // by the length below away from zero.
        EXPECT_EQ(points.size(), 1u);
        continue;
      }
      // Every point lies within half the width (plus half a pixel) of the
      // line and within the segment's span (the thickening runs across).
      for (const Plane& p : points)
      {
        // With width 4 the bound is 2.5 + 0.5 = 3 pixels from the line.
        EXPECT_LE(DistanceFromLine(p, line.from, line.to), (width + 1) * 0.5 + 0.5) << p[0] << "," << p[1];
        const double along = AlongSegment(p, line.from, line.to);
        const double length = std::hypot(line.to[0] - line.from[0], line.to[1] - line.from[1]);
        // The projection is a fraction of the length, so the slack of width + 2 pixels is divided
        // by it. For width 0 and length 10 it may run from -0.2 to 1.2.
        EXPECT_GE(along, -(width + 2.0) / length);
        EXPECT_LE(along, 1.0 + (width + 2.0) / length);
      }
      // Every pixel within half a pixel of the segment is drawn: no gaps.
      for (int u = -12; u <= 24; ++u)
      {
        // The window from -12 to 24 holds every end point in the table, which run from -7 to 20,
        // so no part of a line escapes the gap check.
        for (int v = -12; v <= 24; ++v)
        {
          const double along = AlongSegment({ u, v }, line.from, line.to);
          if (along >= 0.0 && along <= 1.0 && DistanceFromLine({ u, v }, line.from, line.to) <= 0.5)
          {
            EXPECT_TRUE(unique.count({ u, v })) << "gap at " << u << "," << v;
          }
        }
      }
    }
  }
  // Width 2 and up widens a horizontal line by a row per step of two.
  EXPECT_EQ(Tools::ThickLinePoints({ 0, 0 }, { 10, 0 }, 0).size(), 11u);
  // Two rows of 11 pixels for width 2 and three for width 4.
  EXPECT_EQ(Tools::ThickLinePoints({ 0, 0 }, { 10, 0 }, 2).size(), 22u);
  EXPECT_EQ(Tools::ThickLinePoints({ 0, 0 }, { 10, 0 }, 4).size(), 33u);
}

TEST(MaskDrawingTools, CirclePolygonsAreClosedAndLieOnTheirCircle)
{
  struct Case
  {
    int cu, cv, r;
    double expectedRadius;
  };
  // Radius 0 and the negative radius are both expected to come out as radius 1, so a polygon
  // always has some size.
  const Case cases[] = { { 20, 20, 10, 10 }, { 5, 7, 3, 3 }, { 0, 0, 0, 1 }, { 30, 12, -4, 1 }, { 50, 50, 25, 25 } };
  constexpr double pi = 3.14159265358979323846;
  for (const Case& c : cases)
  {
    SCOPED_TRACE("radius " + std::to_string(c.r));
    const std::vector<Plane> points = Tools::CirclePoints(c.cu, c.cv, c.r);
    ASSERT_GE(points.size(), 3u);
    // The polygon starts at angle 0, at the largest u. Its last point repeats the first, which
    // closes the outline without an extra edge.
    EXPECT_EQ(points.front(), (Plane{ c.cu + static_cast<int>(c.expectedRadius), c.cv }));
    EXPECT_EQ(points.front(), points.back());
    // About eight points per unit of radius: 1 + int(8 d) + 1 (the division
    // of 2 pi by the step may round the count down by one).
    const double count = 8.0 * c.expectedRadius;
    // For radius 10 this allows 81 or 82 points; for the smallest radius, 1, it allows 9 or 10.
    EXPECT_GE(static_cast<double>(points.size()), count + 1.0);
    EXPECT_LE(static_cast<double>(points.size()), count + 2.0);
    for (const Plane& p : points)
    {
      // One pixel of slack covers turning exact circle positions into whole pixels.
      EXPECT_NEAR(std::hypot(p[0] - c.cu, p[1] - c.cv), c.expectedRadius, 1.0);
    }
    // The polygon goes round once: consecutive points are neighbours.
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
    {
      // The arc between two samples is 2 pi / 8, about 0.79 pixel. Truncated to 0 and raised by
      // one, the allowed step in u is a single pixel.
      EXPECT_LE(std::abs(points[k + 1][0] - points[k][0]),
                std::max(1, static_cast<int>(2 * pi * c.expectedRadius / (8 * c.expectedRadius)) + 1));
    }
  }
}

TEST(MaskDrawingTools, LinesAndRectanglesDrawTheirVoxelsInTheViewsSlice)
{
  struct Case
  {
    std::string name;
    int orientation;
    Voxel start; // plane coordinates taken from these by orientation
    Voxel end;
    bool rectangle;
  };
  // The coordinate along the viewing axis is 0 in each start and end, while the shape must land in
  // slice 3. A tool that took the slice from the points would draw in the wrong layer.
  const Case cases[] = {
    { "axial line", 2, { 3, 4, 0 }, { 14, 9, 0 }, false },
    { "coronal line", 1, { 2, 0, 1 }, { 6, 0, 10 }, false },
    { "sagittal line", 0, { 0, 12, 3 }, { 0, 1, 8 }, false },
    { "axial rectangle", 2, { 5, 5, 0 }, { 8, 7, 0 }, true },
    { "axial rectangle, corners reversed", 2, { 8, 7, 0 }, { 5, 5, 0 }, true },
    { "coronal rectangle", 1, { 9, 0, 2 }, { 3, 0, 6 }, true },
    { "sagittal flat rectangle", 0, { 0, 4, 5 }, { 0, 10, 5 }, true },
  };
  const int slice = 3;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The three sizes differ, so swapped axes cannot cancel out unnoticed.
    auto mask = MakeMask(16, 14, 12);
    const std::vector<PointVal> records = c.rectangle
                                            ? Tools::DrawRectangle(c.start, c.end, 4, mask, c.orientation, slice, 0)
                                            : Tools::DrawLine(c.start, c.end, 4, mask, c.orientation, slice, 0);
    std::set<Voxel> expected;
    const Plane a = Tools::ProjectToSlicePlane(c.start, c.orientation);
    const Plane b = Tools::ProjectToSlicePlane(c.end, c.orientation);
    if (c.rectangle)
    {
      // Taking the minimum and maximum per axis makes corners given in reverse describe the same
      // area. The rectangle is filled: (5, 5) to (8, 7) covers 4 * 3 = 12 voxels.
      for (int u = std::min(a[0], b[0]); u <= std::max(a[0], b[0]); ++u)
        for (int v = std::min(a[1], b[1]); v <= std::max(a[1], b[1]); ++v)
          expected.insert(Tools::IndexFromSlicePlane({ u, v }, c.orientation, slice));
    }
    else
    {
      // The line's own geometry has its own test, so here ThickLinePoints serves as the reference
      // and only the mapping into the slice is in question.
      for (const Plane& p : Tools::ThickLinePoints(a, b, 0))
        expected.insert(Tools::IndexFromSlicePlane(p, c.orientation, slice));
    }
    EXPECT_EQ(VoxelsWithValue(mask, 4), expected);
    // More records than voxels are allowed, because a shape may write the same voxel more than
    // once.
    ASSERT_GE(records.size(), expected.size());
    for (const PointVal& record : records)
    {
      EXPECT_TRUE(expected.count({ record.x, record.y, record.z }));
    }
    // The first record of a voxel holds its value from before the shape.
    EXPECT_EQ(records.front().value, 0);
  }
}

TEST(MaskDrawingTools, CirclesFillTheDiscBetweenTheTwoPoints)
{
  struct Case
  {
    Plane start;
    Plane end;
    Plane centre;
    int radius;
  };
  // The two points are the ends of a diameter, and centre and radius are cut to whole numbers.
  // From (5, 5) to (40, 40) the centre is 45 / 2 = 22 on each axis, and half of the length 49.5
  // gives radius 24.
  const Case cases[] = { { { 10, 20 }, { 30, 20 }, { 20, 20 }, 10 }, { { 22, 22 }, { 22, 28 }, { 22, 25 }, 3 },
                         { { 5, 5 }, { 40, 40 }, { 22, 22 }, 24 },   { { 12, 30 }, { 12, 30 }, { 12, 30 }, 0 },
                         { { 30, 5 }, { 21, 9 }, { 25, 7 }, 4 },     { { 3, 25 }, { 37, 25 }, { 20, 25 }, 17 } };
  for (const Case& c : cases)
  {
    for (const int width : { 0, 2, 4 })
    {
      SCOPED_TRACE("centre " + std::to_string(c.centre[0]) + "," + std::to_string(c.centre[1]) + " radius " +
                   std::to_string(c.radius) + " width " + std::to_string(width));
      auto mask = MakeMask(50, 50, 3);
      const std::vector<PointVal> records =
        Tools::DrawCircle({ c.start[0], c.start[1], 1 }, { c.end[0], c.end[1], 1 }, 3, mask, 2, 1, width);
      // Two equal points give radius 0, which is still drawn as a circle of radius 1.
      const double radius = std::max(c.radius, 1);
      for (int y = 0; y < 50; ++y)
      {
        for (int x = 0; x < 50; ++x)
        {
          const double distance = std::hypot(x - c.centre[0], y - c.centre[1]);
          const bool set = At(mask, x, y, 1) == 3.0f;
          // The disc must be full up to half a pixel inside the radius. Between there and the
          // outer bound either result is accepted, since the edge depends on rounding and line
          // width. For radius 10 and width 4 the outer bound is 10 + 2.5 + 2 = 14.5.
          if (distance <= radius - 0.5)
          {
            EXPECT_TRUE(set) << "hole at " << x << "," << y;
          }
          if (set)
          {
            EXPECT_LE(distance, radius + (width + 1) * 0.5 + 2.0) << x << "," << y;
          }
        }
      }
      // Without this a tool that drew nothing could pass the outer bound, which is only tested on
      // voxels that were set.
      EXPECT_TRUE(VoxelsWithValue(mask, 3).size() > 0);
      for (int z : { 0, 2 })
      {
        for (int y = 0; y < 50; ++y)
          for (int x = 0; x < 50; ++x)
            ASSERT_EQ(At(mask, x, y, z), 0.0f) << "other slice " << z;
      }
      // Undoing the records in reverse clears the circle again.
      Tools::RestoreRecords(mask, records);
      EXPECT_TRUE(VoxelsWithValue(mask, 3).empty());
    }
  }
}

TEST(MaskDrawingTools, SpheresAreBallsOfTwiceTheBrushPlusOneVoxels)
{
  const Voxel centre{ 12, 11, 10 };
  for (int brush = 0; brush <= 4; ++brush)
  {
    SCOPED_TRACE("brush " + std::to_string(brush));
    auto mask = MakeMask(25, 23, 21);
    // Brush 4 gives radius 9. Around (12, 11, 10) the ball then spans 1 to 19 along z, so even the
    // voxel one step beyond each tip still lies inside the mask and can be read as unset.
    const int radius = 2 * brush + 1;
    const std::vector<PointVal> records = Tools::DrawSphere(centre, 6, mask, brush);
    const std::set<Voxel> set = VoxelsWithValue(mask, 6);
    for (int z = 0; z < 21; ++z)
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 25; ++x)
        {
          const double distance = std::sqrt(static_cast<double>(
            (x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) + (z - centre[2]) * (z - centre[2])));
          const bool isSet = set.count({ x, y, z }) > 0;
          // Strictly less, so voxels exactly on the radius are left to the axis check below.
          if (distance < radius)
          {
            EXPECT_TRUE(isSet) << x << "," << y << "," << z;
          }
          if (isSet)
          {
            // Surface samples round to the nearest voxel: at most half a
            // voxel diagonal beyond the radius.
            EXPECT_LE(distance, radius + std::sqrt(3.0) / 2.0) << x << "," << y << "," << z;
          }
        }
    // Along each axis the ball reaches exactly the radius.
    for (int k = 0; k < 3; ++k)
    {
      for (const int sign : { -1, 1 })
      {
        Voxel tip = centre;
        tip[static_cast<std::size_t>(k)] += sign * radius;
        EXPECT_TRUE(set.count(tip)) << "axis " << k;
        // One more step outwards must be unset, so the reach along an axis is neither short nor
        // long by one.
        tip[static_cast<std::size_t>(k)] += sign;
        EXPECT_FALSE(set.count(tip)) << "axis " << k;
      }
    }
    // The mask was empty before, so going through the records must leave no voxel with the label.
    Tools::RestoreRecords(mask, records);
    EXPECT_TRUE(VoxelsWithValue(mask, 6).empty());
  }

  // With radius 1 the interior is the centre alone; the other records are
  // surface samples (the six axis neighbours among them).
  auto mask = MakeMask(5, 5, 5);
  // Brush 0 means radius 2 * 0 + 1 = 1.
  const std::vector<PointVal> records = Tools::DrawSphere({ 2, 2, 2 }, 1, mask, 0);
  int centreRecords = 0;
  for (const PointVal& record : records)
  {
    // A sum of 3 is reached by a diagonal neighbour such as (1, 1, 1), one step away on each axis;
    // nothing farther may be written.
    EXPECT_LE(std::abs(record.x - 2) + std::abs(record.y - 2) + std::abs(record.z - 2), 3);
    centreRecords += (record.x == 2 && record.y == 2 && record.z == 2) ? 1 : 0;
  }
  // No surface sample rounds to the centre; the interior writes it last.
  EXPECT_EQ(centreRecords, 1);
  // The old value 0 in the last record shows that the centre had not been written before, and its
  // place shows that the surface comes first.
  EXPECT_EQ(records.back(), PointVal(2, 2, 2, 0));
}

TEST(MaskDrawingTools, SpheresAtTheMaskCornerKeepOnlyVoxelsInside)
{
  // Seven eighths of the space around the centre (0, 0, 0) fall outside this mask, so most writes
  // have to be skipped and must leave no record.
  auto mask = MakeMask(6, 6, 6);
  const std::vector<PointVal> records = Tools::DrawSphere({ 0, 0, 0 }, 2, mask, 1);
  ASSERT_FALSE(records.empty());
  for (const PointVal& record : records)
  {
    EXPECT_TRUE(Tools::IsInsideMask(mask, record.x, record.y, record.z));
  }
  // The octant of the ball inside the mask: every voxel within radius 3.
  EXPECT_EQ(At(mask, 2, 2, 0), 2.0f);
  // This is the tip on the z axis at distance 3, exactly the radius of brush 1.
  EXPECT_EQ(At(mask, 0, 0, 3), 2.0f);
  EXPECT_EQ(At(mask, 2, 2, 2), 0.0f); // sqrt(12) > 3
}

TEST(MaskDrawingTools, FillGrowsInsideAClosedOutlineInTheSliceOnly)
{
  struct Case
  {
    std::string name;
    int orientation;
  };
  const Case cases[] = { { "axial", 2 }, { "coronal", 1 }, { "sagittal", 0 } };
  const int slice = 4;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto mask = MakeMask(20, 20, 20);
    // Something in the neighbouring slices that the fill must not reach.
    Tools::DrawSphere({ 10, 10, 10 }, 7, mask, 0);
    // Both neighbouring slices get a mix of 0, 1 and 2. The zeros would let a fill spread if it
    // left its slice, and the comparison with the snapshot at the end would then differ.
    for (int k = 0; k < 20; ++k)
    {
      for (int m = 0; m < 20; ++m)
      {
        for (const int other : { slice - 1, slice + 1 })
        {
          const Voxel voxel = Tools::IndexFromSlicePlane({ k, m }, c.orientation, other);
          Put(mask, voxel[0], voxel[1], voxel[2], static_cast<float>((k + m) % 3));
        }
      }
    }
    // Gives the plane point in the filled slice as a voxel, so the same numbers describe the
    // outline in all three orientations.
    auto voxelOf = [&](int u, int v) { return Tools::IndexFromSlicePlane({ u, v }, c.orientation, slice); };
    // Covers u from 3 to 12 and v from 4 to 15. With its border kept, the hollow inside is 8 by 10
    // voxels.
    Tools::DrawRectangle(voxelOf(3, 4), voxelOf(12, 15), 2, mask, c.orientation, slice, 0);
    // Hollow the rectangle out: an outline of label 2.
    for (int u = 4; u <= 11; ++u)
      for (int v = 5; v <= 14; ++v)
      {
        const Voxel voxel = voxelOf(u, v);
        Put(mask, voxel[0], voxel[1], voxel[2], 0.0f);
      }
    // Taken after the outline is ready, so undoing the fill must return to the hollow rectangle
    // and not to an empty slice.
    const std::vector<float> before = Values(mask);

    // The fill uses the outline's own label, so afterwards border and inside look the same and
    // only the records tell them apart.
    const std::vector<PointVal> records = Tools::FillRegion(voxelOf(7, 9), 2, mask, c.orientation, slice);
    // Exactly 80 records means each inner voxel is written once and the border is not written at
    // all.
    EXPECT_EQ(records.size(), 8u * 10u);
    for (int u = 0; u < 20; ++u)
      for (int v = 0; v < 20; ++v)
      {
        const Voxel voxel = voxelOf(u, v);
        // Border and inside must both hold 2, while the zeros outside the border must stay: the
        // fill may not leak, not even at the corners.
        const bool onOrInside = u >= 3 && u <= 12 && v >= 4 && v <= 15;
        EXPECT_EQ(At(mask, voxel[0], voxel[1], voxel[2]), onOrInside ? 2.0f : 0.0f) << u << "," << v;
      }
    for (const PointVal& record : records)
    {
      EXPECT_EQ(record.value, 0);
    }
    Tools::RestoreRecords(mask, records);
    EXPECT_EQ(Values(mask), before) << "other slices and the outline kept, the fill undone";
  }
}

TEST(MaskDrawingTools, FillOfAnEmptySliceFillsTheWholeSlice)
{
  auto mask = MakeMask(9, 7, 5);
  Put(mask, 4, 4, 0, 3.0f);
  // The 99 on the viewing axis is ignored; the slice argument 2 decides the layer.
  const std::vector<PointVal> records = Tools::FillRegion({ 2, 2, 99 }, 5, mask, 2, 2);
  // 9 * 7 = 63, the whole slice with one record per voxel. With no outline, only the edge of the
  // mask stops the fill.
  EXPECT_EQ(records.size(), 63u);
  EXPECT_EQ(VoxelsWithValue(mask, 5).size(), 63u);
  EXPECT_EQ(At(mask, 4, 4, 0), 3.0f);
  // A seed outside the slice or the mask changes nothing.
  EXPECT_TRUE(Tools::FillRegion({ 20, 2, 2 }, 5, mask, 2, 1).empty());
  // The seed itself is inside the mask, but slice 7 does not exist among its 5 layers.
  EXPECT_TRUE(Tools::FillRegion({ 2, 2, 2 }, 5, mask, 2, 7).empty());
  EXPECT_TRUE(Tools::FillRegion({ 2, 2, 2 }, 5, nullptr, 2, 1).empty());
}

TEST(MaskDrawingTools, BrushStrokesPaintSquaresInTheSlice)
{
  struct Case
  {
    std::string name;
    int mode;
    int brush;
    int orientation;
    Voxel at;
    std::size_t records;
  };
  const int slice = 2;
  // A brush of b paints a square of side 2b + 1: brush 1 gives 9 records, brush 4 gives 81. At a
  // corner the 5 x 5 eraser keeps only the 3 x 3 part inside the mask, so 9 records remain and
  // skipped voxels are left out.
  const Case cases[] = {
    { "free hand 3x3 axial", 2, 1, 2, { 5, 5, 9 }, 9 },
    { "free hand 1x1 coronal", 2, 0, 1, { 5, 9, 5 }, 1 },
    { "free hand 9x9 sagittal", 2, 4, 0, { 9, 5, 5 }, 81 },
    { "eraser 5x5 at the corner", 1, 2, 2, { 0, 0, 0 }, 9 },
    { "eraser 5x5 at the far corner", 1, 2, 2, { 11, 11, 0 }, 9 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto mask = MakeMask(12, 12, 12);
    Scatter(mask);
    const std::vector<float> before = Values(mask);
    std::vector<PointVal> stroke, preview;
    Tools::ShapeStart start;
    Tools::DrawStrokeStep(mask, c.at, c.orientation, slice, c.mode, 7, c.brush, stroke, preview, start);
    // Painting and erasing are final at once; only the shape modes fill the preview.
    EXPECT_TRUE(preview.empty());
    ASSERT_EQ(stroke.size(), c.records);
    const Plane centre = Tools::ProjectToSlicePlane(c.at, c.orientation);
    for (const PointVal& record : stroke)
    {
      const Plane p = Tools::ProjectToSlicePlane({ record.x, record.y, record.z }, c.orientation);
      EXPECT_LE(std::abs(p[0] - centre[0]), c.brush);
      EXPECT_LE(std::abs(p[1] - centre[1]), c.brush);
      EXPECT_EQ(Tools::IndexFromSlicePlane(p, c.orientation, slice), (Voxel{ record.x, record.y, record.z }));
      // The eraser writes 0 even though label 7 is passed to it.
      EXPECT_EQ(At(mask, record.x, record.y, record.z), c.mode == 1 ? 0.0f : 7.0f);
      // Turns the record into an offset in the snapshot, x running fastest in a mask of 12 voxels
      // per side. Voxel (1, 2, 3) is at 1 + 12 * (2 + 12 * 3) = 457.
      const std::size_t offset = static_cast<std::size_t>(record.x + 12 * (record.y + 12 * record.z));
      EXPECT_EQ(record.value, static_cast<int>(before[offset]));
    }
    Tools::RestoreRecords(mask, stroke);
    EXPECT_EQ(Values(mask), before);
  }
}

TEST(MaskDrawingTools, ShapeStrokesFollowTheMouseAndUndoRestoresTheMask)
{
  struct Case
  {
    std::string name;
    int mode;
    int orientation;
    std::vector<Voxel> path; // press, moves; the last is the release point
  };
  const int slice = 5;
  // Each path changes the shape's size or direction on the way, so leftovers of an earlier preview
  // would show. The rectangle reaches z = 12 and the circle z = 19 in a mask of 12 layers, so
  // previews running past the edge are covered too.
  const Case cases[] = {
    { "line", 3, 2, { { 10, 10, 0 }, { 14, 3, 0 }, { 18, 12, 0 }, { 20, 10, 0 } } },
    { "rectangle", 4, 1, { { 5, 0, 5 }, { 12, 0, 12 }, { 8, 0, 7 } } },
    { "circle", 5, 0, { { 0, 4, 4 }, { 0, 19, 19 }, { 0, 12, 4 } } },
    { "fill", 6, 2, { { 3, 3, 0 }, { 15, 15, 0 } } },
    { "sphere", 7, 2, { { 6, 6, 0 }, { 8, 7, 0 }, { 12, 12, 0 } } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto mask = MakeMask(24, 24, 12);
    Scatter(mask);
    const std::vector<float> original = Values(mask);
    std::vector<PointVal> stroke, preview;
    Tools::ShapeStart start;
    for (const Voxel& voxel : c.path)
    {
      // The same stroke, preview and start are passed to every step. They carry the state of the
      // shape from the press to the release and must not be reset in between.
      Tools::DrawStrokeStep(mask, voxel, c.orientation, slice, c.mode, 8, 1, stroke, preview, start);
    }
    // The mask holds exactly the last shape, drawn on the untouched mask.
    auto expected = MakeMask(24, 24, 12);
    Scatter(expected);
    // Shapes run from the press point to the release point; the points between them must have no
    // effect on the result.
    const Voxel first{ c.path.front()[0], c.path.front()[1], c.path.front()[2] };
    const Voxel last = c.path.back();
    std::vector<PointVal> shape;
    switch (c.mode)
    {
      case 3:
        shape = Tools::DrawLine(first, last, 8, expected, c.orientation, slice, 1);
        break;
      case 4:
        shape = Tools::DrawRectangle(first, last, 8, expected, c.orientation, slice, 1);
        break;
      case 5:
        shape = Tools::DrawCircle(first, last, 8, expected, c.orientation, slice, 1);
        break;
      case 6:
        // The fill starts from the release point alone, so the press point plays no part in it.
        shape = Tools::FillRegion(last, 8, expected, c.orientation, slice);
        break;
      default:
      {
        // The mouse position holds 0 along the viewing axis here, so the slice has to be put in
        // its place or the ball would be centred in the wrong layer.
        Voxel centre = last;
        centre[static_cast<std::size_t>(c.orientation)] = slice;
        shape = Tools::DrawSphere(centre, 8, expected, 1);
        break;
      }
    }
    EXPECT_EQ(Values(mask), Values(expected)) << "an earlier preview left a trace";
    // Compares the records in order and with their old values. The old values match only if the
    // earlier preview was taken back before this one was drawn.
    EXPECT_EQ(preview, shape);
    EXPECT_EQ(start.label, 8);
    // The start still holds the press point after all the moves, which is what lets each step draw
    // the shape anew from there.
    EXPECT_EQ(start.x, first[0]);
    EXPECT_GT(stroke.size(), preview.size() - 1);

    // The stroke records alone must be enough to restore the scattered mask, since they are what
    // the undo stack is given in the tests below.
    Tools::RestoreRecords(mask, stroke);
    EXPECT_EQ(Values(mask), original);
  }
}

TEST(MaskDrawingTools, ShapesTakeTheLabelOfTheirFirstEventFillAndSphereTheCurrentOne)
{
  for (const int mode : { 3, 4, 5, 6, 7 })
  {
    auto mask = MakeMask(16, 16, 16);
    std::vector<PointVal> stroke, preview;
    Tools::ShapeStart start;
    // The first event uses label 2 and the second label 5, as if the label changed during the
    // drag.
    Tools::DrawStrokeStep(mask, { 4, 4, 0 }, 2, 8, mode, 2, 0, stroke, preview, start);
    Tools::DrawStrokeStep(mask, { 9, 9, 0 }, 2, 8, mode, 5, 0, stroke, preview, start);
    // Modes 3 to 5, the line, rectangle and circle, keep label 2 from the press. Modes 6 and 7,
    // the fill and the sphere, are drawn again with the current label 5.
    const bool keepsFirstLabel = mode <= 5;
    std::set<Voxel> drawn;
    for (const PointVal& record : preview)
    {
      drawn.insert({ record.x, record.y, record.z });
    }
    EXPECT_EQ(VoxelsWithValue(mask, keepsFirstLabel ? 2 : 5), drawn) << mode;
    // The other label must be absent altogether; for the fill and the sphere this also proves that
    // the first preview was removed.
    EXPECT_TRUE(VoxelsWithValue(mask, keepsFirstLabel ? 5 : 2).empty()) << mode;
  }
}

TEST(MaskUndoStack, UndoesStrokesNewestFirstAndRestoresTheMaskExactly)
{
  auto mask = MakeMask(20, 20, 10);
  Scatter(mask);
  const std::vector<float> original = Values(mask);
  MaskUndoStack undo;
  EXPECT_FALSE(undo.Undo(mask));

  // states[k] is the mask after k strokes, with the untouched mask at index 0.
  std::vector<std::vector<float>> states{ original };
  auto stroke = [&](int mode, Voxel from, Voxel to, int label)
  {
    std::vector<PointVal> records, preview;
    // Each stroke needs a fresh start and fresh record lists; reusing them would mix one stroke's
    // shape or records into the next.
    Tools::ShapeStart start;
    Tools::DrawStrokeStep(mask, from, 2, 3, mode, label, 1, records, preview, start);
    Tools::DrawStrokeStep(mask, to, 2, 3, mode, label, 1, records, preview, start);
    undo.Push(records);
    states.push_back(Values(mask));
  };
  // Overlapping strokes: each undo must give back the state before its stroke.
  stroke(2, { 5, 5, 0 }, { 6, 6, 0 }, 1);
  // The free-hand stroke before this one paints two 3 x 3 squares that share four voxels. The
  // rectangle, the eraser and the sphere then follow over the same area, so undoing in any other
  // order would leave wrong labels.
  stroke(4, { 2, 2, 0 }, { 9, 9, 0 }, 2);
  stroke(1, { 5, 5, 0 }, { 7, 5, 0 }, 0);
  stroke(7, { 6, 6, 0 }, { 6, 6, 0 }, 3);
  undo.Push({}); // an empty stroke is not an action
  ASSERT_EQ(undo.Size(), 4u);

  // Read after the last stroke, so the later comparison shows that undoing marks the mask as
  // changed and views get redrawn.
  const unsigned long before = mask->GetMTime();
  // Runs from 4 down to 1: undoing stroke k must give back states[k - 1], and the last round ends
  // at the original mask.
  for (std::size_t k = states.size() - 1; k > 0; --k)
  {
    ASSERT_TRUE(undo.Undo(mask));
    EXPECT_EQ(Values(mask), states[k - 1]) << "after undoing stroke " << k;
  }
  EXPECT_GT(mask->GetMTime(), before);
  EXPECT_TRUE(undo.Empty());
  // Once the stack is used up a further undo reports false and leaves the mask alone.
  EXPECT_FALSE(undo.Undo(mask));
  EXPECT_EQ(Values(mask), original);
}

TEST(MaskUndoStack, TakesTheRecordsAsTheViewManagerSendsThem)
{
  auto mask = MakeMask(4, 4, 4);
  Put(mask, 1, 1, 1, 9.0f);
  QVariantList list;
  list.append(QVariant::fromValue(PointVal(1, 1, 1, 0)));
  // An entry of another type is left out, and the valid records on both sides of it keep their
  // order.
  list.append(QVariant(QStringLiteral("not a record")));
  list.append(QVariant::fromValue(PointVal(1, 1, 1, 4)));
  MaskUndoStack undo;
  undo.PushVariantList(list);
  // The whole list becomes one action, however many records it holds.
  ASSERT_EQ(undo.Size(), 1u);
  EXPECT_EQ(undo.Newest(), (std::vector<PointVal>{ { 1, 1, 1, 0 }, { 1, 1, 1, 4 } }));
  // Written back last record first: the voxel ends with the first record's value.
  EXPECT_TRUE(undo.Undo(mask));
  // The voxel goes from 9 to 4 and then to 0. Written in forward order it would end at 4.
  EXPECT_EQ(At(mask, 1, 1, 1), 0.0f);

  // The earlier undo took the only action off the stack, and an empty list adds none, so the stack
  // stays empty.
  undo.PushVariantList({});
  EXPECT_TRUE(undo.Empty());
  // Records of voxels outside a smaller, newer mask are skipped.
  undo.Push({ { 3, 3, 3, 5 }, { 0, 0, 0, 6 } });
  auto smaller = MakeMask(2, 2, 2);
  // Voxel (3, 3, 3) does not exist in the 2 x 2 x 2 mask, yet the undo still reports success and
  // writes the record that fits.
  EXPECT_TRUE(undo.Undo(smaller));
  EXPECT_EQ(At(smaller, 0, 0, 0), 6.0f);
  undo.Push({ { 0, 0, 0, 1 } });
  undo.Clear();
  // Clear drops the action pushed just before, so there is nothing left to undo.
  EXPECT_FALSE(undo.Undo(mask));
  EXPECT_FALSE(undo.Undo(nullptr));
}
