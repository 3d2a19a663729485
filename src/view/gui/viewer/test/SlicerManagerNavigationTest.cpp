// The image view manager's cursor, slice and link reports, its point edits and
// its signals (values checked with QSignalSpy or recording connections).
#include "Landmarks.h"
#include "SlicerManager.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QSignalSpy>

#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkRenderer.h>

#include <cmath>
#include <string>
#include <vector>

using namespace viewer_testing;

namespace
{
// Grid: x = -10 + 2i (i 0..11), y = 20 + 1.5j (j 0..9), z = -5 + 3k (k 0..7).
const Geometry kGeometry{ { 12, 10, 8 }, { 2.0, 1.5, 3.0 }, { -10.0, 20.0, -5.0 } };

// Stands in for one image as the main window would hold it: a manager with image data, a file
// name, an id, three render windows and a start position in each view. The tests then drive it
// through PickVoxel and read its signals.
struct LoadedImage
{
  // A null list pointer falls back to the list this object owns; a test with two images passes the
  // same three lists to both. The numbers 0, 1 and 2 given to the own lists match the point kinds
  // that SetActiveLandmarksType takes.
  explicit LoadedImage(const std::string& id = "image-a", Landmarks* sharedLandmarks = nullptr,
                       Landmarks* sharedSeeds = nullptr, Landmarks* sharedTissue = nullptr)
    : ownLandmarks(0), ownSeeds(1), ownTissue(2),
      manager(3, sharedLandmarks ? sharedLandmarks : &ownLandmarks, sharedSeeds ? sharedSeeds : &ownSeeds,
              sharedTissue ? sharedTissue : &ownTissue)
  {
    // Each voxel's value is PositionCode of its index, so a test can work out the value it expects
    // at a voxel without reading the image back.
    manager.SetImage(MakeImage(kGeometry, PositionCode));
    manager.SetFilename("/data/" + id + ".nii.gz");
    manager.mId = id;
    manager.SetOriginalOrigin(manager.GetITKImage()->GetOrigin());
    for (int i = 0; i < 3; ++i)
    {
      manager.SetRenderWindow(i, windows.Window(i));
      // This gives the view a cursor position inside the image. A manager that skips it has views
      // far outside the grid, and MoveViewsToSlicerPosition and EmitLinkedPosition then do nothing
      // for them.
      manager.GetSlicer(i)->SetInitPosition();
    }
    manager.SetPreset(SlicerManager::PresetAutoScale);
    manager.Render();
  }

  // Puts view i's cursor on a voxel (as a pick does) and carries it over.
  void PickVoxel(int view, int x, int y, int z)
  {
    // Setting the position touches this one view; the other two follow in the
    // MoveViewsToSlicerPosition call, which also sends the slice reports. Voxel (4, 7, 3) becomes
    // world (-2, 30.5, 4).
    const auto world = VoxelCentre(kGeometry, x, y, z);
    manager.GetSlicer(view)->SetCurrentPosition(world[0], world[1], world[2]);
    manager.MoveViewsToSlicerPosition(view);
  }

  // Declaration order matters here: the manager is built from pointers to the lists and uses the
  // windows, so it must come last. Members are destroyed in reverse order, which makes the manager
  // go before the things it points to.
  ViewWindows windows;
  Landmarks ownLandmarks;
  Landmarks ownSeeds;
  Landmarks ownTissue;
  SlicerManager manager;
};

// Gives a voxel centre as floats, the type the point lists store, so that expected and stored
// coordinates have gone through the same rounding. WorldOf(4, 4, 4) is (-2, 26, 7).
std::array<float, 3> WorldOf(int x, int y, int z)
{
  const auto world = VoxelCentre(kGeometry, x, y, z);
  return { static_cast<float>(world[0]), static_cast<float>(world[1]), static_cast<float>(world[2]) };
}

// Turns the recorded UpdateSlice signals into (view, slice) pairs in the order they were sent, so
// one comparison checks views, slices, order and count together.
std::vector<std::pair<int, int>> SliceReports(const QSignalSpy& spy)
{
  std::vector<std::pair<int, int>> reports;
  for (const QList<QVariant>& arguments : spy)
  {
    reports.emplace_back(arguments.at(0).toInt(), arguments.at(1).toInt());
  }
  return reports;
}
} // namespace

// Compares the whole ordered list, so adding, removing, reordering or retyping a signal fails
// here. Overloads count as separate entries, which is why SeedPointsAdded and UpdateNumberOfPoints
// appear more than once.
TEST(SlicerManagerNavigation, SignalsAreDeclaredInTheOrderTheMainWindowConnectsThem)
{
  const std::vector<std::string> expected = {
    "currentImageChanged(std::string&)",
    "currentPickedImageChanged(std::string)",
    "UpdatePosition(int,double,double,double,double,double,double,double)",
    "UpdateOrientation(int,int)",
    "UpdateSlice(int,int)",
    "UpdateSliceRange(int,int,int)",
    "WindowLevelChanged()",
    "UpdateLinkManager(std::string,int,double,double,double)",
    "LandmarkAdded()",
    "UpdateNumberOfPoints(int,VectorDouble)",
    "SeedPointsAdded()",
    "SeedPointsAdded(int,bool)",
    "TissuePointsAdded(int)",
    "HighlightTableIndexOnDeletion(double,double,double,double,double,double,double)",
    "TissuePointsRemoved(int)",
    "ChangeImageWithOrder(SlicerManager*,int)",
    "LeftButtonReleaseSignal(int)",
    "AVerticalSliderHasChanged(int,int)",
    "UpdateNumberOfPoints(int,int)",
    "UpdateBorderWidgetInMain(double,double,double,double)",
    "UpdateBorderWidgetInMain(double,double)",
    "UpdateActionInMain(QVariantList)",
  };
  const QMetaObject& meta = SlicerManager::staticMetaObject;
  std::vector<std::string> signatures;
  // Starting at methodOffset leaves out what is inherited from QObject, such as destroyed, and
  // keeps just the methods SlicerManager declares itself.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
  {
    // The meta object lists slots and invokable methods along with signals, so they have to be
    // filtered out before comparing.
    if (meta.method(i).methodType() == QMetaMethod::Signal)
    {
      signatures.push_back(meta.method(i).methodSignature().toStdString());
    }
  }
  EXPECT_EQ(signatures, expected);
}

TEST(SlicerManagerNavigation, MovingTheCursorMovesTheOtherViewsAndReportsChangedSlicesOnce)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  // The first report of each view tells its slice: nothing was reported yet.
  QSignalSpy slices(&manager, &SlicerManager::UpdateSlice);
  // View 0 slices along z, view 1 along y and view 2 along x, so voxel (4, 7, 3) means slice 3 in
  // view 0, 7 in view 1 and 4 in view 2.
  loaded.PickVoxel(0, 4, 7, 3);
  EXPECT_EQ(SliceReports(slices), (std::vector<std::pair<int, int>>{ { 0, 3 }, { 1, 7 }, { 2, 4 } }));
  // The view the move started from becomes the active one and the other two lose that state.
  EXPECT_TRUE(manager.GetSlicer(0)->GetActive());
  EXPECT_FALSE(manager.GetSlicer(1)->GetActive());
  EXPECT_FALSE(manager.GetSlicer(2)->GetActive());
  const auto world = VoxelCentre(kGeometry, 4, 7, 3);
  for (int i = 1; i < 3; ++i)
  {
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(manager.GetSlicer(i)->GetCurrentPosition()[k], world[k]) << "view " << i;
    }
  }
  // The manager remembers the last reported slice per view, and later reports are decided against
  // these numbers.
  EXPECT_EQ(manager.mPreviousSlice, (std::vector<int>{ 3, 7, 4 }));

  // The same position again reports nothing.
  slices.clear();
  manager.MoveViewsToSlicerPosition(0);
  EXPECT_TRUE(slices.isEmpty());

  // A move within the axial slice changes only the two other views.
  loaded.PickVoxel(0, 9, 2, 3);
  // z stays at 3, so view 0 has nothing to tell; y goes from 7 to 2 and x from 4 to 9.
  EXPECT_EQ(SliceReports(slices), (std::vector<std::pair<int, int>>{ { 1, 2 }, { 2, 9 } }));

  // Picking in the sagittal view moves the axial slice.
  slices.clear();
  // x = 9 and y = 2 are where the cursor already was; only z changes, from 3 to 6, so view 0 is
  // the only one to report.
  loaded.PickVoxel(2, 9, 2, 6);
  EXPECT_EQ(manager.GetSlicer(0)->GetSlice(), 6);
  EXPECT_EQ(SliceReports(slices), (std::vector<std::pair<int, int>>{ { 0, 6 } }));
  EXPECT_TRUE(manager.GetSlicer(2)->GetActive());
  EXPECT_FALSE(manager.GetSlicer(0)->GetActive());
}

TEST(SlicerManagerNavigation, PositionsOnTheLastVoxelAreInsideAndUnsetPositionsAreNot)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  // Without a link EmitLinkedPosition has nobody to send to, and the count below could not tell an
  // inside position from an outside one.
  manager.AddLink("image-b");
  QSignalSpy slices(&manager, &SlicerManager::UpdateSlice);
  QSignalSpy links(&manager, &SlicerManager::UpdateLinkManager);

  // The last voxel index of the extent counts as inside.
  loaded.PickVoxel(0, 11, 9, 7);
  EXPECT_EQ(manager.GetSlicer(1)->GetSlice(), 9);
  EXPECT_EQ(manager.GetSlicer(2)->GetSlice(), 11);
  manager.EmitLinkedPosition(0);
  EXPECT_EQ(links.count(), 1);

  // A view that was never given a position is far outside: nothing moves,
  // nothing is reported or sent.
  Landmarks landmarks(0), seeds(1), tissue(2);
  // This manager gets an image and windows but no SetInitPosition call, which is what leaves its
  // views without a position.
  SlicerManager fresh(3, &landmarks, &seeds, &tissue);
  fresh.SetImage(manager.GetITKImage());
  for (int i = 0; i < 3; ++i)
  {
    fresh.SetRenderWindow(i, loaded.windows.Window(i));
  }
  // The link is needed for the empty link report below to mean something: the position is what
  // holds the signal back, not a lack of receivers.
  fresh.AddLink("image-a");
  QSignalSpy freshSlices(&fresh, &SlicerManager::UpdateSlice);
  QSignalSpy freshLinks(&fresh, &SlicerManager::UpdateLinkManager);
  // The slice is read before the calls, so the check does not depend on which slice a new view
  // happens to show.
  const int sagittalSlice = fresh.GetSlicer(2)->GetSlice();
  fresh.MoveViewsToSlicerPosition(0);
  fresh.EmitLinkedPosition(0);
  EXPECT_TRUE(freshSlices.isEmpty());
  EXPECT_TRUE(freshLinks.isEmpty());
  EXPECT_FALSE(fresh.GetSlicer(0)->GetActive());
  EXPECT_EQ(fresh.GetSlicer(2)->GetSlice(), sagittalSlice);
}

TEST(SlicerManagerNavigation, SliceReportsForOneViewComeOnlyWhenItsSliceChanged)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  QSignalSpy slices(&manager, &SlicerManager::UpdateSlice);
  // The remembered slice starts at 0, so a view standing on slice 0 counts as already reported.
  manager.GetSlicer(1)->SetSlice(0);
  manager.EmitSliceIfChanged(1); // previous report 0: nothing new
  EXPECT_TRUE(slices.isEmpty());
  manager.GetSlicer(1)->SetSlice(5);
  manager.EmitSliceIfChanged(1);
  // The call before this one stored 5 as the reported slice, so this one compares 5 with 5 and
  // stays silent.
  manager.EmitSliceIfChanged(1);
  EXPECT_EQ(SliceReports(slices), (std::vector<std::pair<int, int>>{ { 1, 5 } }));

  QSignalSpy sliders(&manager, &SlicerManager::AVerticalSliderHasChanged);
  // Passes view and value on as they are; the view's own slice was not moved to 8 here, and the
  // signal is sent all the same.
  manager.NotifySliderChanged(2, 8);
  ASSERT_EQ(sliders.count(), 1);
  EXPECT_EQ(sliders.at(0).at(0).toInt(), 2);
  EXPECT_EQ(sliders.at(0).at(1).toInt(), 8);
}

// A table of add and remove steps, each run on a new manager. No image or window is set, since the
// link list works without them.
TEST(SlicerManagerNavigation, LinksKeepInsertionOrderWithoutRepeatsInARow)
{
  struct Step
  {
    bool add;
    std::string id;
  };
  struct Case
  {
    const char* name;
    std::vector<Step> steps;
    std::list<std::string> expected;
  };
  // A new id is dropped only when it equals the entry just before it: b, b gives one b, while b,
  // c, b keeps both copies. Removing b from b, c, b then leaves c alone, and removing an id that
  // is not there changes nothing.
  const Case cases[] = {
    { "same id twice in a row", { { true, "b" }, { true, "b" } }, { "b" } },
    { "repeats apart stay", { { true, "b" }, { true, "c" }, { true, "b" } }, { "b", "c", "b" } },
    { "remove takes every copy", { { true, "b" }, { true, "c" }, { true, "b" }, { false, "b" } }, { "c" } },
    { "remove of an unknown id", { { true, "b" }, { false, "x" } }, { "b" } },
  };
  for (const Case& c : cases)
  {
    Landmarks landmarks(0), seeds(1), tissue(2);
    SlicerManager manager(3, &landmarks, &seeds, &tissue);
    for (const Step& step : c.steps)
    {
      if (step.add)
      {
        manager.AddLink(step.id);
      }
      else
      {
        manager.RemoveLink(step.id);
      }
    }
    EXPECT_EQ(manager.mLinkedIds, c.expected) << c.name;
  }
}

// One EmitLinkedPosition call sends one UpdateLinkManager signal per linked id, in the order the
// links were added, with the same view and position in each.
TEST(SlicerManagerNavigation, LinkedPositionGoesToEveryLinkInOrder)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  manager.AddLink("image-b");
  manager.AddLink("image-c");
  struct Report
  {
    std::string id;
    int view;
    double x, y, z;
  };
  std::vector<Report> reports;
  // A direct connection hands over the arguments with their own types, so the std::string id can
  // be stored without going through a QVariant.
  QObject::connect(&manager, &SlicerManager::UpdateLinkManager,
                   [&reports](std::string id, int view, double x, double y, double z) {
                     reports.push_back({ id, view, x, y, z });
                   });
  loaded.PickVoxel(1, 3, 4, 5);
  manager.EmitLinkedPosition(1);
  ASSERT_EQ(reports.size(), 2u);
  const auto world = VoxelCentre(kGeometry, 3, 4, 5);
  EXPECT_EQ(reports[0].id, "image-b");
  EXPECT_EQ(reports[1].id, "image-c");
  for (const Report& report : reports)
  {
    // The report names the view the position was picked in, here the coronal one, so that the
    // receiver can move its matching view.
    EXPECT_EQ(report.view, 1);
    EXPECT_DOUBLE_EQ(report.x, world[0]);
    EXPECT_DOUBLE_EQ(report.y, world[1]);
    EXPECT_DOUBLE_EQ(report.z, world[2]);
  }
}

TEST(SlicerManagerNavigation, LinkedImagesFollowEachOthersCursorAndSlices)
{
  // Two loaded images, linked both ways; the receiving side does what the main
  // window does with a linked position: move that image's view and carry it over.
  Landmarks landmarks(0), seeds(1), tissue(2);
  // Both images share one set of point lists, so the lists are declared first and outlive both
  // managers.
  LoadedImage a("image-a", &landmarks, &seeds, &tissue);
  LoadedImage b("image-b", &landmarks, &seeds, &tissue);
  a.manager.AddLink("image-b");
  b.manager.AddLink("image-a");
  std::map<std::string, SlicerManager*> byId = { { "image-a", &a.manager }, { "image-b", &b.manager } };
  int followed = 0;
  // Both managers get the same receiver, which finds its target by the id in the signal; at()
  // throws if an id has no image in the map.
  for (SlicerManager* source : { &a.manager, &b.manager })
  {
    QObject::connect(source, &SlicerManager::UpdateLinkManager,
                     [&byId, &followed](std::string id, int view, double x, double y, double z)
                     {
                       SlicerManager* target = byId.at(id);
                       target->GetSlicer(view)->SetCurrentPosition(x, y, z);
                       // The receiver moves the target's views but does not call
                       // EmitLinkedPosition on it. That ends the chain: with links in both
                       // directions, sending from here again would bounce the position back and
                       // forth.
                       target->MoveViewsToSlicerPosition(view);
                       ++followed;
                     });
  }
  QSignalSpy bSlices(&b.manager, &SlicerManager::UpdateSlice);
  // Picking moves only the views of image a; nothing reaches image b until EmitLinkedPosition is
  // called. Voxel (8, 1, 6) then puts b on slices 6, 1 and 8.
  a.PickVoxel(0, 8, 1, 6);
  a.manager.EmitLinkedPosition(0);
  EXPECT_EQ(followed, 1);
  EXPECT_EQ(b.manager.GetSlicer(0)->GetSlice(), 6);
  EXPECT_EQ(b.manager.GetSlicer(1)->GetSlice(), 1);
  EXPECT_EQ(b.manager.GetSlicer(2)->GetSlice(), 8);
  EXPECT_FALSE(bSlices.isEmpty());
  const auto world = VoxelCentre(kGeometry, 8, 1, 6);
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_DOUBLE_EQ(b.manager.GetSlicer(2)->GetCurrentPosition()[k], world[k]);
  }

  // And back: a pick in the other image moves the first one.
  b.PickVoxel(1, 2, 5, 1);
  b.manager.EmitLinkedPosition(1);
  EXPECT_EQ(a.manager.GetSlicer(0)->GetSlice(), 1);
  EXPECT_EQ(a.manager.GetSlicer(2)->GetSlice(), 2);

  // Unlinked, nothing follows any more.
  a.manager.RemoveLink("image-b");
  a.PickVoxel(0, 0, 0, 0);
  a.manager.EmitLinkedPosition(0);
  // Slice 1 is left from b's own pick of (2, 5, 1). Had the last position been followed, it would
  // be 0.
  EXPECT_EQ(b.manager.GetSlicer(0)->GetSlice(), 1);
}

// The arguments of UpdatePosition are, in order, a cursor visibility flag, the world position (1
// to 3), the voxel index (4 to 6) and the voxel value (7).
TEST(SlicerManagerNavigation, CursorReportCarriesTheSnappedPositionIndexAndValue)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  QSignalSpy positions(&manager, &SlicerManager::UpdatePosition);
  loaded.PickVoxel(0, 5, 6, 2);
  manager.EmitCursorPositionInfo(0);
  // The coronal view's cursor is on the same voxel; its data holds another slice.
  manager.EmitCursorPositionInfo(1);
  // Hiding the cursor changes just the flag to 0; position, index and value are still reported for
  // that view.
  manager.GetSlicer(2)->SetCursorVisibility(false);
  manager.EmitCursorPositionInfo(2);
  ASSERT_EQ(positions.count(), 3);
  const auto world = VoxelCentre(kGeometry, 5, 6, 2);
  for (int i = 0; i < 3; ++i)
  {
    const QList<QVariant>& report = positions.at(i);
    EXPECT_EQ(report.at(0).toInt(), i == 2 ? 0 : 1);
    EXPECT_DOUBLE_EQ(report.at(1).toDouble(), world[0]);
    EXPECT_DOUBLE_EQ(report.at(2).toDouble(), world[1]);
    EXPECT_DOUBLE_EQ(report.at(3).toDouble(), world[2]);
    EXPECT_DOUBLE_EQ(report.at(4).toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(report.at(5).toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(report.at(6).toDouble(), 2.0);
    // The value has to come from voxel (5, 6, 2) in all three views, though each view shows a
    // different slice plane through it.
    EXPECT_DOUBLE_EQ(report.at(7).toDouble(), PositionCode(5, 6, 2)) << "view " << i;
  }
}

TEST(SlicerManagerNavigation, ImageChangeSignalsCarryTheImageId)
{
  LoadedImage loaded("subject-7-flair");
  SlicerManager& manager = loaded.manager;
  std::vector<std::string> current;
  std::vector<std::string> picked;
  // The signal passes the id by non-const reference, so the receiver takes it the same way and
  // copies it into the list.
  QObject::connect(&manager, &SlicerManager::currentImageChanged,
                   [&current](std::string& id) { current.push_back(id); });
  QObject::connect(&manager, &SlicerManager::currentPickedImageChanged,
                   [&picked](std::string id) { picked.push_back(id); });
  manager.EmitCurrentImageChanged();
  manager.EmitCurrentPickedImageChanged();
  // Picking the same image twice is reported twice; unlike slice reports, repeats are not held
  // back.
  manager.EmitCurrentPickedImageChanged();
  EXPECT_EQ(current, (std::vector<std::string>{ "subject-7-flair" }));
  EXPECT_EQ(picked, (std::vector<std::string>{ "subject-7-flair", "subject-7-flair" }));
}

TEST(SlicerManagerNavigation, CamerasFollowTheReferenceViewOnTheSharedAxis)
{
  LoadedImage reference;
  LoadedImage follower("image-b");
  Slicer* axial = reference.manager.GetSlicer(0);
  vtkCamera* referenceCamera = axial->GetRenderer()->GetActiveCamera();
  // The values differ from what a view would set up by itself, so a camera that was not copied is
  // noticed.
  referenceCamera->SetParallelScale(7.5);
  referenceCamera->SetFocalPoint(3.0, 25.0, 1.0);
  referenceCamera->SetPosition(3.0, 25.0, -100.0);

  double before[3][2][3];
  for (int i = 0; i < 3; ++i)
  {
    vtkCamera* camera = follower.manager.GetSlicer(i)->GetRenderer()->GetActiveCamera();
    // This GetPosition overload copies the numbers into the array. Keeping the returned pointer
    // instead would show the camera's values after the change. Slot 0 holds the position, slot 1
    // the focal point.
    camera->GetPosition(before[i][0]);
    camera->GetFocalPoint(before[i][1]);
  }
  follower.manager.CopyCameraFromSlicer(axial);
  const double referencePosition[3] = { 3.0, 25.0, -100.0 };
  const double referenceFocal[3] = { 3.0, 25.0, 1.0 };
  // Axial takes everything; coronal (XZ) only x; sagittal (YZ) only y.
  const bool copied[3][3] = { { true, true, true }, { true, false, false }, { false, true, false } };
  for (int i = 0; i < 3; ++i)
  {
    vtkCamera* camera = follower.manager.GetSlicer(i)->GetRenderer()->GetActiveCamera();
    // The zoom is taken over by all three views, unlike position and focal point, which go axis by
    // axis.
    EXPECT_DOUBLE_EQ(camera->GetParallelScale(), 7.5) << "view " << i;
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(camera->GetPosition()[k], copied[i][k] ? referencePosition[k] : before[i][0][k])
        << "view " << i << " axis " << k;
      EXPECT_DOUBLE_EQ(camera->GetFocalPoint()[k], copied[i][k] ? referenceFocal[k] : before[i][1][k])
        << "view " << i << " axis " << k;
    }
  }
}

// The arguments are kind, row and column. Kind 0 shows the landmarks, 1 the seed points and 2 the
// tissue points.
TEST(SlicerManagerNavigation, ActivePointKindChoosesTheListTheViewsShow)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  manager.SetActiveLandmarksType(1, 4, 2);
  EXPECT_EQ(manager.mActivePointType, 1);
  EXPECT_EQ(manager.mActivePointRow, 4);
  EXPECT_EQ(manager.mActivePointColumn, 2);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(manager.GetSlicer(i)->GetLandmarks(), manager.mSeedPoints);
    EXPECT_EQ(manager.GetSlicer(i)->GetLandmarksType(), 1);
  }
  manager.SetActiveLandmarksType(2, 3, 0);
  EXPECT_EQ(manager.GetSlicer(2)->GetLandmarks(), manager.mTissuePoints);
  // An unknown kind is stored, but the views keep the list they had, here the tissue points from
  // the call before.
  manager.SetActiveLandmarksType(5, 1, 1);
  EXPECT_EQ(manager.mActivePointType, 5);
  EXPECT_EQ(manager.GetSlicer(0)->GetLandmarks(), manager.mTissuePoints);
  manager.SetActiveLandmarksType(0, -1, -1);
  EXPECT_EQ(manager.GetSlicer(1)->GetLandmarks(), manager.mLandmarkPoints);
}

// Follows one seed list through add, move, radius change and append; each step builds on the state
// left by the one before, so the order of the blocks matters.
TEST(SlicerManagerNavigation, SeedPointsStartWithANewPointThenMoveOrGrow)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  Landmarks& seeds = *manager.mSeedPoints;
  manager.SetActiveLandmarksType(1, -1, 0);
  // SeedPointsAdded has two overloads: the one without arguments tells of a new point, the one
  // with (int, bool) of a change to an existing row.
  QSignalSpy added(&manager, QOverload<>::of(&SlicerManager::SeedPointsAdded));
  QSignalSpy updated(&manager, QOverload<int, bool>::of(&SlicerManager::SeedPointsAdded));

  // With no seed point yet, "space" adds nothing.
  const auto p = WorldOf(4, 4, 4);
  manager.AddOrUpdatePoint(p[0], p[1], p[2]);
  EXPECT_TRUE(seeds.mLandmarks.empty());
  EXPECT_EQ(added.count(), 0);

  // Shift + "space" adds the first one and makes it the current row.
  manager.AddNewPoint(p[0], p[1], p[2]);
  ASSERT_EQ(seeds.mLandmarks.size(), 1u);
  EXPECT_EQ(manager.mActivePointRow, 0);
  EXPECT_EQ(added.count(), 1);
  EXPECT_EQ(seeds.mLandmarks[0].id, 0);
  EXPECT_FLOAT_EQ(seeds.mLandmarks[0].radius, 0.0f);
  // The same position again adds nothing; the row still moves to the count.
  manager.AddNewPoint(p[0], p[1], p[2]);
  EXPECT_EQ(seeds.mLandmarks.size(), 1u);
  EXPECT_EQ(added.count(), 1);

  // "space" with row 0 moves that seed point.
  manager.mActivePointRow = 0;
  const auto q = WorldOf(6, 4, 4);
  manager.AddOrUpdatePoint(q[0], q[1], q[2]);
  ASSERT_EQ(seeds.mLandmarks.size(), 1u);
  EXPECT_FLOAT_EQ(seeds.mLandmarks[0].x, q[0]);
  ASSERT_EQ(updated.count(), 1);
  EXPECT_EQ(updated.at(0).at(0).toInt(), 0);
  EXPECT_TRUE(updated.at(0).at(1).toBool());

  // Control + "space" sets its radius to the distance, keeping its place.
  const auto r = WorldOf(6, 8, 4); // 4 voxels of 1.5 mm along y
  manager.SetSeedRadiusOrAddTissuePoint(r[0], r[1], r[2]);
  EXPECT_FLOAT_EQ(seeds.mLandmarks[0].radius, 6.0f);
  EXPECT_FLOAT_EQ(seeds.mLandmarks[0].x, q[0]);
  EXPECT_FLOAT_EQ(seeds.mLandmarks[0].y, q[1]);
  // A radius change is announced through the same signal as a move, so the count goes from 1 to 2.
  EXPECT_EQ(updated.count(), 2);
  // Moving it keeps the radius.
  const auto s = WorldOf(1, 1, 1);
  manager.AddOrUpdatePoint(s[0], s[1], s[2]);
  EXPECT_FLOAT_EQ(seeds.mLandmarks[0].radius, 6.0f);

  // With a row outside the list "space" appends.
  manager.mActivePointRow = -1;
  manager.AddOrUpdatePoint(r[0], r[1], r[2]);
  ASSERT_EQ(seeds.mLandmarks.size(), 2u);
  EXPECT_EQ(seeds.mLandmarks[1].id, 1);
  // Appending uses the signal without arguments again, and the new id equals the point's index in
  // the list.
  EXPECT_EQ(added.count(), 2);
}

TEST(SlicerManagerNavigation, AFullSeedListRefusesSilently)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  manager.SetActiveLandmarksType(1, -1, 0);
  for (int i = 0; i < 20; ++i)
  {
    // Gives 20 different voxels, x 0 to 11 in row 0 and then x 0 to 7 in row 1. Seed points refuse
    // a repeated position, so equal voxels would leave the list short.
    const auto p = WorldOf(i % 12, i / 12, 0);
    manager.AddNewPoint(p[0], p[1], p[2]);
  }
  ASSERT_EQ(manager.mSeedPoints->mLandmarks.size(), 20u);
  QSignalSpy added(&manager, QOverload<>::of(&SlicerManager::SeedPointsAdded));
  // A free voxel inside the grid, so that the full list is the only reason left to refuse it.
  const auto extra = WorldOf(5, 5, 5);
  manager.AddNewPoint(extra[0], extra[1], extra[2]);
  // Row -1 sends AddOrUpdatePoint down its append path, so both ways of growing the list meet the
  // limit of 20.
  manager.mActivePointRow = -1;
  manager.AddOrUpdatePoint(extra[0], extra[1], extra[2]);
  EXPECT_EQ(manager.mSeedPoints->mLandmarks.size(), 20u);
  EXPECT_EQ(added.count(), 0);
}

TEST(SlicerManagerNavigation, TissuePointsCarryTheirTypeAndAreCounted)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  // For tissue points the row argument is the tissue type, and it ends up as the id of the points
  // added.
  manager.SetActiveLandmarksType(2, 3, 0);
  QSignalSpy added(&manager, &SlicerManager::TissuePointsAdded);
  std::vector<std::pair<int, VectorDouble>> counts;
  QObject::connect(&manager, QOverload<int, VectorDouble>::of(&SlicerManager::UpdateNumberOfPoints),
                   [&counts](int points, VectorDouble perType) { counts.emplace_back(points, perType); });
  const auto p = WorldOf(2, 3, 4);
  manager.SetSeedRadiusOrAddTissuePoint(p[0], p[1], p[2]);
  // The same position a second time adds no point and sends neither signal.
  manager.SetSeedRadiusOrAddTissuePoint(p[0], p[1], p[2]);
  ASSERT_EQ(manager.mTissuePoints->mLandmarks.size(), 1u);
  EXPECT_EQ(manager.mTissuePoints->mLandmarks[0].id, 3);
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(added.at(0).at(0).toInt(), 3);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].first, 1);
  VectorDouble expected(15, 0.0);
  // Types count from 1 and the vector from 0, so type 3 is counted in slot 2. The vector has 15
  // slots.
  expected[2] = 1.0;
  EXPECT_EQ(counts[0].second, expected);

  // Shift + "space" adds a tissue point of type 7 elsewhere; type 20 is not counted.
  manager.SetActiveLandmarksType(2, 7, 0);
  const auto q = WorldOf(5, 3, 4);
  manager.AddNewPoint(q[0], q[1], q[2]);
  manager.SetActiveLandmarksType(2, 20, 0);
  const auto r = WorldOf(6, 3, 4);
  manager.AddNewPoint(r[0], r[1], r[2]);
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[2].first, 3);
  // The total is 3 but the slots add up to 2: types 3 and 7 fill slots 2 and 6, while type 20 lies
  // past the last slot and shows only in the total.
  expected[6] = 1.0;
  EXPECT_EQ(counts[2].second, expected);
  // "space" alone never adds tissue points.
  manager.AddOrUpdatePoint(p[0] + 2.0f, p[1], p[2]);
  EXPECT_EQ(manager.mTissuePoints->mLandmarks.size(), 3u);
}

TEST(SlicerManagerNavigation, LandmarksAreNumberedByTheirPlace)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  QSignalSpy added(&manager, &SlicerManager::LandmarkAdded);
  // With kind -1 no list is active, and neither way of adding leaves a landmark.
  manager.SetActiveLandmarksType(-1, 0, 0);
  const auto p = WorldOf(1, 2, 3);
  manager.AddOrUpdatePoint(p[0], p[1], p[2]);
  manager.AddNewPoint(p[0], p[1], p[2]);
  EXPECT_TRUE(manager.mLandmarkPoints->mLandmarks.empty());

  manager.SetActiveLandmarksType(0, 0, 0);
  manager.AddOrUpdatePoint(p[0], p[1], p[2]);
  // Unlike seed and tissue points, landmarks accept the same position twice; this call adds the
  // second one.
  manager.AddNewPoint(p[0], p[1], p[2]);
  manager.SetSeedRadiusOrAddTissuePoint(p[0], p[1], p[2]); // not for landmarks
  ASSERT_EQ(manager.mLandmarkPoints->mLandmarks.size(), 2u);
  EXPECT_EQ(manager.mLandmarkPoints->mLandmarks[0].id, 0);
  EXPECT_EQ(manager.mLandmarkPoints->mLandmarks[1].id, 1);
  EXPECT_EQ(added.count(), 2);
}

// Positions are rounded to the nearest voxel centre, and refused when that voxel lies outside the
// grid. Landmarks suit this test because a plain AddOrUpdatePoint appends even to an empty list.
TEST(SlicerManagerNavigation, PointsSnapToTheVoxelGridOfTheShownImage)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  manager.SetActiveLandmarksType(0, 0, 0);
  Landmarks& landmarks = *manager.mLandmarkPoints;
  struct Case
  {
    const char* name;
    std::array<float, 3> position;
    bool added;
    std::array<float, 3> snapped;
  };
  // Grid: x = -10 + 2i, y = 20 + 1.5j, z = -5 + 3k.
  const Case cases[] = {
    { "near a voxel centre", { -5.2f, 24.8f, 0.4f }, true, { -6.0f, 24.5f, 1.0f } },
    { "on the last voxel", { 12.0f, 33.5f, 16.0f }, true, { 12.0f, 33.5f, 16.0f } },
    { "one spacing beyond x", { 14.0f, 33.5f, 16.0f }, false, {} },
    { "one spacing before x", { -12.0f, 20.0f, -5.0f }, false, {} },
    { "one spacing before z", { -10.0f, 20.0f, -8.0f }, false, {} },
    { "far outside", { 300.0f, 0.0f, 0.0f }, false, {} },
  };
  for (const Case& c : cases)
  {
    // The list keeps growing over the cases, so each one is measured against the size just before
    // it.
    const std::size_t before = landmarks.mLandmarks.size();
    manager.AddOrUpdatePoint(c.position[0], c.position[1], c.position[2]);
    ASSERT_EQ(landmarks.mLandmarks.size(), before + (c.added ? 1 : 0)) << c.name;
    if (c.added)
    {
      const Landmark& point = landmarks.mLandmarks.back();
      EXPECT_FLOAT_EQ(point.x, c.snapped[0]) << c.name;
      EXPECT_FLOAT_EQ(point.y, c.snapped[1]) << c.name;
      EXPECT_FLOAT_EQ(point.z, c.snapped[2]) << c.name;
    }
  }
}

TEST(SlicerManagerNavigation, InterpolationTogglesOnEveryView)
{
  LoadedImage loaded;
  SlicerManager& manager = loaded.manager;
  manager.GetSlicer(2)->GetImageActor()->InterpolateOn(); // views disagree: view 0 decides
  // View 0 starts with interpolation off, so all views go on. If each view flipped its own state,
  // view 2 would have been switched off here.
  manager.ToggleInterpolation();
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(manager.GetSlicer(i)->GetImageActor()->GetInterpolate()) << i;
  }
  manager.ToggleInterpolation();
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_FALSE(manager.GetSlicer(i)->GetImageActor()->GetInterpolate()) << i;
  }
}

TEST(SlicerManagerNavigation, DrawingActionsTravelAsPointValVariantsInOrder)
{
  Landmarks landmarks(0), seeds(1), tissue(2);
  SlicerManager manager(3, &landmarks, &seeds, &tissue);
  QSignalSpy actions(&manager, &SlicerManager::UpdateActionInMain);
  const std::vector<PointVal> records = { { 1, 2, 3, 0 }, { 4, 5, 6, 2 }, { 7, 8, 9, 9 } };
  manager.EmitDrawingAction(records);
  // An empty action is still sent, as a signal with an empty list.
  manager.EmitDrawingAction({});
  ASSERT_EQ(actions.count(), 2);
  const QVariantList list = actions.at(0).at(0).toList();
  ASSERT_EQ(list.size(), 3);
  // The name must resolve to the same type id as the C++ type; otherwise receivers that look the
  // type up by name would not find what the list carries.
  EXPECT_EQ(QMetaType::type("PointVal"), qMetaTypeId<PointVal>());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_STREQ(list.at(i).typeName(), "PointVal");
    EXPECT_EQ(list.at(i).value<PointVal>(), records[static_cast<std::size_t>(i)]);
  }
  EXPECT_TRUE(actions.at(1).at(0).toList().isEmpty());
}
