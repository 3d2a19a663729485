/*
 * Does the arithmetic behind picking and dragging in the slice views. The functions keep no state;
 * results come back by value or through the caller's arrays. Both voxel functions divide by the
 * spacing, so it must not be zero on any axis.
 */
#include "ViewGeometry.h"

#include <vtkInteractorStyle.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>

namespace ViewGeometry
{
int RoundHalfAwayFromZero(double value)
{
  return value >= 0.0 ? static_cast<int>(value + 0.5) : static_cast<int>(value - 0.5);
}

bool DisplayToWorld(vtkRenderer* renderer, int x, int y, double world[3])
{
  if (!renderer)
  {
    return false;
  }
  renderer->SetDisplayPoint(x, y, 0.0);
  renderer->DisplayToWorld();
  const double* point = renderer->GetWorldPoint();
  // The renderer returns homogeneous coordinates; a w of 0 is replaced by 1 so the division stays
  // defined.
  const double w = point[3] != 0.0 ? point[3] : 1.0;
  for (int k = 0; k < 3; ++k)
  {
    world[k] = point[k] / w;
  }
  return true;
}

std::array<int, 3> NearestVoxel(const double world[3], const double origin[3], const double spacing[3])
{
  std::array<int, 3> voxel{};
  for (int k = 0; k < 3; ++k)
  {
    voxel[static_cast<std::size_t>(k)] = RoundHalfAwayFromZero((world[k] - origin[k]) / spacing[k]);
  }
  return voxel;
}

void SnapToViewVoxel(double world[3], const double origin[3], const double spacing[3], int orientation, int slice,
                     double index[3])
{
  for (int k = 0; k < 3; ++k)
  {
    const double continuous = (world[k] - origin[k]) / spacing[k];
    // With origin 0 and spacing 2, an in-plane 5.2 is 2.6 voxels, giving index 3 and world 6.
    index[k] = k == orientation ? slice : RoundHalfAwayFromZero(continuous);
    world[k] = index[k] * spacing[k] + origin[k];
  }
}

void WindowLevelFromDrag(double initialWindow, double initialLevel, double scalarRange, const int start[2],
                         const int current[2], const int size[2], double& window, double& level)
{
  const double dx = static_cast<double>(current[0] - start[0]) / size[0];
  // The exponent keeps the sign of dx: half a width to the right gives 0.25 + 0.5 = 0.75, a factor
  // of about 2.12, and half a width to the left divides by the same factor. The window therefore
  // never changes sign.
  window = initialWindow * std::exp(dx * std::fabs(dx) + dx);
  const double dy = static_cast<double>(start[1] - current[1]) / size[1];
  level = initialLevel - scalarRange * (dy * std::fabs(dy) + dy) * 0.15;
}

const int* ViewSize(vtkInteractorStyle* style)
{
  if (!style || !style->GetInteractor() || !style->GetInteractor()->GetRenderWindow())
  {
    return nullptr;
  }
  if (vtkRenderer* renderer = style->GetCurrentRenderer())
  {
    return renderer->GetSize();
  }
  return style->GetInteractor()->GetRenderWindow()->GetSize();
}
} // namespace ViewGeometry
