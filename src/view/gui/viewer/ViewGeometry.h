#pragma once

#include <array>

class vtkInteractorStyle;
class vtkRenderer;

// Geometry shared by the slice views and the commands that drive them: the
// viewer's voxel rounding, display-to-world conversion, snapping a picked
// point onto a view's voxel grid, and the window/level change of a mouse drag.
// Positions are in world millimetres; origin and spacing are those of the
// displayed image; an orientation is the axis normal to a view (0 x, 1 y, 2 z).
namespace ViewGeometry
{
// Nearest integer with halves rounded away from zero (the viewer's voxel rounding).
int RoundHalfAwayFromZero(double value);

// The world point under display point (x, y) at depth 0 of the renderer;
// false when there is no renderer.
bool DisplayToWorld(vtkRenderer* renderer, int x, int y, double world[3]);

// The voxel nearest to a world point.
std::array<int, 3> NearestVoxel(const double world[3], const double origin[3], const double spacing[3]);

// Snaps a world point onto a view's voxel grid: the in-plane axes to the
// nearest voxel, the view's normal axis onto its slice. index receives the
// voxel index, world the voxel's centre.
void SnapToViewVoxel(double world[3], const double origin[3], const double spacing[3], int orientation, int slice,
                     double index[3]);

// Window and level after a drag from start to current (display pixels) in a
// window of the given size. A drag across the whole width multiplies the
// window by e^2; a drag up the whole height raises the level by 0.3 of the
// image's scalar range (high - low).
void WindowLevelFromDrag(double initialWindow, double initialLevel, double scalarRange, const int start[2],
                         const int current[2], const int size[2], double& window, double& level);

// The size in pixels of the view a style's events are in: its current
// renderer's viewport (one of several views in a window), else its window;
// null without an interactor and window.
const int* ViewSize(vtkInteractorStyle* style);
} // namespace ViewGeometry
