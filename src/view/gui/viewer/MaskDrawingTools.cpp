/*
 * Paints strokes and shapes into a label mask in place and hands back records of the overwritten
 * values. DrawStrokeStep is the entry point for a mouse stroke: it projects voxels to plane
 * coordinates, lets the plane routines produce points, maps those back into the slice and writes
 * them through SetMaskVoxel. Nothing is stored between calls; the caller keeps the stroke records,
 * the preview records and the ShapeStart and passes them in at each event. Undo depends on the
 * order of the records, since a voxel may be written several times in one stroke.
 */
#include "MaskDrawingTools.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double Pi = 3.14159265358979323846;

// Must stay equal to the values IsInsideRecord tests for. An index of -1 is never inside the mask,
// so no real record can look like this one.
const PointVal OutsideRecord{ -1, -1, -1, -1 };

void Append(std::vector<PointVal>& to, const std::vector<PointVal>& from)
{
  to.insert(to.end(), from.begin(), from.end());
}

// Nearest integer, halves away from zero.
int RoundHalfAwayFromZero(double value)
{
  // Treating both signs alike keeps the sphere samples symmetric about the centre: 2.5 gives 3 and
  // -2.5 gives -3.
  return static_cast<int>(std::lround(value));
}
} // namespace

// Gives false for a null mask or one without scalars, so callers that test here first may read and
// write component 0. An empty mask has a dimension of 0, which no index can satisfy.
bool MaskDrawingTools::IsInsideMask(vtkImageData* mask, int x, int y, int z)
{
  if (!mask || mask->GetNumberOfScalarComponents() < 1 || !mask->GetPointData() || !mask->GetPointData()->GetScalars())
  {
    return false;
  }
  const int* dimensions = mask->GetDimensions();
  return x >= 0 && x < dimensions[0] && y >= 0 && y < dimensions[1] && z >= 0 && z < dimensions[2];
}

PointVal MaskDrawingTools::SetMaskVoxel(vtkImageData* mask, int x, int y, int z, double value)
{
  if (!IsInsideMask(mask, x, y, z))
  {
    return OutsideRecord;
  }
  const int* extent = mask->GetExtent();
  // VTK addresses voxels by extent, while the tools count from 0. With an extent starting at 10, x
  // = 3 becomes 13.
  const int ex = extent[0] + x, ey = extent[2] + y, ez = extent[4] + z;
  // Has to be read before the write below, or the record would hold the new value and undo would
  // do nothing.
  const double previous = mask->GetScalarComponentAsDouble(ex, ey, ez, 0);
  mask->SetScalarComponentFromDouble(ex, ey, ez, 0, static_cast<float>(value));
  return PointVal(x, y, z, static_cast<int>(previous));
}

void MaskDrawingTools::RestoreRecords(vtkImageData* mask, const std::vector<PointVal>& records)
{
  // Backwards matters where a voxel was written twice. Going from 0 to 5 and then 5 again leaves
  // records 0 and 5; restoring 5 and then 0 ends at 0, while the forward order would end at 5.
  for (auto record = records.rbegin(); record != records.rend(); ++record)
  {
    SetMaskVoxel(mask, record->x, record->y, record->z, record->value);
  }
}

MaskDrawingTools::PlanePoint MaskDrawingTools::ProjectToSlicePlane(const VoxelIndex& voxel, int orientation)
{
  switch (orientation)
  {
    case 0:
      return { voxel[1], voxel[2] };
    case 1:
      return { voxel[0], voxel[2] };
    default:
      return { voxel[0], voxel[1] };
  }
}

// Drops the coordinate across the slice and the value. Points keep the order of the records, and
// duplicates stay.
std::vector<MaskDrawingTools::PlanePoint> MaskDrawingTools::RecordsToSlicePlane(const std::vector<PointVal>& records,
                                                                                int orientation)
{
  std::vector<PlanePoint> points;
  points.reserve(records.size());
  for (const PointVal& record : records)
  {
    points.push_back(ProjectToSlicePlane({ record.x, record.y, record.z }, orientation));
  }
  return points;
}

MaskDrawingTools::VoxelIndex MaskDrawingTools::IndexFromSlicePlane(const PlanePoint& point, int orientation, int slice)
{
  switch (orientation)
  {
    case 0:
      return { slice, point[0], point[1] };
    case 1:
      return { point[0], slice, point[1] };
    default:
      return { point[0], point[1], slice };
  }
}

// Neither reads nor checks the mask. These records carry the label, not a previous value, so
// passing them to RestoreRecords would paint the label.
std::vector<PointVal> MaskDrawingTools::PlanePointsToRecords(const std::vector<PlanePoint>& points, int orientation,
                                                             int slice, int label)
{
  std::vector<PointVal> records;
  records.reserve(points.size());
  for (const PlanePoint& point : points)
  {
    const VoxelIndex voxel = IndexFromSlicePlane(point, orientation, slice);
    records.emplace_back(voxel[0], voxel[1], voxel[2], label);
  }
  return records;
}

std::vector<MaskDrawingTools::PlanePoint> MaskDrawingTools::ThickLinePoints(PlanePoint p0, PlanePoint p1, int width)
{
  int x0 = p0[0], y0 = p0[1];
  const int x1 = p1[0], y1 = p1[1];
  const int dx = std::abs(x1 - x0);
  const int sx = x0 < x1 ? 1 : -1;
  const int dy = std::abs(y1 - y0);
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  // The line's length stretches the error bound so that the stroke is about
  // 'width' pixels thick across the line, whatever its slope.
  const float length = dx + dy == 0 ? 1.0f : std::sqrt(static_cast<float>(dx) * dx + static_cast<float>(dy) * dy);
  // On a horizontal line of dx = 2 with width 3 the bound is 4. The widening error starts at 2 and
  // grows by 2, so each column gets one extra pixel. With width 1 the bound is 2 and none is
  // added.
  const float bound = (width + 1) * 0.5f * length;

  std::vector<PlanePoint> points;
  while (true)
  {
    points.push_back({ x0, y0 });
    // The error and column are saved before either step. The y part below therefore judges and
    // widens from the point just drawn, even when x0 has already moved on, and one pass can step
    // diagonally.
    int e2 = err;
    int x2 = x0;
    if (2 * e2 >= -dx)
    {
      // x step; widen along y.
      int e = e2 + dy;
      int y2 = y0;
      // On lines at least as steep as they are wide, widening stops at the end point's y, so the
      // stroke does not run past its end. When both ends coincide neither widening loop runs, and
      // a single point results for any width.
      while (e < bound && (y2 != y1 || dx > dy))
      {
        y2 += sy;
        points.push_back({ x0, y2 });
        e += dx;
      }
      if (x0 == x1)
      {
        break;
      }
      e2 = err;
      err -= dy;
      x0 += sx;
    }
    if (2 * e2 <= dy)
    {
      // y step; widen along x.
      int e = dx - e2;
      while (e < bound && (x2 != x1 || dx < dy))
      {
        x2 += sx;
        points.push_back({ x2, y0 });
        e += dy;
      }
      if (y0 == y1)
      {
        break;
      }
      err += dx;
      y0 += sy;
    }
  }
  return points;
}

// From (0, 0) to (3, 1) the error starts at 2 and the points are (0, 0), (1, 0), (2, 1), (3, 1).
// Equal ends give one point.
std::vector<MaskDrawingTools::PlanePoint> MaskDrawingTools::LinePoints(PlanePoint p0, PlanePoint p1)
{
  const int du = std::abs(p1[0] - p0[0]);
  const int dv = std::abs(p1[1] - p0[1]);
  const int su = p0[0] < p1[0] ? 1 : -1;
  const int sv = p0[1] < p1[1] ? 1 : -1;
  std::vector<PlanePoint> points;
  points.reserve(static_cast<std::size_t>(std::max(du, dv)) + 1);
  int u = p0[0], v = p0[1];
  int error = du - dv;
  while (true)
  {
    points.push_back({ u, v });
    if (u == p1[0] && v == p1[1])
    {
      break;
    }
    // Both tests use the same doubled error, so u and v can advance together. That diagonal step
    // is what limits the line to one point per step of the longer axis.
    const int twice = 2 * error;
    if (twice > -dv)
    {
      error -= dv;
      u += su;
    }
    if (twice < du)
    {
      error += du;
      v += sv;
    }
  }
  return points;
}

std::vector<MaskDrawingTools::PlanePoint> MaskDrawingTools::CirclePoints(int cu, int cv, int r)
{
  const double d = r <= 0 ? 1.0 : static_cast<double>(r);
  // An angle of pi/4 divided by the radius is an arc of about 0.8 pixel, so neighbouring samples
  // lie close together whatever the size. Radius 5 gives about 40 samples.
  const double step = (Pi / 4.0) / d;
  const int count = static_cast<int>(2.0 * Pi / step);
  std::vector<PlanePoint> points;
  points.reserve(static_cast<std::size_t>(count) + 2);
  const PlanePoint first{ static_cast<int>(cu + d), cv };
  points.push_back(first);
  for (int k = 1; k <= count; ++k)
  {
    const double angle = k * step;
    // Adding 0.5 before the cast turns truncation into rounding to the nearest pixel for
    // coordinates from 0 up.
    points.push_back(
      { static_cast<int>(std::cos(angle) * d + cu + 0.5), static_cast<int>(std::sin(angle) * d + cv + 0.5) });
  }
  points.push_back(first);
  return points;
}

// The ends' own coordinate across the slice is ignored; painting happens in the given slice.
// Points outside the mask are skipped, so a line may start or end beyond it. A point visited twice
// gives two records, the second holding the label already written.
std::vector<PointVal> MaskDrawingTools::DrawLine(const VoxelIndex& start, const VoxelIndex& end, int label,
                                                 vtkImageData* mask, int orientation, int slice, int width)
{
  const std::vector<PlanePoint> points =
    ThickLinePoints(ProjectToSlicePlane(start, orientation), ProjectToSlicePlane(end, orientation), width);
  std::vector<PointVal> records;
  records.reserve(points.size());
  for (const PlanePoint& point : points)
  {
    const VoxelIndex voxel = IndexFromSlicePlane(point, orientation, slice);
    const PointVal record = SetMaskVoxel(mask, voxel[0], voxel[1], voxel[2], label);
    if (IsInsideRecord(record))
    {
      records.push_back(record);
    }
  }
  return records;
}

std::vector<PointVal> MaskDrawingTools::DrawRectangle(const VoxelIndex& start, const VoxelIndex& end, int label,
                                                      vtkImageData* mask, int orientation, int slice, int width)
{
  const PlanePoint a = ProjectToSlicePlane(start, orientation);
  const PlanePoint c = ProjectToSlicePlane(end, orientation);
  const PlanePoint b{ c[0], a[1] };
  const PlanePoint d{ a[0], c[1] };
  auto voxelOf = [orientation, slice](const PlanePoint& point)
  { return IndexFromSlicePlane(point, orientation, slice); };

  std::vector<PointVal> records;
  Append(records, DrawLine(voxelOf(a), voxelOf(b), label, mask, orientation, slice, width));
  Append(records, DrawLine(voxelOf(b), voxelOf(c), label, mask, orientation, slice, width));
  Append(records, DrawLine(voxelOf(c), voxelOf(d), label, mask, orientation, slice, width));
  Append(records, DrawLine(voxelOf(d), voxelOf(a), label, mask, orientation, slice, width));
  // Interior up to one short of the far corner (the edges hold the rest).
  for (int u = std::min(a[0], c[0]); u < std::max(a[0], c[0]); ++u)
  {
    for (int v = std::min(a[1], c[1]); v < std::max(a[1], c[1]); ++v)
    {
      const VoxelIndex voxel = voxelOf({ u, v });
      Append(records, DrawLine(voxel, voxel, label, mask, orientation, slice, width));
    }
  }
  return records;
}

std::vector<PointVal> MaskDrawingTools::DrawCircle(const VoxelIndex& start, const VoxelIndex& end, int label,
                                                   vtkImageData* mask, int orientation, int slice, int width)
{
  const PlanePoint s = ProjectToSlicePlane(start, orientation);
  const PlanePoint e = ProjectToSlicePlane(end, orientation);
  const int cu = (s[0] + e[0]) / 2;
  const int cv = (s[1] + e[1]) / 2;
  const double du = s[0] - e[0];
  const double dv = s[1] - e[1];
  // Dragging from (2, 4) to (8, 12) gives centre (5, 8), length 10 and radius 5. A click without
  // movement gives radius 0, which CirclePoints draws as 1.
  const int radius = static_cast<int>(0.5 * std::sqrt(du * du + dv * dv));

  const std::vector<PlanePoint> polygon = CirclePoints(cu, cv, radius);
  std::vector<PlanePoint> outline;
  for (std::size_t k = 0; k + 1 < polygon.size(); ++k)
  {
    const std::vector<PlanePoint> segment = ThickLinePoints(polygon[k], polygon[k + 1], width);
    outline.insert(outline.end(), segment.begin(), segment.end());
  }
  // Sorting by u and then v puts roughly opposite outline points at mirrored places in the list,
  // and groups each column for the pass further down. Consecutive segments share points, so
  // duplicates must go or they would upset the pairing.
  std::sort(outline.begin(), outline.end());
  outline.erase(std::unique(outline.begin(), outline.end()), outline.end());

  // Chords between the outline's points taken from both ends of the sorted
  // list fill the disc; only the chords write to the mask.
  const std::size_t n = outline.size();
  std::vector<PointVal> records;
  // With an odd count the middle point has no partner and gets no chord; the column pass below
  // sets it.
  for (std::size_t k = 0; k < n / 2; ++k)
  {
    Append(records,
           DrawLine(IndexFromSlicePlane(outline[k], orientation, slice),
                    IndexFromSlicePlane(outline[n - 1 - k], orientation, slice), label, mask, orientation, slice, 3));
  }
  // The chords are diameters, and on larger circles neighbouring chords can
  // leave single voxels between them unset. Close such pinholes: every voxel
  // of each outline column between its lowest and highest outline point
  // belongs to the disc.
  std::size_t first = 0;
  while (first < n)
  {
    std::size_t last = first;
    while (last + 1 < n && outline[last + 1][0] == outline[first][0])
    {
      ++last;
    }
    // Sorted by u, then v: the column's points run from its lowest v up.
    for (int v = outline[first][1]; v <= outline[last][1]; ++v)
    {
      const VoxelIndex voxel = IndexFromSlicePlane({ outline[first][0], v }, orientation, slice);
      if (IsInsideMask(mask, voxel[0], voxel[1], voxel[2]))
      {
        const int* extent = mask->GetExtent();
        // Voxels that already have the label are passed over, so this pass adds records just for
        // those the chords missed.
        if (mask->GetScalarComponentAsDouble(extent[0] + voxel[0], extent[2] + voxel[1], extent[4] + voxel[2], 0) !=
            label)
        {
          records.push_back(SetMaskVoxel(mask, voxel[0], voxel[1], voxel[2], label));
        }
      }
    }
    first = last + 1;
  }
  return records;
}

std::vector<PointVal> MaskDrawingTools::DrawSphere(const VoxelIndex& centre, int label, vtkImageData* mask,
                                                   int brushIndex)
{
  std::vector<PointVal> records;
  if (!mask)
  {
    return records;
  }
  // Brush 0 gives radius 1 and brush 3 gives radius 7, so the ball is always an odd number of
  // voxels in radius.
  const int radius = 2 * brushIndex + 1;
  const int* dimensions = mask->GetDimensions();
  // Starts as an inverted box that grows with the samples found inside the mask. If none lands
  // there, lower stays above upper and the interior loops of a non-empty mask do not run.
  int lower[3] = { dimensions[0], dimensions[1], dimensions[2] };
  int upper[3] = { 0, 0, 0 };

  // Surface samples every tenth of pi in both angles.
  for (int i = 0; i < 20; ++i)
  {
    const double theta = i * Pi / 10.0;
    for (int j = 0; j < 20; ++j)
    {
      // phi covers a full turn as well, so directions are reached more than once. The repeated
      // records hold the label, and restoring backwards still ends at the first value.
      const double phi = j * Pi / 10.0;
      const int voxel[3] = { centre[0] + RoundHalfAwayFromZero(std::cos(theta) * radius * std::sin(phi)),
                             centre[1] + RoundHalfAwayFromZero(std::sin(theta) * radius * std::sin(phi)),
                             centre[2] + RoundHalfAwayFromZero(std::cos(phi) * radius) };
      const PointVal record = SetMaskVoxel(mask, voxel[0], voxel[1], voxel[2], label);
      if (IsInsideRecord(record))
      {
        records.push_back(record);
        for (int k = 0; k < 3; ++k)
        {
          lower[k] = std::min(lower[k], voxel[k]);
          upper[k] = std::max(upper[k], voxel[k]);
        }
      }
    }
  }

  // Interior: the voxels of the surface's bounding box nearer than the radius.
  for (int x = lower[0]; x <= upper[0]; ++x)
  {
    for (int y = lower[1]; y <= upper[1]; ++y)
    {
      for (int z = lower[2]; z <= upper[2]; ++z)
      {
        const float dz = static_cast<float>(centre[2] - z);
        const float dy = static_cast<float>(centre[1] - y);
        const float dx = static_cast<float>(centre[0] - x);
        // The comparison is strict. With radius 3, offset (2, 2, 0) at distance 2.83 is filled
        // here, while (3, 0, 0) is left to the surface samples.
        if (static_cast<float>(radius) > std::sqrt(dz * dz + dy * dy + dx * dx))
        {
          const PointVal record = SetMaskVoxel(mask, x, y, z, label);
          if (IsInsideRecord(record))
          {
            records.push_back(record);
          }
        }
      }
    }
  }
  return records;
}

void MaskDrawingTools::DrawStrokeStep(vtkImageData* mask, const VoxelIndex& voxel, int orientation, int slice, int mode,
                                      int label, int brushIndex, std::vector<PointVal>& strokeRecords,
                                      std::vector<PointVal>& previewRecords, ShapeStart& shapeStart)
{
  if (!mask)
  {
    return;
  }
  const int b = brushIndex;
  if (mode == 1 || mode == 2)
  {
    const double value = mode == 1 ? 0.0 : label;
    const PlanePoint here = ProjectToSlicePlane(voxel, orientation);
    // The brush goes down on every voxel of the line from the previous
    // event's voxel; that one was painted by the previous event.
    std::vector<PlanePoint> centres{ here };
    if (shapeStart.brushed)
    {
      centres = LinePoints(ProjectToSlicePlane(shapeStart.lastBrushVoxel, orientation), here);
      // Moving from (10, 10) to (13, 10) leaves centres 11, 12 and 13 along u. An event on the
      // same voxel leaves none, so nothing is painted or recorded again.
      centres.erase(centres.begin());
    }
    shapeStart.brushed = true;
    shapeStart.lastBrushVoxel = voxel;
    for (const PlanePoint& centre : centres)
    {
      // Brush 0 paints one voxel and brush 1 a 3 by 3 square. Squares of neighbouring centres
      // overlap, so a voxel can be recorded several times in one stroke.
      for (int a = -b; a <= b; ++a)
      {
        for (int c = -b; c <= b; ++c)
        {
          const VoxelIndex target = IndexFromSlicePlane({ centre[0] + c, centre[1] + a }, orientation, slice);
          const PointVal record = SetMaskVoxel(mask, target[0], target[1], target[2], value);
          if (IsInsideRecord(record))
          {
            strokeRecords.push_back(record);
          }
        }
      }
    }
    return;
  }
  if (mode < 3 || mode > 7)
  {
    return;
  }

  // An empty preview marks the first event of a shape, so the caller must pass previewRecords
  // empty when a stroke begins.
  if (previewRecords.empty())
  {
    shapeStart = { voxel[0], voxel[1], voxel[2], label };
  }
  else
  {
    // Take the previous preview away, last change first. Each record is
    // restored at its own voxel: the sphere's records span several slices,
    // and restoring them into the current slice would corrupt it.
    RestoreRecords(mask, previewRecords);
  }

  const VoxelIndex start{ shapeStart.x, shapeStart.y, shapeStart.z };
  std::vector<PointVal> shape;
  // The old preview has to be gone by now, or the new records would take preview labels for the
  // mask's own values. Line, rectangle and circle use the label held since the first event; fill
  // and sphere use the current voxel and label and ignore the start.
  switch (mode)
  {
    case 3:
      shape = DrawLine(start, voxel, shapeStart.label, mask, orientation, slice, b);
      break;
    case 4:
      shape = DrawRectangle(start, voxel, shapeStart.label, mask, orientation, slice, b);
      break;
    case 5:
      shape = DrawCircle(start, voxel, shapeStart.label, mask, orientation, slice, b);
      break;
    case 6:
      shape = FillRegion(voxel, label, mask, orientation, slice);
      break;
    default:
    {
      VoxelIndex centre = voxel;
      // Puts the centre on the given slice; the clamp keeps the subscript within the three axes.
      centre[std::clamp(orientation, 0, 2)] = slice;
      shape = DrawSphere(centre, label, mask, b);
      break;
    }
  }
  previewRecords = std::move(shape);
  // Records of previews already taken back stay in the list. A voxel of 0 previewed twice leaves
  // two records of 0, so undoing the stroke backwards writes 0 twice and ends right.
  Append(strokeRecords, previewRecords);
}
