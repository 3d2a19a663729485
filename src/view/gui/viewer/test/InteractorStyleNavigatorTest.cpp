// The navigation style on its own: which events each mouse action raises on
// the style, the states it goes through, and the camera moves it makes itself
// (pan, zoom). Events are raised on a real view's interactor under Xvfb; the
// style's own handlers run (observers do not take the events over here).
#include "InteractorStyleNavigator.h"
#include "InteractionTestSupport.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <QApplication>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace interaction_testing;
using namespace viewer_testing;

namespace
{
// The events the style raises on itself.
const std::vector<unsigned long> kRaisedEvents = { vtkCommand::PickEvent,
                                                   vtkCommand::StartPickEvent,
                                                   vtkCommand::EndPickEvent,
                                                   vtkCommand::RightButtonPressEvent,
                                                   vtkCommand::EnterEvent,
                                                   vtkCommand::LeaveEvent,
                                                   vtkCommand::MouseWheelForwardEvent,
                                                   vtkCommand::MouseWheelBackwardEvent,
                                                   vtkCommand::WindowLevelEvent,
                                                   vtkCommand::StartWindowLevelEvent,
                                                   vtkCommand::EndWindowLevelEvent,
                                                   vtkCommand::InteractionEvent,
                                                   vtkCommand::EndInteractionEvent,
                                                   vtkCommand::UserEvent };

// One image view with a navigation style whose handlers run themselves, and
// a record of the events the style raises, with their call data.
struct StyledView
{
  StyledView() : images(1)
  {
    // While this flag is on, vtkInteractorStyle passes an event that has an observer to the
    // observer and skips its own handler. The recorder below observes wheel, enter, leave and
    // right press events, so without this line those handlers would not run.
    style->HandleObserversOff();
    style->AutoAdjustCameraClippingRangeOn();
    images.View(0)->SetInteractorStyle(style);
    // The callback gets the address of this object, so a StyledView has to stay where it was
    // built.
    recorder->SetClientData(this);
    recorder->SetCallback(
      [](vtkObject*, unsigned long event, void* client, void* callData)
      {
        auto* self = static_cast<StyledView*>(client);
        // Name and call data are stored together, so events[k] and callData[k] describe the same
        // event.
        self->events.push_back(vtkCommand::GetStringFromEventId(event));
        self->callData.push_back(callData);
      });
    // Only the events in the list are recorded. If the style raises another one, it does not
    // appear in what Take returns, and no comparison fails because of it.
    for (const unsigned long event : kRaisedEvents)
    {
      style->AddObserver(event, recorder);
    }
    images.View(0)->Render();
  }

  // Hands over what was recorded since the last call and empties both lists, so a test that calls
  // it after each action sees the events of that action alone.
  std::vector<std::string> Take()
  {
    std::vector<std::string> taken;
    taken.swap(events);
    callData.clear();
    return taken;
  }
  EventDriver Driver() { return images.Driver(0); }
  vtkCamera* Camera() { return images.View(0)->GetRenderer()->GetActiveCamera(); }

  InteractiveImages images;
  vtkNew<InteractorStyleNavigator> style;
  vtkNew<vtkCallbackCommand> recorder;
  std::vector<std::string> events;
  std::vector<void*> callData;
};

using Names = std::vector<std::string>;
} // namespace

TEST(InteractorStyleNavigator, IsAVtkInteractorStyleWithTheDocumentedDefaults)
{
  vtkNew<InteractorStyleNavigator> style;
  EXPECT_STREQ(style->GetClassName(), "InteractorStyleNavigator");
  for (const char* name : { "InteractorStyleNavigator", "vtkInteractorStyle", "vtkInteractorObserver", "vtkObject" })
  {
    EXPECT_TRUE(style->IsA(name)) << name;
  }
  // The style stands beside VTK's image style and does not derive from it, so code that casts to
  // vtkInteractorStyleImage will not accept it.
  EXPECT_FALSE(style->IsA("vtkInteractorStyleImage"));
  // The zoom tests below build on this factor of 10 and on the wheel factor of 1. With other
  // defaults their expected ratios would change.
  EXPECT_DOUBLE_EQ(style->GetMotionFactor(), 10.0);
  EXPECT_EQ(style->GetResetPixelDistance(), 5);
  EXPECT_EQ(style->GetNumberOfClicks(), 0);
  EXPECT_DOUBLE_EQ(style->GetMouseWheelMotionFactor(), 1.0);
  EXPECT_EQ(style->GetState(), InteractorStyleNavigator::StateNone);
  vtkSmartPointer<vtkObjectBase> other;
  // NewInstance returns an object whose one reference belongs to the caller. TakeReference adopts
  // it, where a plain assignment would add a second reference and leak the object.
  other.TakeReference(style->NewInstance());
  EXPECT_TRUE(other->IsA("InteractorStyleNavigator"));
}

TEST(InteractorStyleNavigator, MouseActionsRaiseTheirEventsAndStates)
{
  // One action with the exact events it raises, in order, and the state the style is in
  // afterwards. An empty list means that none of the recorded events may appear.
  struct Step
  {
    std::string what;
    std::function<void(EventDriver&)> action;
    Names events;
    int state;
  };
  // The fields are control, shift and alt, in that order.
  const EventDriver::Keys control{ true, false, false };
  const EventDriver::Keys shift{ false, true, false };
  struct Case
  {
    std::string name;
    std::vector<Step> steps;
  };
  // The order inside a list counts. A right press reports the start of the window and level drag
  // before the press itself, and a pan move reports EndInteractionEvent ahead of InteractionEvent.
  // Leaving the view in the middle of a right drag raises nothing and keeps the drag going, while
  // leaving without a drag raises LeaveEvent. A move outside a drag shows up as UserEvent, which
  // is how the cases prove that a press started nothing.
  const std::vector<Case> cases = {
    { "left drag picks",
      { { "press",
          [](EventDriver& d) { d.LeftPress(150, 150); },
          { "StartPickEvent" },
          InteractorStyleNavigator::StatePick },
        { "move",
          [](EventDriver& d) { d.Move(160, 150); },
          { "PickEvent", "InteractionEvent" },
          InteractorStyleNavigator::StatePick },
        { "release",
          [](EventDriver& d) { d.LeftRelease(160, 150); },
          { "EndPickEvent" },
          InteractorStyleNavigator::StateNone } } },
    { "control left drag pans",
      { { "press",
          [control](EventDriver& d) { d.LeftPress(150, 150, control); },
          {},
          InteractorStyleNavigator::StatePan },
        { "move",
          [control](EventDriver& d) { d.Move(170, 140, control); },
          { "EndInteractionEvent", "InteractionEvent" },
          InteractorStyleNavigator::StatePan },
        { "release",
          [control](EventDriver& d) { d.LeftRelease(170, 140, control); },
          {},
          InteractorStyleNavigator::StateNone } } },
    { "shift left press starts nothing",
      { { "press", [shift](EventDriver& d) { d.LeftPress(150, 150, shift); }, {}, InteractorStyleNavigator::StateNone },
        { "move",
          [shift](EventDriver& d) { d.Move(160, 150, shift); },
          { "UserEvent" },
          InteractorStyleNavigator::StateNone },
        { "release",
          [shift](EventDriver& d) { d.LeftRelease(160, 150, shift); },
          {},
          InteractorStyleNavigator::StateNone } } },
    { "right drag sets window and level",
      { { "press",
          [](EventDriver& d) { d.RightPress(100, 120); },
          { "StartWindowLevelEvent", "RightButtonPressEvent" },
          InteractorStyleNavigator::StateWindowLevel },
        { "move",
          [](EventDriver& d) { d.Move(130, 90); },
          { "WindowLevelEvent", "InteractionEvent" },
          InteractorStyleNavigator::StateWindowLevel },
        { "leave", [](EventDriver& d) { d.Leave(); }, {}, InteractorStyleNavigator::StateWindowLevel },
        { "release",
          [](EventDriver& d) { d.RightRelease(130, 90); },
          { "EndWindowLevelEvent" },
          InteractorStyleNavigator::StateNone } } },
    { "control right press only reports the press",
      { { "press",
          [control](EventDriver& d) { d.RightPress(100, 120, control); },
          { "RightButtonPressEvent" },
          InteractorStyleNavigator::StateNone },
        { "move",
          [control](EventDriver& d) { d.Move(130, 90, control); },
          { "UserEvent" },
          InteractorStyleNavigator::StateNone },
        { "release",
          [control](EventDriver& d) { d.RightRelease(130, 90, control); },
          {},
          InteractorStyleNavigator::StateNone } } },
    { "plain motion, enter and leave",
      { { "move", [](EventDriver& d) { d.Move(10, 20); }, { "UserEvent" }, InteractorStyleNavigator::StateNone },
        { "enter", [](EventDriver& d) { d.Enter(); }, { "EnterEvent" }, InteractorStyleNavigator::StateNone },
        { "leave", [](EventDriver& d) { d.Leave(); }, { "LeaveEvent" }, InteractorStyleNavigator::StateNone } } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case gets a new view, so a state or button left over from one case cannot affect the
    // next. The steps within a case share the view, because each builds on the state before it.
    StyledView view;
    EventDriver driver = view.Driver();
    for (const Step& step : c.steps)
    {
      step.action(driver);
      // Take also clears the record, so it has to run once for every step, including those that
      // expect no events.
      EXPECT_EQ(view.Take(), step.events) << step.what;
      EXPECT_EQ(view.style->GetState(), step.state) << step.what;
    }
  }
}

TEST(InteractorStyleNavigator, MiddleButtonAndCharactersChangeNothing)
{
  StyledView view;
  vtkRenderWindowInteractor* interactor = view.images.Interactor(0);
  double scale = view.Camera()->GetParallelScale();
  // The camera is moved away from the scale it was shown with. A reset by one of the keys below
  // would then change the scale and be noticed.
  view.Camera()->SetParallelScale(scale * 3.0);
  scale = view.Camera()->GetParallelScale();
  // EventDriver has no middle button, so the position is set and the events are raised on the
  // interactor directly.
  interactor->SetEventInformation(150, 150, 0, 0, 0, 0, nullptr);
  interactor->InvokeEvent(vtkCommand::MiddleButtonPressEvent, nullptr);
  interactor->SetEventInformation(180, 120, 0, 0, 0, 0, nullptr);
  interactor->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
  interactor->InvokeEvent(vtkCommand::MiddleButtonReleaseEvent, nullptr);
  // The one event comes from the move between press and release. It is a plain UserEvent, so the
  // middle press began no drag.
  EXPECT_EQ(view.Take(), (Names{ "UserEvent" }));
  // VTK's default bindings would reset the camera on "r" and quit on "q".
  for (const char key : { 'r', 'w', 'q', 'f' })
  {
    // VTK's default bindings act on the character event and read the key code, so the letter goes
    // into that argument and the key symbol can stay null.
    interactor->SetEventInformation(150, 150, 0, 0, key, 0, nullptr);
    interactor->InvokeEvent(vtkCommand::CharEvent, nullptr);
  }
  EXPECT_DOUBLE_EQ(view.Camera()->GetParallelScale(), scale);
  EXPECT_EQ(view.style->GetState(), InteractorStyleNavigator::StateNone);
}

TEST(InteractorStyleNavigator, EventsCarryTheStyleOrNothing)
{
  StyledView view;
  EventDriver driver = view.Driver();
  struct Raised
  {
    // The actions run in table order on one view, and each relies on the state left by those
    // before it. The same kind of move gives PickEvent after a left press, WindowLevelEvent after
    // a right press and UserEvent once both are released.
    std::function<void()> action;
    std::string event;
    bool carriesStyle;
  };
  const std::vector<Raised> raised = {
    { [&] { driver.LeftPress(150, 150); }, "StartPickEvent", true },
    { [&] { driver.Move(151, 150); }, "PickEvent", true },
    { [&] { driver.LeftRelease(151, 150); }, "EndPickEvent", true },
    { [&] { driver.RightPress(150, 150); }, "StartWindowLevelEvent", true },
    { [&] { driver.Move(155, 150); }, "WindowLevelEvent", true },
    { [&] { driver.RightRelease(155, 150); }, "EndWindowLevelEvent", true },
    { [&] { driver.WheelForward(150, 150); }, "MouseWheelForwardEvent", true },
    { [&] { driver.WheelBackward(150, 150); }, "MouseWheelBackwardEvent", true },
    { [&] { driver.Move(150, 150); }, "UserEvent", false },
    { [&] { driver.Enter(); }, "EnterEvent", false },
  };
  for (const Raised& r : raised)
  {
    r.action();
    // An action may raise several events, so the whole record is searched. The flag makes the test
    // fail when the event is missing, where the loop alone would pass without checking anything.
    bool found = false;
    for (std::size_t k = 0; k < view.events.size(); ++k)
    {
      if (view.events[k] == r.event)
      {
        found = true;
        // Observers that receive the style can query it through the call data. For the others the
        // pointer must be null, so an observer must not cast it without knowing the event.
        EXPECT_EQ(view.callData[k], r.carriesStyle ? static_cast<void*>(view.style.GetPointer()) : nullptr) << r.event;
        if (r.event == "InteractionEvent")
        {
          EXPECT_EQ(view.callData[k], nullptr);
        }
      }
    }
    EXPECT_TRUE(found) << r.event;
    // Emptied so that the search for the next row cannot find an event of this one.
    view.Take();
  }
}

TEST(InteractorStyleNavigator, WindowLevelPositionsFollowTheRightDrag)
{
  StyledView view;
  EventDriver driver = view.Driver();
  driver.RightPress(40, 250);
  driver.Move(90, 200);
  driver.Move(120, 180);
  int start[2], current[2];
  // The start stays at the press, (40, 250), while the current position follows each move and ends
  // at (120, 180). The getters are used in their array, two-value and pointer forms, which must
  // agree.
  view.style->GetWindowLevelStartPosition(start);
  view.style->GetWindowLevelCurrentPosition(current[0], current[1]);
  EXPECT_EQ(start[0], 40);
  EXPECT_EQ(start[1], 250);
  EXPECT_EQ(current[0], 120);
  EXPECT_EQ(current[1], 180);
  EXPECT_EQ(view.style->GetWindowLevelCurrentPosition()[0], 120);
  driver.RightRelease(120, 180);
  // A new press starts a new drag from there.
  driver.RightPress(10, 20);
  // The start is checked right after the press, before a move, so the press itself must have
  // replaced the old start.
  EXPECT_EQ(view.style->GetWindowLevelStartPosition()[0], 10);
  EXPECT_EQ(view.style->GetWindowLevelStartPosition()[1], 20);
}

TEST(InteractorStyleNavigator, WheelZoomsOnlyWithControlAndAlwaysReportsTheStep)
{
  StyledView view;
  EventDriver driver = view.Driver();
  const EventDriver::Keys control{ true, false, false };
  struct Case
  {
    bool forward;
    bool withControl;
    double scaleFactor; // new parallel scale / old
    Names events;
  };
  // With control, one step scales by 1.1^(10 x 0.2 x 1) = 1.21. The parallel scale is half the
  // height of the visible world, so zooming in divides it by 1.21 and zooming out multiplies it.
  // Only the control rows expect EndInteractionEvent, and it comes before the wheel event.
  const Case cases[] = {
    { true, false, 1.0, { "MouseWheelForwardEvent" } },
    { false, false, 1.0, { "MouseWheelBackwardEvent" } },
    { true, true, 1.0 / 1.21, { "EndInteractionEvent", "MouseWheelForwardEvent" } },
    { false, true, 1.21, { "EndInteractionEvent", "MouseWheelBackwardEvent" } },
  };
  for (const Case& c : cases)
  {
    // Read anew for each case, because all cases share one camera and a zoom carries over to the
    // next.
    const double before = view.Camera()->GetParallelScale();
    const EventDriver::Keys keys = c.withControl ? control : EventDriver::Keys{};
    c.forward ? driver.WheelForward(150, 150, keys) : driver.WheelBackward(150, 150, keys);
    EXPECT_NEAR(view.Camera()->GetParallelScale() / before, c.scaleFactor, 1e-12) << c.forward << c.withControl;
    EXPECT_EQ(view.Take(), c.events);
    EXPECT_EQ(view.style->GetState(), InteractorStyleNavigator::StateNone);
  }
  // A slower wheel zooms less: 1.1^(10 x 0.2 x 0.5) per step.
  view.style->SetMouseWheelMotionFactor(0.5);
  const double before = view.Camera()->GetParallelScale();
  driver.WheelForward(150, 150, control);
  // The exponent is now 1. The ratio is old over new here, since a forward step makes the scale
  // smaller.
  EXPECT_NEAR(before / view.Camera()->GetParallelScale(), 1.1, 1e-12);
}

TEST(InteractorStyleNavigator, PanningKeepsTheGrabbedPointUnderTheMouse)
{
  StyledView view;
  EventDriver driver = view.Driver();
  vtkRenderer* renderer = view.images.View(0)->GetRenderer();
  // Turns a display position into a world point at a given depth. The result is homogeneous, so x,
  // y and z are divided by w.
  auto worldAt = [renderer](int x, int y, double depth)
  {
    renderer->SetDisplayPoint(x, y, depth);
    renderer->DisplayToWorld();
    const double* w = renderer->GetWorldPoint();
    return std::array<double, 3>{ w[0] / w[3], w[1] / w[3], w[2] / w[3] };
  };
  double focal[3];
  view.Camera()->GetFocalPoint(focal);
  renderer->SetWorldPoint(focal[0], focal[1], focal[2], 1.0);
  renderer->WorldToDisplay();
  // The display depth of the focal point is used for both lookups. They then lie in one plane
  // parallel to the screen, and any difference between them comes from the pan alone.
  const double depth = renderer->GetDisplayPoint()[2];
  // Taken before the press, since the camera moves from the first drag step on.
  const auto grabbed = worldAt(100, 200, depth);
  const double scale = view.Camera()->GetParallelScale();

  const EventDriver::Keys control{ true, false, false };
  driver.LeftPress(100, 200, control);
  EXPECT_EQ(view.images.windows.Window(0)->GetCurrentCursor(), VTK_CURSOR_SIZEALL);
  // Two moves in different proportions, (30, -20) and then (30, -30). A pan that lost or repeated
  // a step would leave another point under the mouse at the end.
  driver.Move(130, 180, control);
  driver.Move(160, 150, control);
  const auto underMouse = worldAt(160, 150, depth);
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(underMouse[static_cast<std::size_t>(k)], grabbed[static_cast<std::size_t>(k)], 1e-6) << k;
  }
  // A pan moves the camera but must not zoom.
  EXPECT_DOUBLE_EQ(view.Camera()->GetParallelScale(), scale);
  driver.LeftRelease(160, 150, control);
  EXPECT_EQ(view.images.windows.Window(0)->GetCurrentCursor(), VTK_CURSOR_DEFAULT);
  EXPECT_EQ(view.style->GetState(), InteractorStyleNavigator::StateNone);
}

TEST(InteractorStyleNavigator, DollyStateZoomsWithVerticalMotion)
{
  StyledView view;
  EventDriver driver = view.Driver();
  // Nothing in the style enters the dolly state; something else may.
  driver.Move(150, 100);
  // The move above only fixes the last mouse position at y = 100, and its UserEvent is thrown away
  // here. Without it the distance of the next move would be unknown.
  view.Take();
  view.style->StartState(InteractorStyleNavigator::StateDolly);
  const double before = view.Camera()->GetParallelScale();
  // Half the height of the view in pixels, against which the vertical motion is measured. With a
  // centre at 150, moving up 30 pixels gives the exponent 30 x 10 / 150 = 2 and a zoom of 1.21.
  const double centreY = view.images.View(0)->GetRenderer()->GetCenter()[1];
  driver.Move(150, 130);
  EXPECT_NEAR(before / view.Camera()->GetParallelScale(), std::pow(1.1, 30 * 10.0 / centreY), 1e-9);
  EXPECT_EQ(view.Take(), (Names{ "EndInteractionEvent", "InteractionEvent" }));
}

TEST(InteractorStyleNavigator, PressesWithinFivePixelsCountAsADoubleClick)
{
  StyledView view;
  EventDriver driver = view.Driver();
  // Only the distance decides here: every press is in time.
  DoubleClickInterval interval(DoubleClickInterval::kMinute);
  struct Press
  {
    int x;
    int y;
    int clicks;
  };
  // Distances: 5 (3, 4) counts on, 6 starts anew, 0 counts on.
  const Press presses[] = { { 100, 100, 1 }, { 103, 104, 2 }, { 109, 104, 1 },
                            { 109, 104, 2 }, { 109, 104, 3 }, { 50, 50, 1 } };
  // The second press is exactly 5 pixels from the first and still counts, so the limit includes
  // its own value. Counting does not stop at two: a third press at the same spot gives 3.
  for (const Press& press : presses)
  {
    driver.LeftPress(press.x, press.y);
    // The release ends the pick, so that the next press starts from the idle state as a real click
    // would.
    driver.LeftRelease(press.x, press.y);
    EXPECT_EQ(view.style->GetNumberOfClicks(), press.clicks) << press.x << "," << press.y;
  }
}

TEST(InteractorStyleNavigator, PressesAtOneSpotCountOnOnlyWithinTheDesktopsDoubleClickInterval)
{
  StyledView view;
  EventDriver driver = view.Driver();
  // The style reads the desktop's interval at each press. Presses that follow
  // at once run under an interval of a minute; a pause is a sleep past a short
  // interval set just before the press.
  DoubleClickInterval interval(DoubleClickInterval::kMinute);
  struct Press
  {
    // True puts a sleep of 100 ms before the press and leaves an interval of 20 ms for it to be
    // judged by, so the count falls back to 1.
    bool pauseBeyondInterval; // before the press
    int clicks;
  };
  // Same spot every time: a pause longer than the interval starts anew.
  const Press presses[] = { { false, 1 }, { false, 2 }, { true, 1 }, { false, 2 }, { false, 3 }, { true, 1 } };
  for (const Press& press : presses)
  {
    if (press.pauseBeyondInterval)
    {
      interval.PauseBeyondAShortInterval();
    }
    else
    {
      // Needed after a pause, which leaves the short interval in force. Otherwise a slow render
      // between two presses could split a pair that is meant to count on.
      interval.Set(DoubleClickInterval::kMinute);
    }
    driver.LeftPress(120, 80);
    driver.LeftRelease(120, 80);
    EXPECT_EQ(view.style->GetNumberOfClicks(), press.clicks)
      << (press.pauseBeyondInterval ? "after a pause" : "at once");
  }
}

TEST(InteractorStyleNavigator, AViewWhoseDisplayIsOffIgnoresTheButtons)
{
  StyledView view;
  // Set after the view was built and rendered, so the style is installed and receives every event
  // below. Only its reaction differs.
  view.images.View(0)->SetDisplayMode(false);
  EventDriver driver = view.Driver();
  driver.LeftPress(150, 150);
  driver.Move(160, 150);
  driver.LeftRelease(160, 150);
  driver.RightPress(150, 150);
  driver.RightRelease(150, 150);
  // With the display on, this control wheel step would zoom and raise two events. Here even the
  // wheel event is missing.
  driver.WheelForward(150, 150, { true, false, false });
  // The single event belongs to the move. The left press before it started no pick, so the style
  // treats it as plain motion.
  EXPECT_EQ(view.Take(), (Names{ "UserEvent" }));
  EXPECT_EQ(view.style->GetState(), InteractorStyleNavigator::StateNone);
  // Clicks are still counted.
  EXPECT_EQ(view.style->GetNumberOfClicks(), 1);
}
