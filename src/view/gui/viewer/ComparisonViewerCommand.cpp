/*
 * Handles the mouse and key events of viewers shown side by side, so that a zoom, slice step,
 * pick, mask stroke or window and level drag in one of them reaches the whole set.
 * InstallOnViewers gives each viewer its own style and command, while the commands share the
 * viewer list and the first manager. Execute finds the host and passes control to StepSlice, Pick,
 * Draw or WindowLevel, which work from the current viewer, update the set and mostly report to the
 * host. Stroke records and the drag's starting values are kept between events, so start and end
 * events must frame them.
 */
#include "ComparisonViewerCommand.h"

#include "InteractorStyleNavigator.h"
#include "SlicerManager.h"
#include "ViewCommandHost.h"
#include "ViewGeometry.h"

#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// One wheel notch zooms by 1.21. Zooming out uses the inverse, so a notch forward and one back
// restore the view.
constexpr double WheelZoom = 1.1 * 1.1;
} // namespace

vtkStandardNewMacro(ComparisonViewerCommand);

ComparisonViewerCommand::ComparisonViewerCommand() = default;

ComparisonViewerCommand::~ComparisonViewerCommand() = default;

const std::vector<unsigned long>& ComparisonViewerCommand::ObservedEvents()
{
  static const std::vector<unsigned long> events = { vtkCommand::KeyPressEvent,
                                                     vtkCommand::WindowLevelEvent,
                                                     vtkCommand::EndWindowLevelEvent,
                                                     vtkCommand::StartWindowLevelEvent,
                                                     vtkCommand::PickEvent,
                                                     vtkCommand::StartPickEvent,
                                                     vtkCommand::LeaveEvent,
                                                     vtkCommand::UserEvent,
                                                     vtkCommand::MouseWheelForwardEvent,
                                                     vtkCommand::MouseWheelBackwardEvent,
                                                     vtkCommand::LeftButtonReleaseEvent,
                                                     vtkCommand::EndPickEvent,
                                                     vtkCommand::EndInteractionEvent };
  return events;
}

// A command knows its viewer only through the pointer set here, so each viewer needs its own.
// Empty entries get no command but stay in the shared list, which is why the loops over the
// viewers test each one. The style's observer list holds a reference to the command, which
// therefore outlives the local vtkNew.
void ComparisonViewerCommand::InstallOnViewers(const std::vector<vtkSmartPointer<Slicer>>& viewers,
                                               SlicerManager* firstManager)
{
  for (const vtkSmartPointer<Slicer>& viewer : viewers)
  {
    if (!viewer)
    {
      continue;
    }
    vtkNew<InteractorStyleNavigator> style;
    vtkNew<ComparisonViewerCommand> command;
    command->SetCurrentViewer(viewer);
    command->SetComparisonViewers(viewers);
    command->mManager = firstManager;
    for (const unsigned long event : ObservedEvents())
    {
      style->AddObserver(event, command, 0.0f);
    }
    style->AutoAdjustCameraClippingRangeOn();
    viewer->SetInteractorStyle(style);
  }
}

// The world position may be used only when this returns true. Without a current viewer, a null
// renderer is passed on.
bool ComparisonViewerCommand::DisplayToWorld(int x, int y, double world[3])
{
  return ViewGeometry::DisplayToWorld(mCurrentViewer ? mCurrentViewer->GetRenderer() : nullptr, x, y, world);
}

void ComparisonViewerCommand::Execute(vtkObject* caller, unsigned long eventId, void*)
{
  auto* style = InteractorStyleNavigator::SafeDownCast(caller);
  if (!style || !style->GetInteractor())
  {
    return;
  }
  // Resolve remembers the window it finds in mMainWindow. The helpers below use mHost without a
  // test, so they may run only after this check.
  mHost = ViewCommandHost::Resolve(mMainWindow);
  if (!mHost)
  {
    // The release still ends the pick state the press put the style in.
    if (eventId == vtkCommand::LeftButtonReleaseEvent)
    {
      style->OnLeftButtonUp();
    }
    return;
  }
  vtkRenderWindowInteractor* interactor = style->GetInteractor();
  const int x = interactor->GetEventPosition()[0];
  const int y = interactor->GetEventPosition()[1];
  const bool control = interactor->GetControlKey() != 0;
  std::string key;
  // The key symbol can be null, and a string must not be built from that; the key then stays empty
  // and matches nothing.
  if (eventId == vtkCommand::KeyPressEvent && interactor->GetKeySym())
  {
    key = interactor->GetKeySym();
  }

  switch (eventId)
  {
    case vtkCommand::EndPickEvent:
      mShapeStart = {};
      // A shape stroke reaches the undo list as two actions: its last
      // preview, then the whole stroke.
      if (!mPreviewRecords.empty())
      {
        // The records are moved out and the member is emptied before the action is sent, so the
        // next stroke starts with no old voxels, also when there is no manager to take them. A
        // stroke without a preview gives one action, and a pick that drew nothing gives none.
        const std::vector<PointVal> preview = std::move(mPreviewRecords);
        mPreviewRecords.clear();
        if (mManager)
        {
          mManager->EmitDrawingAction(preview);
        }
      }
      if (!mStrokeRecords.empty())
      {
        const std::vector<PointVal> stroke = std::move(mStrokeRecords);
        mStrokeRecords.clear();
        if (mManager)
        {
          mManager->EmitDrawingAction(stroke);
        }
      }
      return;
    case vtkCommand::StartWindowLevelEvent:
      if (mCurrentViewer)
      {
        // The base for the whole drag: WindowLevel reckons from these values until the next start
        // event.
        mInitialWindow = mCurrentViewer->GetColorWindow();
        mInitialLevel = mCurrentViewer->GetColorLevel();
      }
      return;
    case vtkCommand::EndInteractionEvent:
      return;
    case vtkCommand::LeftButtonReleaseEvent:
      // Passing the release on lets the style end its pick state.
      style->OnLeftButtonUp();
      return;
    default:
      break;
  }

  const bool wheelForward = eventId == vtkCommand::MouseWheelForwardEvent;
  const bool wheelBackward = eventId == vtkCommand::MouseWheelBackwardEvent;
  // Has to come before the slice branch, which takes the same wheel events when Ctrl is not held.
  if ((wheelForward || wheelBackward) && control)
  {
    for (const vtkSmartPointer<Slicer>& viewer : mViewers)
    {
      if (viewer && viewer->GetRenderer())
      {
        viewer->GetRenderer()->GetActiveCamera()->Zoom(wheelForward ? WheelZoom : 1.0 / WheelZoom);
        viewer->Render();
      }
    }
    return;
  }
  // Keys other than Up and Down end here without effect.
  if (eventId == vtkCommand::KeyPressEvent || wheelForward || wheelBackward)
  {
    if (key == "Up" || wheelForward)
    {
      StepSlice(+1);
    }
    else if (key == "Down" || wheelBackward)
    {
      StepSlice(-1);
    }
    return;
  }
  if (eventId == vtkCommand::PickEvent || eventId == vtkCommand::StartPickEvent)
  {
    // The start event goes on into the branch below, so the press itself already draws or picks.
    if (eventId == vtkCommand::StartPickEvent)
    {
      // A press starts a stroke: nothing joins it to the one before.
      mShapeStart = {};
    }
    // A tool draws only while the drawing tab is in front; in all other cases the same mouse
    // movement moves the cursor.
    if (mHost->GetDrawingMode() != ViewCommandHost::ViewOnly &&
        mHost->GetCurrentDockTab() == ViewCommandHost::DrawingTab)
    {
      Draw(x, y);
    }
    else
    {
      Pick(x, y);
    }
    return;
  }
  if (eventId == vtkCommand::WindowLevelEvent)
  {
    WindowLevel(style);
  }
}

void ComparisonViewerCommand::StepSlice(int step)
{
  if (!mCurrentViewer)
  {
    return;
  }
  double origin[3], spacing[3];
  int extent[6];
  if (!mCurrentViewer->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  // Comparison viewers are axial: slices run along z.
  const int slice = mCurrentViewer->GetSlice();
  const int zMinimum = extent[4];
  const int zMaximum = extent[5];
  int next = 0;
  // With slices 0 to 15, a step up from 15 fails the second test and nothing is rendered or
  // reported. The other test lets a slice just outside come back in: -1 steps up to 0, and 16
  // steps down to 15.
  if (step > 0 && slice + 1 >= zMinimum && slice < zMaximum)
  {
    next = slice + 1;
  }
  else if (step < 0 && slice > zMinimum && slice - 1 <= zMaximum)
  {
    next = slice - 1;
  }
  else
  {
    return;
  }
  // The viewers get the slice number reckoned from the current one, so any that had drifted apart
  // are on the same slice again.
  for (const vtkSmartPointer<Slicer>& viewer : mViewers)
  {
    if (viewer)
    {
      viewer->SetSlice(next);
      viewer->Render();
    }
  }
  mHost->OnSliderMovedInComparisonMode(next);
  mHost->SetImageInfoZSlicePosition(next);
}

void ComparisonViewerCommand::Pick(int x, int y)
{
  double world[3], origin[3], spacing[3];
  int extent[6];
  if (!DisplayToWorld(x, y, world) || !mCurrentViewer->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  double index[3];
  ViewGeometry::SnapToViewVoxel(world, origin, spacing, mCurrentViewer->GetOrientation(), mCurrentViewer->GetSlice(),
                                index);
  // The position goes to the whole set, but the intensity reported below is read from the current
  // viewer's image alone.
  for (const vtkSmartPointer<Slicer>& viewer : mViewers)
  {
    if (viewer)
    {
      viewer->SetCurrentPosition(world[0], world[1], world[2]);
      viewer->Render();
    }
  }
  int ix, iy, iz;
  const double value =
    Slicer::GetScalarComponentAsDouble(mCurrentViewer->GetInput(), index[0], index[1], index[2], ix, iy, iz, 0);
  mHost->SetImageInfoIntensityValue(value);
}

void ComparisonViewerCommand::Draw(int x, int y)
{
  if (!mCurrentViewer)
  {
    return;
  }
  // The mask shared by every image, through the first image's manager.
  vtkImageData* mask = mManager ? mManager->mMask.GetPointer() : mCurrentViewer->GetMask();
  double world[3], origin[3], spacing[3];
  int extent[6];
  // Any missing piece drops this step before a voxel is touched or recorded.
  if (!mask || !DisplayToWorld(x, y, world) || !mCurrentViewer->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  const MaskDrawingTools::VoxelIndex voxel = ViewGeometry::NearestVoxel(world, origin, spacing);
  const int label = mHost->GetDrawingLabel();
  // Keeps the brush index within 0 to 4: -1 becomes 0 and 7 becomes 4.
  const int brush = std::clamp(mHost->GetBrushIndex(), 0, 4);
  // The two record lists and the shape start are members, so a stroke builds up over many mouse
  // events until the pick ends.
  MaskDrawingTools::DrawStrokeStep(mask, voxel, mCurrentViewer->GetOrientation(), mCurrentViewer->GetSlice(),
                                   mHost->GetDrawingMode(), label, brush, mStrokeRecords, mPreviewRecords, mShapeStart);
  // Writing voxels directly does not change the image's modification time, and VTK would go on
  // showing the old mask without this call.
  mask->Modified();
  for (const vtkSmartPointer<Slicer>& viewer : mViewers)
  {
    if (viewer)
    {
      viewer->UpdateDisplayExtent();
      viewer->Render();
    }
  }
}

void ComparisonViewerCommand::WindowLevel(InteractorStyleNavigator* style)
{
  const int* size = ViewGeometry::ViewSize(style);
  if (!size || size[0] <= 0 || size[1] <= 0)
  {
    return;
  }
  const int* start = style->GetWindowLevelStartPosition();
  const int* current = style->GetWindowLevelCurrentPosition();
  // The level steps with the first image's range, whichever viewer is dragged.
  double range[2] = { 0.0, 0.0 };
  // Without a manager or an image the range stays 0 to 0, and a width of 0 is passed on.
  if (mManager && mManager->mImage)
  {
    mManager->mImage->GetScalarRange(range);
  }
  double windowValue = 0.0;
  double level = 0.0;
  // Takes the drag from its start to the current position together with the values noted at the
  // start, so repeated events do not add up.
  ViewGeometry::WindowLevelFromDrag(mInitialWindow, mInitialLevel, range[1] - range[0], start, current, size,
                                    windowValue, level);
  for (const vtkSmartPointer<Slicer>& viewer : mViewers)
  {
    if (viewer)
    {
      viewer->SetColorWindow(windowValue);
      viewer->SetColorLevel(level);
      viewer->Render();
    }
  }
  mHost->SetWindowLevel(windowValue, level);
}
