/*
 * Runs the mouse input of a slice view as a small state machine kept in State. A press first looks
 * up the renderer, gives up when there is none, takes the event focus and may enter a state;
 * motion is then handled according to that state, and the release of the button that started it
 * returns to StateNone. Picking and window/level only raise events for observers, while Pan and
 * Dolly move the camera themselves. Nothing here renders, so a camera change shows at the next
 * render requested elsewhere.
 */
#include "InteractorStyleNavigator.h"

#include "ViewportSlots.h"

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <QGuiApplication>
#include <QStyleHints>

#include <cmath>

vtkStandardNewMacro(InteractorStyleNavigator);

InteractorStyleNavigator::InteractorStyleNavigator() = default;

InteractorStyleNavigator::~InteractorStyleNavigator()
{
  SetCurrentRenderer(nullptr);
}

std::chrono::milliseconds InteractorStyleNavigator::DoubleClickInterval()
{
  // Qt's own default where no application (and so no desktop setting) exists.
  constexpr int fallbackMilliseconds = 400;
  // The cast gives null both without an application and with one that has no GUI, so the style
  // hints are read only when a GUI application exists.
  const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return std::chrono::milliseconds(application != nullptr ? QGuiApplication::styleHints()->mouseDoubleClickInterval()
                                                          : fallbackMilliseconds);
}

void InteractorStyleNavigator::OnChar()
{
  // Keys are handled by the commands observing KeyPressEvent; no default
  // bindings (quit, wireframe, ...) here.
}

void InteractorStyleNavigator::FindPokedRenderer(int, int)
{
  vtkRenderer* found = nullptr;
  vtkRenderWindow* window = Interactor ? Interactor->GetRenderWindow() : nullptr;
  if (window)
  {
    // In a window of several view areas: the renderers of the area the
    // events go to.
    const ViewportSlots* areas = ViewportSlots::Of(window);
    vtkRendererCollection* renderers = window->GetRenderers();
    vtkCollectionSimpleIterator iterator;
    renderers->InitTraversal(iterator);
    while (vtkRenderer* renderer = renderers->GetNextRenderer(iterator))
    {
      // Without viewport slots the first drawing renderer is taken; with them it must also lie in
      // the active slot.
      if (renderer->GetDraw() && (!areas || areas->SlotOf(renderer) == areas->ActiveSlot()))
      {
        found = renderer;
        break;
      }
    }
  }
  // Also set when nothing was found: a null renderer replaces the one from the previous event, and
  // the handlers rely on this to ignore input.
  SetCurrentRenderer(found);
}

void InteractorStyleNavigator::OnMouseMove()
{
  const int x = Interactor->GetEventPosition()[0];
  const int y = Interactor->GetEventPosition()[1];
  // In a drag state the action runs before InteractionEvent is raised, so observers of that event
  // find the camera already moved or the pick already reported.
  switch (State)
  {
    case StatePan:
      FindPokedRenderer(x, y);
      Pan();
      InvokeEvent(vtkCommand::InteractionEvent, nullptr);
      break;
    case StateDolly:
      FindPokedRenderer(x, y);
      Dolly();
      InvokeEvent(vtkCommand::InteractionEvent, nullptr);
      break;
    case StatePick:
      FindPokedRenderer(x, y);
      Pick();
      InvokeEvent(vtkCommand::InteractionEvent, nullptr);
      break;
    case StateWindowLevel:
      FindPokedRenderer(x, y);
      WindowLevel();
      InvokeEvent(vtkCommand::InteractionEvent, nullptr);
      break;
    default:
      InvokeEvent(vtkCommand::UserEvent, nullptr);
      break;
  }
}

void InteractorStyleNavigator::OnLeftButtonDown()
{
  const int* position = Interactor->GetEventPosition();
  const int x = position[0];
  const int y = position[1];
  // Counted up first and set back to 1 below if the press does not belong to the previous one.
  // Quick presses on one spot therefore count 1, 2, 3 until an observer resets the number.
  ++NumberOfClicks;

  // Two presses within ResetPixelDistance pixels and within the desktop's
  // double-click interval count as a double click.
  const int dx = x - PreviousPosition[0];
  const int dy = y - PreviousPosition[1];
  // The distance is cut to whole pixels: a shift of 4 by 4 is 5.66, becomes 5 and still passes a
  // limit of 5.
  const int distance = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  // A steady clock, so a change of the system time between two presses cannot distort the
  // interval.
  const auto now = std::chrono::steady_clock::now();
  const bool inTime = now - PreviousPressTime <= DoubleClickInterval();
  // Stored at every press, even one that finds no renderer below, so the comparison is with the
  // press directly before and not with the first of a series.
  PreviousPosition[0] = x;
  PreviousPosition[1] = y;
  PreviousPressTime = now;
  if (distance > ResetPixelDistance || !inTime)
  {
    NumberOfClicks = 1;
  }

  FindPokedRenderer(x, y);
  if (!CurrentRenderer)
  {
    return;
  }
  GrabFocus(EventCallbackCommand);
  if (Interactor->GetControlKey())
  {
    CurrentRenderer->GetRenderWindow()->SetCurrentCursor(VTK_CURSOR_SIZEALL);
    if (State == StateNone)
    {
      State = StatePan;
    }
  }
  else if (Interactor->GetShiftKey())
  {
    // Shift + left button starts nothing.
  }
  else
  {
    StartPick();
  }
}

void InteractorStyleNavigator::OnLeftButtonDoubleClick()
{
  OnLeftButtonDown();
}

void InteractorStyleNavigator::OnLeftButtonUp()
{
  // Only the states begun by the left button end here; a window/level drag belongs to the right
  // button and goes on.
  switch (State)
  {
    case StatePan:
      State = StateNone;
      // The renderer can have become null during the drag, since each motion looks it up again;
      // the interactor's window then serves to restore the cursor.
      if (CurrentRenderer && CurrentRenderer->GetRenderWindow())
      {
        CurrentRenderer->GetRenderWindow()->SetCurrentCursor(VTK_CURSOR_DEFAULT);
      }
      else if (Interactor && Interactor->GetRenderWindow())
      {
        Interactor->GetRenderWindow()->SetCurrentCursor(VTK_CURSOR_DEFAULT);
      }
      if (Interactor)
      {
        ReleaseFocus();
      }
      break;
    case StatePick:
      EndPick();
      if (Interactor)
      {
        ReleaseFocus();
      }
      break;
    default:
      break;
  }
}

void InteractorStyleNavigator::OnMiddleButtonDown() {}

void InteractorStyleNavigator::OnMiddleButtonUp() {}

void InteractorStyleNavigator::OnRightButtonDown()
{
  const int* position = Interactor->GetEventPosition();
  FindPokedRenderer(position[0], position[1]);
  if (!CurrentRenderer)
  {
    return;
  }
  GrabFocus(EventCallbackCommand);
  if (!Interactor->GetShiftKey() && !Interactor->GetControlKey())
  {
    // Stored before StartWindowLevel, whose event lets observers read the start position at once.
    WindowLevelStartPosition[0] = position[0];
    WindowLevelStartPosition[1] = position[1];
    StartWindowLevel();
  }
  // Raised with or without a modifier key, and after StartWindowLevelEvent when a window/level
  // drag begins.
  InvokeEvent(vtkCommand::RightButtonPressEvent, this);
}

void InteractorStyleNavigator::OnRightButtonUp()
{
  if (State == StateWindowLevel)
  {
    EndWindowLevel();
    if (Interactor)
    {
      ReleaseFocus();
    }
  }
}

double InteractorStyleNavigator::WheelZoomFactor() const
{
  // With a MotionFactor of 10 and a wheel factor of 1 the exponent is 2, so one step zooms by
  // 1.21.
  return std::pow(1.1, MotionFactor * 0.2 * MouseWheelMotionFactor);
}

void InteractorStyleNavigator::OnMouseWheelForward()
{
  const int* position = Interactor->GetEventPosition();
  FindPokedRenderer(position[0], position[1]);
  if (!CurrentRenderer)
  {
    return;
  }
  GrabFocus(EventCallbackCommand);
  if (Interactor->GetControlKey())
  {
    Dolly(WheelZoomFactor());
  }
  // The focus is held only for the zoom and given back before observers hear of the step. The
  // event follows with or without Control; without it the camera has not changed.
  ReleaseFocus();
  InvokeEvent(vtkCommand::MouseWheelForwardEvent, this);
}

void InteractorStyleNavigator::OnMouseWheelBackward()
{
  const int* position = Interactor->GetEventPosition();
  FindPokedRenderer(position[0], position[1]);
  if (!CurrentRenderer)
  {
    return;
  }
  GrabFocus(EventCallbackCommand);
  if (Interactor->GetControlKey())
  {
    // The exact inverse of the forward step, so one step each way restores the parallel scale
    // apart from rounding.
    Dolly(1.0 / WheelZoomFactor());
  }
  ReleaseFocus();
  InvokeEvent(vtkCommand::MouseWheelBackwardEvent, this);
}

void InteractorStyleNavigator::OnEnter()
{
  // A drag that crosses the window border is not reported as entering or leaving, so observers see
  // it as one uninterrupted action.
  if (State != StatePan && State != StatePick && State != StateWindowLevel)
  {
    InvokeEvent(vtkCommand::EnterEvent, nullptr);
  }
}

void InteractorStyleNavigator::OnLeave()
{
  if (State != StatePan && State != StatePick && State != StateWindowLevel)
  {
    InvokeEvent(vtkCommand::LeaveEvent, nullptr);
  }
}

void InteractorStyleNavigator::Pan()
{
  if (!CurrentRenderer)
  {
    return;
  }
  vtkCamera* camera = CurrentRenderer->GetActiveCamera();
  double focalPoint[3], position[3];
  camera->GetFocalPoint(focalPoint);
  camera->GetPosition(position);

  // The depth of the focal point on screen; both mouse positions are taken
  // back to world points at that depth.
  double focalDisplay[3];
  // The focal point's depth is needed because a mouse position has only two coordinates; without a
  // depth it stands for a line in the world, not a point.
  ComputeWorldToDisplay(focalPoint[0], focalPoint[1], focalPoint[2], focalDisplay);
  const int* current = Interactor->GetEventPosition();
  const int* previous = Interactor->GetLastEventPosition();
  // Four values each, as ComputeDisplayToWorld writes homogeneous coordinates; only the first
  // three are used.
  double currentWorld[4], previousWorld[4];
  ComputeDisplayToWorld(current[0], current[1], focalDisplay[2], currentWorld);
  ComputeDisplayToWorld(previous[0], previous[1], focalDisplay[2], previousWorld);

  double motion[3];
  for (int k = 0; k < 3; ++k)
  {
    // Previous minus current, because the camera must move against the mouse for the image to
    // follow it: from world x 10 to 12 the motion is -2, and the image shifts by +2 on screen.
    motion[k] = previousWorld[k] - currentWorld[k];
  }
  // Focal point and position move by the same vector, which keeps the viewing direction and
  // distance unchanged.
  camera->SetFocalPoint(focalPoint[0] + motion[0], focalPoint[1] + motion[1], focalPoint[2] + motion[2]);
  camera->SetPosition(position[0] + motion[0], position[1] + motion[1], position[2] + motion[2]);
  if (Interactor->GetLightFollowCamera())
  {
    CurrentRenderer->UpdateLightsGeometryToFollowCamera();
  }
  // Raised for every motion step of a pan, not once at its end; Dolly does the same for every zoom
  // step.
  InvokeEvent(vtkCommand::EndInteractionEvent, this);
}

void InteractorStyleNavigator::Dolly()
{
  if (!CurrentRenderer)
  {
    return;
  }
  const double* centre = CurrentRenderer->GetCenter();
  // The centre's height on screen is the divisor below, so a view without any height must stop
  // here.
  if (centre[1] == 0.0)
  {
    return;
  }
  const int dy = Interactor->GetEventPosition()[1] - Interactor->GetLastEventPosition()[1];
  // Dragging up enlarges: with the centre at y 200, a MotionFactor of 10 and 20 pixels of motion
  // the exponent is 1 and the factor 1.1. Dragging down by as much gives its inverse.
  Dolly(std::pow(1.1, dy * MotionFactor / centre[1]));
}

void InteractorStyleNavigator::Dolly(double factor)
{
  if (!CurrentRenderer)
  {
    return;
  }
  vtkCamera* camera = CurrentRenderer->GetActiveCamera();
  if (camera->GetParallelProjection())
  {
    // The parallel scale is half the visible world height, so dividing enlarges the image: a scale
    // of 110 with factor 1.1 becomes 100. Moving the camera closer would not change the size in
    // this projection.
    camera->SetParallelScale(camera->GetParallelScale() / factor);
  }
  else
  {
    camera->Dolly(factor);
    if (AutoAdjustCameraClippingRange)
    {
      CurrentRenderer->ResetCameraClippingRange();
    }
  }
  if (Interactor->GetLightFollowCamera())
  {
    CurrentRenderer->UpdateLightsGeometryToFollowCamera();
  }
  CurrentRenderer->ResetCameraClippingRange();
  InvokeEvent(vtkCommand::EndInteractionEvent, this);
}

void InteractorStyleNavigator::WindowLevel()
{
  const int* position = Interactor->GetEventPosition();
  // Updated before the event, so an observer can take the whole displacement since the press from
  // the start and current positions.
  WindowLevelCurrentPosition[0] = position[0];
  WindowLevelCurrentPosition[1] = position[1];
  InvokeEvent(vtkCommand::WindowLevelEvent, this);
}

void InteractorStyleNavigator::Pick()
{
  // Carries no coordinates of its own; observers get the style as call data and can read the mouse
  // position from its interactor.
  InvokeEvent(vtkCommand::PickEvent, this);
}

void InteractorStyleNavigator::StartWindowLevel()
{
  // A drag begins only from StateNone: a right press during a pick keeps StatePick and raises no
  // start event.
  if (State != StateNone)
  {
    return;
  }
  State = StateWindowLevel;
  InvokeEvent(vtkCommand::StartWindowLevelEvent, this);
}

void InteractorStyleNavigator::EndWindowLevel()
{
  if (State != StateWindowLevel)
  {
    return;
  }
  // The event comes before the state is cleared, so observers still see StateWindowLevel and a
  // start attempted from inside them is refused.
  InvokeEvent(vtkCommand::EndWindowLevelEvent, this);
  State = StateNone;
}

void InteractorStyleNavigator::StartPick()
{
  if (State != StateNone)
  {
    return;
  }
  // The state is set before the event, so observers already find StatePick while they handle the
  // start.
  State = StatePick;
  InvokeEvent(vtkCommand::StartPickEvent, this);
}

void InteractorStyleNavigator::EndPick()
{
  // An end without a matching start raises nothing, which keeps StartPickEvent and EndPickEvent in
  // pairs.
  if (State != StatePick)
  {
    return;
  }
  InvokeEvent(vtkCommand::EndPickEvent, this);
  State = StateNone;
}
