#pragma once

#include <vtkInteractorStyle.h>

#include <chrono>

// The mouse handling of every slice view. It turns buttons, motion and the
// wheel into interaction states and events raised on itself; only panning and
// zooming change the camera directly. Cursor moves, slice steps, window/level,
// drawing and point edits are done by the command objects observing the style
// (SlicerManagerCommand, ComparisonViewerCommand).
//
// Events raised on the style (vtkCommand ids): PickEvent, StartPickEvent,
// EndPickEvent, RightButtonPressEvent, MouseWheelForwardEvent,
// MouseWheelBackwardEvent, WindowLevelEvent, StartWindowLevelEvent,
// EndWindowLevelEvent and EndInteractionEvent carry the style as call data;
// EnterEvent, LeaveEvent, InteractionEvent and UserEvent (plain mouse motion)
// carry none. Key presses reach observers as the style's KeyPressEvent
// (VTK's dispatch); OnChar does nothing, so VTK's default key bindings are off.
//
// When an event has observers, VTK's dispatch hands it to them instead of
// running the handler below; the commands therefore call OnLeftButtonUp
// themselves and do their own wheel handling.
class InteractorStyleNavigator : public vtkInteractorStyle
{
public:
  static InteractorStyleNavigator* New();
  vtkTypeMacro(InteractorStyleNavigator, vtkInteractorStyle);

  // Interaction states (the base's state numbers).
  static constexpr int StateNone = 0;           // VTKIS_NONE
  static constexpr int StatePan = 2;            // VTKIS_PAN
  static constexpr int StateDolly = 4;          // VTKIS_DOLLY
  static constexpr int StatePick = 12;          // VTKIS_PICK
  static constexpr int StateWindowLevel = 1024; // VTKIS_WINDOW_LEVEL

  void OnChar() override;
  void OnMouseMove() override;
  void OnLeftButtonDown() override;
  void OnLeftButtonUp() override;
  // The window toolkit hands the second press of a double click (as the X
  // server sends it) on as a double-click event in place of a press: it is
  // that press, and counts as one.
  void OnLeftButtonDoubleClick() override;
  void OnMiddleButtonDown() override;
  void OnMiddleButtonUp() override;
  void OnRightButtonDown() override;
  void OnRightButtonUp() override;
  void OnMouseWheelForward() override;
  void OnMouseWheelBackward() override;
  void OnEnter() override;
  void OnLeave() override;
  void Pan() override;
  void Dolly() override;

  // Display positions (pixels, origin bottom-left) where the right button went
  // down and of the latest window/level motion.
  vtkGetVector2Macro(WindowLevelStartPosition, int);
  vtkGetVector2Macro(WindowLevelCurrentPosition, int);

  virtual void WindowLevel();
  virtual void Pick();
  virtual void StartWindowLevel();
  virtual void EndWindowLevel();
  virtual void StartPick();
  virtual void EndPick();
  // The current renderer becomes the first renderer of the render window that
  // draws (a view whose display is off ignores the mouse); none when no
  // renderer draws. The position is not tested: each view window holds one
  // drawing renderer.
  virtual void FindPokedRenderer(int x, int y);
  // Zoom by a factor: the parallel scale is divided by it (slice views use a
  // parallel projection), otherwise the camera dollies.
  virtual void Dolly(double factor);

  // Left-button presses counted for double-click detection; the view command
  // reads and resets it.
  vtkGetMacro(NumberOfClicks, int);
  vtkSetMacro(NumberOfClicks, int);
  // A press farther than this many pixels from the previous one, or later
  // than the desktop's double-click interval after it, counts anew.
  vtkGetMacro(ResetPixelDistance, int);
  vtkSetMacro(ResetPixelDistance, int);
  // Zoom speed of the wheel (with Control) and of dolly motion.
  vtkGetMacro(MotionFactor, double);
  vtkSetMacro(MotionFactor, double);

protected:
  InteractorStyleNavigator();
  ~InteractorStyleNavigator() override;

  double MotionFactor = 10.0;
  int WindowLevelStartPosition[2] = { 0, 0 };
  int WindowLevelCurrentPosition[2] = { 0, 0 };
  int NumberOfClicks = 0;
  int PreviousPosition[2] = { 0, 0 };
  int ResetPixelDistance = 5;
  std::chrono::steady_clock::time_point PreviousPressTime;

private:
  InteractorStyleNavigator(const InteractorStyleNavigator&) = delete;
  void operator=(const InteractorStyleNavigator&) = delete;

  // Zoom factor of one wheel step: 1.1^(MotionFactor x 0.2 x wheel factor).
  double WheelZoomFactor() const;
  // The desktop's double-click interval (Qt's style hint), read at every
  // press so a change in the desktop settings applies at once.
  static std::chrono::milliseconds DoubleClickInterval();
};
