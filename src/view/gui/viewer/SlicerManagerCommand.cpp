/*
 * Turns the events of an interactor style into cursor moves, slice steps, zoom, window/level
 * drags, mask drawing and point edits for one view of one image. Execute is the entry point: it
 * decides whether the event belongs to the observed view, finds the main window's host, collects
 * mouse and key state in a ViewEvent and passes it to a handler. The handlers work through the
 * manager, whose signals can lead to its destruction, so mManager is tested again after many of
 * them. A stroke keeps its records and shape start in members from press to release, and a
 * window/level drag keeps its starting values the same way.
 */
#include "SlicerManagerCommand.h"

#include "InteractorStyleNavigator.h"
#include "SlicerManager.h"
#include "ViewCommandHost.h"
#include "ViewGeometry.h"

#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// 1 ... 9 for the key texts "1" ... "9", otherwise 0.
int DigitKey(const std::string& key)
{
  // Exactly one character is accepted, so longer key names give 0, and so does "0", which
  // HandleKey tests by its text. The digit's value is its distance from '0': '7' - '0' is 7.
  if (key.size() == 1 && key[0] >= '1' && key[0] <= '9')
  {
    return key[0] - '0';
  }
  return 0;
}

// One wheel step with Control zooms by 1.1 squared.
constexpr double WheelZoom = 1.1 * 1.1;
} // namespace

vtkStandardNewMacro(SlicerManagerCommand);

SlicerManagerCommand::SlicerManagerCommand() = default;

SlicerManagerCommand::~SlicerManagerCommand() = default;

bool SlicerManagerCommand::DisplayToWorld(int v, int x, int y, double world[3])
{
  // Without a manager a null renderer is passed on. Callers use world only when the result is
  // true.
  Slicer* view = mManager ? mManager->GetSlicer(v) : nullptr;
  return ViewGeometry::DisplayToWorld(view ? view->GetRenderer() : nullptr, x, y, world);
}

void SlicerManagerCommand::Execute(vtkObject* caller, unsigned long eventId, void*)
{
  auto* style = InteractorStyleNavigator::SafeDownCast(caller);
  if (!style || !mManager)
  {
    return;
  }
  vtkRenderWindowInteractor* interactor = style->GetInteractor();
  if (!interactor)
  {
    return;
  }

  // The command acts only for the image whose view is shown in the window
  // the event came from.
  ViewEvent event;
  event.caller = caller;
  event.style = style;
  if (mSlicerNumber >= 0 && mSlicerNumber < mManager->GetNumberOfSlicers())
  {
    Slicer* observed = mManager->GetSlicer(mSlicerNumber);
    // The window is tested for null first, so an interactor and a view that both lack a window do
    // not count as a match.
    if (interactor->GetRenderWindow() && interactor->GetRenderWindow() == observed->GetRenderWindow() &&
        observed->GetDisplayMode())
    {
      event.view = mSlicerNumber;
    }
  }

  // Looked up again for each event and kept in mHost, which the handlers called below use without
  // a test of their own in most places.
  mHost = ViewCommandHost::Resolve(mMainWindow);
  if (!mHost)
  {
    // Nothing is done without the host, but the style must not stay in the
    // pick state the press put it in: the release ends it.
    if (eventId == vtkCommand::LeftButtonReleaseEvent && event.view >= 0)
    {
      style->OnLeftButtonUp();
    }
    return;
  }
  event.x = interactor->GetEventPosition()[0];
  event.y = interactor->GetEventPosition()[1];
  event.control = interactor->GetControlKey() != 0;
  event.shift = interactor->GetShiftKey() != 0;
  event.alt = interactor->GetAltKey() != 0;
  // Other events leave the key text at its default. The key symbol can be null, and a std::string
  // must not be assigned from a null pointer.
  if (eventId == vtkCommand::KeyPressEvent && interactor->GetKeySym())
  {
    event.key = interactor->GetKeySym();
  }

  // The event came from a window or view that does not show this image. Only two events matter
  // then: a press, which may hide the cursors, and a window/level move, which has an effect only
  // if a drag was started on this command's view before.
  if (event.view < 0)
  {
    if (eventId == vtkCommand::StartPickEvent)
    {
      HideCursorsOfOtherImage();
    }
    else if (eventId == vtkCommand::WindowLevelEvent)
    {
      HandleWindowLevel(style);
    }
    return;
  }

  switch (eventId)
  {
    case vtkCommand::KeyPressEvent:
      OnKeyPress(event);
      return;
    case vtkCommand::EndPickEvent:
      OnEndPick(event);
      return;
    case vtkCommand::StartWindowLevelEvent:
      OnStartWindowLevel(event);
      return;
    case vtkCommand::EndWindowLevelEvent:
      // The drag is ended before the signal goes out, so a window/level event raised by a slot no
      // longer changes anything.
      mWindowLevelSlicer = -1;
      AnnounceCurrentImage();
      return;
    case vtkCommand::WindowLevelEvent:
      if (AnnounceCurrentImage())
      {
        HandleWindowLevel(style);
      }
      return;
    case vtkCommand::EndInteractionEvent:
      OnEndInteraction(event);
      return;
    case vtkCommand::LeftButtonReleaseEvent:
      OnLeftButtonRelease(event);
      return;
    case vtkCommand::MouseWheelForwardEvent:
      OnMouseWheel(event, +1);
      return;
    case vtkCommand::MouseWheelBackwardEvent:
      OnMouseWheel(event, -1);
      return;
    case vtkCommand::StartPickEvent:
      // A press starts a stroke: nothing joins it to the one before.
      mShapeStart = {};
      OnPick(event);
      return;
    case vtkCommand::PickEvent:
      OnPick(event);
      return;
    // Any other observed event only makes this image the current one.
    default:
      AnnounceCurrentImage();
      return;
  }
}

void SlicerManagerCommand::HideCursorsOfOtherImage()
{
  // A press in a window that shows another image: this image's cursors go,
  // unless it follows a linked image.
  for (int i = 0; i < mManager->GetNumberOfSlicers(); ++i)
  {
    Slicer* view = mManager->GetSlicer(i);
    if (view->GetCursorVisibility() && mManager->mLinkedIds.empty())
    {
      view->SetCursorVisibility(false);
      view->Render();
    }
  }
}

// Callers that go on to use the manager must stop when this returns false. mManager is a guarded
// pointer that turns null when the manager is destroyed.
bool SlicerManagerCommand::AnnounceCurrentImage()
{
  if (!mManager)
  {
    return false;
  }
  mManager->EmitCurrentImageChanged();
  // A slot of the signal may have closed the image.
  return !mManager.isNull();
}

void SlicerManagerCommand::OnKeyPress(const ViewEvent& event)
{
  // HandleKey comes first, and a key it consumes neither announces the image nor steps a slice.
  // After a true result the manager may be gone, so nothing here touches it.
  if (HandleKey(event.view, event.key, event.control, event.shift, event.alt) || !AnnounceCurrentImage())
  {
    return;
  }
  if (event.key == "Up")
  {
    StepSlice(event.view, +1);
  }
  else if (event.key == "Down")
  {
    StepSlice(event.view, -1);
  }
}

void SlicerManagerCommand::OnEndPick(const ViewEvent& event)
{
  // Preview records last only as long as the stroke and are dropped; the stroke's own records are
  // reported below.
  mPreviewRecords.clear();
  mShapeStart = {};
  if (!mStrokeRecords.empty())
  {
    // The records are moved out before the signal, so a slot that leads back here finds no stroke
    // to report a second time. The whole stroke goes out as one drawing action.
    const std::vector<PointVal> stroke = std::move(mStrokeRecords);
    mStrokeRecords.clear();
    mManager->EmitDrawingAction(stroke);
  }
  if (mManager)
  {
    emit mManager->LeftButtonReleaseSignal(event.view);
  }
}

void SlicerManagerCommand::OnStartWindowLevel(const ViewEvent& event)
{
  mWindowLevelSlicer = -1;
  // Each move of the drag is calculated from these starting values, not from the window and level
  // that the previous move set.
  mInitialWindow = mManager->GetColorWindow();
  mInitialLevel = mManager->GetColorLevel();
  mWindowLevelSlicer = event.view;
}

void SlicerManagerCommand::OnEndInteraction(const ViewEvent& event)
{
  SlicerManager* manager = mManager;
  manager->EmitCurrentPickedImageChanged();
  mHost->UpdateLinkedNavigation(manager->GetSlicer(event.view));
  if (mManager)
  {
    mManager->Render();
  }
}

void SlicerManagerCommand::OnLeftButtonRelease(const ViewEvent& event)
{
  if (!AnnounceCurrentImage())
  {
    return;
  }
  // Lets the style finish the press. Without this call it would stay in the state that the button
  // press began.
  event.style->OnLeftButtonUp();
  // The click count is cleared even when the tests below reject the double click, so the next
  // click starts a new count.
  if (event.style->GetNumberOfClicks() > 1)
  {
    // A double click on the seed-point panel adds a point at the cursor.
    event.style->SetNumberOfClicks(0);
    if (mManager && !mHost->IsSeedTableFocused() && mHost->GetCurrentDockTab() == ViewCommandHost::TumorPointTab)
    {
      Slicer* view = mManager->GetSlicer(event.view);
      const double* p = view->GetCurrentPosition();
      mManager->AddNewPoint(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
      view->UpdateLandmarks();
      mManager->Render();
    }
  }
}

void SlicerManagerCommand::OnMouseWheel(const ViewEvent& event, int step)
{
  if (!AnnounceCurrentImage())
  {
    return;
  }
  if (event.control)
  {
    // The two factors are reciprocal, 1.21 and about 0.826, so one step back undoes one step
    // forward.
    Dolly(event.style, step > 0 ? WheelZoom : 1.0 / WheelZoom);
    // Sends the zoom through the same path as a finished mouse interaction, which updates the
    // linked navigation and renders. Dolly itself does neither.
    Execute(event.caller, vtkCommand::EndInteractionEvent, nullptr);
    return;
  }
  StepSlice(event.view, step);
}

void SlicerManagerCommand::OnPick(const ViewEvent& event)
{
  if (!AnnounceCurrentImage())
  {
    return;
  }
  // Both conditions are needed: with a drawing mode still selected but another tab open, a click
  // moves the cursor and leaves the mask alone.
  if (mHost->GetDrawingMode() != ViewCommandHost::ViewOnly && mHost->GetCurrentDockTab() == ViewCommandHost::DrawingTab)
  {
    DrawOnMask(event.view, event.x, event.y);
  }
  else
  {
    PickPosition(event.view, event.x, event.y);
  }
}

// Returns true when the key is used up. The order of the tests matters, because the label map
// blocks do not return: Shift or Control with space passes through them and still reaches the
// point edits at the end.
bool SlicerManagerCommand::HandleKey(int v, const std::string& key, bool control, bool shift, bool alt)
{
  SlicerManager* manager = mManager;
  Slicer* firstView = manager->GetSlicer(0);
  const int digit = DigitKey(key);

  // Label maps of the shared mask: Alt/Shift add a label to what is shown,
  // Control shows one label only, "0" shows every label again.
  if (alt || shift)
  {
    if (key == "0")
    {
      firstView->ResetMap();
    }
    else if (digit > 0)
    {
      firstView->AddLabelToMap(digit);
    }
    if (vtkImageData* mask = firstView->GetMask())
    {
      // Only the label map has changed, not the mask's voxels. Marking the mask as modified makes
      // the pipeline behind it run again at the next render.
      mask->Modified();
    }
    manager->Render();
  }
  if (control)
  {
    if (key == "0")
    {
      firstView->ResetMap();
    }
    else if (digit > 0)
    {
      firstView->ShowLabelOnMap(digit);
    }
    if (vtkImageData* mask = firstView->GetMask())
    {
      mask->Modified();
    }
    manager->Render();
  }

  if (key == "l")
  {
    manager->ToggleInterpolation();
    manager->Render();
    return true;
  }
  if (key == "h")
  {
    for (int i = 0; i < manager->GetNumberOfSlicers(); ++i)
    {
      Slicer* view = manager->GetSlicer(i);
      // Each view flips its own state, so views that differ swap visibility and do not become
      // equal.
      view->SetCursorVisibility(!view->GetCursorVisibility());
    }
    manager->Render();
    return true;
  }
  // This key is not reported as handled: it runs on to the end and returns false, after which
  // OnKeyPress announces the image.
  if (key == "m")
  {
    mHost->SetOpacity();
    if (!mManager)
    {
      return true;
    }
  }
  if (key == "r")
  {
    Slicer* view = manager->GetSlicer(v);
    view->ResetCamera();
    if (vtkRenderer* renderer = view->GetRenderer())
    {
      vtkCamera* camera = renderer->GetActiveCamera();
      // The parallel scale is half the height of the visible area in world units, so going from
      // 100 to 80 shows the image 1.25 times larger than the plain camera reset does.
      camera->SetParallelScale(camera->GetParallelScale() * 0.8);
    }
    view->Render();
    mHost->UpdateLinkedNavigation(view);
    if (mManager)
    {
      mManager->Render();
    }
    return true;
  }
  if (key == "a")
  {
    manager->SetPreset(SlicerManager::PresetAutoScale);
    emit manager->WindowLevelChanged();
    if (mManager)
    {
      mManager->Render();
    }
    return true;
  }
  // Digits and space act only while no drawing mode is selected.
  const bool viewOnly = mHost->GetDrawingMode() == ViewCommandHost::ViewOnly;
  if (viewOnly && digit > 0)
  {
    // Keys 1 to 9 become orders 0 to 8. The manager is not used after the signal.
    emit manager->ChangeImageWithOrder(manager, digit - 1);
    return true;
  }
  if (viewOnly && key == "space")
  {
    Slicer* view = manager->GetSlicer(v);
    const double* p = view->GetCurrentPosition();
    const float px = static_cast<float>(p[0]), py = static_cast<float>(p[1]), pz = static_cast<float>(p[2]);
    // Shift wins when both Shift and Control are held.
    if (shift)
    {
      manager->AddNewPoint(px, py, pz);
    }
    else if (control)
    {
      manager->SetSeedRadiusOrAddTissuePoint(px, py, pz);
    }
    else
    {
      manager->AddOrUpdatePoint(px, py, pz);
    }
    // The view belongs to the manager, so it is used again only while the manager still exists.
    if (mManager)
    {
      view->UpdateLandmarks();
      mManager->Render();
    }
    return true;
  }
  return false;
}

void SlicerManagerCommand::StepSlice(int v, int step)
{
  SlicerManager* manager = mManager;
  Slicer* view = manager->GetSlicer(v);
  double origin[3], spacing[3];
  int extent[6];
  if (!view->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  // The orientation doubles as the index of the axis across the slices. With o = 2, slice 10, step
  // +1, spacing 2.5 and origin -50 the new z is 11 * 2.5 - 50 = -22.5, and x and y stay as they
  // are.
  const int o = view->GetOrientation();
  const double* current = view->GetCurrentPosition();
  double position[3] = { current[0], current[1], current[2] };
  // No range check: SetCurrentPosition keeps the cursor on the border slices.
  position[o] = (view->GetSlice() + step) * spacing[o] + origin[o];
  // The position has to be set before the manager calls below, because they pass on what view v
  // holds: first to the other views, then to linked images, then to the cursor readout.
  view->SetCurrentPosition(position[0], position[1], position[2]);
  view->UpdateCursorPosition();
  manager->EmitCurrentPickedImageChanged();
  manager->MoveViewsToSlicerPosition(v);
  manager->EmitLinkedPosition(v);
  manager->EmitCursorPositionInfo(v);
}

void SlicerManagerCommand::HandleWindowLevel(InteractorStyleNavigator* style)
{
  SlicerManager* manager = mManager;
  // A negative number means that no drag is under way, so stray window/level events are ignored.
  if (mWindowLevelSlicer < 0 || !manager)
  {
    return;
  }
  const int preset = manager->GetPreset();
  if (preset != SlicerManager::PresetAutoScale && preset != SlicerManager::PresetUserScale)
  {
    // Label maps, threshold, probability and geodesic tables keep their look.
    return;
  }
  const int* size = ViewGeometry::ViewSize(style);
  if (!size)
  {
    return;
  }
  // A window without area gives the mouse movement nothing to be measured against.
  if (size[0] <= 0 || size[1] <= 0)
  {
    return;
  }
  const int* start = style->GetWindowLevelStartPosition();
  const int* current = style->GetWindowLevelCurrentPosition();
  double range[2] = { 0.0, 0.0 };
  if (manager->mImage)
  {
    manager->mImage->GetScalarRange(range);
  }
  double newWindow = 0.0;
  double level = 0.0;
  ViewGeometry::WindowLevelFromDrag(mInitialWindow, mInitialLevel, range[1] - range[0], start, current, size, newWindow,
                                    level);

  manager->SetColorWindow(newWindow);
  manager->SetColorLevel(level);
  // Must follow the two setters, because the user preset reads window and level back from the
  // views and applies them again. It also turns auto scale into user scale, so a later
  // ReapplyPreset keeps the dragged values.
  manager->SetPreset(SlicerManager::PresetUserScale);
  manager->Render();
  // Sent last, when the new values are already on screen and the manager is no longer needed here.
  emit manager->WindowLevelChanged();
}

void SlicerManagerCommand::Dolly(InteractorStyleNavigator* style, double factor)
{
  if (!mManager || mSlicerNumber < 0 || mSlicerNumber >= mManager->GetNumberOfSlicers() || !style ||
      !style->GetInteractor())
  {
    return;
  }
  Slicer* view = mManager->GetSlicer(mSlicerNumber);
  vtkRenderer* renderer = view->GetRenderer();
  vtkRenderWindowInteractor* interactor = style->GetInteractor();
  if (!renderer || interactor->GetRenderWindow() != view->GetRenderWindow() || !view->GetDisplayMode())
  {
    return;
  }
  vtkCamera* camera = renderer->GetActiveCamera();
  // In parallel projection the distance of the camera does not change the size of the image, so
  // the scale is divided instead: factor 1.21 takes a scale of 121 to 100. A perspective camera is
  // moved closer or farther.
  if (camera->GetParallelProjection())
  {
    camera->SetParallelScale(camera->GetParallelScale() / factor);
  }
  else
  {
    camera->Dolly(factor);
  }
  if (interactor->GetLightFollowCamera())
  {
    renderer->UpdateLightsGeometryToFollowCamera();
  }
  // A moved camera can leave the slice outside the old near and far planes, which would cut it
  // away.
  renderer->ResetCameraClippingRange();
}

void SlicerManagerCommand::PickPosition(int v, int x, int y)
{
  SlicerManager* manager = mManager;
  if (!manager)
  {
    return;
  }
  Slicer* view = manager->GetSlicer(v);
  double world[3], origin[3], spacing[3];
  int extent[6];
  // A display point that cannot be mapped, or a view without input geometry, ends the pick before
  // the cursor moves or a signal goes out.
  if (!DisplayToWorld(v, x, y, world) || !view->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  double index[3];
  ViewGeometry::SnapToViewVoxel(world, origin, spacing, view->GetOrientation(), view->GetSlice(), index);
  view->SetCurrentPosition(world[0], world[1], world[2]);
  // Reports in the same order as StepSlice, after the view's position has been set.
  manager->EmitCurrentPickedImageChanged();
  manager->MoveViewsToSlicerPosition(v);
  manager->EmitLinkedPosition(v);
  manager->EmitCursorPositionInfo(v);
}

void SlicerManagerCommand::DrawOnMask(int v, int x, int y)
{
  SlicerManager* manager = mManager;
  if (!manager || !mHost)
  {
    return;
  }
  vtkImageData* mask = manager->mMask;
  Slicer* view = manager->GetSlicer(v);
  double world[3], origin[3], spacing[3];
  int extent[6];
  if (!mask || !DisplayToWorld(v, x, y, world) || !view->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  // The voxel is found on the grid of the view's image but is used as an index into the mask, so
  // the two must share one grid.
  const MaskDrawingTools::VoxelIndex voxel = ViewGeometry::NearestVoxel(world, origin, spacing);
  const int label = mHost->GetDrawingLabel();
  // Brush numbers outside 0 to 4 are pulled to the nearest end: -1 becomes 0 and 7 becomes 4.
  const int brush = std::clamp(mHost->GetBrushIndex(), 0, 4);
  // The three members carry the stroke from one pick event to the next. Execute clears the shape
  // start at the press, and OnEndPick empties them all and reports the stroke.
  MaskDrawingTools::DrawStrokeStep(mask, voxel, view->GetOrientation(), view->GetSlice(), mHost->GetDrawingMode(),
                                   label, brush, mStrokeRecords, mPreviewRecords, mShapeStart);
  // VTK does not notice voxels written straight into the buffer, so the mask's time stamp is
  // raised by hand before rendering. Only the view being drawn in is rendered here.
  mask->Modified();
  view->Render();
}
