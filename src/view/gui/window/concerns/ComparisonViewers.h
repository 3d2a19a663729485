#pragma once

#include "OwnedPointerList.h"
#include "Slicer.h"

#include <vtkSmartPointer.h>

#include <array>
#include <cstddef>
#include <vector>

class SlicerManager;
class vtkRenderWindow;

// The viewers of comparison mode: two or three loaded images side by side,
// one per view area, all axial, moved together (one slice, one window and
// level, one cursor). While the mode is on the images' own views step aside
// in the same render windows; leaving gives the windows back to them.
class ComparisonViewers
{
public:
  // The three render windows of the views, axial first.
  using RenderWindows = std::array<vtkRenderWindow*, 3>;

  // One viewer per image while the window shows 2 or 3 images and the
  // viewers exist; empty otherwise.
  std::vector<vtkSmartPointer<Slicer>> Viewers(std::size_t imageCount) const;
  // Puts each image's axial view into a viewer of its own, with the first
  // image's drawing and the window and level given; the viewers in use.
  std::vector<vtkSmartPointer<Slicer>> Enter(const OwnedPointerList<SlicerManager>& images,
                                             const RenderWindows& windows, double colorWindow, double colorLevel);
  // Gives the render windows back to the images; safe whatever was closed
  // meanwhile.
  void Leave(const OwnedPointerList<SlicerManager>& images, const RenderWindows& windows);
  // Moves every viewer in use to the slice (of the first image's axial range).
  void ShowSlice(std::size_t imageCount, int slice);

private:
  std::array<vtkSmartPointer<Slicer>, 3> m_viewers;
  // Viewers in use while comparison mode is on (2 or 3).
  std::size_t m_inUse = 0;
};
