#pragma once

#include "MaskDrawingTools.h"
#include "PointVal.h"

#include <QPointer>
#include <QWidget>

#include <vtkCommand.h>

#include <string>
#include <vector>

class InteractorStyleNavigator;
class SlicerManager;
class ViewCommandHost;

// The observer of one view of one loaded image on that view's navigation
// style: turns the style's events into calls on the image's SlicerManager
// (keys, slice steps, zoom, window/level drags, picks, point edits) and draws
// into the shared mask when the drawing panel is the dock's current tab.
//
// The views of every image render into the same three windows, so a style
// carries one command per loaded image; only the command whose view is shown
// (drawing) in the window acts on picks and keys. Created by
// SlicerManager::SetInteractorStyleNavigator; the manager removes its
// commands from the styles when it is destroyed, and the command holds the
// manager through a guarded pointer besides.
class SlicerManagerCommand : public vtkCommand
{
public:
  static SlicerManagerCommand* New();
  vtkTypeMacro(SlicerManagerCommand, vtkCommand);

  void Execute(vtkObject* caller, unsigned long eventId, void* callData) override;

  // Zooms view mSlicerNumber by a factor (the parallel scale is divided by
  // it) when the style's interactor renders into that view and it is shown.
  void Dolly(InteractorStyleNavigator* style, double factor);
  // Moves view v's cursor to the voxel under display point (x, y) and tells
  // the other views, the linked images and the information strip.
  void PickPosition(int v, int x, int y);
  // One drawing event of a stroke at display point (x, y) of view v, with
  // the host's drawing mode, label and brush.
  void DrawOnMask(int v, int x, int y);

  QPointer<SlicerManager> mManager; // borrowed
  double mInitialWindow = 0.0;
  double mInitialLevel = 0.0;
  int mWindowLevelSlicer = -1;   // view where the current drag started; -1 none
  int mSlicerNumber = -1;        // the observed view (0, 1, 2)
  QPointer<QWidget> mMainWindow; // the host found last
  std::vector<PointVal> mStrokeRecords;
  std::vector<PointVal> mPreviewRecords;
  MaskDrawingTools::ShapeStart mShapeStart;

protected:
  SlicerManagerCommand();
  ~SlicerManagerCommand() override;

private:
  SlicerManagerCommand(const SlicerManagerCommand&) = delete;
  void operator=(const SlicerManagerCommand&) = delete;

  // What Execute reads from the style's interactor for one event.
  struct ViewEvent
  {
    vtkObject* caller = nullptr;
    InteractorStyleNavigator* style = nullptr;
    int view = -1; // mSlicerNumber when the event came from its shown view; else -1
    int x = 0;     // display position
    int y = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    std::string key; // key symbol of a key press
  };

  // One handler per event of the shown view; Execute dispatches to them.
  void OnKeyPress(const ViewEvent& event);
  void OnEndPick(const ViewEvent& event);
  void OnStartWindowLevel(const ViewEvent& event);
  void OnEndInteraction(const ViewEvent& event);
  void OnLeftButtonRelease(const ViewEvent& event);
  // step +1 for the wheel forward, -1 backward.
  void OnMouseWheel(const ViewEvent& event, int step);
  void OnPick(const ViewEvent& event);
  // A press in a window that shows another image.
  void HideCursorsOfOtherImage();
  // Tells the manager's listeners that its image is the current one; false
  // when the image was closed meanwhile (the event then ends).
  bool AnnounceCurrentImage();

  // The key table; true when the key was handled (the event ends).
  bool HandleKey(int v, const std::string& key, bool control, bool shift, bool alt);
  // Moves view v one slice forward (+1) or back (-1).
  void StepSlice(int v, int step);
  void HandleWindowLevel(InteractorStyleNavigator* style);
  // World point under display point (x, y) at depth 0 of view v's renderer.
  bool DisplayToWorld(int v, int x, int y, double world[3]);

  ViewCommandHost* mHost = nullptr; // valid during one Execute
};
