// The main window as the host of the view commands: the drawing mode it keeps
// for them, and a stroke drawn with the mouse in one of its own views that
// its undo takes back.
#include "InteractionTestSupport.h"
#include "MainWindowTestAccess.h"
#include "MaskDrawingTools.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ViewCommandHost.h"
#include "ViewNavigationSetup.h"
#include "fDrawingPanel.h"
#include "fMainWindow.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QVTKOpenGLNativeWidget.h>

#include <gtest/gtest.h>

#include <vtkRenderWindowInteractor.h>

#include <sys/stat.h>

using namespace interaction_testing;
using namespace viewer_testing;

namespace
{
void MakeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}
} // namespace

TEST(MainWindowAsViewCommandHost, KeepsTheDrawingModeOfTheToolButtonsUntilTheTabChanges)
{
  MakeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  ViewCommandHost* host = &window;
  auto* panel = window.findChild<fDrawingPanel*>();
  ASSERT_NE(panel, nullptr);

  EXPECT_EQ(host->GetDrawingMode(), ViewCommandHost::ViewOnly);
  access.tabs()->setCurrentIndex(ViewCommandHost::DrawingTab);
  EXPECT_EQ(host->GetCurrentDockTab(), ViewCommandHost::DrawingTab);
  emit panel->shapesButtonClicked(ViewCommandHost::Rectangle);
  EXPECT_EQ(host->GetDrawingMode(), ViewCommandHost::Rectangle);
  // A label change keeps the tool; an unknown tool number is ignored.
  emit panel->CurrentDrawingLabelChanged(3);
  emit panel->shapesButtonClicked(12);
  EXPECT_EQ(host->GetDrawingMode(), ViewCommandHost::Rectangle);
  access.tabs()->setCurrentIndex(1);
  EXPECT_EQ(host->GetDrawingMode(), ViewCommandHost::ViewOnly);
  EXPECT_EQ(host->GetCurrentDockTab(), 1);
  // Without selectors in the panels: label 1, brush 0, no seed-table focus.
  EXPECT_EQ(host->GetDrawingLabel(), 1);
  EXPECT_EQ(host->GetBrushIndex(), 0);
  EXPECT_FALSE(host->IsSeedTableFocused());

  window.show();
  QApplication::setActiveWindow(&window);
  QPointer<QWidget> remembered;
  EXPECT_EQ(ViewCommandHost::Resolve(remembered), host);
  EXPECT_EQ(remembered.data(), &window);
}

TEST(MainWindowAsViewCommandHost, AStrokeInTheWindowsViewIsUndoneByTheWindow)
{
  MakeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.resize(1400, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);

  // An image with the drawing mask on its grid, shown in the window's views
  // the way the image loader shows it.
  const Geometry geometry{ { 24, 20, 16 }, { 1.0, 1.25, 2.0 }, { 0.0, 0.0, 0.0 } };
  vtkImageData* mask = access.mask();
  mask->SetDimensions(24, 20, 16);
  mask->SetSpacing(1.0, 1.25, 2.0);
  mask->SetOrigin(0.0, 0.0, 0.0);
  mask->AllocateScalars(VTK_FLOAT, 1);
  std::fill_n(static_cast<float*>(mask->GetScalarPointer()), 24 * 20 * 16, 0.0f);
  // A voxel of another label on the line's way, in the slice the axial view shows.
  mask->SetScalarComponentFromFloat(8, 9, 7, 0, 5.0f);
  const std::vector<float> before = MaskValues(mask);

  SlicerManager manager(3, access.landmarks(), access.seedPoints(), access.tissuePoints());
  manager.SetMask(mask);
  manager.SetImage(MakeImage(geometry, PositionCode));
  const auto windows = access.renderWindows();
  const auto views = access.views();
  for (int i = 0; i < 3; ++i)
  {
    manager.SetRenderWindow(i, windows[static_cast<std::size_t>(i)]);
    manager.GetSlicer(i)->SetMask(mask);
    views[static_cast<std::size_t>(i)]->show();
  }
  QObject::connect(&manager, SIGNAL(UpdateActionInMain(QVariantList)), &window, SLOT(UpdateActionQ(QVariantList)));
  SetUpViewNavigation({ &manager });
  QApplication::processEvents();
  manager.Render();
  QApplication::processEvents();

  access.tabs()->setCurrentIndex(ViewCommandHost::DrawingTab);
  emit window.findChild<fDrawingPanel*>()->shapesButtonClicked(ViewCommandHost::Line);
  Slicer* axial = manager.GetSlicer(0);
  const int slice = axial->GetSlice();
  ASSERT_EQ(slice, 7);
  auto display = [&](int x, int y)
  {
    const auto point = WorldToDisplay(axial, VoxelCentre(geometry, x, y, slice));
    return std::array<int, 2>{ static_cast<int>(std::lround(point[0])), static_cast<int>(std::lround(point[1])) };
  };
  EventDriver(windows[0]->GetInteractor()).Drag({ display(4, 9), display(10, 14), display(14, 9) });
  for (int x = 4; x <= 14; ++x)
  {
    EXPECT_EQ(mask->GetScalarComponentAsFloat(x, 9, slice, 0), 1.0f) << x;
  }
  EXPECT_EQ(mask->GetScalarComponentAsFloat(10, 14, slice, 0), 0.0f) << "the preview went";

  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(mask), before);
  // Nothing more to undo: the mask stays.
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(mask), before);
  manager.RemoveInteractorObservers();
}
