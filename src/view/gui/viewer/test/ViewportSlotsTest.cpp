// Three views as viewports of one render window: events reach the style of
// the view under the pointer as they would reach a window of its own, one
// view draws alone and leaves the others' pixels, and a view in an offset
// viewport draws its cursor where a view in a window of its own does.
#include "ViewportSlots.h"

#include "ImageToVTKImageFilter.h"
#include "InteractionTestSupport.h"
#include "Slicer.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkInteractorStyle.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <memory>
#include <string>
#include <vector>

using namespace viewer_testing;
using interaction_testing::EventDriver;

namespace
{
// Writes down every event it handles, with the pointer's position.
class RecordingStyle : public vtkInteractorStyle
{
public:
  static RecordingStyle* New();
  vtkTypeMacro(RecordingStyle, vtkInteractorStyle);

  void OnMouseMove() override { Note("move"); }
  void OnLeftButtonDown() override { Note("press"); }
  void OnLeftButtonUp() override { Note("release"); }
  void OnMouseWheelForward() override { Note("wheel"); }
  void OnEnter() override { Note("enter"); }
  void OnLeave() override { Note("leave"); }
  void OnKeyPress() override { Note(std::string("key ") + Interactor->GetKeySym()); }
  void OnChar() override {}

  std::vector<std::string> events;

private:
  void Note(const std::string& event) { events.push_back(event); }
};
vtkStandardNewMacro(RecordingStyle);

// One widget of 600 x 200 pixels, its window in three areas side by side
// (200 pixels each, the middle one with gaps of 10 pixels on both sides).
struct ThreeAreas
{
  ThreeAreas()
  {
    widget.setRenderWindow(window);
    widget.resize(600, 200);
    widget.show();
    ProcessEvents();
    areas = std::make_unique<ViewportSlots>(window);
    areas->SetViewport(0, { 0.0, 0.0, 190.0 / 600.0, 1.0 });
    areas->SetViewport(1, { 200.0 / 600.0, 0.0, 400.0 / 600.0, 1.0 });
    areas->SetViewport(2, { 410.0 / 600.0, 0.0, 1.0, 1.0 });
    for (int area = 0; area < 3; ++area)
    {
      areas->SetStyle(area, styles[area]);
    }
  }

  std::vector<std::string> Take(int area)
  {
    std::vector<std::string> events;
    events.swap(styles[area]->events);
    return events;
  }

  QVTKOpenGLNativeWidget widget;
  vtkNew<vtkGenericOpenGLRenderWindow> window;
  std::unique_ptr<ViewportSlots> areas;
  vtkNew<RecordingStyle> styles[3];
};

using Events = std::vector<std::string>;
} // namespace

TEST(ViewportSlots, EachEventReachesTheStyleOfTheViewUnderThePointer)
{
  ThreeAreas three;
  ASSERT_EQ(three.window->GetSize()[0], 600);
  EventDriver driver(three.window->GetInteractor());

  // Into the first view, across the gap into the second.
  driver.Move(50, 100);
  EXPECT_EQ(three.Take(0), (Events{ "enter", "move" }));
  driver.Move(195, 100);
  EXPECT_EQ(three.Take(0), (Events{ "leave" })) << "the gap between two views is no view's";
  EXPECT_EQ(three.Take(1), Events{});
  driver.Move(300, 100);
  EXPECT_EQ(three.Take(1), (Events{ "enter", "move" }));
  EXPECT_EQ(three.Take(0), Events{});
  driver.WheelForward(300, 100);
  EXPECT_EQ(three.Take(1), (Events{ "wheel" }));

  // A key goes to the view the pointer is in, also after it went on to a gap.
  driver.Key("r");
  driver.Move(405, 100);
  driver.Key("x");
  EXPECT_EQ(three.Take(1), (Events{ "key r", "leave", "key x" }));
  EXPECT_EQ(three.Take(2), Events{});

  // A drag stays with the view it began in, wherever the pointer goes; the
  // view under the pointer at the release gets the pointer afterwards.
  driver.Move(300, 100);
  three.Take(1);
  driver.LeftPress(300, 100);
  driver.Move(500, 100);
  driver.Move(20, 30);
  driver.LeftRelease(500, 120);
  EXPECT_EQ(three.Take(1), (Events{ "press", "move", "move", "release", "leave" }));
  EXPECT_EQ(three.Take(0), Events{});
  EXPECT_EQ(three.Take(2), (Events{ "enter" }));

  // Leaving the widget leaves the view; a press between the views reaches none.
  driver.Leave();
  EXPECT_EQ(three.Take(2), (Events{ "leave" }));
  driver.LeftPress(195, 50);
  driver.LeftRelease(195, 50);
  for (int area = 0; area < 3; ++area)
  {
    EXPECT_EQ(three.Take(area), Events{}) << area;
  }

  // A hidden view (an empty rectangle) takes no events; its neighbour still does.
  three.areas->SetViewport(1, { 0.0, 0.0, 0.0, 0.0 });
  driver.Move(300, 100);
  driver.Move(100, 100);
  EXPECT_EQ(three.Take(1), Events{});
  EXPECT_EQ(three.Take(0), (Events{ "enter", "move" }));
}

TEST(ViewportSlots, OneViewDrawsAloneAndTheOthersKeepTheirPixels)
{
  ThreeAreas three;
  three.areas->SetBackground(0.2, 0.2, 0.2);
  vtkNew<vtkRenderer> renderers[3];
  const double colours[3][3] = { { 1.0, 0.0, 0.0 }, { 0.0, 1.0, 0.0 }, { 0.0, 0.0, 1.0 } };
  for (int area = 0; area < 3; ++area)
  {
    renderers[area]->SetBackground(colours[area][0], colours[area][1], colours[area][2]);
    three.window->AddRenderer(renderers[area]);
    three.areas->Assign(renderers[area], area);
  }
  // A second image's view in the first area, not shown (drawn off).
  vtkNew<vtkRenderer> hidden;
  hidden->SetBackground(1.0, 1.0, 0.0);
  hidden->DrawOff();
  three.window->AddRenderer(hidden);
  three.areas->Assign(hidden, 0);
  three.window->Render();
  {
    const Pixels pixels(three.window);
    EXPECT_EQ(pixels.At(100, 100).r, 255);
    EXPECT_EQ(pixels.At(300, 100).g, 255);
    EXPECT_EQ(pixels.At(500, 100).b, 255);
    EXPECT_EQ(pixels.At(195, 100).r, 51) << "between the views: the background";
    EXPECT_EQ(pixels.At(195, 100).g, 51);
  }

  // The middle view changes and draws alone; a render counts only it.
  renderers[0]->SetBackground(1.0, 1.0, 1.0);
  renderers[1]->SetBackground(1.0, 0.0, 1.0);
  std::vector<std::array<bool, 3>> drawn;
  vtkNew<vtkCallbackCommand> noteDrawn;
  struct Note
  {
    ViewportSlots* areas;
    std::vector<std::array<bool, 3>>* drawn;
  } note{ three.areas.get(), &drawn };
  noteDrawn->SetClientData(&note);
  noteDrawn->SetCallback(
    [](vtkObject*, unsigned long, void* data, void*)
    {
      auto* noted = static_cast<Note*>(data);
      noted->drawn->push_back({ noted->areas->Draws(0), noted->areas->Draws(1), noted->areas->Draws(2) });
    });
  three.window->AddObserver(vtkCommand::StartEvent, noteDrawn);
  three.areas->RenderSlot(1);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (std::array<bool, 3>{ false, true, false }));
  {
    const Pixels pixels(three.window);
    EXPECT_EQ(pixels.At(300, 100).r, 255);
    EXPECT_EQ(pixels.At(300, 100).g, 0);
    EXPECT_EQ(pixels.At(100, 100).g, 0) << "the first view keeps its last frame";
    EXPECT_EQ(pixels.At(500, 100).b, 255);
  }
  // The other views are drawn again as before, the hidden one not.
  EXPECT_TRUE(renderers[0]->GetDraw());
  EXPECT_FALSE(hidden->GetDraw());
  three.window->Render();
  EXPECT_EQ(drawn.back(), (std::array<bool, 3>{ true, true, true }));
  EXPECT_EQ(Pixels(three.window).At(100, 100).g, 255);
  three.window->RemoveObserver(noteDrawn.GetPointer());
}

// The cursor's crosshair and the slice's frame (two-dimensional lines placed
// in the view's pixels) of a view in the right-hand viewport fall where they
// fall in a view of the same size in a window of its own.
TEST(ViewportSlots, ACursorInAnOffsetViewportIsWhereAWholeWindowDrawsIt)
{
  const Geometry geometry{ { 20, 16, 12 }, { 1.5, 2.0, 2.5 }, { -12.0, 5.0, -20.0 } };
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  converter->SetInput(MakeImage(geometry, [](int, int, int) { return 0.0f; }));
  converter->Update();
  vtkNew<vtkTransform> transform;
  // The image's zeros draw black; the cursor is red at half opacity.
  const auto showCursor = [&](Slicer* view, vtkRenderWindow* window, int area)
  {
    view->SetImage(converter->GetOutput(), transform);
    view->SetRenderWindow(0, window, area);
    const int slice = view->GetSlice();
    view->SetCurrentPosition(-12.0 + 7 * 1.5, 5.0 + 5 * 2.0, -20.0 + slice * 2.5);
    view->Render();
    ProcessEvents();
  };
  const auto reddishColumns = [](const Pixels& pixels, int left, int width)
  {
    std::vector<int> columns;
    for (int x = left; x < left + width; ++x)
    {
      int reddish = 0;
      for (int y = 0; y < pixels.Height(); ++y)
      {
        reddish += pixels.At(x, y).r > 60 && pixels.At(x, y).g < 40 ? 1 : 0;
      }
      if (reddish > pixels.Height() / 4)
      {
        columns.push_back(x - left);
      }
    }
    return columns;
  };

  ViewWindows alone(190, 200);
  vtkNew<Slicer> single;
  showCursor(single, alone.Window(0), -1);
  const std::vector<int> expected = reddishColumns(Pixels(alone.Window(0)), 0, 190);
  ASSERT_GE(expected.size(), 3u) << "the frame's two sides and the crosshair";

  ThreeAreas three;
  vtkNew<Slicer> offset;
  showCursor(offset, three.window, 2);
  EXPECT_EQ(three.areas->SlotOf(offset->GetRenderer()), 2);
  EXPECT_EQ(reddishColumns(Pixels(three.window), 410, 190), expected);
}
