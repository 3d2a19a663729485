#pragma once

#include <QPointer>
#include <QWidget>

class Slicer;

// What the view commands (SlicerManagerCommand, ComparisonViewerCommand) need
// of the window that holds the views: the drawing state chosen in its panels
// and the few window services the commands call. The main window implements
// it; tests implement it with a recording host.
//
// The commands find their host as the application's active window, so an
// implementation must be a top-level QWidget (it is cast from
// QApplication::activeWindow()).
class ViewCommandHost
{
public:
  // Drawing modes (the main window's drawing mode).
  enum DrawingMode
  {
    ViewOnly = 0,
    Eraser = 1,
    FreeHand = 2,
    Line = 3,
    Rectangle = 4,
    Circle = 5,
    Fill = 6,
    Sphere = 7
  };
  // Dock tabs the commands look at.
  static constexpr int TumorPointTab = 1;
  static constexpr int DrawingTab = 2;

  virtual ~ViewCommandHost();

  // --- State read at every event ------------------------------------------
  // One of DrawingMode.
  virtual int GetDrawingMode() const = 0;
  // Index of the dock's current tab (0 images, 1 tumour points, 2 drawing,
  // 3 features).
  virtual int GetCurrentDockTab() const = 0;
  // The label the tools draw: the label selector's index + 1 (1 ... 9); 1
  // when there is no selector.
  virtual int GetDrawingLabel() const = 0;
  // The brush index: the brush-size selector's index (0 ... 4 for "1x1" ...
  // "9x9"); 0 when there is no selector.
  virtual int GetBrushIndex() const = 0;
  // Whether the seed-point table of the tumour-point panel has the focus.
  virtual bool IsSeedTableFocused() const = 0;

  // --- Services -----------------------------------------------------------
  // Hides the drawing mask, or shows it again with the panel's opacity.
  virtual void SetOpacity() = 0;
  // Every loaded image copies the reference view's camera.
  virtual void UpdateLinkedNavigation(Slicer* reference) = 0;
  // Takes a window and level from a drag as the user-defined preset.
  virtual void SetWindowLevel(double window, double level) = 0;
  // Comparison mode: puts every comparison viewer and the sliders on a slice.
  virtual void OnSliderMovedInComparisonMode(int slice) = 0;
  // The information strip shows a slice number and an intensity (NaN outside
  // the image).
  virtual void SetImageInfoZSlicePosition(int slice) = 0;
  virtual void SetImageInfoIntensityValue(double value) = 0;

  // The application's active window when it is a host. Otherwise the host
  // found last (kept in 'remembered', which is updated on success); null when
  // none was ever active or it has been deleted.
  static ViewCommandHost* Resolve(QPointer<QWidget>& remembered);
};
