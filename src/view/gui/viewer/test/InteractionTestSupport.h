#pragma once

#include "Landmarks.h"
#include "SlicerManager.h"
#include "ViewCommandHost.h"
#include "ViewerTestSupport.h"

#include <QWidget>

#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class vtkRenderWindowInteractor;

namespace interaction_testing
{
// A window standing in for the main window: answers the commands' questions
// from its public fields and records every service the commands call.
class RecordingHost : public QWidget, public ViewCommandHost
{
public:
  RecordingHost();
  // Makes this the application's active window, as a click into the main
  // window would.
  void Activate();

  int GetDrawingMode() const override { return drawingMode; }
  int GetCurrentDockTab() const override { return dockTab; }
  int GetDrawingLabel() const override { return label; }
  int GetBrushIndex() const override { return brushIndex; }
  bool IsSeedTableFocused() const override { return seedTableFocused; }
  void SetOpacity() override { ++opacityToggles; }
  void UpdateLinkedNavigation(Slicer* reference) override { linkedNavigation.push_back(reference); }
  void SetWindowLevel(double window, double level) override { windowLevels.emplace_back(window, level); }
  void OnSliderMovedInComparisonMode(int slice) override { sliderSlices.push_back(slice); }
  void SetImageInfoZSlicePosition(int slice) override { zSlicePositions.push_back(slice); }
  void SetImageInfoIntensityValue(double value) override { intensityValues.push_back(value); }

  int drawingMode = ViewOnly;
  int dockTab = 0;
  int label = 1;
  int brushIndex = 0;
  bool seedTableFocused = false;

  int opacityToggles = 0;
  std::vector<Slicer*> linkedNavigation;
  std::vector<std::pair<double, double>> windowLevels;
  std::vector<int> sliderSlices;
  std::vector<int> zSlicePositions;
  std::vector<double> intensityValues;
};

// Modifier keys held during an event.
struct ModifierKeys
{
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// Raises input events on a render window's interactor the way the Qt widget
// does: event information first, then the event.
class EventDriver
{
public:
  using Keys = ModifierKeys;
  explicit EventDriver(vtkRenderWindowInteractor* interactor);
  void LeftPress(int x, int y, Keys keys = {});
  void LeftRelease(int x, int y, Keys keys = {});
  void RightPress(int x, int y, Keys keys = {});
  void RightRelease(int x, int y, Keys keys = {});
  void Move(int x, int y, Keys keys = {});
  void WheelForward(int x, int y, Keys keys = {});
  void WheelBackward(int x, int y, Keys keys = {});
  void Key(const std::string& keySym, Keys keys = {});
  void Enter();
  void Leave();
  // Press, moves through the points, release at the last one.
  void Drag(const std::vector<std::array<int, 2>>& path, Keys keys = {});
  void Click(int x, int y, Keys keys = {});

private:
  void Set(int x, int y, Keys keys, const char* keySym = nullptr);
  // Sets the event position and keys, then raises the event on the interactor.
  void Fire(unsigned long event, int x, int y, Keys keys);
  vtkRenderWindowInteractor* mInteractor;
};

// The desktop's double-click interval, set for the life of the object and put
// back afterwards. Scripted presses meant as one double click run under an
// interval of a minute, which no load on the machine stretches their gap to;
// presses meant apart come after a sleep longer than a short interval. Neither
// depends on how fast the machine runs the presses and their renders.
class DoubleClickInterval
{
public:
  static constexpr int kMinute = 60000;
  explicit DoubleClickInterval(int milliseconds);
  ~DoubleClickInterval();
  DoubleClickInterval(const DoubleClickInterval&) = delete;
  DoubleClickInterval& operator=(const DoubleClickInterval&) = delete;
  void Set(int milliseconds);
  // Sets a short interval and sleeps well past it, so that the next press is
  // later than the interval after the previous one.
  void PauseBeyondAShortInterval();

private:
  int mDesktopInterval;
};

// One loaded image shown in three views with the shared mask and the view
// commands installed the way the main window installs them.
struct InteractiveImages
{
  // Grid: 20 x 16 x 12 voxels, spacing (1.5, 2, 2.5) mm, origin (-12, 5, -20).
  static const viewer_testing::Geometry kGeometry;

  explicit InteractiveImages(int count = 1, int windowSize = 300);
  ~InteractiveImages();

  SlicerManager& Manager(int n = 0) { return *managers[static_cast<std::size_t>(n)]; }
  Slicer* View(int i, int n = 0) { return Manager(n).GetSlicer(i); }
  vtkRenderWindowInteractor* Interactor(int i);
  EventDriver Driver(int i) { return EventDriver(Interactor(i)); }
  // Shows image n in every view (and hides the others), as the images table does.
  void Show(int n);
  // Display position (rounded pixels) of the centre of a voxel in view i.
  std::array<int, 2> DisplayOf(int i, int x, int y, int z, int n = 0);
  // Installs fresh styles and commands for the images still loaded.
  void SetUpNavigation();
  // Closes image n: deletes its manager, as the main window does.
  void Close(int n);
  float MaskAt(int x, int y, int z) const;

  viewer_testing::ViewWindows windows;
  Landmarks landmarks{ 0 };
  Landmarks seeds{ 1 };
  Landmarks tissues{ 2 };
  vtkSmartPointer<vtkImageData> mask;
  std::vector<std::unique_ptr<SlicerManager>> managers;
  RecordingHost host;
};

// Every voxel value of a mask, in memory order.
std::vector<float> MaskValues(vtkImageData* mask);

// The plane points a straight stroke from a to b covers, one per step along
// the longer axis, the other coordinate rounded from the exact line. Fails
// the calling test when the line passes halfway between two points (where
// rounding picks either): the paths of the tests avoid that.
std::vector<std::array<int, 2>> RoundedLine(std::array<int, 2> a, std::array<int, 2> b);
} // namespace interaction_testing
