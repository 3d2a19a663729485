// The view command driven through the render windows' interactors under
// Xvfb, as a user's mouse and keys drive it: picks, slice steps, zoom,
// window/level drags, keys, point edits, drawing strokes with their undo
// records, several images sharing the views, and closing images.
#include "SlicerManagerCommand.h"
#include "InteractionTestSupport.h"
#include "InteractorStyleNavigator.h"
#include "MaskDrawingTools.h"
#include "MaskUndoStack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include <vtkBorderWidget.h>
#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkLookupTable.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace interaction_testing;
using namespace viewer_testing;

namespace
{
using Voxel = MaskDrawingTools::VoxelIndex;
// The three flags stand for control, shift and alt in that order, so a swapped position would send
// another key without any compile error.
const ModifierKeys kControl{ true, false, false };
const ModifierKeys kShift{ false, true, false };
const ModifierKeys kAlt{ false, false, true };
// Indexed by the view number that images.View() and images.Driver() take. The names serve only in
// failure messages.
const char* const kViewNames[3] = { "axial", "coronal", "sagittal" };

// The voxel under view i's cursor.
Voxel CursorVoxel(Slicer* view)
{
  // World position back to voxel index, axis by axis, as (position - origin) / spacing. No
  // rotation or shift enters, so the result holds only while the image's transform leaves it in
  // place.
  const double* p = view->GetCurrentPosition();
  const auto& g = InteractiveImages::kGeometry;
  Voxel voxel;
  for (int k = 0; k < 3; ++k)
  {
    // Rounded, not truncated: a position that comes out as 6.9999 through floating point must
    // still count as voxel 7.
    voxel[static_cast<std::size_t>(k)] = static_cast<int>(std::lround((p[k] - g.origin[k]) / g.spacing[k]));
  }
  return voxel;
}

// A voxel of the slice that view i shows, at plane coordinates (u, v).
Voxel InSlice(InteractiveImages& images, int i, int u, int v)
{
  // The third index comes from the slice the view shows at the time of the call, so the same (u,
  // v) names another voxel once the view has stepped. The result is not clipped to the mask;
  // callers that go near its edge test it with IsInsideMask.
  Slicer* view = images.View(i);
  return MaskDrawingTools::IndexFromSlicePlane({ u, v }, view->GetOrientation(), view->GetSlice());
}

// Display pixel of a voxel in view i, for handing to an EventDriver. The voxel should come from
// InSlice for the same view, so that it lies in the plane on the screen.
std::array<int, 2> DisplayOf(InteractiveImages& images, int i, const Voxel& voxel)
{
  return images.DisplayOf(i, voxel[0], voxel[1], voxel[2]);
}

// Unpacks one emission of a drawing action: its first argument is a variant list with one PointVal
// per entry. The emission must exist, so callers assert the spy's size before they pass its
// number.
std::vector<PointVal> RecordsOf(const QSignalSpy& spy, int call)
{
  std::vector<PointVal> records;
  for (const QVariant& entry : spy.at(call).at(0).toList())
  {
    records.push_back(entry.value<PointVal>());
  }
  return records;
}

// A few labels spread over the mask, so that undo has values to restore.
void ScatterLabels(vtkImageData* mask)
{
  // About one voxel in thirteen gets a label, with values from 1 to 9 that vary with x and z.
  // Voxel (0, 0, 0) gives sum 0 and label 1; voxel (5, 1, 0) gives sum 13 and label 5 % 9 + 1 = 6.
  // Other voxels keep what they had.
  const int* d = mask->GetDimensions();
  for (int z = 0; z < d[2]; ++z)
    for (int y = 0; y < d[1]; ++y)
      for (int x = 0; x < d[0]; ++x)
        if ((2 * x + 3 * y + 5 * z) % 13 == 0)
          mask->SetScalarComponentFromFloat(x, y, z, 0, static_cast<float>((x + z) % 9 + 1));
  // The voxels were written one at a time, so the mask is marked as changed here once for whatever
  // reads it.
  mask->Modified();
}
} // namespace

// Clicks in each view in turn and checks four results: the clicked view's cursor, the slices of
// all three views, the reported position and value, and the signals that go with a pick. One set
// of images serves the whole loop, so each click starts from where the last one left the cursor.
TEST(SlicerManagerCommand, AClickMovesEveryViewToTheClickedVoxel)
{
  InteractiveImages images;
  SlicerManager& manager = images.Manager();
  for (int i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(kViewNames[i]);
    // Each view gets its own plane coordinates, (3, 4), (4, 6) and (5, 8), so a cursor left over
    // from the view before does not pass for a new pick.
    const Voxel target = InSlice(images, i, 3 + i, 4 + 2 * i);
    QSignalSpy positions(&manager, &SlicerManager::UpdatePosition);
    int current = 0;
    // The lambda writes to a counter that lives for one turn of the loop, so the connection is
    // kept in order to be cut before the turn ends.
    const auto connection =
      QObject::connect(&manager, &SlicerManager::currentImageChanged, [&current](std::string&) { ++current; });
    QSignalSpy picked(&manager, &SlicerManager::currentPickedImageChanged);
    QSignalSpy released(&manager, &SlicerManager::LeftButtonReleaseSignal);
    const auto at = DisplayOf(images, i, target);
    images.Driver(i).Click(at[0], at[1]);

    EXPECT_EQ(CursorVoxel(images.View(i)), target);
    for (int j = 0; j < 3; ++j)
    {
      Slicer* other = images.View(j);
      // An orientation is also the index of the axis the view looks along, so target[orientation]
      // is the slice that passes through the clicked voxel. This is what shows the other two views
      // following the click.
      EXPECT_EQ(other->GetSlice(), target[static_cast<std::size_t>(other->GetOrientation())]) << kViewNames[j];
    }
    ASSERT_FALSE(positions.isEmpty());
    // A click may report more than one position; the last report is the one that has to match.
    // Arguments 4 to 6 are the voxel and argument 7 is the image value there, which the test image
    // computes with PositionCode.
    const QList<QVariant>& report = positions.last();
    EXPECT_EQ(report.at(4).toInt(), target[0]);
    EXPECT_EQ(report.at(5).toInt(), target[1]);
    EXPECT_EQ(report.at(6).toInt(), target[2]);
    EXPECT_DOUBLE_EQ(report.at(7).toDouble(), PositionCode(target[0], target[1], target[2]));
    EXPECT_GT(current, 0);
    // Without this the next turn's click would still call the lambda and write to a counter that
    // no longer exists.
    QObject::disconnect(connection);
    EXPECT_FALSE(picked.isEmpty());
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released.at(0).at(0).toInt(), i);
  }
}

// Checks single steps first, then runs each view into both ends of its axis. A step has to show in
// the slice, in the cursor and in the UpdateSlice report alike.
TEST(SlicerManagerCommand, ArrowKeysAndTheWheelStepOneSliceAndStopAtTheBorder)
{
  InteractiveImages images;
  SlicerManager& manager = images.Manager();
  struct Step
  {
    std::string what;
    int step;
    std::function<void(EventDriver&)> action;
  };
  // Each step up is followed by a step down, so a view comes back to its starting slice after each
  // pair, and the steps down do not start at the border.
  const std::vector<Step> steps = {
    { "Up", +1, [](EventDriver& d) { d.Key("Up"); } },
    { "Down", -1, [](EventDriver& d) { d.Key("Down"); } },
    { "wheel forward", +1, [](EventDriver& d) { d.WheelForward(150, 150); } },
    { "wheel backward", -1, [](EventDriver& d) { d.WheelBackward(150, 150); } },
  };
  for (int i = 0; i < 3; ++i)
  {
    Slicer* view = images.View(i);
    const int axis = view->GetOrientation();
    // Slices count from 0, so an axis of 20 voxels ends at slice 19.
    const int last = InteractiveImages::kGeometry.size[static_cast<std::size_t>(axis)] - 1;
    for (const Step& step : steps)
    {
      SCOPED_TRACE(std::string(kViewNames[i]) + " " + step.what);
      EventDriver driver = images.Driver(i);
      // Read anew for each step, because the steps run on from one another in the same view.
      const int before = view->GetSlice();
      QSignalSpy slices(&manager, &SlicerManager::UpdateSlice);
      step.action(driver);
      EXPECT_EQ(view->GetSlice(), before + step.step);
      EXPECT_EQ(CursorVoxel(view)[static_cast<std::size_t>(axis)], before + step.step);
      // No slice is -1, so the comparison below fails if view i sends no report. Reports from
      // other views are passed over, and the last one from view i counts.
      int reported = -1;
      for (const QList<QVariant>& report : slices)
      {
        if (report.at(0).toInt() == i)
        {
          reported = report.at(1).toInt();
        }
      }
      EXPECT_EQ(reported, before + step.step);
    }
    // At the last slice "Up" keeps the view there, at the first "Down".
    EventDriver driver = images.Driver(i);
    // Runs last + 3 times. From slice 0 the end is reached after last steps, so at least three
    // presses hit the border: with last = 19, 22 presses are sent and 19 are enough.
    for (int k = 0; k <= last + 2; ++k)
    {
      driver.Key("Up");
    }
    EXPECT_EQ(view->GetSlice(), last) << kViewNames[i];
    // The same count downwards, this time with the wheel: starting at the last slice, three of the
    // turns come after slice 0 is reached.
    for (int k = 0; k <= last + 2; ++k)
    {
      driver.WheelBackward(150, 150);
    }
    EXPECT_EQ(view->GetSlice(), 0) << kViewNames[i];
  }
}

// A smaller parallel scale means a larger picture, so zooming in divides the scale and zooming out
// multiplies it. The host must be told of each wheel turn so that it can bring other views along.
TEST(SlicerManagerCommand, ControlWheelZoomsTheViewAndLinksTheOthers)
{
  InteractiveImages images;
  vtkCamera* camera = images.View(1)->GetRenderer()->GetActiveCamera();
  const double scale = camera->GetParallelScale();
  const int slice = images.View(1)->GetSlice();
  QSignalSpy picked(&images.Manager(), &SlicerManager::currentPickedImageChanged);
  images.Driver(1).WheelForward(150, 150, kControl);
  // The factor is 1.1 * 1.1 as doubles give it, which is why it does not end in a plain 1.21.
  EXPECT_NEAR(camera->GetParallelScale(), scale / 1.2100000000000002, 1e-12);
  EXPECT_EQ(images.host.linkedNavigation, (std::vector<Slicer*>{ images.View(1) }));
  EXPECT_EQ(picked.size(), 1);
  images.Driver(1).WheelBackward(150, 150, kControl);
  images.Driver(1).WheelBackward(150, 150, kControl);
  // One turn in and two out leave one turn out: scale / 1.21 * 1.21 * 1.21 is scale * 1.21. The
  // tolerance covers the rounding of the three steps.
  EXPECT_NEAR(camera->GetParallelScale(), scale * 1.2100000000000002, 1e-12);
  // One entry from the turn in and two from the turns out.
  EXPECT_EQ(images.host.linkedNavigation.size(), 3u);
  // The slice did not change.
  EXPECT_EQ(images.View(1)->GetSlice(), slice);
}

// Horizontal motion scales the window and vertical motion shifts the level. The first part
// measures both in the user scale that the drag switches to; the second part shows that the
// label-map preset is left as it is.
TEST(SlicerManagerCommand, RightDragsSetWindowAndLevelInUserPresetsOnly)
{
  struct Case
  {
    std::string name;
    int dx; // pixels of the 300-pixel window
    int dy; // display y grows upwards
    double windowFactor;
    double levelStepsOfRange;
  };
  // With f the whole drag as a fraction of the 300 pixels, the expected amounts are f * |f| + f. A
  // drag of 150 gives f = 0.5 and 0.25 + 0.5 = 0.75; one of -75 gives f = -0.25 and -(0.0625 +
  // 0.25). The window is multiplied by exp of that amount, while the level moves by 0.15 of the
  // amount times the range: 0.75 * 0.15 * 252 = 28.35 for half the height up.
  const Case cases[] = {
    { "half the width to the right", 150, 0, std::exp(0.75), 0.0 },
    { "half the width to the left", -150, 0, std::exp(-0.25 - 0.5), 0.0 },
    { "half the height up", 0, 150, 1.0, 0.75 * 0.15 },
    { "a quarter of the height down", 0, -75, 1.0, -(0.0625 + 0.25) * 0.15 },
    { "diagonal", 60, 30, std::exp(0.04 + 0.2), (0.01 + 0.1) * 0.15 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // New images for each case, so that every drag starts from the window of 252 and not from the
    // result of the case before.
    InteractiveImages images;
    SlicerManager& manager = images.Manager();
    const double window = manager.GetColorWindow();
    const double level = manager.GetColorLevel();
    EXPECT_DOUBLE_EQ(window, 252.0);
    QSignalSpy changed(&manager, &SlicerManager::WindowLevelChanged);
    EventDriver driver = images.Driver(0);
    driver.RightPress(150, 150);
    // The drag goes in two moves, and the expected amounts belong to this pair. Integer division
    // makes the first stop of the -75 case -37, slightly short of half way.
    driver.Move(150 + c.dx / 2, 150 + c.dy / 2);
    driver.Move(150 + c.dx, 150 + c.dy);
    driver.RightRelease(150 + c.dx, 150 + c.dy);
    EXPECT_NEAR(manager.GetColorWindow(), window * c.windowFactor, 1e-9);
    EXPECT_NEAR(manager.GetColorLevel(), level + 252.0 * c.levelStepsOfRange, 1e-9);
    EXPECT_EQ(manager.GetPreset(), SlicerManager::PresetUserScale);
    // As many reports as there are moves; the press and the release must not add one.
    EXPECT_EQ(changed.size(), 2);
    // The drag was in view 0, so views 1 and 2 have to pick the new window up from the manager.
    for (int i = 1; i < 3; ++i)
    {
      EXPECT_DOUBLE_EQ(images.View(i)->GetColorWindow(), manager.GetColorWindow());
    }
  }

  // A label-map preset keeps its look; after the drag a motion does nothing.
  InteractiveImages images;
  // A second set of images, since the drags above ended in the user preset.
  SlicerManager& manager = images.Manager();
  manager.SetPreset(SlicerManager::PresetLabelMap);
  const double window = manager.GetColorWindow();
  QSignalSpy changed(&manager, &SlicerManager::WindowLevelChanged);
  EventDriver driver = images.Driver(0);
  driver.RightPress(150, 150);
  driver.Move(290, 20);
  driver.RightRelease(290, 20);
  // Sent after the release: if the drag had not ended, this motion would still change the window.
  driver.Move(10, 10);
  EXPECT_DOUBLE_EQ(manager.GetColorWindow(), window);
  EXPECT_EQ(manager.GetPreset(), SlicerManager::PresetLabelMap);
  EXPECT_TRUE(changed.isEmpty());
}

// Sends the keys one after the other to the same images, so the state each block leaves behind
// carries over to the next. The drawing mode set for the digit keys, for one, is still on at the
// end.
TEST(SlicerManagerCommand, KeysActOnTheShownImage)
{
  InteractiveImages images;
  SlicerManager& manager = images.Manager();
  EventDriver driver = images.Driver(0);
  RecordingHost& host = images.host;

  // "a": automatic window/level.
  manager.SetColorWindow(10.0);
  // Leaves the automatic scale with a window of 10, so that the key has something to undo. It must
  // bring back 252, the width the images start with.
  manager.SetPreset(SlicerManager::PresetUserScale);
  QSignalSpy windowLevel(&manager, &SlicerManager::WindowLevelChanged);
  driver.Key("a");
  EXPECT_EQ(manager.GetPreset(), SlicerManager::PresetAutoScale);
  EXPECT_DOUBLE_EQ(manager.GetColorWindow(), 252.0);
  EXPECT_EQ(windowLevel.size(), 1);

  // "h": every cursor hides, and shows again.
  driver.Key("h");
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(images.View(i)->GetCursorVisibility());
  driver.Key("h");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(images.View(i)->GetCursorVisibility());

  // "l": interpolation on every view, then off.
  driver.Key("l");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(images.View(i)->GetImageActor()->GetInterpolate());
  driver.Key("l");
  EXPECT_FALSE(images.View(2)->GetImageActor()->GetInterpolate());

  // "m": the host toggles the mask.
  driver.Key("m");
  EXPECT_EQ(host.opacityToggles, 1);

  // "r": the camera is reset to 0.8 of the fitted scale, and the other
  // images follow.
  vtkCamera* camera = images.View(2)->GetRenderer()->GetActiveCamera();
  // ResetCamera gives the fitted scale from which the expected 0.8 is worked out. The scale is
  // then set to four times the expected value, so a key that did nothing could not pass.
  images.View(2)->ResetCamera();
  const double fitted = camera->GetParallelScale() * 0.8;
  camera->SetParallelScale(fitted * 4.0);
  images.Driver(2).Key("r");
  EXPECT_NEAR(camera->GetParallelScale(), fitted, 1e-9);
  EXPECT_EQ(host.linkedNavigation.back(), images.View(2));

  // Digits choose the image shown when nothing is being drawn.
  QSignalSpy order(&manager, &SlicerManager::ChangeImageWithOrder);
  // Keys count from one and the order from zero: "3" asks for order 2.
  driver.Key("3");
  ASSERT_EQ(order.size(), 1);
  EXPECT_EQ(order.at(0).at(0).value<SlicerManager*>(), &manager);
  EXPECT_EQ(order.at(0).at(1).toInt(), 2);
  // With a drawing mode on, the same digit must not switch the image, so the count of signals
  // stays at one.
  host.drawingMode = ViewCommandHost::FreeHand;
  driver.Key("3");
  EXPECT_EQ(order.size(), 1);

  // Other keys do nothing but make the image current.
  int current = 0;
  // The host is still in free-hand mode here and "x" has no action of its own, so the one signal
  // comes from making the image current.
  QObject::connect(&manager, &SlicerManager::currentImageChanged, [&current](std::string&) { ++current; });
  const int slice = images.View(0)->GetSlice();
  driver.Key("x");
  EXPECT_EQ(current, 1);
  EXPECT_EQ(images.View(0)->GetSlice(), slice);
}

// Picks a voxel by a click, then presses space, and expects the new point at that voxel in the
// list of the active kind and nowhere else. The order matters, because the point is placed where
// the cursor is.
TEST(SlicerManagerCommand, SpaceEditsThePointsOfTheActiveKind)
{
  struct Case
  {
    std::string name;
    int type;
    ModifierKeys keys;
    std::size_t landmarks, seeds, tissues;
  };
  // The last three numbers are the expected sizes of the three lists. A landmark is added with or
  // without shift, but with no seed point there yet, plain space adds none: the same kind gives 1
  // with shift and 0 without it.
  const Case cases[] = {
    { "landmark", Landmarks::LandmarkType, {}, 1, 0, 0 },
    { "landmark with shift", Landmarks::LandmarkType, kShift, 1, 0, 0 },
    { "first seed point with shift", Landmarks::SeedPointType, kShift, 0, 1, 0 },
    { "seed point without one before", Landmarks::SeedPointType, {}, 0, 0, 0 },
    { "tissue point with control", Landmarks::TissuePointType, kControl, 0, 0, 1 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    InteractiveImages images;
    SlicerManager& manager = images.Manager();
    manager.SetActiveLandmarksType(c.type, 3, 0);
    // The voxel is taken before the click, while the view still shows the slice in which the click
    // will land.
    const Voxel target = InSlice(images, 0, 4, 5);
    const auto at = DisplayOf(images, 0, target);
    images.Driver(0).Click(at[0], at[1]);
    images.Driver(0).Key("space", c.keys);
    EXPECT_EQ(images.landmarks.mLandmarks.size(), c.landmarks);
    EXPECT_EQ(images.seeds.mLandmarks.size(), c.seeds);
    EXPECT_EQ(images.tissues.mLandmarks.size(), c.tissues);
    // An empty list runs no checks here, so the counts above are what catches a missing point;
    // this loop catches a misplaced one.
    for (Landmarks* list : { &images.landmarks, &images.seeds, &images.tissues })
    {
      for (const Landmark& point : list->mLandmarks)
      {
        const auto world = VoxelCentre(InteractiveImages::kGeometry, target[0], target[1], target[2]);
        EXPECT_NEAR(point.x, world[0], 1e-4);
        EXPECT_NEAR(point.y, world[1], 1e-4);
        EXPECT_NEAR(point.z, world[2], 1e-4);
      }
    }
    // While drawing, space adds nothing.
    images.host.drawingMode = ViewCommandHost::Line;
    // The cursor has not moved, so if the drawing mode did not hold the key back, the cases that
    // added a point would add another and the sum would grow.
    images.Driver(0).Key("space", c.keys);
    EXPECT_EQ(images.landmarks.mLandmarks.size() + images.seeds.mLandmarks.size() + images.tissues.mLandmarks.size(),
              c.landmarks + c.seeds + c.tissues);
  }
}

// A seed point is added when the second press comes soon enough, close enough, on the tumour point
// tab, and with the focus away from the seed table. Each case after the first breaks one of these
// conditions.
TEST(SlicerManagerCommand, DoubleClickOnTheTumourPointTabAddsASeedPoint)
{
  struct Case
  {
    std::string name;
    int tab;
    bool seedTableFocused;
    int secondPressOffset;
    std::size_t seeds;
    bool pauseBeyondInterval = false; // between the two presses
  };
  // Presses in time run under an interval of a minute, which no load stretches
  // the gap between them to; the slow pair sleeps past a short interval.
  DoubleClickInterval interval(DoubleClickInterval::kMinute);
  // Three pixels between the presses still count as one place and six do not, so the limit lies
  // between them. The slow case keeps an offset of 0, so that time alone can rule it out.
  const Case cases[] = {
    { "double click", ViewCommandHost::TumorPointTab, false, 3, 1 },
    { "presses too far apart", ViewCommandHost::TumorPointTab, false, 6, 0 },
    { "presses too slow", ViewCommandHost::TumorPointTab, false, 0, 0, true },
    { "seed table has the focus", ViewCommandHost::TumorPointTab, true, 0, 0 },
    { "another tab", 0, false, 0, 0 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    InteractiveImages images;
    images.Manager().SetActiveLandmarksType(Landmarks::SeedPointType, -1, 0);
    images.host.dockTab = c.tab;
    images.host.seedTableFocused = c.seedTableFocused;
    const Voxel target = InSlice(images, 0, 9, 7);
    const auto at = DisplayOf(images, 0, target);
    // Set again for each case, because the slow case works with a short interval and must not pass
    // it on.
    interval.Set(DoubleClickInterval::kMinute);
    // Three clicks are sent. This one lies 20 pixels away, so it must not pair with the next; only
    // the second and third clicks can form the double click. A wrong pairing would show as a seed
    // point too many.
    images.Driver(0).Click(at[0] + 20, at[1]);
    images.Driver(0).Click(at[0], at[1]);
    if (c.pauseBeyondInterval)
    {
      interval.PauseBeyondAShortInterval();
    }
    images.Driver(0).Click(at[0] + c.secondPressOffset, at[1]);
    EXPECT_EQ(images.seeds.mLandmarks.size(), c.seeds);
  }
}

// Draws a stroke of two neighbouring brush squares, compares the whole mask with a set of voxels
// worked out beforehand, and then feeds the emitted records to an undo stack, which has to give
// back the mask from before the stroke.
TEST(SlicerManagerCommand, BrushStrokesChangeTheMaskAndHandTheirRecordsOver)
{
  struct Case
  {
    std::string name;
    int mode;
    int brush;
    int view;
    float value;
  };
  // A brush index b paints a square of side 2 * b + 1, so 0, 1 and 2 stand for 1, 3 and 5 voxels.
  // The eraser's expected value is 0 although the label is set to 4 for all cases.
  const Case cases[] = {
    { "free hand 3x3 in the axial view", ViewCommandHost::FreeHand, 1, 0, 4.0f },
    { "free hand 1x1 in the coronal view", ViewCommandHost::FreeHand, 0, 1, 4.0f },
    { "eraser 5x5 in the sagittal view", ViewCommandHost::Eraser, 2, 2, 0.0f },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    InteractiveImages images;
    ScatterLabels(images.mask);
    // The eraser needs something to erase.
    if (c.mode == ViewCommandHost::Eraser)
    {
      for (int u = 0; u < 20; ++u)
        for (int v = 0; v < 16; ++v)
        {
          // The loops run over 20 by 16 positions, which need not match the plane of the view in
          // use, hence the check before each write. The whole shown slice gets label 6, so erasing
          // shows on each voxel it touches.
          const Voxel voxel = InSlice(images, c.view, u, v);
          if (MaskDrawingTools::IsInsideMask(images.mask, voxel[0], voxel[1], voxel[2]))
            images.mask->SetScalarComponentFromFloat(voxel[0], voxel[1], voxel[2], 0, 6.0f);
        }
      images.mask->Modified();
    }
    // Taken after the labels are in place, since this is the state that undo must return to.
    const std::vector<float> before = MaskValues(images.mask);
    images.host.drawingMode = c.mode;
    images.host.dockTab = ViewCommandHost::DrawingTab;
    images.host.brushIndex = c.brush;
    images.host.label = 4;
    QSignalSpy actions(&images.Manager(), &SlicerManager::UpdateActionInMain);

    // Press at one voxel, drag to the next one along u, release.
    const Voxel first = InSlice(images, c.view, 6, 6);
    const Voxel second = InSlice(images, c.view, 7, 6);
    const auto a = DisplayOf(images, c.view, first);
    const auto b = DisplayOf(images, c.view, second);
    images.Driver(c.view).Drag({ a, b });

    ASSERT_EQ(actions.size(), 1) << "one action per stroke, at the release";
    const std::vector<PointVal> records = RecordsOf(actions, 0);
    const int side = 2 * c.brush + 1;
    // Each of the two brush positions records its full square, overlap included. For the 3x3 brush
    // that makes 2 * 9 = 18 records, although u from 5 to 8 and v from 5 to 7 hold only 12
    // different voxels.
    EXPECT_EQ(records.size(), static_cast<std::size_t>(2 * side * side));
    std::set<Voxel> painted;
    const int orientation = images.View(c.view)->GetOrientation();
    for (int u = 6 - c.brush; u <= 7 + c.brush; ++u)
      for (int v = 6 - c.brush; v <= 6 + c.brush; ++v)
        painted.insert(InSlice(images, c.view, u, v));
    const std::vector<float> after = MaskValues(images.mask);
    for (std::size_t k = 0; k < after.size(); ++k)
    {
      // Undoes the mask's layout, in which x runs fastest over 20 columns and then y over 16 rows,
      // so one slice is 320 values. Index 345 gives x = 5, y = 17 % 16 = 1, z = 1, and 5 + 20 * (1
      // + 16 * 1) is 345 again.
      const int x = static_cast<int>(k % 20), y = static_cast<int>(k / 20 % 16), z = static_cast<int>(k / 320);
      EXPECT_EQ(after[k], painted.count({ x, y, z }) ? c.value : before[k]) << x << "," << y << "," << z;
    }
    for (const PointVal& record : records)
    {
      // This condition binds only the view along z, orientation 2, where all records must share
      // the shown slice. For the other views the painted set on the next line checks the place.
      EXPECT_EQ(record.z == images.View(c.view)->GetSlice() || orientation != 2, true);
      EXPECT_TRUE(painted.count({ record.x, record.y, record.z }));
    }
    // The first record of each voxel holds its value from before the stroke.
    EXPECT_EQ(
      records.front().value,
      static_cast<int>(
        before[static_cast<std::size_t>(records.front().x + 20 * (records.front().y + 16 * records.front().z))]));

    // Voxels in the overlap of the two squares have two records. The mask can match its earlier
    // state only if undo ends on the older value of each.
    MaskUndoStack undo;
    undo.PushVariantList(actions.at(0).at(0).toList());
    ASSERT_TRUE(undo.Undo(images.mask));
    EXPECT_EQ(MaskValues(images.mask), before);
  }
}

// A mouse moved fast reports positions tens of pixels apart (here 3 to 5
// voxels, 40 to 75 pixels): the brush still covers the whole line between
// them, in the slice's voxel grid, and Undo takes the stroke back at once.
// A press afterwards starts a stroke of its own, not joined to the last one.
TEST(SlicerManagerCommand, FastStrokesAreContinuousLinesAndUndoTakesThemBackWhole)
{
  struct Case
  {
    std::string name;
    int mode;
    int brush;
    int view;
    float value;
  };
  // The value is 5 for the free-hand cases, the label set on the host below, and 0 for the eraser.
  const Case cases[] = {
    { "free hand 1x1 in the axial view", ViewCommandHost::FreeHand, 0, 0, 5.0f },
    { "free hand 3x3 in the coronal view", ViewCommandHost::FreeHand, 1, 1, 5.0f },
    { "eraser 3x3 in the sagittal view", ViewCommandHost::Eraser, 1, 2, 0.0f },
  };
  // Plane coordinates; the longer step of each segment is odd, so no point
  // of the exact line lies halfway between two voxels.
  const std::vector<std::array<int, 2>> path = { { 1, 1 },   { 4, 2 },   { 9, 4 }, { 12, 7 },
                                                 { 15, 10 }, { 10, 11 }, { 5, 8 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    InteractiveImages images;
    // Labels everywhere in the slice (for the eraser), a few elsewhere.
    ScatterLabels(images.mask);
    // Free-hand cases keep the scattered labels; for the eraser the shown slice is filled, so that
    // a gap in the stroke would leave a 6 standing.
    if (c.mode == ViewCommandHost::Eraser)
    {
      for (int u = 0; u < 20; ++u)
        for (int v = 0; v < 16; ++v)
        {
          const Voxel voxel = InSlice(images, c.view, u, v);
          if (MaskDrawingTools::IsInsideMask(images.mask, voxel[0], voxel[1], voxel[2]))
            images.mask->SetScalarComponentFromFloat(voxel[0], voxel[1], voxel[2], 0, 6.0f);
        }
      images.mask->Modified();
    }
    const std::vector<float> before = MaskValues(images.mask);
    images.host.drawingMode = c.mode;
    images.host.dockTab = ViewCommandHost::DrawingTab;
    images.host.brushIndex = c.brush;
    images.host.label = 5;
    QSignalSpy actions(&images.Manager(), &SlicerManager::UpdateActionInMain);

    std::vector<std::array<int, 2>> display;
    for (const auto& point : path)
    {
      // All points are turned into pixels before the drag begins, while the view still shows the
      // slice to draw on.
      display.push_back(DisplayOf(images, c.view, InSlice(images, c.view, point[0], point[1])));
    }
    for (std::size_t k = 1; k < display.size(); ++k)
    {
      // The larger of the horizontal and vertical gaps. If the windows or the zoom changed so that
      // points came closer than 30 pixels, the test would no longer show that gaps are filled, so
      // it stops here.
      const int apart =
        std::max(std::abs(display[k][0] - display[k - 1][0]), std::abs(display[k][1] - display[k - 1][1]));
      ASSERT_GE(apart, 30) << "the positions are a fast mouse's, tens of pixels apart";
    }
    images.Driver(c.view).Drag(display);

    // The voxels the stroke must cover: the brush square around every point
    // of each straight segment.
    std::set<Voxel> covered;
    for (std::size_t k = 1; k < path.size(); ++k)
    {
      // The line is worked out by the test's own helper and not by the drawing tool, so both have
      // to agree on the rounding. From (1, 1) to (4, 2) the voxels are (1, 1), (2, 1), (3, 2) and
      // (4, 2), as 1.33 rounds down and 1.67 up.
      for (const auto& point : RoundedLine(path[k - 1], path[k]))
      {
        for (int du = -c.brush; du <= c.brush; ++du)
          for (int dv = -c.brush; dv <= c.brush; ++dv)
          {
            const Voxel voxel = InSlice(images, c.view, point[0] + du, point[1] + dv);
            // Near the border a brush square reaches past the mask; those voxels are left out, as
            // nothing can be painted there. The set also merges voxels that several squares share.
            if (MaskDrawingTools::IsInsideMask(images.mask, voxel[0], voxel[1], voxel[2]))
              covered.insert(voxel);
          }
      }
    }
    const std::vector<float> after = MaskValues(images.mask);
    std::size_t changedToValue = 0;
    for (std::size_t k = 0; k < after.size(); ++k)
    {
      const Voxel voxel{ static_cast<int>(k % 20), static_cast<int>(k / 20 % 16), static_cast<int>(k / 320) };
      const bool onStroke = covered.count(voxel) > 0;
      EXPECT_EQ(after[k], onStroke ? c.value : before[k]) << voxel[0] << "," << voxel[1] << "," << voxel[2];
      changedToValue += onStroke && after[k] == c.value ? 1 : 0;
    }
    // Each voxel of the set lies inside the mask and is counted once, so the two numbers agree
    // only when none was missed.
    EXPECT_EQ(changedToValue, covered.size());

    ASSERT_EQ(actions.size(), 1) << "one action for the whole stroke";
    MaskUndoStack undo;
    // The whole path is in one list, so a single Undo has to clear all its segments.
    undo.PushVariantList(actions.at(0).at(0).toList());
    ASSERT_TRUE(undo.Undo(images.mask));
    EXPECT_EQ(MaskValues(images.mask), before);

    // A click far from where the stroke ended paints its own square only.
    const Voxel alone = InSlice(images, c.view, 14, 2);
    // The last stroke ended at (5, 8), far from here. If the click were joined to it, the records
    // would cover a line; a stroke of its own gives just one square, 9 records for the 3x3 brush.
    const auto at = DisplayOf(images, c.view, alone);
    images.Driver(c.view).Click(at[0], at[1]);
    ASSERT_EQ(actions.size(), 2);
    const std::size_t side = static_cast<std::size_t>(2 * c.brush + 1);
    EXPECT_EQ(RecordsOf(actions, 1).size(), side * side);
  }
}

// While a shape is dragged it changes with each move, so what was drawn for earlier positions must
// be gone at the release. The expected mask is made by one direct call of the drawing tool on a
// copy of the starting mask.
TEST(SlicerManagerCommand, ShapeStrokesLeaveTheLastShapeAndUndoRestoresTheMask)
{
  struct Case
  {
    std::string name;
    int mode;
    int view;
    std::vector<std::array<int, 2>> path; // plane coordinates
  };
  // The points between the first and the last are positions the drag passes through. The line goes
  // by (10, 12) and (15, 4), but only the one from (3, 3) to (16, 9) may remain.
  const Case cases[] = {
    { "line, axial", ViewCommandHost::Line, 0, { { 3, 3 }, { 10, 12 }, { 15, 4 }, { 16, 9 } } },
    { "rectangle, coronal", ViewCommandHost::Rectangle, 1, { { 4, 2 }, { 14, 9 }, { 9, 7 } } },
    { "circle, sagittal", ViewCommandHost::Circle, 2, { { 3, 3 }, { 12, 9 }, { 9, 3 } } },
    { "fill, axial", ViewCommandHost::Fill, 0, { { 2, 2 }, { 12, 12 } } },
    { "sphere, coronal", ViewCommandHost::Sphere, 1, { { 6, 5 }, { 8, 6 }, { 10, 6 } } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    InteractiveImages images;
    ScatterLabels(images.mask);
    const std::vector<float> before = MaskValues(images.mask);
    images.host.drawingMode = c.mode;
    images.host.dockTab = ViewCommandHost::DrawingTab;
    images.host.brushIndex = 1;
    images.host.label = 2;
    QSignalSpy actions(&images.Manager(), &SlicerManager::UpdateActionInMain);
    std::vector<std::array<int, 2>> display;
    for (const auto& point : c.path)
    {
      display.push_back(DisplayOf(images, c.view, InSlice(images, c.view, point[0], point[1])));
    }
    images.Driver(c.view).Drag(display);

    // What the tool draws on the mask as it was, from the press to the release.
    auto expected = MakeMask(InteractiveImages::kGeometry);
    // Copies plain floats into a mask of the same geometry, so the sizes match. Starting from the
    // same labels matters for the fill, whose result depends on what is already there.
    std::copy(before.begin(), before.end(), static_cast<float*>(expected->GetScalarPointer()));
    Slicer* view = images.View(c.view);
    const int o = view->GetOrientation();
    const int s = view->GetSlice();
    const Voxel first = InSlice(images, c.view, c.path.front()[0], c.path.front()[1]);
    const Voxel last = InSlice(images, c.view, c.path.back()[0], c.path.back()[1]);
    // Line, rectangle and circle span from the press to the release, whereas fill and sphere
    // depend on the release point alone. The sphere is not bound to one slice, so it takes neither
    // orientation nor slice number.
    switch (c.mode)
    {
      case ViewCommandHost::Line:
        MaskDrawingTools::DrawLine(first, last, 2, expected, o, s, 1);
        break;
      case ViewCommandHost::Rectangle:
        MaskDrawingTools::DrawRectangle(first, last, 2, expected, o, s, 1);
        break;
      case ViewCommandHost::Circle:
        MaskDrawingTools::DrawCircle(first, last, 2, expected, o, s, 1);
        break;
      case ViewCommandHost::Fill:
        MaskDrawingTools::FillRegion(last, 2, expected, o, s);
        break;
      default:
        MaskDrawingTools::DrawSphere(last, 2, expected, 1);
        break;
    }
    EXPECT_EQ(MaskValues(images.mask), MaskValues(expected));
    // Guards the comparison above: if the tool drew nothing at all, both masks would be equal to
    // the start and still match.
    EXPECT_NE(MaskValues(images.mask), before);
    ASSERT_EQ(actions.size(), 1);

    MaskUndoStack undo;
    undo.PushVariantList(actions.at(0).at(0).toList());
    undo.Undo(images.mask);
    EXPECT_EQ(MaskValues(images.mask), before);
  }
}

// A click either draws or moves the cursor, never both. Drawing needs a drawing mode and the
// drawing tab together; each of the last two cases lacks one of them.
TEST(SlicerManagerCommand, ClicksDrawOnlyOnTheDrawingTabAndOutsideViewOnlyMode)
{
  struct Case
  {
    std::string name;
    int mode;
    int tab;
    bool draws;
  };
  const Case cases[] = {
    { "free hand on the drawing tab", ViewCommandHost::FreeHand, ViewCommandHost::DrawingTab, true },
    { "free hand on the images tab", ViewCommandHost::FreeHand, 0, false },
    { "view only on the drawing tab", ViewCommandHost::ViewOnly, ViewCommandHost::DrawingTab, false },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    InteractiveImages images;
    images.host.drawingMode = c.mode;
    images.host.dockTab = c.tab;
    // Must be a voxel where the cursor does not already stand: the case that draws expects the
    // cursor to be elsewhere afterwards.
    const Voxel target = InSlice(images, 0, 8, 8);
    const auto at = DisplayOf(images, 0, target);
    images.Driver(0).Click(at[0], at[1]);
    // The label is not set here, so the host's own starting label, 1, is what a drawing click
    // leaves in the empty mask.
    EXPECT_EQ(images.MaskAt(target[0], target[1], target[2]), c.draws ? 1.0f : 0.0f);
    // A click that does not draw moves the cursor instead.
    EXPECT_EQ(CursorVoxel(images.View(0)) == target, !c.draws);
  }
}

// Goes on from the mask values to the picture: the label has to reach the pixels of the view, and
// only where it was drawn.
TEST(SlicerManagerCommand, DrawnLabelsAppearInTheView)
{
  InteractiveImages images(1, 300);
  images.host.drawingMode = ViewCommandHost::FreeHand;
  images.host.dockTab = ViewCommandHost::DrawingTab;
  images.host.label = 2; // green
  images.host.brushIndex = 1;
  const Voxel target = InSlice(images, 0, 10, 8);
  const auto at = DisplayOf(images, 0, target);
  images.Driver(0).Click(at[0], at[1]);
  // Lets pending paint events run before the frame is read back.
  ProcessEvents();
  Pixels pixels(images.windows.Window(0));
  pixels.SaveIfRequested("interaction-free-hand");
  // The label lies over the grey image, so the test asks for a clear lead of green over the other
  // channels and not for one exact colour.
  const Rgb seen = pixels.At(at[0], at[1]);
  EXPECT_GT(seen.g, seen.r + 40);
  EXPECT_GT(seen.g, seen.b + 40);
  // Outside the brush the image's grey shows.
  const auto away = DisplayOf(images, 0, InSlice(images, 0, 16, 3));
  // The brush covers u from 9 to 11 and v from 7 to 9, so (16, 3) is well outside it. Without a
  // label the red and green values are about equal.
  const Rgb grey = pixels.At(away[0], away[1]);
  EXPECT_NEAR(grey.r, grey.g, 3);
}

// Control, alt and shift with a digit change which labels the view shows. They work on the colour
// table alone, so the mask has to come out unchanged, and a stroke made while its label is hidden
// must still be stored.
TEST(SlicerManagerCommand, LabelKeysHideLabelsWithoutChangingTheMask)
{
  InteractiveImages images;
  ScatterLabels(images.mask);
  const std::vector<float> before = MaskValues(images.mask);
  EventDriver driver = images.Driver(0);
  images.host.drawingMode = ViewCommandHost::FreeHand;
  images.host.dockTab = ViewCommandHost::DrawingTab;

  // A label is shown while the view's colour table gives it an opacity.
  auto shown = [&images](int label) { return LayersOf(images.View(0)).maskTable->GetTableValue(label)[3] > 0.0; };
  // Control with a digit leaves that label visible and hides others; alt with a digit, below,
  // makes a further one visible without bringing back label 5.
  driver.Key("3", kControl);
  EXPECT_TRUE(shown(3));
  EXPECT_FALSE(shown(1));
  driver.Key("1", kAlt);
  EXPECT_TRUE(shown(1));
  EXPECT_FALSE(shown(5));
  EXPECT_EQ(MaskValues(images.mask), before);

  // A stroke of a hidden label while the map is shown is kept.
  images.host.label = 5;
  // Label 5 is hidden at this point, so the stroke cannot be seen and has to be checked in the
  // mask itself.
  const Voxel target = InSlice(images, 0, 4, 4);
  const auto at = DisplayOf(images, 0, target);
  driver.Click(at[0], at[1]);
  EXPECT_EQ(images.MaskAt(target[0], target[1], target[2]), 5.0f);

  // Shift with 0 brings all nine labels back. The voxel drawn in between must keep its 5, which
  // would be lost if the hidden labels were restored from an older copy of the mask.
  driver.Key("0", kShift);
  for (int label = 1; label <= 9; ++label)
  {
    EXPECT_TRUE(shown(label)) << label;
  }
  EXPECT_EQ(images.MaskAt(target[0], target[1], target[2]), 5.0f);
  int changed = 0;
  const std::vector<float> after = MaskValues(images.mask);
  for (std::size_t k = 0; k < after.size(); ++k)
  {
    changed += after[k] != before[k] ? 1 : 0;
  }
  // The single click may change one voxel, or none if that voxel held label 5 already.
  EXPECT_LE(changed, 1);
}

// Several images share the same three views and interactors, so an event reaches the commands of
// all of them; those of the hidden images have to stand back.
TEST(SlicerManagerCommand, OnlyTheImageShownInAViewActsOnItsEvents)
{
  InteractiveImages images(3);
  images.Show(1);
  // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved into a
  // vector.
  std::vector<std::unique_ptr<QSignalSpy>> changed;
  for (int n = 0; n < 3; ++n)
  {
    changed.push_back(std::make_unique<QSignalSpy>(&images.Manager(n), &SlicerManager::WindowLevelChanged));
  }
  images.Driver(0).Key("a");
  EXPECT_EQ(changed[0]->size(), 0);
  EXPECT_EQ(changed[1]->size(), 1);
  EXPECT_EQ(changed[2]->size(), 0);

  // A click moves the shown image's cursor; the hidden images, not linked,
  // lose theirs; a linked one keeps it.
  images.Manager(2).AddLink("image-1");
  const Voxel target = InSlice(images, 0, 5, 5);
  // The last argument chooses image 1, the one on the screen, whose view decides where the voxel
  // appears.
  const auto at = images.DisplayOf(0, target[0], target[1], target[2], 1);
  images.Driver(0).Click(at[0], at[1]);
  EXPECT_EQ(CursorVoxel(images.View(0, 1)), target);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_FALSE(images.View(i, 0)->GetCursorVisibility()) << i;
    EXPECT_TRUE(images.View(i, 1)->GetCursorVisibility()) << i;
    EXPECT_TRUE(images.View(i, 2)->GetCursorVisibility()) << i;
  }
}

// Counts signals after a repeated setup to find commands installed twice, then closes the images
// one by one and keeps sending events. A command left behind for a closed image would act on an
// object that is gone.
TEST(SlicerManagerCommand, ClosedImagesLeaveNoCommandBehind)
{
  InteractiveImages images(2);
  auto* style = InteractorStyleNavigator::SafeDownCast(images.Interactor(0)->GetInteractorStyle());
  ASSERT_NE(style, nullptr);
  EXPECT_TRUE(style->HasObserver(vtkCommand::KeyPressEvent));

  // Setting the styles up again gives each image one command per view.
  images.SetUpNavigation();
  images.Show(0);
  QSignalSpy changed(&images.Manager(0), &SlicerManager::WindowLevelChanged);
  images.Driver(0).Key("a");
  // With doubled commands one key press would give two signals here.
  EXPECT_EQ(changed.size(), 1);
  images.Manager(0).SetInteractorStyleNavigator(
    0, InteractorStyleNavigator::SafeDownCast(images.Interactor(0)->GetInteractorStyle()));
  // The style of view 0 has been set once more on the same manager. The total must go from 1 to 2;
  // a second command next to the first would make it 3.
  images.Driver(0).Key("a");
  EXPECT_EQ(changed.size(), 2);

  // Closing image 0 takes its commands off; image 1 still works.
  images.Close(0);
  // After the close the remaining image, number 1 before, is reached as number 0.
  images.Show(0);
  EventDriver driver = images.Driver(0);
  // Nothing is compared after these three events; they pass by getting through without touching
  // the closed image.
  driver.Key("Up");
  driver.Click(150, 150);
  driver.WheelForward(150, 150, kControl);
  // Made after the events above, so that it counts the key press alone.
  QSignalSpy remaining(&images.Manager(0), &SlicerManager::WindowLevelChanged);
  driver.Key("a");
  EXPECT_EQ(remaining.size(), 1);

  // Closing the last image leaves the styles without observers, and events
  // reach nothing.
  style = InteractorStyleNavigator::SafeDownCast(images.Interactor(0)->GetInteractorStyle());
  // The style is fetched before the close and still used after it: it belongs to the interactor,
  // which stays when the images go.
  images.Close(0);
  EXPECT_FALSE(style->HasObserver(vtkCommand::KeyPressEvent));
  EXPECT_FALSE(style->HasObserver(vtkCommand::PickEvent));
  // From here to the end the test only has to survive: a key, a click and a whole right drag are
  // sent to a style that no command listens to.
  driver.Key("a");
  driver.Click(150, 150);
  driver.RightPress(150, 150);
  driver.Move(200, 200);
  driver.RightRelease(200, 200);
}

TEST(SlicerManagerCommand, T1GdImagesGetABorderWidgetOnEveryView)
{
  InteractiveImages images;
  // Set before the navigation is set up again, since the setup reads the image type to decide on
  // the border widgets.
  images.Manager().mImageType = 2;
  images.SetUpNavigation();
  for (int i = 0; i < 3; ++i)
  {
    vtkBorderWidget* border = images.View(i)->GetBorderWidget();
    EXPECT_TRUE(border->GetEnabled()) << i;
    // Each widget must sit on the interactor of its own view, or it would react to the mouse in
    // another one.
    EXPECT_EQ(border->GetInteractor(), images.Interactor(i));
    EXPECT_TRUE(border->HasObserver(vtkCommand::InteractionEvent));
  }
  images.Manager().RemoveInteractorObservers();
  // Taking the observers off must reach the border widget too, not just the interactor style.
  EXPECT_FALSE(images.View(0)->GetBorderWidget()->HasObserver(vtkCommand::InteractionEvent));
}

// A command finds its host through the active window and remembers it from then on. The first half
// sends a click while no window is active, the second one after the host has been met once.
TEST(SlicerManagerCommand, EventsBeforeTheHostWasEverActiveAreIgnored)
{
  InteractiveImages images;
  // Comes before the new setup, so that the fresh commands have no active window to find the host
  // by.
  QApplication::setActiveWindow(nullptr);
  // Fresh commands that have not met the host yet.
  images.SetUpNavigation();
  // The cursor before any event, and below it a target in another place, so that an ignored click
  // and an obeyed one can be told apart.
  const Voxel start = CursorVoxel(images.View(0));
  const Voxel target = InSlice(images, 0, 2, 3);
  const auto at = DisplayOf(images, 0, target);
  images.Driver(0).Click(at[0], at[1]);
  EXPECT_EQ(CursorVoxel(images.View(0)), start);

  // Once found, the host is remembered while another window is active.
  auto* style = InteractorStyleNavigator::SafeDownCast(images.Interactor(0)->GetInteractorStyle());
  EXPECT_EQ(style->GetState(), InteractorStyleNavigator::StateNone) << "the ignored release still ends the pick";
  images.host.Activate();
  // Any event would do to make the command look for its host; this one also leaves a count that
  // shows it was found.
  images.Driver(0).Key("m");
  // Now a view's own window is active and not the host, so the click below works only through the
  // remembered host.
  QApplication::setActiveWindow(images.windows.Widget(0));
  images.Driver(0).Click(at[0], at[1]);
  EXPECT_EQ(CursorVoxel(images.View(0)), target);
  // Still the single toggle from the key press; the click must not have added one.
  EXPECT_EQ(images.host.opacityToggles, 1);
}
