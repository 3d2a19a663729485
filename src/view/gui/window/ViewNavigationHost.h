#pragma once

class SlicerManager;

// What the view navigation needs of the window besides its widgets: the
// window's own signals, and the drawing and segmentation work that its
// controls start.
class ViewNavigationHost
{
public:
  virtual ~ViewNavigationHost() = default;

  // The views now place points of that kind (-1: none); the panels follow.
  virtual void FocusPointKind(int type) = 0;
  virtual void ShownImageChanged(SlicerManager* image) = 0;
  virtual void SetMaskOpacity(float opacity) = 0;
  // The threshold of the "Geodesic" preset changed.
  virtual void ApplyGeodesicThreshold() = 0;
  // Clicks in the views no longer draw.
  virtual void StopDrawing() = 0;
};
