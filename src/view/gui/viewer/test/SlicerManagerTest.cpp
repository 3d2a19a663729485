// The image view manager's image hand-over, display transform, display
// operations and window/level presets, with the three views rendered for real.
#include "SlicerManager.h"
#include "Landmarks.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <vtkCornerAnnotation.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkLinearTransform.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkTransform.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

using namespace viewer_testing;

namespace
{
// Size, spacing and origin differ from axis to axis, so a mix-up of axes changes positions and
// values. Along x the valid indices are 0 to 11, which the value functions and probed voxels below
// rely on.
const Geometry kGeometry{ { 12, 10, 8 }, { 2.0, 1.5, 3.0 }, { -10.0, 20.0, -5.0 } };

// Display coordinates come out as fractions while pixels are addressed by whole numbers; lround
// takes the nearest one, halves going away from zero, where a plain cast would cut towards zero.
int Round(double value)
{
  return static_cast<int>(std::lround(value));
}

// The main window's three point lists and one loaded image in three views,
// set up in the loader's order.
struct LoadedImage
{
  // The landmark, seed and tissue lists get the types 0, 1 and 2, and the manager receives their
  // addresses, not copies. The default path matters to the corner text test, which expects the
  // name "t1ce" from it.
  explicit LoadedImage(ImageType::Pointer image, const std::string& path = "/data/subject/t1ce.nii.gz")
    : landmarks(0), seeds(1), tissue(2), manager(3, &landmarks, &seeds, &tissue)
  {
    manager.SetImage(image);
    manager.SetFilename(path);
    for (int i = 0; i < 3; ++i)
    {
      manager.SetRenderWindow(i, windows.Window(i));
      manager.GetSlicer(i)->SetInitPosition();
    }
    // Every test using this fixture therefore starts from window and level derived from the
    // image's own value range, even if it selects no preset itself.
    manager.SetPreset(SlicerManager::PresetAutoScale);
  }

  // The cursor and corner text are drawn over the image and could cover a probed pixel. This only
  // changes their visibility, so a test that reads pixels has to render afterwards.
  void HideDecorations()
  {
    for (int i = 0; i < 3; ++i)
    {
      manager.GetSlicer(i)->SetCursorVisibility(false);
      LayersOf(manager.GetSlicer(i)).cornerText->SetVisibility(0);
    }
  }

  // Projects the voxel's centre through the view's camera, rounds to a pixel and reads it from the
  // render window. The view must have been rendered since its last change, and the voxel must lie
  // on the slice shown; for view 0 callers pass the current slice as z.
  Rgb PixelOfVoxel(int view, const Geometry& geometry, int x, int y, int z)
  {
    Slicer* slicer = manager.GetSlicer(view);
    const auto display = WorldToDisplay(slicer, VoxelCentre(geometry, x, y, z));
    const Pixels pixels(slicer->GetRenderWindow());
    if (!pixels.Contains(Round(display[0]), Round(display[1])))
    {
      // ADD_FAILURE records the error without ending the test, so a value still has to be
      // returned. No real channel is -1, and although -1 would satisfy an upper bound such as
      // "less than 3", the test has already failed by then.
      ADD_FAILURE() << "voxel (" << x << "," << y << "," << z << ") is outside view " << view;
      return Rgb{ -1, -1, -1 };
    }
    return pixels.At(Round(display[0]), Round(display[1]));
  }

  // Members are built in this order and destroyed in reverse. The manager holds pointers to the
  // three lists, so it must stay declared after them: it is then built once they exist and
  // destroyed while they still do.
  ViewWindows windows;
  Landmarks landmarks;
  Landmarks seeds;
  Landmarks tissue;
  SlicerManager manager;
};

// VTK keeps table colours as bytes: compare within half a byte step.
void ExpectColour(vtkLookupTable* table, vtkIdType entry, double r, double g, double b, const std::string& what)
{
  // A colour of 0.5 is 127.5 in bytes, so it is stored as 127 or 128 and reads back exactly half a
  // step off, 0.5 / 255. The extra 1e-9 keeps floating-point error from failing that borderline
  // case.
  constexpr double tolerance = 0.5 / 255.0 + 1e-9;
  double rgba[4];
  table->GetTableValue(entry, rgba);
  EXPECT_NEAR(rgba[0], r, tolerance) << what << " entry " << entry;
  EXPECT_NEAR(rgba[1], g, tolerance) << what << " entry " << entry;
  EXPECT_NEAR(rgba[2], b, tolerance) << what << " entry " << entry;
  // Each checked entry must also be fully opaque, the black ones included.
  EXPECT_NEAR(rgba[3], 1.0, tolerance) << what << " entry " << entry;
}

// Returns null when the view's window/level filter has no table, as under the grey presets, or has
// one of another class. The pointer is borrowed from the filter; fetch it again after applying a
// preset, which may install another table.
vtkLookupTable* TableOfView(SlicerManager& manager, int view)
{
  return vtkLookupTable::SafeDownCast(manager.GetSlicer(view)->GetWindowLevel()->GetLookupTable());
}
} // namespace

TEST(SlicerManagerDisplay, NewManagerStartsEmpty)
{
  Landmarks landmarks(0), seeds(1), tissue(2);
  SlicerManager manager(3, &landmarks, &seeds, &tissue);
  EXPECT_EQ(manager.GetNumberOfSlicers(), 3);
  // Preset 0 is the automatic scale, as the window/level test below confirms through GetPreset.
  EXPECT_EQ(manager.mPreset, 0);
  EXPECT_DOUBLE_EQ(manager.mThreshold, 20.0);
  EXPECT_DOUBLE_EQ(manager.mThresholdValue, 0.0);
  // -1 means that no point is active; 0 could not serve because it is a valid type and a valid row
  // or column index.
  EXPECT_EQ(manager.mActivePointType, -1);
  EXPECT_EQ(manager.mActivePointRow, -1);
  EXPECT_EQ(manager.mActivePointColumn, -1);
  EXPECT_EQ(manager.mImageType, 0);
  EXPECT_TRUE(manager.mFileName.empty());
  EXPECT_TRUE(manager.mBaseFileName.empty());
  EXPECT_TRUE(manager.mFileNameWithExtension.empty());
  EXPECT_TRUE(manager.mId.empty());
  EXPECT_TRUE(manager.mTempFolder.empty());
  EXPECT_TRUE(manager.mLinkedIds.empty());
  EXPECT_EQ(manager.mPreviousSlice, (std::vector<int>{ 0, 0, 0 }));
  EXPECT_FALSE(manager.mComparisonMode);
  EXPECT_EQ(manager.mLandmarkPoints, &landmarks);
  EXPECT_EQ(manager.mSeedPoints, &seeds);
  EXPECT_EQ(manager.mTissuePoints, &tissue);
  // The VTK image exists from the start but holds no points, while the ITK image is null and the
  // views have no image at all. A null check on mImage therefore doesn't tell whether something is
  // loaded.
  ASSERT_NE(manager.mImage, nullptr);
  EXPECT_EQ(manager.mImage->GetNumberOfPoints(), 0);
  EXPECT_FALSE(manager.GetITKImage());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NE(manager.GetSlicer(i), nullptr);
    EXPECT_EQ(manager.GetSlicer(i)->GetImage(), nullptr);
  }

  // With no views there is nothing to read window and level from, and both getters answer -1
  // instead of reaching for view 0.
  SlicerManager noViews(0, &landmarks, &seeds, &tissue);
  EXPECT_DOUBLE_EQ(noViews.GetColorWindow(), -1.0);
  EXPECT_DOUBLE_EQ(noViews.GetColorLevel(), -1.0);
}

TEST(SlicerManagerDisplay, FileOriginAndNamesAreKept)
{
  Landmarks landmarks(0), seeds(1), tissue(2);
  SlicerManager manager(3, &landmarks, &seeds, &tissue);
  struct Case
  {
    std::vector<double> origin;
    std::array<double, 3> expected;
  };
  // An origin with two elements gets 0 for its third axis, and elements beyond the third are
  // ignored, so the length of the list never has to be three.
  const Case cases[] = { { { 1.5, -2.5 }, { 1.5, -2.5, 0.0 } },
                         { { 1.5, -2.5, 7.25 }, { 1.5, -2.5, 7.25 } },
                         { { 4.0, 5.0, 6.0, 9.0 }, { 4.0, 5.0, 6.0 } } };
  for (const Case& c : cases)
  {
    manager.SetOriginalOriginFromInfo(c.origin);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(manager.mFileOrigin[k], c.expected[k]) << c.origin.size() << " elements, axis " << k;
    }
  }
  ImageType::PointType point;
  point[0] = -90.0;
  point[1] = -126.0;
  point[2] = -72.0;
  // The ITK point goes into the same field as the list form above and replaces what the last case
  // left there.
  manager.SetOriginalOrigin(point);
  EXPECT_DOUBLE_EQ(manager.mFileOrigin[0], -90.0);
  EXPECT_DOUBLE_EQ(manager.mFileOrigin[2], -72.0);

  struct NameCase
  {
    std::string path;
    std::string base;
    std::string withExtension;
  };
  // The base name loses its directory and the whole of ".nii.gz", not just the last suffix; the
  // directory with a space in it checks that the path isn't split there.
  const NameCase names[] = {
    { "/data/subject 1/t1ce.nii.gz", "t1ce", "t1ce.nii.gz" },
    { "/data/flair.nii", "flair", "flair.nii" },
    { "/scans/series/IM0001.dcm", "IM0001", "IM0001.dcm" },
  };
  for (const NameCase& n : names)
  {
    manager.SetFilename(n.path);
    EXPECT_EQ(manager.mFileName, n.path);
    EXPECT_EQ(manager.mBaseFileName, n.base);
    EXPECT_EQ(manager.mFileNameWithExtension, n.withExtension);
  }
}

TEST(SlicerManagerDisplay, ViewsShowTheImageOnItsOwnGridWithItsNameInTheCorner)
{
  const Geometry geometry{ { 12, 10, 8 }, { 1.0, 1.0, 1.0 }, { -90.0, -126.0, -72.0 } };
  LoadedImage loaded(MakeImage(geometry, PositionCode));
  SlicerManager& manager = loaded.manager;

  // Identity direction: the display transform is the identity, so the views
  // resample nothing and positions, voxel indices and values all agree with
  // the image as read.
  vtkMatrix4x4* matrix = manager.mTransform->GetMatrix();
  for (int row = 0; row < 4; ++row)
  {
    for (int column = 0; column < 4; ++column)
    {
      EXPECT_NEAR(matrix->GetElement(row, column), row == column ? 1.0 : 0.0, 1e-12) << row << "," << column;
    }
  }
  for (int i = 0; i < 3; ++i)
  {
    Slicer* view = manager.GetSlicer(i);
    // All three views share the manager's one VTK image and one transform object, not copies, so a
    // change to either reaches every view.
    EXPECT_EQ(view->GetImage(), manager.mImage.GetPointer());
    EXPECT_EQ(view->GetTransform(), manager.mTransform.GetPointer());
    // Without interpolation each voxel is drawn in its own flat value, which is what lets the
    // pixel tests compare a voxel's centre with an exact colour.
    EXPECT_FALSE(view->GetImageActor()->GetInterpolate());
    // Text slot 2 of vtkCornerAnnotation is the upper left corner.
    EXPECT_STREQ(LayersOf(view).cornerText->GetText(2), "t1ce");
    double origin[3], spacing[3];
    int extent[6];
    // Fatal on failure, because the arrays below would otherwise be read without having been
    // filled.
    ASSERT_TRUE(view->GetInputGeometry(origin, spacing, extent));
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(origin[k], geometry.origin[k]);
      EXPECT_DOUBLE_EQ(spacing[k], geometry.spacing[k]);
      EXPECT_EQ(extent[2 * k], 0);
      // VTK extents hold the first and last index of each axis, both inclusive: 12 voxels along x
      // give 0 to 11.
      EXPECT_EQ(extent[2 * k + 1], geometry.size[k] - 1);
    }
    int ix, iy, iz;
    // The voxel is read from the view's input, after the reslice step, so a shift by even one
    // voxel would return another position's code.
    EXPECT_DOUBLE_EQ(Slicer::GetScalarComponentAsDouble(view->GetInput(), 3, 8, 6, ix, iy, iz, 0),
                     PositionCode(3, 8, 6));
  }
}

TEST(SlicerManagerDisplay, DisplayTransformMapsVoxelsToTheirPhysicalPosition)
{
  // A rotated image (90 degrees about z): the views reslice through the
  // inverse of the map from VTK positions to physical positions.
  const Geometry geometry{ { 6, 5, 4 }, { 1.0, 2.0, 3.0 }, { 10.0, 20.0, 30.0 } };
  ImageType::Pointer image = MakeImage(geometry, PositionCode);
  ImageType::DirectionType direction;
  direction.Fill(0.0);
  // The matrix columns are the directions of the index axes: index x runs along physical +y and
  // index y along physical -x. The direction has to be set before SetImage, which takes the
  // display transform from it.
  direction[0][1] = -1.0;
  direction[1][0] = 1.0;
  direction[2][2] = 1.0;
  image->SetDirection(direction);
  Landmarks landmarks(0), seeds(1), tissue(2);
  SlicerManager manager(3, &landmarks, &seeds, &tissue);
  manager.SetImage(image);

  // The inverse leads from VTK positions to physical ones, the direction in which ITK's own index
  // conversion can be compared.
  vtkLinearTransform* toPhysical = manager.mTransform->GetLinearInverse();
  for (const auto& voxel :
       { std::array<int, 3>{ 0, 0, 0 }, std::array<int, 3>{ 5, 4, 3 }, std::array<int, 3>{ 2, 1, 3 } })
  {
    // The VTK grid knows only origin and spacing, not the direction. Voxel (5,4,3) is at (10+5,
    // 20+8, 30+9) = (15, 28, 39) there, while its physical position is (10-8, 20+5, 30+9) = (2,
    // 25, 39). Voxel (0,0,0) is at the origin in both, so it checks the translation alone.
    const auto vtkPosition = VoxelCentre(geometry, voxel[0], voxel[1], voxel[2]);
    double mapped[3];
    toPhysical->TransformPoint(vtkPosition.data(), mapped);
    ImageType::PointType physical;
    image->TransformIndexToPhysicalPoint({ { voxel[0], voxel[1], voxel[2] } }, physical);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_NEAR(mapped[k], physical[k], 1e-9) << voxel[0] << voxel[1] << voxel[2] << " axis " << k;
    }
  }

  // Back to the identity on request.
  manager.ResetTransformationToIdentity();
  vtkMatrix4x4* matrix = manager.mTransform->GetMatrix();
  // For this image a map from physical to VTK positions has 1 in the first element and 10 - 20 =
  // -10 in the second, so zeros show that both the rotation and the shift are gone.
  EXPECT_DOUBLE_EQ(matrix->GetElement(0, 1), 0.0);
  EXPECT_DOUBLE_EQ(matrix->GetElement(0, 3), 0.0);
}

TEST(SlicerManagerDisplay, ANewImageReplacesTheShownOne)
{
  LoadedImage loaded(MakeImage(kGeometry, PositionCode));
  loaded.HideDecorations();
  SlicerManager& manager = loaded.manager;
  // Kept for its address only. It is a plain pointer that doesn't keep the old image alive, so it
  // must not be dereferenced after the next SetImage.
  vtkImageData* first = manager.mImage;
  manager.SetImage(MakeImage(kGeometry, [](int x, int, int) { return x < 6 ? 0.0f : 252.0f; }));
  EXPECT_NE(manager.mImage.GetPointer(), first);
  // The automatic preset now works from the new range 0 to 252, giving window 252 and level 126,
  // so the left half draws black and the right half white.
  manager.ReapplyPreset();
  manager.Render();
  ProcessEvents();
  // View 0 shows one z slice at a time, so the probed voxels must take their z from the slice on
  // display.
  const int slice = manager.GetSlicer(0)->GetSlice();
  EXPECT_LT(loaded.PixelOfVoxel(0, kGeometry, 2, 4, slice).r, 3);
  EXPECT_GT(loaded.PixelOfVoxel(0, kGeometry, 9, 4, slice).r, 252);
  EXPECT_EQ(manager.GetSlicer(1)->GetImage(), manager.mImage.GetPointer());
}

TEST(SlicerManagerDisplay, AutoAndUserPresetsSetWindowAndLevelOnEveryView)
{
  // One voxel of -100 and a plane of 300 set the range while the rest is 50. The window is 300 -
  // (-100) = 400 and the level the middle, (300 - 100) / 2 = 100; a level taken from the mean
  // value would come out differently.
  LoadedImage loaded(MakeImage(kGeometry, [](int x, int y, int z)
                               { return x == 0 && y == 0 && z == 0 ? -100.0f : (x == 1 ? 300.0f : 50.0f); }));
  SlicerManager& manager = loaded.manager;
  manager.SetPreset(SlicerManager::PresetAutoScale);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorWindow(), 400.0) << i;
    EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorLevel(), 100.0) << i;
    EXPECT_EQ(manager.GetSlicer(i)->GetWindowLevel()->GetLookupTable(), nullptr);
  }
  EXPECT_EQ(manager.GetPreset(), 0);

  // User scale spreads view 0's values; a table of an earlier preset goes away.
  manager.SetPreset(SlicerManager::PresetLabelMap);
  manager.GetSlicer(0)->SetColorWindow(80.0);
  manager.GetSlicer(0)->SetColorLevel(-30.0);
  // View 1 now disagrees with view 0, so finding 80 in it afterwards proves that view 0's value
  // was copied over its own.
  manager.GetSlicer(1)->SetColorWindow(5.0);
  manager.SetPreset(SlicerManager::PresetUserScale);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorWindow(), 80.0) << i;
    EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorLevel(), -30.0) << i;
    EXPECT_EQ(manager.GetSlicer(i)->GetWindowLevel()->GetLookupTable(), nullptr);
  }
  EXPECT_EQ(manager.mPreset, 1);

  manager.SetColorWindow(12.0);
  manager.SetColorLevel(3.0);
  // The manager's getter reports one window for all views; the level is read from view 2 to show
  // that the setter reached the last view as well.
  EXPECT_DOUBLE_EQ(manager.GetColorWindow(), 12.0);
  EXPECT_DOUBLE_EQ(manager.GetSlicer(2)->GetColorLevel(), 3.0);
}

TEST(SlicerManagerDisplay, AutoPresetOnAConstantImageKeepsTheWindowAboveZero)
{
  // A constant image has a value range of zero width, which would make the window 0 and the grey
  // scaling divide by it. The values 0 and -3.5 also rule out a window taken as a share of the
  // value, which would be zero or negative.
  for (const float value : { 70.0f, 0.0f, -3.5f })
  {
    SCOPED_TRACE(value);
    LoadedImage loaded(MakeImage(kGeometry, [value](int, int, int) { return value; }));
    loaded.HideDecorations();
    SlicerManager& manager = loaded.manager;
    manager.SetPreset(SlicerManager::PresetAutoScale);
    manager.Render();
    ProcessEvents();
    for (int i = 0; i < 3; ++i)
    {
      const double window = manager.GetSlicer(i)->GetColorWindow();
      EXPECT_GT(window, 0.0) << i;
      EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorLevel(), value) << i;
    }
    // The one value shows as the middle grey of the window.
    const int slice = manager.GetSlicer(0)->GetSlice();
    const Rgb grey = loaded.PixelOfVoxel(0, kGeometry, 5, 4, slice);
    // The level equals the value, so the value sits at the centre of the window whatever width the
    // manager chose; that is why the width is read back and not fixed here.
    EXPECT_NEAR(grey.g, ExpectedGrey(value, manager.GetSlicer(0)->GetColorWindow(), value), 2);
    EXPECT_EQ(grey.r, grey.g);
  }
}

TEST(SlicerManagerDisplay, LabelMapPresetsColourTheirValues)
{
  LoadedImage loaded(MakeImage(kGeometry, PositionCode));
  SlicerManager& manager = loaded.manager;
  manager.SetPreset(SlicerManager::PresetLabelMap);
  vtkLookupTable* table = TableOfView(manager, 0);
  ASSERT_NE(table, nullptr);
  // The views share one table object, so an edit to its colours shows in all of them.
  EXPECT_EQ(TableOfView(manager, 1), table);
  EXPECT_EQ(TableOfView(manager, 2), table);
  EXPECT_EQ(table->GetNumberOfTableValues(), 256);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[0], 0.0);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 250.0);
  for (int i = 0; i < 3; ++i)
  {
    // With a table set, the VTK filter multiplies the table colour by the window/level brightness.
    // Window 1 at level -1 spans -1.5 to -0.5, so every value from 0 up is at full brightness and
    // the table colours come out unchanged. A window left from a grey preset would darken them.
    EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorLevel(), -1.0);
    EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetColorWindow(), 1.0);
  }
  struct Entry
  {
    double value;
    double r, g, b;
  };
  // Colours are listed by image value, not by table entry. The last two rows are black: 0 is the
  // background and 120 has no label, which shows that values between labels stay uncoloured.
  const Entry entries[] = { { 10, 1, 1, 0 },        { 25, 1, 1, 0 },        { 50, 1, 1, 0 },
                            { 150, 0.5, 0.5, 0.5 }, { 250, 1, 1, 1 },       { 100, 0, 1, 1 },
                            { 175, 1, 0, 0 },       { 200, 0, 0.5, 0.75 },  { 185, 0.75, 0.75, 0.75 },
                            { 5, 1, 1, 1 },         { 210, 0.8, 0.8, 0.8 }, { 220, 0.85, 0.85, 0.85 },
                            { 0, 0, 0, 0 },         { 120, 0, 0, 0 } };
  for (const Entry& e : entries)
  {
    // The 256 entries are spread over 0 to 250, so a value is not its own entry number: 250, for
    // example, falls on entry 255. GetIndex does the same conversion as the display.
    ExpectColour(table, table->GetIndex(e.value), e.r, e.g, e.b, "label map value " + std::to_string(e.value));
  }
  EXPECT_EQ(manager.mPreset, 2);

  manager.SetPreset(SlicerManager::PresetLabelMap2);
  vtkLookupTable* second = TableOfView(manager, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_DOUBLE_EQ(second->GetTableRange()[1], 4.0);
  // Here the labels are the whole numbers 0 to 4, many entries apart. 1.5 falls between two of
  // them and must stay black, so a label colours its own entry and doesn't spread to the next.
  const Entry secondEntries[] = { { 0, 0, 0, 0 },          { 1, 1, 0, 0 },      { 2, 0, 1, 1 },
                                  { 3, 0.75, 0.75, 0.75 }, { 4, 0, 0.5, 0.75 }, { 1.5, 0, 0, 0 } };
  for (const Entry& e : secondEntries)
  {
    ExpectColour(second, second->GetIndex(e.value), e.r, e.g, e.b, "second label map value " + std::to_string(e.value));
  }
}

TEST(SlicerManagerDisplay, ThresholdPresetCountsItsCutInTableEntries)
{
  // Only the plane x = 11 is nonzero, which fixes the maximum at 1000 and with it the table range.
  LoadedImage loaded(MakeImage(kGeometry, [](int x, int, int) { return x == 11 ? 1000.0f : 0.0f; }));
  SlicerManager& manager = loaded.manager;
  manager.SetPreset(SlicerManager::PresetThreshold);
  vtkLookupTable* table = TableOfView(manager, 0);
  ASSERT_NE(table, nullptr);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[0], 0.0);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 400.0); // 0.4 x the maximum
  EXPECT_EQ(table->GetNumberOfTableValues(), 256);
  // The default threshold of 20 is an entry number, not an image value, and the cut is inclusive:
  // entries 0 to 20 are coloured and 21 is the first black one.
  for (vtkIdType entry = 0; entry <= 20; ++entry)
  {
    ExpectColour(table, entry, 0.0, 0.5, 0.75, "threshold");
  }
  for (vtkIdType entry : { 21, 100, 255 })
  {
    ExpectColour(table, entry, 0.0, 0.0, 0.0, "threshold");
  }
  // The cut converted to image units: each of the 255 steps covers 400 / 255, so entry 20 stands
  // for about 31.4.
  EXPECT_NEAR(manager.mThresholdValue, 400.0 * 20.0 / 255.0, 1e-9);

  // The field is read when the preset is applied, so it takes effect with ReapplyPreset. Below
  // zero not even entry 0 is coloured, yet the cut in image units follows the same formula and
  // turns negative, about -1.57.
  manager.mThreshold = -1.0;
  manager.ReapplyPreset();
  vtkLookupTable* none = TableOfView(manager, 0);
  ExpectColour(none, 0, 0.0, 0.0, 0.0, "negative threshold");
  EXPECT_NEAR(manager.mThresholdValue, -400.0 / 255.0, 1e-9);

  // At the last entry number the whole table is coloured, the upper end of the useful range.
  manager.mThreshold = 255.0;
  manager.ReapplyPreset();
  ExpectColour(TableOfView(manager, 2), 255, 0.0, 0.5, 0.75, "full threshold");
}

TEST(SlicerManagerDisplay, ProbabilityPresetRampsFromDarkBlueToDarkRed)
{
  LoadedImage loaded(MakeImage(kGeometry, PositionCode));
  SlicerManager& manager = loaded.manager;
  manager.SetPreset(SlicerManager::PresetProbability);
  vtkLookupTable* table = TableOfView(manager, 1);
  ASSERT_NE(table, nullptr);
  double range[2];
  manager.mImage->GetScalarRange(range);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[0], range[0]);
  EXPECT_DOUBLE_EQ(table->GetTableRange()[1], range[1]);
  const double step126 = 126.0 / 32.0;
  struct Entry
  {
    vtkIdType entry;
    double r, g, b;
  };
  // The rows sit at both ends of each ramp. Blue climbs from 128 towards 254 over entries 1 to 31,
  // green climbs from 32, red climbs while blue falls from 96, green falls from 160, and red falls
  // from 224 to 128. In the middle ramps a step is 254 / 64, so entry 95 has green 63 x 254 / 64,
  // about 250. Entry 0 is black, outside the blue ramp.
  const Entry entries[] = {
    { 0, 0, 0, 0 },
    { 1, 0, 0, (128 + step126) / 255 },
    { 31, 0, 0, (128 + 31 * step126) / 255 },
    { 32, 0, 0, 254.0 / 255 },
    { 95, 0, (63 * 254.0 / 64) / 255, 254.0 / 255 },
    { 96, 0, 254.0 / 255, 254.0 / 255 },
    { 159, (63 * 254.0 / 64) / 255, 254.0 / 255, (254 - 63 * 254.0 / 64) / 255 },
    { 160, 254.0 / 255, 254.0 / 255, 0 },
    { 223, 254.0 / 255, (254 - 63 * 254.0 / 64) / 255, 0 },
    { 224, 254.0 / 255, 0, 0 },
    { 255, 128.0 / 255, 0, 0 },
  };
  for (const Entry& e : entries)
  {
    ExpectColour(table, e.entry, e.r, e.g, e.b, "probability");
  }
}

TEST(SlicerManagerDisplay, GeodesicAndUnknownPresetsChangeNothingButTheNumber)
{
  LoadedImage loaded(MakeImage(kGeometry, PositionCode));
  SlicerManager& manager = loaded.manager;
  manager.SetPreset(SlicerManager::PresetThreshold);
  vtkLookupTable* table = TableOfView(manager, 0);
  // A window set by hand, which a preset that touches window and level would overwrite.
  manager.SetColorWindow(7.0);
  // Both numbers are stored as the current preset, but the table and window of the earlier one
  // stay in use, so mPreset alone doesn't tell what is on screen.
  for (int preset : { 6, 9 })
  {
    manager.SetPreset(preset);
    EXPECT_EQ(manager.mPreset, preset);
    EXPECT_EQ(TableOfView(manager, 0), table);
    EXPECT_DOUBLE_EQ(manager.GetColorWindow(), 7.0);
  }
}

TEST(SlicerManagerDisplay, PresetsMapRenderedVoxelsAsTheirTablesSay)
{
  // Values along x: 0, 10, 20, ..., 110, with one voxel of 1000 to set the range.
  const auto value = [](int x, int y, int z) { return x == 0 && y == 0 && z == 0 ? 1000.0f : 10.0f * x; };
  LoadedImage loaded(MakeImage(kGeometry, value));
  loaded.HideDecorations();
  SlicerManager& manager = loaded.manager;
  const int slice = manager.GetSlicer(0)->GetSlice();

  // Automatic window/level: grey in proportion over 0 ... 1000.
  manager.Render();
  ProcessEvents();
  for (int x : { 1, 5, 9 })
  {
    // At x = 5 the value is 50, and 50 / 1000 x 255 = 12.75, so the grey should be about 13.
    EXPECT_NEAR(loaded.PixelOfVoxel(0, kGeometry, x, 4, slice).g, ExpectedGrey(10.0 * x, 1000.0, 500.0), 2) << x;
  }
  Pixels(manager.GetSlicer(0)->GetRenderWindow()).SaveIfRequested("manager-preset-auto");

  // Threshold: values up to 400 x 20 / 255 = 31.4 in the threshold colour, above black.
  manager.SetPreset(SlicerManager::PresetThreshold);
  manager.Render();
  ProcessEvents();
  Pixels(manager.GetSlicer(0)->GetRenderWindow()).SaveIfRequested("manager-preset-threshold");
  // These hold 10, 20 and 30, all under the cut of 31.4; x = 4 holds 40 and is the first one above
  // it.
  for (int x : { 1, 2, 3 })
  {
    const Rgb below = loaded.PixelOfVoxel(0, kGeometry, x, 4, slice);
    EXPECT_NEAR(below.r, 0, 2) << x;
    // Green 0.5 and blue 0.75 are 127.5 and 191.25 in bytes.
    EXPECT_NEAR(below.g, 127, 3) << x;
    EXPECT_NEAR(below.b, 191, 3) << x;
  }
  for (int x : { 4, 8 })
  {
    const Rgb above = loaded.PixelOfVoxel(0, kGeometry, x, 4, slice);
    EXPECT_LT(above.r + above.g + above.b, 6) << x;
  }

  // Label map: 100 cyan, 50 yellow, 70 black.
  manager.SetPreset(SlicerManager::PresetLabelMap);
  manager.Render();
  ProcessEvents();
  Pixels(manager.GetSlicer(0)->GetRenderWindow()).SaveIfRequested("manager-preset-labelmap");
  const Rgb cyan = loaded.PixelOfVoxel(0, kGeometry, 10, 4, slice);
  EXPECT_LT(cyan.r, 4);
  EXPECT_GT(cyan.g, 250);
  EXPECT_GT(cyan.b, 250);
  const Rgb yellow = loaded.PixelOfVoxel(0, kGeometry, 5, 4, slice);
  EXPECT_GT(yellow.r, 250);
  EXPECT_GT(yellow.g, 250);
  EXPECT_LT(yellow.b, 4);
  const Rgb black = loaded.PixelOfVoxel(0, kGeometry, 7, 4, slice);
  EXPECT_LT(black.r + black.g + black.b, 6);
}

TEST(SlicerManagerDisplay, FourDimensionalSeriesShowOneTimePointAtATime)
{
  using SeriesType = SlicerManager::PerfusionImageType;
  auto series = SeriesType::New();
  SeriesType::SizeType size = { { 6, 5, 4, 3 } };
  series->SetRegions(size);
  const double spacing[4] = { 2.0, 2.0, 3.0, 1.0 };
  series->SetSpacing(spacing);
  series->Allocate();
  for (int t = 0; t < 3; ++t)
  {
    for (int z = 0; z < 4; ++z)
    {
      for (int y = 0; y < 5; ++y)
      {
        for (int x = 0; x < 6; ++x)
        {
          // Each time point is offset by 1000, so a single voxel's value tells both its position
          // and which time point it came from.
          series->SetPixel({ { x, y, z, t } }, 1000.0f * t + PositionCode(x, y, z));
        }
      }
    }
  }
  Landmarks landmarks(0), seeds(1), tissue(2);
  SlicerManager manager(3, &landmarks, &seeds, &tissue);
  // Asking for a time point before a series is set is a usage error and throws logic_error; an
  // index outside a series that is set throws out_of_range further down.
  EXPECT_THROW(manager.ShowPerfusionTimePoint(0), std::logic_error);
  manager.SetPerfusionImage(series);
  ViewWindows windows;
  for (int i = 0; i < 3; ++i)
  {
    manager.SetRenderWindow(i, windows.Window(i));
  }
  ImageType* shown = manager.GetITKImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetLargestPossibleRegion().GetSize()[2], 4u);
  // No time point was requested after SetPerfusionImage, so handing over the series shows time
  // point 0 by itself.
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 4, 3, 2 } }), PositionCode(4, 3, 2));
  int ix, iy, iz;
  EXPECT_DOUBLE_EQ(Slicer::GetScalarComponentAsDouble(manager.GetSlicer(0)->GetInput(), 4, 3, 2, ix, iy, iz, 0),
                   PositionCode(4, 3, 2));

  manager.ShowPerfusionTimePoint(2);
  EXPECT_EQ(manager.GetITKImage().GetPointer(), shown); // the same image object
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 4, 3, 2 } }), 2000.0f + PositionCode(4, 3, 2));
  // Checks the view's side too: the values were replaced inside an existing image object, and the
  // VTK pipeline must still notice and pass on the new ones.
  EXPECT_DOUBLE_EQ(Slicer::GetScalarComponentAsDouble(manager.GetSlicer(1)->GetInput(), 4, 3, 2, ix, iy, iz, 0),
                   2000.0 + PositionCode(4, 3, 2));

  EXPECT_THROW(manager.ShowPerfusionTimePoint(3), std::out_of_range);
  EXPECT_THROW(manager.ShowPerfusionTimePoint(-1), std::out_of_range);
  // A refused index, whether 3 or -1 for a series of three, leaves time point 2 on display.
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 4, 3, 2 } }), 2000.0f + PositionCode(4, 3, 2));
}

TEST(SlicerManagerDisplay, EmptySeriesAreRefusedAndLeaveTheShownImage)
{
  using SeriesType = SlicerManager::PerfusionImageType;
  struct Case
  {
    const char* name;
    SeriesType::SizeType size;
    const char* message;
  };
  // One series has no time points and the other has them but without slices; the message must name
  // the count or the size at fault.
  const Case cases[] = {
    { "no time points", { { 6, 5, 4, 0 } }, "0 time points" },
    { "no slices", { { 6, 5, 0, 3 } }, "6 x 5 x 0" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto series = SeriesType::New();
    series->SetRegions(c.size);
    series->Allocate();
    Landmarks landmarks(0), seeds(1), tissue(2);
    SlicerManager manager(3, &landmarks, &seeds, &tissue);
    manager.SetImage(MakeImage(kGeometry, PositionCode));
    ImageType* shown = manager.GetITKImage();
    // Written out instead of EXPECT_THROW because the message is checked as well. If nothing is
    // thrown, ADD_FAILURE reports it.
    try
    {
      manager.SetPerfusionImage(series);
      ADD_FAILURE() << "an empty series was accepted";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(manager.GetITKImage().GetPointer(), shown);
    // The refused series isn't kept, so a later request for a time point fails just as if no
    // series had been given, and the image set earlier stays in place.
    EXPECT_FALSE(manager.mPerfusionImage);
    EXPECT_THROW(manager.ShowPerfusionTimePoint(0), std::logic_error);
  }
}

TEST(SlicerManagerDisplay, DisplayModeComparisonModeAndClosing)
{
  Landmarks landmarks(0), seeds(1), tissue(2);
  ViewWindows windows;
  // Held by pointer so that the test can delete the manager while the windows, declared before it,
  // live on.
  auto manager = std::make_unique<SlicerManager>(3, &landmarks, &seeds, &tissue);
  // Without an image the display mode is left alone.
  manager->GetSlicer(0)->SetDisplayMode(true);
  manager->SetDisplayMode(0, false);
  EXPECT_TRUE(manager->GetSlicer(0)->GetDisplayMode());

  manager->SetImage(MakeImage(kGeometry, PositionCode));
  for (int i = 0; i < 3; ++i)
  {
    manager->SetRenderWindow(i, windows.Window(i));
  }
  manager->SetDisplayMode(1, false);
  EXPECT_FALSE(manager->GetSlicer(1)->GetDisplayMode());
  manager->SetDisplayMode(1, true);
  EXPECT_TRUE(manager->GetSlicer(1)->GetDisplayMode());

  manager->SetComparisonMode(true);
  EXPECT_TRUE(manager->mComparisonMode);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(manager->GetSlicer(i)->GetComparisonMode());
  }

  manager->RemoveActors();
  for (int i = 0; i < 3; ++i)
  {
    Slicer* view = manager->GetSlicer(i);
    // RemoveActors switches each view off and takes the image actor out of its renderer. The
    // manager and its views remain usable for queries until the reset below.
    EXPECT_FALSE(view->GetDisplayMode());
    EXPECT_FALSE(view->GetRenderer()->HasViewProp(view->GetImageActor()));
  }
  // Deleting the manager takes its renderers out of the shared windows.
  manager.reset();
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(windows.Window(i)->GetRenderers()->GetNumberOfItems(), 0) << i;
  }
}
