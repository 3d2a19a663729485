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
  SlicerManager* manager = mManager;
  vtkRenderWindowInteractor* interactor = style->GetInteractor();
  if (!interactor)
  {
    return;
  }

  // The command acts only for the image whose view is shown in the window
  // the event came from.
  int v = -1;
  if (mSlicerNumber >= 0 && mSlicerNumber < manager->GetNumberOfSlicers())
  {
    Slicer* observed = manager->GetSlicer(mSlicerNumber);
    if (interactor->GetRenderWindow() && interactor->GetRenderWindow() == observed->GetRenderWindow() && observed->GetDisplayMode())
    {
      v = mSlicerNumber;
    }
  }

  mHost = ViewCommandHost::Resolve(mMainWindow);
  if (!mHost)
  {
    // Nothing is done without the host, but the style must not stay in the
    // pick state the press put it in: the release ends it.
    if (eventId == vtkCommand::LeftButtonReleaseEvent && v >= 0)
    {
      style->OnLeftButtonUp();
    }
    return;
  }
  const int x = interactor->GetEventPosition()[0];
  const int y = interactor->GetEventPosition()[1];
  const bool control = interactor->GetControlKey() != 0;
  const bool shift = interactor->GetShiftKey() != 0;
  const bool alt = interactor->GetAltKey() != 0;
  std::string key;
  if (eventId == vtkCommand::KeyPressEvent && interactor->GetKeySym())
  {
    key = interactor->GetKeySym();
  }

  if (eventId == vtkCommand::StartPickEvent && v == -1)
  {
    // A press in a window that shows another image: this image's cursors go,
    // unless it follows a linked image.
    for (int i = 0; i < manager->GetNumberOfSlicers(); ++i)
    {
      Slicer* view = manager->GetSlicer(i);
      if (view->GetCursorVisibility() && manager->mLinkedIds.empty())
      {
        view->SetCursorVisibility(false);
        view->Render();
      }
    }
  }

  if (v >= 0)
  {
    switch (eventId)
    {
      case vtkCommand::KeyPressEvent:
        if (HandleKey(v, key, control, shift, alt))
        {
          return;
        }
        break;
      case vtkCommand::EndPickEvent:
        mPreviewRecords.clear();
        if (!mStrokeRecords.empty())
        {
          const std::vector<PointVal> stroke = std::move(mStrokeRecords);
          mStrokeRecords.clear();
          manager->EmitDrawingAction(stroke);
        }
        if (mManager)
        {
          emit mManager->LeftButtonReleaseSignal(v);
        }
        return;
      case vtkCommand::StartWindowLevelEvent:
        mWindowLevelSlicer = -1;
        mInitialWindow = manager->GetColorWindow();
        mInitialLevel = manager->GetColorLevel();
        mWindowLevelSlicer = v;
        return;
      case vtkCommand::EndWindowLevelEvent:
        mWindowLevelSlicer = -1;
        break;
      case vtkCommand::EndInteractionEvent:
        manager->EmitCurrentPickedImageChanged();
        mHost->UpdateLinkedNavigation(manager->GetSlicer(v));
        if (mManager)
        {
          mManager->Render();
        }
        return;
      default:
        break;
    }
    if (!mManager)
    {
      return;
    }

    manager->EmitCurrentImageChanged();
    if (!mManager)
    {
      return;
    }

    if (eventId == vtkCommand::LeftButtonReleaseEvent)
    {
      style->OnLeftButtonUp();
      if (style->GetNumberOfClicks() > 1)
      {
        style->SetNumberOfClicks(0);
        if (mManager && !mHost->IsSeedTableFocused() && mHost->GetCurrentDockTab() == ViewCommandHost::TumorPointTab)
        {
          Slicer* view = mManager->GetSlicer(v);
          const double* p = view->GetCurrentPosition();
          mManager->AddNewPoint(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
          view->UpdateLandmarks();
          mManager->Render();
        }
      }
      return;
    }

    const bool wheelForward = eventId == vtkCommand::MouseWheelForwardEvent;
    const bool wheelBackward = eventId == vtkCommand::MouseWheelBackwardEvent;
    if ((wheelForward || wheelBackward) && control)
    {
      Dolly(style, wheelForward ? WheelZoom : 1.0 / WheelZoom);
      Execute(caller, vtkCommand::EndInteractionEvent, nullptr);
      return;
    }
    if (eventId == vtkCommand::KeyPressEvent || wheelForward || wheelBackward)
    {
      if (key == "Up" || wheelForward)
      {
        StepSlice(v, +1);
      }
      else if (key == "Down" || wheelBackward)
      {
        StepSlice(v, -1);
      }
      return;
    }

    if (eventId == vtkCommand::PickEvent || eventId == vtkCommand::StartPickEvent)
    {
      if (mHost->GetDrawingMode() != ViewCommandHost::ViewOnly && mHost->GetCurrentDockTab() == ViewCommandHost::DrawingTab)
      {
        DrawOnMask(v, x, y);
      }
      else
      {
        PickPosition(v, x, y);
      }
      return;
    }
  }

  if (eventId == vtkCommand::WindowLevelEvent)
  {
    HandleWindowLevel(style);
  }
}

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
      view->SetCursorVisibility(!view->GetCursorVisibility());
    }
    manager->Render();
    return true;
  }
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
  const bool viewOnly = mHost->GetDrawingMode() == ViewCommandHost::ViewOnly;
  if (viewOnly && digit > 0)
  {
    emit manager->ChangeImageWithOrder(manager, digit - 1);
    return true;
  }
  if (viewOnly && key == "space")
  {
    Slicer* view = manager->GetSlicer(v);
    const double* p = view->GetCurrentPosition();
    const float px = static_cast<float>(p[0]), py = static_cast<float>(p[1]), pz = static_cast<float>(p[2]);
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
  const int o = view->GetOrientation();
  const double* current = view->GetCurrentPosition();
  double position[3] = {current[0], current[1], current[2]};
  // No range check: SetCurrentPosition keeps the cursor on the border slices.
  position[o] = (view->GetSlice() + step) * spacing[o] + origin[o];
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
  vtkRenderWindow* window = style->GetInteractor() ? style->GetInteractor()->GetRenderWindow() : nullptr;
  if (!window)
  {
    return;
  }
  const int* size = window->GetSize();
  if (size[0] <= 0 || size[1] <= 0)
  {
    return;
  }
  const int* start = style->GetWindowLevelStartPosition();
  const int* current = style->GetWindowLevelCurrentPosition();
  double range[2] = {0.0, 0.0};
  if (manager->mImage)
  {
    manager->mImage->GetScalarRange(range);
  }
  double newWindow = 0.0;
  double level = 0.0;
  ViewGeometry::WindowLevelFromDrag(mInitialWindow, mInitialLevel, range[1] - range[0], start, current, size, newWindow, level);

  manager->SetColorWindow(newWindow);
  manager->SetColorLevel(level);
  manager->SetPreset(SlicerManager::PresetUserScale);
  manager->Render();
  emit manager->WindowLevelChanged();
}

void SlicerManagerCommand::Dolly(InteractorStyleNavigator* style, double factor)
{
  if (!mManager || mSlicerNumber < 0 || mSlicerNumber >= mManager->GetNumberOfSlicers() || !style || !style->GetInteractor())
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
  if (!DisplayToWorld(v, x, y, world) || !view->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  double index[3];
  ViewGeometry::SnapToViewVoxel(world, origin, spacing, view->GetOrientation(), view->GetSlice(), index);
  view->SetCurrentPosition(world[0], world[1], world[2]);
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
  const MaskDrawingTools::VoxelIndex voxel = ViewGeometry::NearestVoxel(world, origin, spacing);
  const int label = mHost->GetDrawingLabel();
  const int brush = std::clamp(mHost->GetBrushIndex(), 0, 4);
  MaskDrawingTools::DrawStrokeStep(mask, voxel, view->GetOrientation(), view->GetSlice(), mHost->GetDrawingMode(), label, brush, mStrokeRecords,
                                   mPreviewRecords, mShapeStart);
  mask->Modified();
  view->Render();
}
