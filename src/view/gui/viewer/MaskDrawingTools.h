#pragma once

#include "PointVal.h"

#include <array>
#include <vector>

class vtkImageData;

// The drawing tools of the label mask: brushes, line, rectangle, circle, fill
// and sphere. Every change goes through SetMaskVoxel, which records the
// voxel's previous value, so that a stroke can be undone by writing the
// records back in reverse order. No widgets: the view commands call these
// with the voxel under the mouse, the view's orientation and slice, and the
// label and brush chosen in the drawing panel.
//
// Voxel indices count from the mask's first voxel (0 ... dimension - 1 along
// each axis), whatever the mask's extent numbers are. A view with slice
// orientation o (0 YZ, 1 XZ, 2 XY) and slice s maps a voxel (x, y, z) to
// plane coordinates (u, v): o = 0 (y, z), o = 1 (x, z), o = 2 (x, y); the way
// back puts s on the view's axis.
class MaskDrawingTools
{
public:
  using VoxelIndex = std::array<int, 3>;
  using PlanePoint = std::array<int, 2>; // (u, v)

  // What a stroke keeps from one event to the next: the voxel and label of
  // its first event (the shapes are drawn from there), and the voxel the
  // brush (free hand, eraser) was put on last. A new stroke starts from a
  // value-initialised one.
  struct ShapeStart
  {
    int x = 0;
    int y = 0;
    int z = 0;
    int label = 0;
    bool brushed = false;
    VoxelIndex lastBrushVoxel{ 0, 0, 0 };
  };

  // The record {-1, -1, -1, -1} stands for a voxel outside the mask.
  static bool IsInsideRecord(const PointVal& record)
  {
    return !(record.x == -1 && record.y == -1 && record.z == -1 && record.value == -1);
  }

  // Stores value (as the mask's scalar type) at a voxel inside the mask and
  // returns {x, y, z, previous value truncated to int}; a voxel outside is
  // neither written nor recorded: {-1, -1, -1, -1}.
  static PointVal SetMaskVoxel(vtkImageData* mask, int x, int y, int z, double value);
  static bool IsInsideMask(vtkImageData* mask, int x, int y, int z);
  // Writes each record's previous value back, from the last record to the
  // first, skipping voxels outside the mask: undoes the changes the records
  // were made from.
  static void RestoreRecords(vtkImageData* mask, const std::vector<PointVal>& records);

  // --- Plane coordinates -----------------------------------------------------
  static PlanePoint ProjectToSlicePlane(const VoxelIndex& voxel, int orientation);
  // Kept for code that drives this part of the window from outside.
  static std::vector<PlanePoint> RecordsToSlicePlane(const std::vector<PointVal>& records, int orientation);
  static VoxelIndex IndexFromSlicePlane(const PlanePoint& point, int orientation, int slice);
  // Records of the voxels of plane points in slice s, with the label as value.
  // Kept for code that drives this part of the window from outside.
  static std::vector<PointVal> PlanePointsToRecords(const std::vector<PlanePoint>& points, int orientation, int slice,
                                                    int label);

  // --- Plane shapes -----------------------------------------------------------
  // A thick Bresenham line from p0 to p1; every visited point once per visit,
  // in drawing order. Width 0 and 1 draw a one-pixel line.
  static std::vector<PlanePoint> ThickLinePoints(PlanePoint p0, PlanePoint p1, int width);
  // The 8-connected Bresenham line from p0 to p1, both ends included, in
  // drawing order: one point per step along the longer axis.
  static std::vector<PlanePoint> LinePoints(PlanePoint p0, PlanePoint p1);
  // A closed polygon around (cu, cv) with radius r (1 when r <= 0): about
  // 8r points on the circle, the first point repeated at the end.
  static std::vector<PlanePoint> CirclePoints(int cu, int cv, int r);

  // --- Tools: each returns the records of the voxels it changed, in order ----
  static std::vector<PointVal> DrawLine(const VoxelIndex& start, const VoxelIndex& end, int label, vtkImageData* mask,
                                        int orientation, int slice, int width);
  // Filled: the four edges with the given width and every voxel between the
  // two corners.
  static std::vector<PointVal> DrawRectangle(const VoxelIndex& start, const VoxelIndex& end, int label,
                                             vtkImageData* mask, int orientation, int slice, int width);
  // Filled circle whose diameter runs from start to end.
  static std::vector<PointVal> DrawCircle(const VoxelIndex& start, const VoxelIndex& end, int label, vtkImageData* mask,
                                          int orientation, int slice, int width);
  // Region growing in slice s from the voxel (confidence connected on the
  // mask's labels scaled to 0 ... 255: neighbourhood radius 1, multiplier 2.5,
  // no iterations); the region gets the label.
  static std::vector<PointVal> FillRegion(const VoxelIndex& voxel, int label, vtkImageData* mask, int orientation,
                                          int slice);
  // A ball of radius 2 x brush + 1 voxels (spacing ignored) around the centre.
  static std::vector<PointVal> DrawSphere(const VoxelIndex& centre, int label, vtkImageData* mask, int brushIndex);

  // One pick event of a drawing stroke at a voxel of a view (orientation,
  // slice). Modes 1 (eraser) and 2 (free hand) paint a (2b + 1)^2 square of
  // 0 or the label into the slice, centred on each voxel of the line from the
  // voxel of the stroke's previous event to this one (a fast mouse reports
  // positions many voxels apart, and the stroke stays continuous); modes 3 ... 7 (line, rectangle, circle,
  // fill, sphere) first undo the shape drawn at the previous event of the
  // stroke (previewRecords) and draw the shape anew from the stroke's first
  // voxel (shapeStart) to this one. Every record is appended to
  // strokeRecords, so undoing the stroke in reverse restores the mask. Other
  // modes do nothing.
  static void DrawStrokeStep(vtkImageData* mask, const VoxelIndex& voxel, int orientation, int slice, int mode,
                             int label, int brushIndex, std::vector<PointVal>& strokeRecords,
                             std::vector<PointVal>& previewRecords, ShapeStart& shapeStart);
};
