// Slice views rendered for real (Qt widgets, VTK OpenGL under Xvfb): what
// each view shows, where, in which colours, and the view's own bookkeeping.
#include "Slicer.h"
#include "ImageToVTKImageFilter.h"
#include "Landmarks.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCornerAnnotation.h>
#include <vtkCursor2D.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkLabeledDataMapper.h>
#include <vtkLookupTable.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkTextProperty.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace viewer_testing;

namespace
{
// Size, spacing and origin differ on every axis, so swapped axes show up as a wrong slice count,
// step length or position. Voxel centres run from -10 to -10 + 2 * 11 = 12 in x, from 20 to 20 +
// 1.5 * 9 = 33.5 in y and from -5 to -5 + 3 * 7 = 16 in z.
const Geometry kGeometry{ { 12, 10, 8 }, { 2.0, 1.5, 3.0 }, { -10.0, 20.0, -5.0 } };
// Together with the level below, this spans the values 126 - 126 = 0 to 126 + 126 = 252. Values
// inside that span keep distinct greys, while values outside it would saturate to black or white.
constexpr double kWindow = 252.0;
constexpr double kLevel = 126.0;
const char* const kViewNames[3] = { "axial", "coronal", "sagittal" };

// Halves go away from zero, so 2.5 gives 3 and -0.5 gives -1. A plain cast would cut towards zero
// and turn -0.6 into pixel 0, which lies inside the window although the position does not.
int Round(double value)
{
  return static_cast<int>(std::lround(value));
}

// One image shown in the three views of three Qt widgets, the way the image
// view manager sets them up: image first, then the render windows.
class ShownImage
{
public:
  // The parameter hides the member of the same name in the initializer list, so MakeImage reads
  // the caller's geometry and does not depend on the member having been set first.
  explicit ShownImage(const Geometry& geometry = kGeometry, const VoxelFunction& value = PositionCode)
    : geometry(geometry), image(MakeImage(geometry, value)), transform(vtkSmartPointer<vtkTransform>::New())
  {
    converter = ImageToVTKImageFilter<ImageType>::New();
    converter->SetInput(image);
    // The filter does its work on Update(), so the voxels are converted before the views take the
    // output below.
    converter->Update();
    for (int i = 0; i < 3; ++i)
    {
      views[i] = vtkSmartPointer<Slicer>::New();
      // All three views get the same converted image and the same transform object, so a
      // difference between them comes from the view index and not from the data.
      views[i]->SetImage(converter->GetOutput(), transform);
      views[i]->SetRenderWindow(i, windows.Window(i));
      views[i]->SetColorWindow(kWindow);
      views[i]->SetColorLevel(kLevel);
      // As the image view manager does: voxels are shown as blocks.
      views[i]->GetImageActor()->InterpolateOff();
    }
  }

  Slicer* View(int i) const { return views[i]; }

  void RenderAll()
  {
    // Each view is rendered before pending events are processed, so the pictures a test reads
    // afterwards belong to the state set before this call.
    for (int i = 0; i < 3; ++i)
    {
      views[i]->Render();
    }
    ProcessEvents();
  }

  // Plain image pixels: no cursor, no corner texts over the voxels.
  void HideDecorations()
  {
    // This sets visibility without rendering, so tests call it before RenderAll(). Crosshair or
    // text pixels left over a voxel centre would fail the grey comparison in ExpectSliceShown().
    for (int i = 0; i < 3; ++i)
    {
      views[i]->SetCursorVisibility(false);
      LayersOf(views[i]).cornerText->SetVisibility(0);
    }
  }

  Geometry geometry;
  ImageType::Pointer image;
  ImageToVTKImageFilter<ImageType>::Pointer converter;
  vtkSmartPointer<vtkTransform> transform;
  // Members are destroyed in reverse order of declaration, so the views below release their hold
  // first, while their windows, the transform and the converted image still exist. Declaring the
  // views above the windows would reverse that.
  ViewWindows windows;
  vtkSmartPointer<Slicer> views[3];
};

// Every voxel centre of the shown slice that falls inside the window must
// show the grey of its own value. Returns the number of voxels checked.
int ExpectSliceShown(Slicer* view, const Geometry& geometry, const VoxelFunction& value, const std::string& name)
{
  Pixels pixels(view->GetRenderWindow());
  pixels.SaveIfRequested(name);
  // The orientation is the index of the axis the view looks along: 0 for x, 1 for y, 2 for z. It
  // therefore serves directly as a subscript into index[] below.
  const int axis = view->GetOrientation();
  const int slice = view->GetSlice();
  int checked = 0;
  int wrong = 0;
  int index[3];
  // Walking the whole grid and skipping voxels off the slice lets one loop serve all three
  // orientations. For the axial view of the 12 x 10 x 8 image, 960 voxels are visited and 120 of
  // them lie on the slice.
  for (index[2] = 0; index[2] < geometry.size[2]; ++index[2])
  {
    for (index[1] = 0; index[1] < geometry.size[1]; ++index[1])
    {
      for (index[0] = 0; index[0] < geometry.size[0]; ++index[0])
      {
        if (index[axis] != slice)
        {
          continue;
        }
        const auto display = WorldToDisplay(view, VoxelCentre(geometry, index[0], index[1], index[2]));
        const int px = Round(display[0]);
        const int py = Round(display[1]);
        // A voxel outside the window has no pixel to compare, so it is neither wrong nor counted.
        // A view that showed nothing of the slice would thus end with zero errors, and only the
        // returned count gives that away.
        if (!pixels.Contains(px, py))
        {
          continue;
        }
        ++checked;
        const int expected = ExpectedGrey(value(index[0], index[1], index[2]), kWindow, kLevel);
        const Rgb seen = pixels.At(px, py);
        // All three channels are compared with one grey, so a colour cast fails as well as a wrong
        // brightness. Two steps of tolerance leave room for rounding in the colour mapping.
        if (std::abs(seen.r - expected) > 2 || std::abs(seen.g - expected) > 2 || std::abs(seen.b - expected) > 2)
        {
          // The counter goes up for every wrong voxel, but only the first five are described, so a
          // completely wrong slice does not flood the log. The check after the loops still reports
          // the full number.
          if (++wrong <= 5)
          {
            ADD_FAILURE() << name << ": voxel (" << index[0] << "," << index[1] << "," << index[2] << ") at pixel ("
                          << px << "," << py << ") shows " << seen.r << "," << seen.g << "," << seen.b
                          << " instead of grey " << expected;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << name;
  return checked;
}

// Screen direction (in display pixels) in which a voxel index grows.
std::array<double, 2> ScreenStep(Slicer* view, const Geometry& geometry, int axis)
{
  // The step is measured between voxels 2 and 3 of the chosen axis, with the other two indices at
  // 2, so the image needs at least four voxels along that axis. The result is signed: VTK display
  // y grows upwards, so a negative second component points down the screen.
  int from[3] = { 2, 2, 2 };
  int to[3] = { 2, 2, 2 };
  to[axis] += 1;
  const auto a = WorldToDisplay(view, VoxelCentre(geometry, from[0], from[1], from[2]));
  const auto b = WorldToDisplay(view, VoxelCentre(geometry, to[0], to[1], to[2]));
  return { b[0] - a[0], b[1] - a[1] };
}

bool IsReddish(const Rgb& pixel)
{
  // Red must lead both other channels by more than 40, which rules out any grey, where the
  // channels are equal, and also yellow and magenta, where green or blue is as strong as red.
  // Label 1 at half strength over a grey of 76 gives about (165, 38, 38) and passes.
  return pixel.r > pixel.g + 40 && pixel.r > pixel.b + 40;
}

// Lines are one pixel wide and may fall beside the rounded position.
bool ReddishNear(const Pixels& pixels, double x, double y)
{
  // Searches a block of 5 x 5 pixels and stops at the first hit. Positions outside the window are
  // skipped, so a point near the border is judged by the part of the block that is visible.
  for (int dy = -2; dy <= 2; ++dy)
  {
    for (int dx = -2; dx <= 2; ++dx)
    {
      const int px = Round(x) + dx;
      const int py = Round(y) + dy;
      if (pixels.Contains(px, py) && IsReddish(pixels.At(px, py)))
      {
        return true;
      }
    }
  }
  return false;
}

// The brightest pixel (by channel sum) within two pixels of a position.
Rgb BrightestNear(const Pixels& pixels, double x, double y)
{
  // If the whole block lies outside the window, this default value is what the caller gets back.
  // On equal sums the pixel found first is kept, because the comparison below is strict.
  Rgb best;
  for (int dy = -2; dy <= 2; ++dy)
  {
    for (int dx = -2; dx <= 2; ++dx)
    {
      const int px = Round(x) + dx;
      const int py = Round(y) + dy;
      if (pixels.Contains(px, py))
      {
        const Rgb p = pixels.At(px, py);
        if (p.r + p.g + p.b > best.r + best.g + best.b)
        {
          best = p;
        }
      }
    }
  }
  return best;
}
} // namespace

TEST(SlicerViews, EachViewShowsTheMiddleSliceOfItsAxisInRadiologicalOrientation)
{
  ShownImage shown;
  shown.HideDecorations();
  shown.RenderAll();

  // The view index and the axis run in opposite directions: view 0 looks along z (2), view 1 along
  // y (1) and view 2 along x (0).
  const int expectedOrientation[3] = { 2, 1, 0 };
  for (int i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(kViewNames[i]);
    Slicer* view = shown.View(i);
    const int axis = expectedOrientation[i];
    EXPECT_EQ(view->GetOrientation(), axis);
    // Integer division picks the lower of the two middle slices when the count is even: (8 - 1) /
    // 2 = 3 for axial, (10 - 1) / 2 = 4 for coronal and (12 - 1) / 2 = 5 for sagittal.
    EXPECT_EQ(view->GetSlice(), (kGeometry.size[axis] - 1) / 2);
    const int checked = ExpectSliceShown(view, kGeometry, PositionCode, std::string("slicer-") + kViewNames[i]);
    // The slice holds all voxels divided by the count along the viewing axis: 960 / 8 = 120 axial,
    // 960 / 10 = 96 coronal, 960 / 12 = 80 sagittal. At least 90, 72 and 60 of them must be inside
    // the window, which keeps ExpectSliceShown() from passing on an empty comparison.
    const int inPlane = kGeometry.size[0] * kGeometry.size[1] * kGeometry.size[2] / kGeometry.size[axis];
    EXPECT_GE(checked, inPlane * 3 / 4) << "most of the slice must be inside the view";
  }

  // Axial: x to the right, y downwards (anterior up). Coronal: x to the
  // right, z up. Sagittal: y to the right, z up.
  const auto axialX = ScreenStep(shown.View(0), kGeometry, 0);
  const auto axialY = ScreenStep(shown.View(0), kGeometry, 1);
  EXPECT_GT(axialX[0], 5.0);
  EXPECT_NEAR(axialX[1], 0.0, 1e-6);
  // Display y grows upwards, so a negative step means that rising y indices move down the screen.
  EXPECT_LT(axialY[1], -5.0);
  EXPECT_NEAR(axialY[0], 0.0, 1e-6);
  const auto coronalX = ScreenStep(shown.View(1), kGeometry, 0);
  const auto coronalZ = ScreenStep(shown.View(1), kGeometry, 2);
  EXPECT_GT(coronalX[0], 5.0);
  EXPECT_GT(coronalZ[1], 5.0);
  const auto sagittalY = ScreenStep(shown.View(2), kGeometry, 1);
  const auto sagittalZ = ScreenStep(shown.View(2), kGeometry, 2);
  EXPECT_GT(sagittalY[0], 5.0);
  EXPECT_GT(sagittalZ[1], 5.0);
  // Spacing is kept: one voxel step is as long on screen as its millimetres.
  EXPECT_NEAR(std::fabs(axialY[1]) / axialX[0], kGeometry.spacing[1] / kGeometry.spacing[0], 0.02);
  // The expected ratio is 3.0 / 2.0 = 1.5 here and 1.5 / 2.0 = 0.75 for the axial pair above.
  // Square voxels on screen would give 1 in both places.
  EXPECT_NEAR(coronalZ[1] / coronalX[0], kGeometry.spacing[2] / kGeometry.spacing[0], 0.02);
}

TEST(SlicerViews, ChangingTheSliceChangesThePicture)
{
  ShownImage shown;
  shown.HideDecorations();
  shown.RenderAll();
  for (int i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(kViewNames[i]);
    Slicer* view = shown.View(i);
    // The pixels are captured before the slice changes, so they can be compared with the later
    // picture of the same window.
    const Pixels before(view->GetRenderWindow());
    const int slice = view->GetSlice();
    // The views start on slices 3, 4 and 5 of 8, 10 and 12, so one step further stays inside the
    // image and is not clamped. The assertion below confirms that the step was taken before any
    // pixels are compared.
    view->SetSlice(slice + 1);
    ASSERT_EQ(view->GetSlice(), slice + 1);
    view->Render();
    ProcessEvents();
    const Pixels after(view->GetRenderWindow());
    int changed = 0;
    for (int y = 0; y < after.Height(); y += 3)
    {
      for (int x = 0; x < after.Width(); x += 3)
      {
        // One pixel in nine is sampled, every third in each direction. Comparing red alone is
        // enough because the decorations are hidden and the image is grey, so the channels move
        // together.
        changed += before.At(x, y).r != after.At(x, y).r ? 1 : 0;
      }
    }
    EXPECT_GT(changed, 1000);
    // A changed picture could still be the wrong slice, so the new one is also checked voxel by
    // voxel against the slice number the view reports.
    ExpectSliceShown(view, kGeometry, PositionCode, std::string("slicer-next-") + kViewNames[i]);
  }
}

TEST(SlicerViews, ThinImagesAreShownAxiallyInEveryView)
{
  // Three slices along z is the largest count for which this test expects the axial fallback; the
  // image with four slices below marks the other side of the limit.
  const Geometry thin{ { 9, 7, 3 }, { 1.0, 1.0, 1.0 }, { 0.0, 0.0, 0.0 } };
  ShownImage shown(thin);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(shown.View(i)->GetOrientation(), 2) << kViewNames[i];
    EXPECT_STREQ(LayersOf(shown.View(i)).cornerText->GetText(0), "Axial");
  }
  // Four slices along z are enough for the other orientations.
  const Geometry four{ { 9, 7, 4 }, { 1.0, 1.0, 1.0 }, { 0.0, 0.0, 0.0 } };
  ShownImage shownFour(four);
  EXPECT_EQ(shownFour.View(1)->GetOrientation(), 1);
  EXPECT_EQ(shownFour.View(2)->GetOrientation(), 0);
}

TEST(SlicerViews, CornerTextsNameTheOrientationAndTheImage)
{
  ShownImage shown;
  const char* const names[3] = { "Axial", "Coronal", "Sagittal" };
  for (int i = 0; i < 3; ++i)
  {
    // Corner annotation texts are numbered from the lower left: 0 is lower left, 1 lower right, 2
    // upper left and 3 upper right. The orientation therefore stands at the bottom left and the
    // series description at the top left.
    EXPECT_STREQ(LayersOf(shown.View(i)).cornerText->GetText(0), names[i]);
    shown.View(i)->SetImageSeriesDescription("t1ce");
    EXPECT_STREQ(LayersOf(shown.View(i)).cornerText->GetText(2), "t1ce");
    EXPECT_TRUE(shown.View(i)->GetCornerAnnotationVisibility());
  }
}

TEST(SlicerViews, AnInvalidOrientationIsReportedAndChangesNothing)
{
  ShownImage shown;
  Slicer* view = shown.View(1);
  std::string reported;
  auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
  // SetCallback() takes a plain function pointer, so the lambda cannot capture anything. The
  // string reaches it through the client data pointer instead, and the message arrives as the
  // event's call data.
  observer->SetClientData(&reported);
  observer->SetCallback([](vtkObject*, unsigned long, void* clientData, void* callData)
                        { *static_cast<std::string*>(clientData) = static_cast<const char*>(callData); });
  view->AddObserver(vtkCommand::ErrorEvent, observer);
  const int slice = view->GetSlice();
  // Valid orientations are 0, 1 and 2. The view stands at 1 beforehand, so a fallback to axial or
  // a clamp to 2 would be noticed by the checks that follow.
  view->SetSliceOrientation(5);
  EXPECT_NE(reported.find("Error - invalid slice orientation 5"), std::string::npos) << reported;
  EXPECT_EQ(view->GetOrientation(), 1);
  EXPECT_EQ(view->GetSlice(), slice);
}

TEST(SlicerViews, SetImageKeepsASliceInsideAndMovesTheLastSliceToTheMiddle)
{
  ShownImage shown;
  Slicer* axial = shown.View(0);
  struct Case
  {
    int slice;
    int expected;
  };
  // Axial slices 0 ... 7; the last slice counts as outside.
  const Case cases[] = { { 0, 0 }, { 5, 5 }, { 6, 6 }, { 7, 3 } };
  for (const Case& c : cases)
  {
    axial->SetSlice(c.slice);
    // Confirms that SetSlice() itself accepts each start value, 7 included. The move from 7 to (8
    // - 1) / 2 = 3 must then come from SetImage().
    ASSERT_EQ(axial->GetSlice(), c.slice);
    axial->SetImage(shown.converter->GetOutput(), shown.transform);
    EXPECT_EQ(axial->GetSlice(), c.expected) << "slice " << c.slice;
  }
  // Without both inputs nothing changes.
  vtkImageData* before = axial->GetImage();
  // Each of the two calls lacks one input, so the image and the transform are both shown to be
  // required. The image held before must still be there afterwards.
  axial->SetImage(nullptr, shown.transform);
  axial->SetImage(shown.converter->GetOutput(), nullptr);
  EXPECT_EQ(axial->GetImage(), before);
}

TEST(SlicerViews, SetSliceClampsToTheRangeAndIgnoresTheSameSlice)
{
  ShownImage shown;
  Slicer* coronal = shown.View(1); // y: 0 ... 9
  // The coronal view looks along y, which has 10 slices, so 50 is held at 9 and -4 at 0.
  coronal->SetSlice(50);
  EXPECT_EQ(coronal->GetSlice(), 9);
  coronal->SetSlice(-4);
  EXPECT_EQ(coronal->GetSlice(), 0);
  // The extent lists the lower and upper bound of x, y and z in turn, so entries 2 and 3 are the y
  // bounds. Both equal the slice number because a coronal view displays a single y layer.
  EXPECT_EQ(coronal->GetDisplayExtent()[2], 0);
  EXPECT_EQ(coronal->GetDisplayExtent()[3], 0);
  coronal->SetSlice(6);
  EXPECT_EQ(coronal->GetDisplayExtent()[2], 6);
  const vtkMTimeType before = coronal->GetMTime();
  coronal->SetSlice(6);
  // An unchanged modification time shows that setting the current slice again returns without
  // marking the view modified, so pipelines that depend on it have no reason to run again.
  EXPECT_EQ(coronal->GetMTime(), before);
}

TEST(SlicerViews, CurrentPositionSnapsToVoxelCentresInsideTheImage)
{
  ShownImage shown;
  Slicer* view = shown.View(0);
  // Grid: x = -10 + 2i (i 0..11), y = 20 + 1.5j (j 0..9), z = -5 + 3k (k 0..7).
  struct Case
  {
    const char* name;
    std::array<double, 3> position;
    std::array<double, 3> expected;
  };
  // Each axis is converted to an index, rounded, held inside the image and converted back. For x =
  // -5.0 the index is (-5 + 10) / 2 = 2.5, which rounds to 3 and gives -10 + 2 * 3 = -4. For x =
  // -5.1 it is 2.45, which rounds to 2 and gives -6. A far position ends at the last index: -10 +
  // 2 * 11 = 12.
  const Case cases[] = {
    { "on a centre", { -6.0, 23.0, 1.0 }, { -6.0, 23.0, 1.0 } },
    { "half a voxel rounds away from zero", { -5.0, 23.75, 2.5 }, { -4.0, 24.5, 4.0 } },
    { "just below half rounds down", { -5.1, 23.7, 2.4 }, { -6.0, 23.0, 1.0 } },
    { "beyond the last voxel", { 500.0, 500.0, 500.0 }, { 12.0, 33.5, 16.0 } },
    { "before the first voxel", { -500.0, -500.0, -500.0 }, { -10.0, 20.0, -5.0 } },
  };
  for (const Case& c : cases)
  {
    // The view is axial, yet z is snapped to the voxel grid like x and y and not forced onto the
    // shown slice. The cursor test relies on this to place a position on another slice.
    view->SetCurrentPosition(c.position[0], c.position[1], c.position[2]);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_NEAR(view->GetCurrentPosition()[k], c.expected[k], 1e-9) << c.name << " axis " << k;
    }
  }
}

TEST(SlicerViews, InitialPositionIsTheCentreOfTheShownSlice)
{
  ShownImage shown;
  Slicer* view = shown.View(2); // sagittal, slice (12 - 1) / 2 = 5
  // Until a position is set, the view reports a marker value instead of a coordinate, so code
  // reading the position must compare with it first.
  EXPECT_EQ(view->GetCurrentPosition()[0], Slicer::UnsetPosition);
  view->SetInitPosition();
  // The position combines the shown slice along x with the middle voxel of the other two axes: y
  // index (10 - 1) / 2 = 4 and z index (8 - 1) / 2 = 3. That gives the world point (0, 26, 4).
  EXPECT_DOUBLE_EQ(view->GetCurrentPosition()[0], -10.0 + 2.0 * 5);
  EXPECT_DOUBLE_EQ(view->GetCurrentPosition()[1], 20.0 + 1.5 * 4);
  EXPECT_DOUBLE_EQ(view->GetCurrentPosition()[2], -5.0 + 3.0 * 3);
}

TEST(SlicerViews, CursorFollowsThePositionAndLeavesWhenItIsOnAnotherSlice)
{
  ShownImage shown;
  Slicer* view = shown.View(0);
  // Only the corner texts are hidden here, because the cursor is the thing under test and
  // HideDecorations() would switch it off too.
  LayersOf(view).cornerText->SetVisibility(0);
  // Position on the shown slice (z index 3), voxel (8, 2).
  const auto voxel = VoxelCentre(kGeometry, 8, 2, view->GetSlice());
  view->SetCurrentPosition(voxel[0], voxel[1], voxel[2]);
  view->Render();
  ProcessEvents();
  const auto centre = WorldToDisplay(view, voxel);
  // Voxel (1, 7) shares neither column nor row with the position at (8, 2). Mixing the coordinates
  // of the two gives one test point on each line of the crosshair: (centre x, far y) on the
  // vertical one and (far x, centre y) on the horizontal one. Both lie well away from the crossing
  // itself.
  const auto far = WorldToDisplay(view, VoxelCentre(kGeometry, 1, 7, view->GetSlice()));
  Pixels on(view->GetRenderWindow());
  on.SaveIfRequested("slicer-cursor");
  // The crosshair runs through the position: a pixel on its vertical line far
  // from the centre is reddish; a pixel off both lines is plain grey.
  EXPECT_TRUE(ReddishNear(on, centre[0], far[1]));
  EXPECT_TRUE(ReddishNear(on, far[0], centre[1]));
  EXPECT_FALSE(ReddishNear(on, far[0], far[1]));
  EXPECT_TRUE(LayersOf(view).cursor->GetOutline());

  // Active views draw the cursor green.
  view->SetActive(true);
  // Colour components run from 0 to 1. Checking red and green is enough to tell the two states
  // apart: (0.1, 1.0) when active, (1.0, 0.1) when not.
  double colour[3];
  LayersOf(view).cursorActor->GetProperty()->GetColor(colour);
  EXPECT_DOUBLE_EQ(colour[0], 0.1);
  EXPECT_DOUBLE_EQ(colour[1], 1.0);
  view->SetActive(false);
  LayersOf(view).cursorActor->GetProperty()->GetColor(colour);
  EXPECT_DOUBLE_EQ(colour[0], 1.0);
  EXPECT_DOUBLE_EQ(colour[1], 0.1);

  // On another slice the crosshair leaves the image.
  const auto elsewhere = VoxelCentre(kGeometry, 8, 2, view->GetSlice() + 2);
  // The new position keeps column 8 and row 2 and differs only in z, on slice 3 + 2 = 5. The
  // crosshair would fall on the same pixels as before if it were still drawn, so the same two
  // points are read again.
  view->SetCurrentPosition(elsewhere[0], elsewhere[1], elsewhere[2]);
  view->Render();
  ProcessEvents();
  Pixels off(view->GetRenderWindow());
  EXPECT_FALSE(ReddishNear(off, centre[0], far[1]));
  EXPECT_FALSE(ReddishNear(off, far[0], centre[1]));

  view->SetCursorVisibility(false);
  EXPECT_FALSE(view->GetCursorVisibility());
}

TEST(SlicerViews, MaskLabelsShowInTheirColoursOverTheImage)
{
  const Geometry flat{ { 12, 10, 8 }, { 2.0, 1.5, 3.0 }, { -10.0, 20.0, -5.0 } };
  // Being constexpr and read only by value, this can be used in the lambda below without a
  // capture.
  constexpr float kGrey = 100.0f;
  ShownImage shown(flat, [](int, int, int) { return kGrey; });
  shown.HideDecorations();
  vtkSmartPointer<vtkImageData> mask = MakeMask(flat);
  Slicer* view = shown.View(0);
  const int slice = view->GetSlice();
  // Labels 1 ... 9 on voxels (label, 2) of the shown slice; voxel (10, 6) stays 0.
  for (int label = 1; label <= 9; ++label)
  {
    // The label value equals the x index, so nine labels lie side by side in row 2 and can be
    // looked up by number. They are written before the mask is given to the views, so the first
    // render already has them.
    mask->SetScalarComponentFromFloat(label, 2, slice, 0, static_cast<float>(label));
  }
  for (int i = 0; i < 3; ++i)
  {
    shown.View(i)->SetMask(mask);
  }
  // Setting a mask also dims the image itself to 0.75, so the expected colours below start from a
  // darkened grey and not from the plain one.
  EXPECT_DOUBLE_EQ(view->GetImageActor()->GetOpacity(), 0.75);
  shown.RenderAll();
  Pixels pixels(view->GetRenderWindow());
  pixels.SaveIfRequested("slicer-mask-labels");

  // The row number is the label. Row 0 stands for the unlabelled background and is not read, since
  // the loop below starts at 1; voxels with value 0 are checked separately as plain grey.
  const double colours[10][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 },     { 1, 1, 0 },     { 0, 0, 1 },
                                  { 1, 0, 1 }, { 0, 1, 1 }, { 1, 0.5, 0.5 }, { 0.5, 1, 0.5 }, { 0.5, 0.5, 1 } };
  // Image grey at opacity 0.75 over black, then the label colour with alpha 0.5.
  const double imageGrey = ExpectedGrey(kGrey, kWindow, kLevel) * 0.75;
  for (int label = 1; label <= 9; ++label)
  {
    const auto display = WorldToDisplay(view, VoxelCentre(flat, label, 2, slice));
    const Rgb seen = pixels.At(Round(display[0]), Round(display[1]));
    // A grey of 100 maps to about 100 / 252 * 255 = 101, and 101 * 0.75 is about 76. Label 7 with
    // colour (1, 0.5, 0.5) then gives 127.5 + 38, about 165, in red and 63.75 + 38, about 102, in
    // green and blue.
    const double expected[3] = { colours[label][0] * 255 * 0.5 + imageGrey * 0.5,
                                 colours[label][1] * 255 * 0.5 + imageGrey * 0.5,
                                 colours[label][2] * 255 * 0.5 + imageGrey * 0.5 };
    EXPECT_NEAR(seen.r, expected[0], 4) << "label " << label;
    EXPECT_NEAR(seen.g, expected[1], 4) << "label " << label;
    EXPECT_NEAR(seen.b, expected[2], 4) << "label " << label;
  }
  // Voxel (10, 6) is outside the row of labels, so it must show the dimmed image without any tint.
  // Its pixel is used again below, once the voxel is drawn and once the mask is removed.
  const auto background = WorldToDisplay(view, VoxelCentre(flat, 10, 6, slice));
  const Rgb plain = pixels.At(Round(background[0]), Round(background[1]));
  EXPECT_NEAR(plain.r, imageGrey, 3);
  EXPECT_NEAR(plain.g, imageGrey, 3);

  // The mask also reaches the other views at the same voxel.
  Slicer* coronal = shown.View(1);
  // Coronal slice 2 cuts through row y = 2, where the labels lie. Label 1 sits at x = 1 on axial
  // slice 3, so it appears in this view at that x and z.
  coronal->SetSlice(2);
  coronal->Render();
  ProcessEvents();
  const auto redInCoronal = WorldToDisplay(coronal, VoxelCentre(flat, 1, 2, slice));
  EXPECT_TRUE(IsReddish(Pixels(coronal->GetRenderWindow()).At(Round(redInCoronal[0]), Round(redInCoronal[1]))));

  // A drawn voxel appears after the mask is marked modified.
  mask->SetScalarComponentFromFloat(10, 6, slice, 0, 1.0f);
  // Writing a voxel is not enough for the pipeline to notice. Modified() raises the mask's time
  // stamp, and the next render then maps the colours again.
  mask->Modified();
  view->Render();
  ProcessEvents();
  EXPECT_TRUE(IsReddish(Pixels(view->GetRenderWindow()).At(Round(background[0]), Round(background[1]))));

  view->RemoveMask();
  EXPECT_EQ(view->GetMask(), nullptr);
  view->Render();
  ProcessEvents();
  // The voxel was red just before, so losing the red at the same pixel shows that the mask layer
  // is gone from the picture and not only from the view's bookkeeping.
  EXPECT_FALSE(IsReddish(Pixels(view->GetRenderWindow()).At(Round(background[0]), Round(background[1]))));
}

// A slice of the mask that shows no label is left out of the drawing (no
// translucent layer to blend); the picture is the same as with the layer
// drawn, and a label drawn, shown again or reached by a step appears at the
// next render of the window, also one Qt or VTK asks for without the view.
TEST(SlicerViews, MaskSliceIsDrawnOnlyWhileItShowsALabel)
{
  constexpr float kGrey = 100.0f;
  ShownImage shown(kGeometry, [](int, int, int) { return kGrey; });
  shown.HideDecorations();
  vtkSmartPointer<vtkImageData> mask = MakeMask(kGeometry);
  for (int i = 0; i < 3; ++i)
  {
    // All three views share this mask. That matters further down, where a label is hidden through
    // view 1 and the effect is read in view 0.
    shown.View(i)->SetMask(mask);
  }
  Slicer* view = shown.View(0);
  const int slice = view->GetSlice();
  shown.RenderAll();
  const auto voxel = WorldToDisplay(view, VoxelCentre(kGeometry, 3, 4, slice));
  // Takes a new capture on each call but reads the same pixel. The position can be computed once
  // because moving through axial slices changes only z, which runs along the line of sight.
  const auto seen = [&] { return Pixels(view->GetRenderWindow()).At(Round(voxel[0]), Round(voxel[1])); };
  // Image grey at opacity 0.75 over black; label 2 (green) with alpha 0.5 over it.
  const double imageGrey = ExpectedGrey(kGrey, kWindow, kLevel) * 0.75;
  const auto expectGrey = [&](const char* when)
  {
    const Rgb pixel = seen();
    EXPECT_NEAR(pixel.r, imageGrey, 3) << when;
    EXPECT_NEAR(pixel.g, imageGrey, 3) << when;
    EXPECT_NEAR(pixel.b, imageGrey, 3) << when;
  };
  const auto expectGreen = [&](const char* when)
  {
    // With the image grey at about 76, label 2 gives 38 in red and blue and 127.5 + 38, about 165,
    // in green.
    const Rgb pixel = seen();
    EXPECT_NEAR(pixel.r, imageGrey * 0.5, 4) << when;
    EXPECT_NEAR(pixel.g, 255 * 0.5 + imageGrey * 0.5, 4) << when;
    EXPECT_NEAR(pixel.b, imageGrey * 0.5, 4) << when;
  };
  const auto renderWindowOnly = [&]
  {
    // Calls the VTK window directly and bypasses Slicer::Render(). Work done only in the view's
    // own Render() would be missed here, so the choice whether to draw the layer has to happen
    // while VTK draws.
    view->GetRenderWindow()->Render();
    ProcessEvents();
  };

  // VTK asks each prop this question to decide whether a translucent pass is needed. A false
  // answer from the mask actor therefore keeps the layer out of that pass.
  EXPECT_FALSE(LayersOf(view).mask->HasTranslucentPolygonalGeometry()) << "empty mask";
  expectGrey("empty mask");

  mask->SetScalarComponentFromFloat(3, 4, slice, 0, 2.0f);
  mask->Modified();
  renderWindowOnly();
  // The answer is read after the window was rendered and is backed by the pixel check that
  // follows, so neither a stale flag nor a correct flag with a missing colour would pass.
  EXPECT_TRUE(LayersOf(view).mask->HasTranslucentPolygonalGeometry()) << "label drawn";
  expectGreen("label drawn, window rendered without the view");

  // A neighbouring slice without labels, then back.
  view->SetSlice(slice + 1);
  view->Render();
  ProcessEvents();
  EXPECT_FALSE(LayersOf(view).mask->HasTranslucentPolygonalGeometry()) << "slice without labels";
  expectGrey("slice without labels");
  view->SetSlice(slice);
  view->Render();
  ProcessEvents();
  expectGreen("back on the labelled slice");

  // Hidden through the label map (by another view of the mask), shown again.
  shown.View(1)->ShowLabelOnMap(1);
  view->Render();
  ProcessEvents();
  // Voxel (3, 4) holds label 2, and the call on view 1 leaves only label 1 shown. The slice still
  // contains a label, but none that is visible, and that must count as empty.
  EXPECT_FALSE(LayersOf(view).mask->HasTranslucentPolygonalGeometry()) << "label hidden";
  expectGrey("label hidden");
  shown.View(1)->ResetMap();
  view->Render();
  ProcessEvents();
  expectGreen("label shown again");

  // Erased again.
  mask->SetScalarComponentFromFloat(3, 4, slice, 0, 0.0f);
  // Erasing is a write of 0 followed by Modified(), the same route as drawing. The layer must also
  // drop out again when only the window is rendered.
  mask->Modified();
  renderWindowOnly();
  EXPECT_FALSE(LayersOf(view).mask->HasTranslucentPolygonalGeometry()) << "label erased";
  expectGrey("label erased");
}

TEST(SlicerViews, MaskOpacityAcceptsBothScalesAndGivesTheLayerAndTheTableOneValue)
{
  struct Case
  {
    double given;
    double stored;
  };
  // Tenths above 1; beyond either scale the value is held at its end.
  const Case cases[] = { { 5.0, 0.5 }, { 0.3, 0.3 },  { 1.0, 1.0 },  { 10.0, 1.0 },
                         { 0.0, 0.0 }, { 15.0, 1.0 }, { -0.4, 0.0 }, { -7.0, 0.0 } };
  ShownImage shown;
  Slicer* view = shown.View(0);
  view->SetMask(MakeMask(kGeometry));
  for (const Case& c : cases)
  {
    view->SetMaskOpacity(c.given);
    EXPECT_DOUBLE_EQ(view->GetMaskOpacity(), c.stored) << c.given;
    // The layer follows the new opacity at once, whereas the table read further down needs another
    // SetMask(). Keeping both checks shows that the two places end up with one value.
    EXPECT_DOUBLE_EQ(LayersOf(view).mask->GetOpacity(), c.stored) << c.given;
    // The colour table takes the opacity at the next SetMask.
    view->SetMask(view->GetMask());
    double colour[4];
    LayersOf(view).maskTable->GetTableValue(1, colour);
    // One step of an 8-bit table is 1 / 255, about 0.004. An opacity of 0.3 corresponds to 76.5
    // steps and cannot be stored exactly, so an exact comparison would fail.
    EXPECT_NEAR(colour[3], c.stored, 1.0 / 255.0) << c.given; // the table holds 8-bit values
  }
}

TEST(SlicerViews, LabelMapHidesLabelsThroughTheColourTableAndKeepsTheMask)
{
  ShownImage shown(kGeometry, [](int, int, int) { return 0.0f; });
  shown.HideDecorations();
  Slicer* view = shown.View(0);
  const int slice = view->GetSlice();
  vtkSmartPointer<vtkImageData> mask = MakeMask(kGeometry);
  // Voxel x index k (0 ... 4) on row 0 of the shown slice holds label k;
  // voxel 5 holds 12, a value beyond the table's labels.
  for (int label = 0; label <= 4; ++label)
  {
    mask->SetScalarComponentFromFloat(label, 0, slice, 0, static_cast<float>(label));
  }
  mask->SetScalarComponentFromFloat(5, 0, slice, 0, 12.0f);
  // Reads the voxel values from the mask itself, not from the picture, so the test can tell a
  // hidden label from an erased one.
  auto labels = [&mask, slice]()
  {
    std::string text;
    for (int x = 0; x <= 5; ++x)
    {
      text += std::to_string(static_cast<int>(mask->GetScalarComponentAsFloat(x, 0, slice, 0))) + " ";
    }
    return text;
  };
  // A label is shown while the view's colour table gives it an opacity.
  auto shownLabels = [view]()
  {
    std::string text;
    for (int label = 1; label <= 9; ++label)
    {
      // Gives one character per label, the digit when it is visible and a dash when it is not.
      // Showing only label 3 reads as --3------, so one comparison covers all nine labels.
      text += LayersOf(view).maskTable->GetTableValue(label)[3] > 0.0 ? std::to_string(label) : "-";
    }
    return text;
  };
  // Something coloured is seen at a voxel (the image is black).
  auto coloured = [&](int x)
  {
    // Every call renders first, so changes made just before it, such as a new label choice or a
    // modified mask, are included in the pixels.
    view->Render();
    ProcessEvents();
    const auto display = WorldToDisplay(view, VoxelCentre(kGeometry, x, 0, slice));
    const Rgb seen = Pixels(view->GetRenderWindow()).At(Round(display[0]), Round(display[1]));
    // The image is black, so a hidden voxel sums to about 0. The darkest case, a pure colour such
    // as label 1 at half opacity, still gives about 127, well above the limit of 60.
    return seen.r + seen.g + seen.b > 60;
  };
  const std::string allLabels = "0 1 2 3 4 12 ";

  view->ResetMap(); // no mask yet: nothing happens
  view->SetMask(mask);
  view->ResetMap();
  EXPECT_EQ(shownLabels(), "123456789");
  EXPECT_TRUE(coloured(1) && coloured(3) && coloured(5));

  view->ShowLabelOnMap(3);
  EXPECT_EQ(shownLabels(), "--3------");
  // The mask values are compared after hiding, because a choice of labels may change the table but
  // must leave the stored voxels alone.
  EXPECT_EQ(labels(), allLabels);
  EXPECT_DOUBLE_EQ(LayersOf(view).maskTable->GetTableValue(1)[3], 0.0);
  // The label that stays visible keeps the default mask opacity of 0.5 and is not raised to full
  // strength.
  EXPECT_NEAR(LayersOf(view).maskTable->GetTableValue(3)[3], 0.5, 1.0 / 255.0);
  EXPECT_FALSE(coloured(1));
  EXPECT_TRUE(coloured(3));
  EXPECT_FALSE(coloured(5)) << "values beyond the labels hide with a label map";

  view->AddLabelToMap(1);
  // The label joins the ones already shown, so 3 stays visible. ShowLabelOnMap() in contrast
  // replaces the selection.
  EXPECT_EQ(shownLabels(), "1-3------");
  EXPECT_TRUE(coloured(1));
  EXPECT_FALSE(coloured(2));

  // Drawing while labels are hidden changes the mask as usual.
  mask->SetScalarComponentFromFloat(6, 0, slice, 0, 2.0f);
  mask->Modified();
  // Voxel 6 now holds label 2, which is not among the shown labels 1 and 3. The write succeeds but
  // stays invisible until ResetMap(), after which the value and the colour are both checked.
  EXPECT_FALSE(coloured(6));

  view->ResetMap();
  EXPECT_EQ(shownLabels(), "123456789");
  EXPECT_EQ(labels(), allLabels);
  EXPECT_EQ(static_cast<int>(mask->GetScalarComponentAsFloat(6, 0, slice, 0)), 2);
  // Voxel 5 with the value 12 is visible again as well, so values beyond the labels are hidden
  // only while a selection is active.
  EXPECT_TRUE(coloured(2) && coloured(4) && coloured(5) && coloured(6));

  // Adding a label while every label is shown keeps every label shown.
  view->AddLabelToMap(4);
  EXPECT_EQ(shownLabels(), "123456789");
}

TEST(SlicerViews, LabelMapChoiceReachesEveryViewOfTheMaskAtItsNextRender)
{
  ShownImage first(kGeometry, [](int, int, int) { return 0.0f; });
  ShownImage second(kGeometry, [](int, int, int) { return 0.0f; });
  vtkSmartPointer<vtkImageData> mask = MakeMask(kGeometry);
  for (int i = 0; i < 3; ++i)
  {
    first.View(i)->SetMask(mask);
    // Views of two separate images share one mask object here, so the choice of labels has to
    // travel with the mask and cannot be kept in one view or one image.
    second.View(i)->SetMask(mask);
  }
  first.View(0)->ShowLabelOnMap(2);
  // The view picks up the choice made elsewhere when it renders; its table is read only after
  // that. Without this call the test would be reading the table from before the change.
  second.View(2)->Render();
  EXPECT_DOUBLE_EQ(LayersOf(second.View(2)).maskTable->GetTableValue(1)[3], 0.0);
  EXPECT_NEAR(LayersOf(second.View(2)).maskTable->GetTableValue(2)[3], 0.5, 1.0 / 255.0);
  // Any view can bring every label back.
  second.View(1)->ResetMap();
  // The reset was made through a view of the other image, and this view had chosen label 2 itself.
  // Its own earlier choice must not survive the reset.
  first.View(0)->Render();
  EXPECT_NEAR(LayersOf(first.View(0)).maskTable->GetTableValue(1)[3], 0.5, 1.0 / 255.0);
  // A view given another mask shows all of that mask's labels.
  vtkSmartPointer<vtkImageData> other = MakeMask(kGeometry);
  first.View(0)->ShowLabelOnMap(5);
  // Label 5 was just selected for the shared mask. Label 1 being visible here, with no render in
  // between, shows that SetMask() replaces the table along with the mask and that the old
  // selection stays with the old mask.
  second.View(0)->SetMask(other);
  EXPECT_NEAR(LayersOf(second.View(0)).maskTable->GetTableValue(1)[3], 0.5, 1.0 / 255.0);
  // A render without a change leaves the table alone (no needless re-mapping).
  const vtkMTimeType unchanged = LayersOf(first.View(0)).maskTable->GetMTime();
  // The time stamp is read right after ShowLabelOnMap(5) on this same view, with no render
  // between. Both renders must leave it unchanged, so the view's own table has to be up to date as
  // soon as that call returns.
  first.View(0)->Render();
  first.View(0)->Render();
  EXPECT_EQ(LayersOf(first.View(0)).maskTable->GetMTime(), unchanged);
}

TEST(SlicerViews, PointsAreDrawnInTheColourOfTheirKindOnTheirSliceOnly)
{
  ShownImage shown(kGeometry, [](int, int, int) { return 0.0f; });
  shown.HideDecorations();
  Slicer* view = shown.View(0);
  const int slice = view->GetSlice();
  const auto onSlice = VoxelCentre(kGeometry, 5, 5, slice);
  // Same column and row as the first point, two slices further. If it were drawn on the wrong
  // slice, it would land on exactly the pixels that are read for the first one.
  const auto otherSlice = VoxelCentre(kGeometry, 5, 5, slice + 2);

  struct Case
  {
    int type;
    std::array<double, 3> colour;
  };
  // Kind 7 stands for a number without a colour of its own and is expected in black. The other
  // three kinds each combine full and 0.1 channels differently, so mixing them up fails on at
  // least one channel.
  const Case cases[] = {
    { 0, { 0.1, 1.0, 0.1 } }, { 1, { 1.0, 0.1, 1.0 } }, { 2, { 1.0, 1.0, 0.1 } }, { 7, { 0.0, 0.0, 0.0 } }
  };
  // The lists outlive the view's use of them, as the main window's do.
  Landmarks lists[4] = { Landmarks(0), Landmarks(1), Landmarks(2), Landmarks(7) };
  for (int n = 0; n < 4; ++n)
  {
    const Case& c = cases[n];
    Landmarks& list = lists[n];
    SCOPED_TRACE("kind " + std::to_string(c.type));
    // The radius argument is 0 here, because this test reads the arm of the cross; circles with a
    // radius have their own test below.
    ASSERT_TRUE(list.AddLandmark(static_cast<float>(onSlice[0]), static_cast<float>(onSlice[1]),
                                 static_cast<float>(onSlice[2]), 0.0f, 0.0, 4));
    view->SetLandmarks(&list, c.type);
    EXPECT_EQ(view->GetLandmarks(), &list);
    EXPECT_EQ(view->GetLandmarksType(), c.type);
    double colour[3];
    LayersOf(view).cross->GetProperty()->GetColor(colour);
    EXPECT_NEAR(colour[0], c.colour[0], 1e-12);
    EXPECT_NEAR(colour[1], c.colour[1], 1e-12);
    EXPECT_NEAR(colour[2], c.colour[2], 1e-12);
    LayersOf(view).circle->GetProperty()->GetColor(colour);
    // The complete colour is checked on the cross; for the circle and the number text, one channel
    // each shows that they follow the kind too.
    EXPECT_NEAR(colour[1], c.colour[1], 1e-12);
    LayersOf(view).labelMapper->GetLabelTextProperty()->GetColor(colour);
    EXPECT_NEAR(colour[2], c.colour[2], 1e-12);
    view->Render();
    ProcessEvents();
    Pixels pixels(view->GetRenderWindow());
    pixels.SaveIfRequested("slicer-points-kind-" + std::to_string(c.type));
    // The cross arm 2 mm to the right of the point (the arm reaches 3 mm).
    const auto arm = WorldToDisplay(view, { onSlice[0] + 2.0, onSlice[1], onSlice[2] });
    // The arm is one voxel (2 mm) to the right of the centre, inside the 3 mm reach. Taking the
    // brightest pixel nearby finds the line even when rounding puts the position beside it.
    const Rgb seen = BrightestNear(pixels, arm[0], arm[1]);
    if (c.type == 7)
    {
      // Black on a black image cannot be told apart from nothing drawn, so for this kind the
      // pixels only show that no stray colour appears.
      EXPECT_LT(seen.r + seen.g + seen.b, 10);
    }
    else
    {
      // The kind's colour at opacity 0.7 over a black image; a one-pixel line
      // between two pixel rows lights both at part strength, so compare the
      // hue: every channel in proportion to the brightest one.
      const int brightest = std::max({ seen.r, seen.g, seen.b });
      EXPECT_GT(brightest, 80);
      // A line at full strength reaches 255 * 0.7 = 178.5, so a brighter pixel would mean that the
      // opacity was not applied.
      EXPECT_LE(brightest, 255 * 0.7 + 3);
      // With a brightest channel of 178, kind 0 with colour (0.1, 1.0, 0.1) is expected at about
      // (18, 178, 18). A line at half strength scales all three values alike and still passes.
      EXPECT_NEAR(seen.r, c.colour[0] * brightest, 12);
      EXPECT_NEAR(seen.g, c.colour[1] * brightest, 12);
      EXPECT_NEAR(seen.b, c.colour[2] * brightest, 12);
    }
    view->SetLandmarks(nullptr, 0); // ignored
    view->SetLandmarks(&list, -1);  // ignored
    // A null list and a negative kind are each refused as a whole, so the view keeps the list and
    // the kind it had.
    EXPECT_EQ(view->GetLandmarksType(), c.type);

    // Put on another slice, the point is no longer drawn here.
    list.Clear();
    ASSERT_TRUE(list.AddLandmark(static_cast<float>(otherSlice[0]), static_cast<float>(otherSlice[1]),
                                 static_cast<float>(otherSlice[2]), 0.0f, 0.0, 4));
    // The list changed behind the view's back, and this call asks the view to take over the new
    // contents explicitly. The step further down leaves it out.
    view->UpdateLandmarks();
    view->Render();
    ProcessEvents();
    const Rgb gone = BrightestNear(Pixels(view->GetRenderWindow()), arm[0], arm[1]);
    EXPECT_LT(gone.r + gone.g + gone.b, 10);
    // Back on the shown slice, it is drawn again.
    if (c.type != 7)
    {
      list.Clear();
      ASSERT_TRUE(list.AddLandmark(static_cast<float>(onSlice[0]), static_cast<float>(onSlice[1]),
                                   static_cast<float>(onSlice[2]), 0.0f, 0.0, 4));
      // UpdateLandmarks() is not called this time, so Render() alone has to notice that the list
      // changed and build the point again.
      view->Render();
      ProcessEvents();
      const Rgb back = BrightestNear(Pixels(view->GetRenderWindow()), arm[0], arm[1]);
      EXPECT_GT(back.r + back.g + back.b, 100);
    }
  }
}

TEST(SlicerViews, PointCirclesHaveThePointsRadiusAndVisibilityCanBeSwitched)
{
  ShownImage shown(kGeometry, [](int, int, int) { return 0.0f; });
  shown.HideDecorations();
  Slicer* view = shown.View(0);
  const auto centre = VoxelCentre(kGeometry, 5, 5, view->GetSlice());
  Landmarks seeds(Landmarks::SeedPointType);
  // The fourth argument is the radius in millimetres, which the circle must reproduce on screen.
  ASSERT_TRUE(seeds.AddLandmark(static_cast<float>(centre[0]), static_cast<float>(centre[1]),
                                static_cast<float>(centre[2]), 6.0f, 0.0, 0));
  view->SetLandmarks(&seeds, 1);
  view->Render();
  ProcessEvents();
  Pixels pixels(view->GetRenderWindow());
  pixels.SaveIfRequested("slicer-seed-circle");
  auto magentaNear = [&](const std::array<double, 3>& world)
  {
    const auto display = WorldToDisplay(view, world);
    for (int dy = -1; dy <= 1; ++dy)
    {
      for (int dx = -1; dx <= 1; ++dx)
      {
        const Rgb p = pixels.At(Round(display[0]) + dx, Round(display[1]) + dy);
        // The seed colour (1.0, 0.1, 1.0) at opacity 0.7 gives about (178, 18, 178) at full
        // strength. The limits accept a weakened line but reject the black image and a grey of any
        // brightness.
        if (p.r > 120 && p.b > 120 && p.g < 60)
        {
          return true;
        }
      }
    }
    return false;
  };
  // On the circle of radius 6 mm, along the diagonal (away from the cross).
  const double d = 6.0 / std::sqrt(2.0);
  // 6 / sqrt(2) is about 4.24 mm along each axis, so the point is exactly 6 mm from the centre.
  // The diagonal avoids the arms of the cross, which have the same colour and could be mistaken
  // for the circle.
  EXPECT_TRUE(magentaNear({ centre[0] + d, centre[1] + d, centre[2] }));
  EXPECT_TRUE(magentaNear({ centre[0] - d, centre[1] + d, centre[2] }));
  // This point is 2 * sqrt(2), about 2.83 mm, from the centre: inside the circle and off the
  // cross. It shows that the circle is an outline and not a filled disc.
  EXPECT_FALSE(magentaNear({ centre[0] + 2.0, centre[1] + 2.0, centre[2] }));

  view->SetLandmarksVisibility(false);
  EXPECT_FALSE(view->GetLandmarksVisibility());
  // One switch must reach all three parts of a point: the cross, the number and the circle.
  // Leaving one out would keep a stray part on screen.
  EXPECT_EQ(LayersOf(view).cross->GetVisibility(), 0);
  EXPECT_EQ(LayersOf(view).labels->GetVisibility(), 0);
  EXPECT_EQ(LayersOf(view).circle->GetVisibility(), 0);
}

TEST(SlicerViews, PointNumbersSitThreeMillimetresBesideThePointInTheViewPlane)
{
  ShownImage shown;
  Landmarks tissue(Landmarks::TissuePointType);
  // In each view the number ends up to the upper right of its point. Axial uses -3 for y because y
  // grows downwards on that screen, while z grows upwards in the other two. The third component is
  // 0, so the text stays in the plane of the slice.
  const double expected[3][3] = { { 3, -3, 0 }, { 3, 0, 3 }, { 0, 3, 3 } }; // axial, coronal, sagittal
  for (int i = 0; i < 3; ++i)
  {
    shown.View(i)->SetLandmarks(&tissue, 2);
    vtkTransform* shift = LayersOf(shown.View(i)).labelMapper->GetTransform();
    ASSERT_NE(shift, nullptr);
    double moved[3];
    // Moving the origin yields the pure translation of the transform, so its offset can be
    // compared directly.
    shift->TransformPoint(std::array<double, 3>{ 0, 0, 0 }.data(), moved);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(moved[k], expected[i][k]) << kViewNames[i] << " axis " << k;
    }
    EXPECT_STREQ(LayersOf(shown.View(i)).labelMapper->GetLabelFormat(), "%.0f");
    EXPECT_EQ(LayersOf(shown.View(i)).labelMapper->GetLabelTextProperty()->GetFontSize(), 10);
  }
}

TEST(SlicerViews, OverlayIsBlendedThroughItsOwnWindowLevel)
{
  const Geometry flat{ { 12, 10, 8 }, { 2.0, 1.5, 3.0 }, { -10.0, 20.0, -5.0 } };
  ShownImage shown(flat, [](int, int, int) { return 0.0f; });
  shown.HideDecorations();
  // The overlay is split at x = 6 into a dark and a bright half, so one picture shows both ends of
  // its window.
  auto overlayImage = MakeImage(flat, [](int x, int, int) { return x < 6 ? 0.0f : 200.0f; });
  auto overlayConverter = ImageToVTKImageFilter<ImageType>::New();
  overlayConverter->SetInput(overlayImage);
  overlayConverter->Update();
  Slicer* view = shown.View(0);
  view->SetOverlay(overlayConverter->GetOutput());
  ASSERT_NE(view->GetOverlayMapper(), nullptr);
  // The overlay window spans 0 to 200, so the value 200 becomes full white, and half opacity over
  // black gives 127.5. Through the image's own window of 252 it would be about 202 and blend to
  // 101, which the tolerance of 4 rejects.
  view->GetOverlayMapper()->SetWindow(200.0);
  view->GetOverlayMapper()->SetLevel(100.0);
  EXPECT_DOUBLE_EQ(LayersOf(view).overlay->GetOpacity(), 0.5);
  view->Render();
  ProcessEvents();
  Pixels pixels(view->GetRenderWindow());
  const auto bright = WorldToDisplay(view, VoxelCentre(flat, 9, 4, view->GetSlice()));
  const auto dark = WorldToDisplay(view, VoxelCentre(flat, 2, 4, view->GetSlice()));
  EXPECT_NEAR(pixels.At(Round(bright[0]), Round(bright[1])).g, 255 * 0.5, 4);
  EXPECT_NEAR(pixels.At(Round(dark[0]), Round(dark[1])).g, 0, 3);

  view->SetOverlayOpacity(1.0);
  EXPECT_DOUBLE_EQ(view->GetOverlayOpacity(), 1.0);
  EXPECT_NEAR(Pixels(view->GetRenderWindow()).At(Round(bright[0]), Round(bright[1])).g, 255, 3);

  view->RemoveOverlay();
  // The stored overlay image must be released along with the layer, and the bright side must fall
  // back to the black image at the next render.
  EXPECT_EQ(LayersOf(view).overlayImage, nullptr);
  view->Render();
  ProcessEvents();
  EXPECT_NEAR(Pixels(view->GetRenderWindow()).At(Round(bright[0]), Round(bright[1])).g, 0, 3);
}

TEST(SlicerViews, WindowAndLevelStretchAPresetsTable)
{
  ShownImage shown;
  Slicer* view = shown.View(0);
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetTableRange(0, 250);
  table->Build();
  view->GetWindowLevel()->SetLookupTable(table);
  view->SetColorLevel(50.0);
  view->SetColorWindow(40.0);
  // The table range is the level plus and minus half the window: 50 - 20 = 30 and 50 + 20 = 70.
  // The initial range of 0 to 250 is replaced, so the preset's colours are stretched over the new
  // span.
  EXPECT_DOUBLE_EQ(table->GetTableRange()[0], 30.0);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 70.0);
  EXPECT_DOUBLE_EQ(view->GetColorWindow(), 40.0);
  view->SetColorWindow(-20.0); // the table range uses the magnitude
  // Half the magnitude is 10, giving 40 to 60. Used with its sign, the window would put the lower
  // bound at 60 and the upper one at 40, a reversed range.
  EXPECT_DOUBLE_EQ(table->GetTableRange()[0], 40.0);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 60.0);
}

TEST(SlicerViews, HorizontalFlipMirrorsTheAxialView)
{
  ShownImage shown;
  Slicer* view = shown.View(0);
  // Column 0 is the left edge of the image, far from the centre line, so it must change sides when
  // the view is mirrored.
  const auto before = WorldToDisplay(view, VoxelCentre(kGeometry, 0, 4, view->GetSlice()));
  const double cameraZ = view->GetRenderer()->GetActiveCamera()->GetPosition()[2];
  view->FlipHorizontalView();
  // The flip moves the camera to the mirrored z position and looks at the slice from behind. The
  // image data stays as it is, so voxel indices and world positions keep their meaning.
  EXPECT_DOUBLE_EQ(view->GetRenderer()->GetActiveCamera()->GetPosition()[2], -cameraZ);
  const auto after = WorldToDisplay(view, VoxelCentre(kGeometry, 0, 4, view->GetSlice()));
  const int width = view->GetRenderWindow()->GetSize()[0];
  EXPECT_LT(before[0], width / 2.0);
  EXPECT_GT(after[0], width / 2.0);
  const double upBefore = view->GetRenderer()->GetActiveCamera()->GetViewUp()[1];
  view->FlipVerticalView();
  // The vertical flip reverses the camera's up direction, again without touching the data. It is
  // applied on top of the horizontal flip, so the comparison uses the value read just before it.
  EXPECT_DOUBLE_EQ(view->GetRenderer()->GetActiveCamera()->GetViewUp()[1], -upBefore);
}

TEST(SlicerViews, DisplayModeSwitchesTheRendererAndOpacityTheImage)
{
  ShownImage shown;
  Slicer* view = shown.View(0);
  EXPECT_TRUE(view->GetDisplayMode());
  view->SetDisplayMode(false);
  EXPECT_FALSE(view->GetDisplayMode());
  // Display mode acts on the renderer's draw flag. The view and its layers stay in place, so
  // switching it on again needs no new setup.
  EXPECT_EQ(view->GetRenderer()->GetDraw(), 0);
  view->SetDisplayMode(true);
  EXPECT_EQ(view->GetRenderer()->GetDraw(), 1);
  view->SetOpacity(0.25);
  EXPECT_DOUBLE_EQ(view->GetImageActor()->GetOpacity(), 0.25);
  view->SetComparisonMode(true);
  EXPECT_TRUE(view->GetComparisonMode());
}

TEST(SlicerViews, ExtentConversionRoundsDownIntoTheTargetGrid)
{
  auto source = vtkSmartPointer<vtkImageData>::New();
  source->SetOrigin(0.0, 0.0, 0.0);
  source->SetSpacing(1.0, 1.0, 1.0);
  auto target = vtkSmartPointer<vtkImageData>::New();
  target->SetOrigin(0.5, -2.0, 10.0);
  target->SetSpacing(2.0, 0.5, 3.0);
  const int sourceExtent[6] = { 0, 9, 3, 3, 10, 20 };
  int targetExtent[6];
  // Each bound is turned into a world position and then into a target index, rounded down.
  // Truncation would turn -0.25 into 0 instead of -1. The result is not limited to the target, so
  // an index may be negative; fitting it to the image is the job of ClipDisplayedExtent().
  Slicer::ConvertImageToImageDisplayExtent(source, sourceExtent, target, targetExtent);
  // x: (0 - 0.5) / 2 = -0.25 -> -1; (9 - 0.5) / 2 = 4.25 -> 4
  // y: (3 + 2) / 0.5 = 10 both; z: 0 / 3 = 0, 10 / 3 -> 3
  const int expected[6] = { -1, 4, 10, 10, 0, 3 };
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(targetExtent[i], expected[i]) << "bound " << i;
  }
}

TEST(SlicerViews, ExtentClippingClampsOverlapsAndCollapsesMisses)
{
  struct Case
  {
    const char* name;
    std::array<int, 6> extent;
    std::array<int, 6> bounds;
    std::array<int, 6> expected;
  };
  // A miss on one axis collapses all three: in the second case only x (20 to 30 against 0 to 10)
  // lies outside, yet y and z also end at their lower bounds. With a single z slice, z is not
  // tested for a miss: 7 to 9 against slice 4 simply becomes 4 to 4 and x and y are kept.
  const Case cases[] = {
    { "overlap is clamped", { -3, 20, 2, 4, 1, 9 }, { 0, 10, 0, 10, 0, 5 }, { 0, 10, 2, 4, 1, 5 } },
    { "miss collapses to the lower corner", { 20, 30, 2, 4, 1, 3 }, { 0, 10, 0, 10, 0, 5 }, { 0, 0, 0, 0, 0, 0 } },
    { "single z slice takes the slice", { 2, 5, 2, 5, 7, 9 }, { 0, 10, 0, 10, 4, 4 }, { 2, 5, 2, 5, 4, 4 } },
    { "single z slice ignores z when missing", { 12, 15, 2, 5, 7, 9 }, { 0, 10, 1, 10, 4, 4 }, { 0, 0, 1, 1, 4, 4 } },
  };
  ShownImage shown;
  for (const Case& c : cases)
  {
    // The extent is clipped in place through the pointer, so each case works on copies and the
    // table stays constant.
    std::array<int, 6> extent = c.extent;
    std::array<int, 6> bounds = c.bounds;
    shown.View(0)->ClipDisplayedExtent(extent.data(), bounds.data());
    EXPECT_EQ(extent, c.expected) << c.name;
  }
}

TEST(SlicerViews, VoxelValuesComeFromTheWholeImageEvenWhenOnlyOneSliceIsShown)
{
  ShownImage shown;
  shown.RenderAll();
  Slicer* view = shown.View(0);
  vtkImageData* displayed = view->GetInput();
  int ix, iy, iz;
  // Another slice than the one shown.
  const int otherSlice = (view->GetSlice() + 3) % kGeometry.size[2];
  // Positions are given in voxel indices and rounded to the nearest one: 4.4 gives 4 and 6.5 gives
  // 7. The slice is (3 + 3) % 8 = 6, while the displayed image holds only slice 3, so the value
  // cannot come from the voxels held for display.
  EXPECT_DOUBLE_EQ(Slicer::GetScalarComponentAsDouble(displayed, 4.4, 6.5, otherSlice, ix, iy, iz, 0),
                   PositionCode(4, 7, otherSlice));
  EXPECT_EQ(ix, 4);
  EXPECT_EQ(iy, 7);
  EXPECT_EQ(iz, otherSlice);
  // Outside: NaN, and the rounded indices still come back.
  EXPECT_TRUE(std::isnan(Slicer::GetScalarComponentAsDouble(displayed, -0.6, 2.0, 1.0, ix, iy, iz, 0)));
  // -0.6 rounds to -1 and 11.6 to 12, one step beyond the valid columns 0 to 11. Callers must test
  // the result for NaN before they use the indices to address a voxel.
  EXPECT_EQ(ix, -1);
  EXPECT_TRUE(std::isnan(Slicer::GetScalarComponentAsDouble(displayed, 11.6, 2.0, 1.0, ix, iy, iz, 0)));
  EXPECT_EQ(ix, 12);
  EXPECT_TRUE(std::isnan(Slicer::GetScalarComponentAsDouble(nullptr, 1, 1, 1, ix, iy, iz, 0)));
  // The view still renders its own slice afterwards.
  shown.HideDecorations();
  // The read above asked for a slice the view does not show. Rendering again and checking the
  // voxels makes sure that this did not leave the view on the other slice.
  shown.RenderAll();
  ExpectSliceShown(view, kGeometry, PositionCode, "slicer-after-voxel-read");
}

TEST(SlicerViews, ClosingAViewLeavesTheSharedWindowWorking)
{
  ViewWindows windows;
  auto image = MakeImage(kGeometry, PositionCode);
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  converter->SetInput(image);
  converter->Update();
  auto transform = vtkSmartPointer<vtkTransform>::New();
  vtkRenderWindow* window = windows.Window(0);
  vtkRenderWindowInteractor* interactor = window->GetInteractor();
  // The window must already own an interactor before any view is attached; the checks further down
  // compare against this same object.
  ASSERT_NE(interactor, nullptr);
  {
    // The inner block bounds the view's lifetime: this is its only owner, so the view is released
    // at the closing brace while the window lives on.
    auto view = vtkSmartPointer<Slicer>::New();
    view->SetImage(converter->GetOutput(), transform);
    view->SetRenderWindow(0, window);
    EXPECT_TRUE(window->HasRenderer(view->GetRenderer()));
    EXPECT_EQ(interactor->GetRenderWindow(), window);
  }
  // The released view must take its renderer out of the window and its style out of the
  // interactor. The link between interactor and window has to survive, as the next view in this
  // window needs it.
  EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), 0);
  EXPECT_EQ(interactor->GetRenderWindow(), window);
  EXPECT_EQ(interactor->GetInteractorStyle(), nullptr);

  // A second image's view works in the same window afterwards.
  auto next = vtkSmartPointer<Slicer>::New();
  // The converter output and the transform are used a second time, so the first view must not have
  // changed them when it went away.
  next->SetImage(converter->GetOutput(), transform);
  next->SetRenderWindow(0, window);
  next->SetColorWindow(kWindow);
  next->SetColorLevel(kLevel);
  next->GetImageActor()->InterpolateOff();
  next->SetCursorVisibility(false);
  LayersOf(next).cornerText->SetVisibility(0);
  next->Render();
  ProcessEvents();
  // The voxel check proves that the new view really draws, which the renderer count alone would
  // not show.
  ExpectSliceShown(next, kGeometry, PositionCode, "slicer-second-view");
}

TEST(SlicerViews, IsASlicerAndAnImageViewer)
{
  auto view = vtkSmartPointer<Slicer>::New();
  EXPECT_STREQ(view->GetClassName(), "Slicer");
  EXPECT_TRUE(view->IsA("Slicer"));
  EXPECT_TRUE(view->IsA("vtkImageViewer2"));
  EXPECT_TRUE(view->IsA("vtkObject"));
  EXPECT_FALSE(view->IsA("vtkImageActor"));
  vtkSmartPointer<vtkObject> other;
  // NewInstance() returns an object that already carries one reference for the caller.
  // TakeReference() adopts it, whereas a plain assignment would add a second reference and the
  // object would never be freed.
  other.TakeReference(view->NewInstance());
  EXPECT_STREQ(other->GetClassName(), "Slicer");
  EXPECT_EQ(view->GetCurrentPosition()[1], Slicer::UnsetPosition);
  EXPECT_FALSE(view->GetActive());
  EXPECT_DOUBLE_EQ(view->GetMaskOpacity(), 0.5);
  EXPECT_DOUBLE_EQ(view->GetOverlayOpacity(), 0.5);
  // -1 means that no kind of point has been set, which is the same value SetLandmarks() refuses as
  // a kind.
  EXPECT_EQ(view->GetLandmarksType(), -1);
  EXPECT_TRUE(view->GetCursorVisibility());
  EXPECT_NE(view->GetBorderWidget(), nullptr);
  EXPECT_NE(view->GetBorderCallback(), nullptr);
  // Nothing to render without an image.
  view->Render();
}

TEST(SlicerViews, OnlyTheShownSliceIsResliced)
{
  ShownImage shown;
  vtkSmartPointer<vtkImageData> mask = MakeMask(kGeometry);
  for (int i = 0; i < 3; ++i)
  {
    shown.View(i)->SetMask(mask);
  }
  shown.RenderAll();
  for (int i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(kViewNames[i]);
    Slicer* view = shown.View(i);
    const int axis = view->GetOrientation();
    // This is the image the view hands to its display stage. Its extent tells which voxels were
    // actually computed, whatever the size of the source image.
    const int* held = view->GetInput()->GetExtent();
    // The bounds of an axis sit at 2 * axis and 2 * axis + 1. For the axial view these are entries
    // 4 and 5, and both must be 3, the shown slice. A wider range would mean that slices nobody
    // sees are computed at each change.
    EXPECT_EQ(held[2 * axis], view->GetSlice());
    EXPECT_EQ(held[2 * axis + 1], view->GetSlice());
    vtkImageData* maskColours = LayersOf(view).mask->GetMapper()->GetInput();
    ASSERT_NE(maskColours, nullptr);
    // The coloured mask has to be one layer thick along the same axis, so that its cost also stays
    // at one slice per view.
    EXPECT_EQ(maskColours->GetExtent()[2 * axis], maskColours->GetExtent()[2 * axis + 1]);
  }
}
