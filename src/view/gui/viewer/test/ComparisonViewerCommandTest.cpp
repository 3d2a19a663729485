// Comparison mode: two or three images side by side in axial comparison
// viewers whose commands keep them in step. Driven through the viewers'
// interactors under Xvfb.
#include "ComparisonViewerCommand.h"
#include "InteractionTestSupport.h"
#include "InteractorStyleNavigator.h"
#include "MaskDrawingTools.h"
#include "MaskUndoStack.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>
#include <string>
#include <vector>

using namespace interaction_testing;
using namespace viewer_testing;

namespace
{
using Voxel = MaskDrawingTools::VoxelIndex;
const ModifierKeys kControl{ true, false, false };

// Three loaded images (image n's values are the position code times n + 1,
// so their ranges differ) compared in three viewers of their own windows,
// set up as the main window sets up comparison mode.
struct ComparedImages
{
  // Takes the number of images and viewers, so n stays below count. The images are filled first,
  // because each viewer takes its image and transform from its manager.
  explicit ComparedImages(int count = 3) : images(count)
  {
    for (int n = 0; n < count; ++n)
    {
      // Image 0 holds the position code itself, image 1 twice and image 2 three times the code, so
      // a value read at a known voxel tells which image it came from.
      images.Manager(n).SetImage(
        MakeImage(InteractiveImages::kGeometry, [n](int x, int y, int z) { return PositionCode(x, y, z) * (n + 1); }));
      images.Manager(n).SetPreset(SlicerManager::PresetAutoScale);
    }
    for (int n = 0; n < count; ++n)
    {
      SlicerManager& manager = images.Manager(n);
      auto viewer = vtkSmartPointer<Slicer>::New();
      viewer->SetComparisonMode(true);
      viewer->SetImage(manager.mImage, manager.GetSlicer(0)->GetTransform());
      viewer->SetMask(images.mask);
      viewer->SetImageSeriesDescription(manager.mBaseFileName);
      viewer->SetRenderWindow(0, windows.Window(n));
      viewers.push_back(viewer);
    }
    // One call connects all the viewers, with the first image's manager; the drawing tests listen
    // to that manager for undo actions.
    ComparisonViewerCommand::InstallOnViewers(viewers, &images.Manager(0));
    for (const auto& viewer : viewers)
    {
      // A window of 252 around level 126 spans 0 to 252, as wide as the first image's range.
      viewer->SetColorWindow(252.0);
      viewer->SetColorLevel(126.0);
      viewer->SetDisplayMode(true);
      viewer->Render();
    }
    // The commands look for their host in the active window, so the recording host must be active
    // before any event is sent.
    images.host.Activate();
    ProcessEvents();
  }
  // Releases the viewers while their windows and images still exist. The order of the members
  // below has the same effect, as they are destroyed from last to first.
  ~ComparedImages() { viewers.clear(); }

  EventDriver Driver(int n) { return EventDriver(windows.Window(n)->GetInteractor()); }
  // Gives the pixel of voxel (x, y) in viewer n. The slice is read from the first viewer, so the
  // result holds for the others only while all show the same slice.
  std::array<int, 2> DisplayOf(int n, int x, int y)
  {
    const auto display = WorldToDisplay(viewers[static_cast<std::size_t>(n)],
                                        VoxelCentre(InteractiveImages::kGeometry, x, y, viewers[0]->GetSlice()));
    return { static_cast<int>(std::lround(display[0])), static_cast<int>(std::lround(display[1])) };
  }
  std::vector<int> Slices() const
  {
    std::vector<int> slices;
    for (const auto& viewer : viewers)
      slices.push_back(viewer->GetSlice());
    return slices;
  }

  InteractiveImages images;
  ViewWindows windows;
  std::vector<vtkSmartPointer<Slicer>> viewers;
};
} // namespace

TEST(ComparisonViewerCommand, ObservesTheStyleEventsInRegistrationOrder)
{
  const std::vector<unsigned long> expected = { vtkCommand::KeyPressEvent,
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
  EXPECT_EQ(ComparisonViewerCommand::ObservedEvents(), expected);

  ComparedImages compared(2);
  for (int n = 0; n < 2; ++n)
  {
    auto* style =
      InteractorStyleNavigator::SafeDownCast(compared.windows.Window(n)->GetInteractor()->GetInteractorStyle());
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->GetAutoAdjustCameraClippingRange());
    for (const unsigned long event : expected)
      EXPECT_TRUE(style->HasObserver(event)) << vtkCommand::GetStringFromEventId(event);
    // A check in the other direction: a style that had observers for every event would pass the
    // loop above but fail here.
    EXPECT_FALSE(style->HasObserver(vtkCommand::RightButtonPressEvent));
  }
  // Events from anything but a navigation style are ignored.
  vtkNew<ComparisonViewerCommand> command;
  command->SetCurrentViewer(compared.viewers[0]);
  // The command has viewers it could move, so unchanged slices show that the caller was rejected
  // and not that there was nothing to do.
  command->SetComparisonViewers(compared.viewers);
  vtkNew<vtkCamera> notAStyle;
  const std::vector<int> before = compared.Slices();
  command->Execute(notAStyle, vtkCommand::MouseWheelForwardEvent, nullptr);
  EXPECT_EQ(compared.Slices(), before);
  EXPECT_TRUE(compared.images.host.sliderSlices.empty());
}

TEST(ComparisonViewerCommand, SliceStepsMoveEveryViewerAndStopAtTheEnds)
{
  ComparedImages compared;
  RecordingHost& host = compared.images.host;
  const int middle = compared.viewers[0]->GetSlice();
  const int last = InteractiveImages::kGeometry.size[2] - 1;

  compared.Driver(1).Key("Up");
  EXPECT_EQ(compared.Slices(), std::vector<int>(3, middle + 1));
  compared.Driver(2).WheelBackward(150, 150);
  compared.Driver(2).WheelBackward(150, 150);
  EXPECT_EQ(compared.Slices(), std::vector<int>(3, middle - 1));
  // One report for each step: the key goes to middle + 1, and the two wheel turns come back
  // through middle to middle - 1. The information strip must get the same sequence as the sliders.
  EXPECT_EQ(host.sliderSlices, (std::vector<int>{ middle + 1, middle, middle - 1 }));
  EXPECT_EQ(host.zSlicePositions, host.sliderSlices);

  // The slices are set on the viewers directly, and the host's lists are cleared afterwards, so
  // whatever they hold later comes from the steps tried at the ends.
  for (const auto& viewer : compared.viewers)
    viewer->SetSlice(last);
  host.sliderSlices.clear();
  host.zSlicePositions.clear();
  compared.Driver(0).Key("Up");
  compared.Driver(0).WheelForward(150, 150);
  EXPECT_EQ(compared.Slices(), std::vector<int>(3, last));
  for (const auto& viewer : compared.viewers)
    viewer->SetSlice(0);
  compared.Driver(0).Key("Down");
  compared.Driver(0).WheelBackward(150, 150);
  EXPECT_EQ(compared.Slices(), std::vector<int>(3, 0));
  // A step refused at either end must not be reported, or the sliders would be told of a move that
  // did not happen.
  EXPECT_TRUE(host.sliderSlices.empty());
  EXPECT_TRUE(host.zSlicePositions.empty());

  // Other keys do nothing.
  compared.Driver(0).Key("a");
  compared.Driver(0).Key("r");
  EXPECT_EQ(compared.Slices(), std::vector<int>(3, 0));
}

TEST(ComparisonViewerCommand, ControlWheelZoomsEveryViewerByTheSameFactor)
{
  ComparedImages compared;
  std::vector<double> scales;
  for (const auto& viewer : compared.viewers)
    scales.push_back(viewer->GetRenderer()->GetActiveCamera()->GetParallelScale());
  const std::vector<int> slices = compared.Slices();
  compared.Driver(2).WheelForward(150, 150, kControl);
  for (std::size_t n = 0; n < 3; ++n)
  {
    // The factor is 1.1 squared as a double gives it. Wheeling forward divides the parallel scale,
    // and a smaller scale shows a smaller part of the image, so this zooms in.
    EXPECT_NEAR(compared.viewers[n]->GetRenderer()->GetActiveCamera()->GetParallelScale(),
                scales[n] / 1.2100000000000002, 1e-9)
      << n;
  }
  compared.Driver(0).WheelBackward(150, 150, kControl);
  compared.Driver(0).WheelBackward(150, 150, kControl);
  for (std::size_t n = 0; n < 3; ++n)
  {
    // One step forward and two back leave a single factor over: scale / 1.21 * 1.21 * 1.21 = scale
    // * 1.21.
    EXPECT_NEAR(compared.viewers[n]->GetRenderer()->GetActiveCamera()->GetParallelScale(),
                scales[n] * 1.2100000000000002, 1e-9)
      << n;
  }
  // With the modifier held, the wheel must zoom only; the slices and the host's sliders stay where
  // they were.
  EXPECT_EQ(compared.Slices(), slices);
  EXPECT_TRUE(compared.images.host.sliderSlices.empty());
}

TEST(ComparisonViewerCommand, WindowLevelDragsUseTheFirstImagesRangeAndReachTheHost)
{
  ComparedImages compared;
  // The second image spans twice the first one's range; the level still
  // steps with the first image's range of 252.
  Slicer* dragged = compared.viewers[1];
  // Only the dragged viewer starts from 300 and 200, so equal values in all three afterwards show
  // that the result starts from this viewer and is copied to the others.
  dragged->SetColorWindow(300.0);
  dragged->SetColorLevel(200.0);
  EventDriver driver = compared.Driver(1);
  driver.RightPress(100, 100);
  driver.Move(130, 250);
  driver.RightRelease(130, 250);
  const double dx = 30.0 / 300.0;
  const double dy = (100.0 - 250.0) / 300.0;
  // The numbers: dx = 0.1 gives exp(0.11), about 1.116, and a window near 334.9. For the level, dy
  // = -0.5 gives -0.75, so it rises by 252 * 0.75 * 0.15 = 28.35 to 228.35. With the second
  // image's range the rise would be twice that.
  const double window = 300.0 * std::exp(dx * std::fabs(dx) + dx);
  const double level = 200.0 - 252.0 * (dy * std::fabs(dy) + dy) * 0.15;
  for (const auto& viewer : compared.viewers)
  {
    EXPECT_NEAR(viewer->GetColorWindow(), window, 1e-9);
    EXPECT_NEAR(viewer->GetColorLevel(), level, 1e-9);
  }
  // The host hears of the drag once, with the final values.
  ASSERT_EQ(compared.images.host.windowLevels.size(), 1u);
  EXPECT_NEAR(compared.images.host.windowLevels[0].first, window, 1e-9);
  EXPECT_NEAR(compared.images.host.windowLevels[0].second, level, 1e-9);
}

TEST(ComparisonViewerCommand, AClickPutsEveryCursorOnTheVoxelAndReportsTheClickedImagesValue)
{
  ComparedImages compared;
  RecordingHost& host = compared.images.host;
  const int slice = compared.viewers[0]->GetSlice();
  const auto at = compared.DisplayOf(1, 6, 9);
  compared.Driver(1).Click(at[0], at[1]);
  const auto world = VoxelCentre(InteractiveImages::kGeometry, 6, 9, slice);
  for (const auto& viewer : compared.viewers)
  {
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(viewer->GetCurrentPosition()[k], world[static_cast<std::size_t>(k)], 1e-9);
  }
  ASSERT_FALSE(host.intensityValues.empty());
  // The click was in viewer 1, whose image holds twice the position code; the plain code here
  // would mean that the value was read from the first image.
  EXPECT_DOUBLE_EQ(host.intensityValues.back(), PositionCode(6, 9, slice) * 2);

  // Outside the image: the cursors stay on its border, the value is NaN.
  compared.Driver(2).Click(2, 2);
  EXPECT_TRUE(std::isnan(host.intensityValues.back()));
  for (const auto& viewer : compared.viewers)
  {
    EXPECT_NEAR(viewer->GetCurrentPosition()[0], InteractiveImages::kGeometry.origin[0], 1e-9);
  }
  // Drawing mode without the drawing tab still picks.
  host.drawingMode = ViewCommandHost::FreeHand;
  compared.Driver(0).Click(at[0], at[1]);
  EXPECT_DOUBLE_EQ(host.intensityValues.back(), PositionCode(6, 9, slice));
  // The mask voxel is still 0, so the click picked a position and drew nothing.
  EXPECT_EQ(compared.images.MaskAt(6, 9, slice), 0.0f);
}

TEST(ComparisonViewerCommand, ARectangleStrokeReachesTheUndoListAsLastPreviewThenWholeStroke)
{
  ComparedImages compared;
  RecordingHost& host = compared.images.host;
  host.drawingMode = ViewCommandHost::Rectangle;
  host.dockTab = ViewCommandHost::DrawingTab;
  host.label = 3;
  const int slice = compared.viewers[0]->GetSlice();
  // Two voxels labelled beforehand test what the previews overwrite. (7, 7) lies within the bounds
  // of the final rectangle, x 4 to 11 and y 3 to 8. (12, 4) lies outside them but within the first
  // preview, which reaches to (14, 12), so its label 2 must come back when the rectangle shrinks.
  compared.images.mask->SetScalarComponentFromFloat(7, 7, slice, 0, 6.0f);
  compared.images.mask->SetScalarComponentFromFloat(12, 4, slice, 0, 2.0f);
  const std::vector<float> before = MaskValues(compared.images.mask);
  QSignalSpy actions(&compared.images.Manager(0), &SlicerManager::UpdateActionInMain);

  // The press is at (4, 3) and the pointer then goes out, back in and out again, so that each
  // preview has to replace the one before it.
  compared.Driver(2).Drag({ compared.DisplayOf(2, 4, 3), compared.DisplayOf(2, 14, 12), compared.DisplayOf(2, 9, 6),
                            compared.DisplayOf(2, 11, 8) });

  auto expected = MakeMask(InteractiveImages::kGeometry);
  std::copy(before.begin(), before.end(), static_cast<float*>(expected->GetScalarPointer()));
  // DrawRectangle both draws into the expected mask and returns the points it changed. It must run
  // on a mask with the earlier labels in it, as the points are compared with the recorded ones
  // below.
  const std::vector<PointVal> lastShape =
    MaskDrawingTools::DrawRectangle({ 4, 3, slice }, { 11, 8, slice }, 3, expected, 2, slice, 0);
  EXPECT_EQ(MaskValues(compared.images.mask), MaskValues(expected));

  ASSERT_EQ(actions.size(), 2);
  std::vector<PointVal> preview, stroke;
  for (const QVariant& entry : actions.at(0).at(0).toList())
    preview.push_back(entry.value<PointVal>());
  for (const QVariant& entry : actions.at(1).at(0).toList())
    stroke.push_back(entry.value<PointVal>());
  EXPECT_EQ(preview, lastShape);
  // The stroke also holds the points of the earlier previews, so it is longer than the last
  // preview alone.
  ASSERT_GT(stroke.size(), preview.size());
  EXPECT_TRUE(std::equal(preview.begin(), preview.end(), stroke.end() - static_cast<std::ptrdiff_t>(preview.size())))
    << "the stroke ends with the last preview";

  // Undo as the main window does: the newest action (the stroke) first.
  MaskUndoStack undo;
  // Pushed in the order the signals came, which puts the whole stroke on top. Undoing it already
  // brings back the mask from before the drag, and undoing the preview below it must leave that
  // mask as it is.
  undo.PushVariantList(actions.at(0).at(0).toList());
  undo.PushVariantList(actions.at(1).at(0).toList());
  ASSERT_TRUE(undo.Undo(compared.images.mask));
  EXPECT_EQ(MaskValues(compared.images.mask), before);
  ASSERT_TRUE(undo.Undo(compared.images.mask));
  EXPECT_EQ(MaskValues(compared.images.mask), before);
}

TEST(ComparisonViewerCommand, DrawingInOneViewerShowsInEveryViewer)
{
  ComparedImages compared;
  RecordingHost& host = compared.images.host;
  host.drawingMode = ViewCommandHost::FreeHand;
  host.dockTab = ViewCommandHost::DrawingTab;
  host.label = 1; // red
  host.brushIndex = 2;
  QSignalSpy actions(&compared.images.Manager(0), &SlicerManager::UpdateActionInMain);
  const auto at = compared.DisplayOf(0, 10, 8);
  compared.Driver(0).Click(at[0], at[1]);
  ASSERT_EQ(actions.size(), 1);
  // Brush index 2 is the 5x5 brush, so one click changes 25 voxels.
  EXPECT_EQ(actions.at(0).at(0).toList().size(), 25);
  ProcessEvents();
  for (int n = 0; n < 3; ++n)
  {
    Pixels pixels(compared.windows.Window(n));
    pixels.SaveIfRequested("comparison-free-hand-" + std::to_string(n));
    const auto there = compared.DisplayOf(n, 10, 8);
    // A grey pixel has equal channels, so a red channel more than 80 above the other two shows the
    // mask's colour and not the image. Each viewer is checked at its own display position for the
    // voxel.
    const Rgb seen = pixels.At(there[0], there[1]);
    // The mask is set before the viewer gets its window, and still draws
    // over the image.
    EXPECT_GT(seen.r, seen.g + 80) << n;
    EXPECT_GT(seen.r, seen.b + 80) << n;
  }
}

// A fast stroke in a comparison viewer (positions 3 to 5 voxels apart) is a
// continuous line too, and the next press starts a stroke of its own.
TEST(ComparisonViewerCommand, FastFreeHandStrokesAreContinuousLines)
{
  ComparedImages compared;
  RecordingHost& host = compared.images.host;
  host.drawingMode = ViewCommandHost::FreeHand;
  host.dockTab = ViewCommandHost::DrawingTab;
  host.label = 2;
  host.brushIndex = 0;
  const int slice = compared.viewers[0]->GetSlice();
  const std::vector<float> before = MaskValues(compared.images.mask);
  QSignalSpy actions(&compared.images.Manager(0), &SlicerManager::UpdateActionInMain);
  // The gaps run over several voxels, the first from (2, 2) to (7, 4), so marking only the
  // reported positions would leave holes in the line.
  const std::vector<std::array<int, 2>> path = { { 2, 2 }, { 7, 4 }, { 10, 7 }, { 15, 12 }, { 18, 9 } };
  std::vector<std::array<int, 2>> display;
  for (const auto& point : path)
  {
    display.push_back(compared.DisplayOf(1, point[0], point[1]));
  }
  compared.Driver(1).Drag(display);

  auto expected = MakeMask(InteractiveImages::kGeometry);
  std::copy(before.begin(), before.end(), static_cast<float*>(expected->GetScalarPointer()));
  // The expected mask is built from a line between each pair of neighbouring positions, one voxel
  // wide because brush index 0 is the 1x1 brush.
  for (std::size_t k = 1; k < path.size(); ++k)
  {
    for (const auto& point : RoundedLine(path[k - 1], path[k]))
    {
      expected->SetScalarComponentFromFloat(point[0], point[1], slice, 0, 2.0f);
    }
  }
  EXPECT_EQ(MaskValues(compared.images.mask), MaskValues(expected));
  // The whole drag is a single undo action, however many segments it has.
  ASSERT_EQ(actions.size(), 1);

  const auto alone = compared.DisplayOf(1, 3, 13);
  compared.Driver(1).Click(alone[0], alone[1]);
  ASSERT_EQ(actions.size(), 2);
  // The stroke ended at (18, 9), 15 columns from this click. Had the click been joined to it, the
  // action would hold a whole line of points instead of one.
  EXPECT_EQ(actions.at(1).at(0).toList().size(), 1) << "the click is not joined to the stroke before";
}
