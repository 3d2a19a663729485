#include "FileSystem.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <set>
#include <sys/stat.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>

// The window on screen: the empty window as a user first sees it (saved as a
// screenshot for review), and its three views rendering an image through the
// render windows the window owns.
namespace
{
// Screenshots go to "screenshots" in the build tree, beside the tests' folder.
QString screenshotFolder()
{
  const QString folder = QString::fromStdString(exePath) + "../screenshots";
  QDir().mkpath(folder);
  return QDir::cleanPath(folder);
}

void makeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

// Distinct colours in a rectangle of an image.
std::size_t distinctColours(const QImage& image, const QRect& area)
{
  std::set<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); y += 2)
  {
    for (int x = area.left(); x <= area.right(); x += 2)
    {
      colours.insert(image.pixel(x, y));
    }
  }
  return colours.size();
}

TEST(MainWindowOnScreen, EmptyWindowShowsMenusDockAndStrip)
{
  makeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.resize(1600, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();

  EXPECT_TRUE(access.menuBar()->isVisible());
  EXPECT_TRUE(access.dock()->isVisible());
  EXPECT_TRUE(access.tabs()->isVisible());
  EXPECT_TRUE(access.strip()->isVisible());
  EXPECT_TRUE(window.Form().windowLevelGroup->isVisible());
  // The dock sits above the views' area, the strip below it.
  const QPoint dockTop = access.dock()->mapTo(&window, QPoint(0, 0));
  const QPoint stripTop = access.strip()->mapTo(&window, QPoint(0, 0));
  EXPECT_LT(dockTop.y(), stripTop.y());

  const QImage shot = window.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(distinctColours(shot, access.menuBar()->geometry()), 1u) << "menu texts are drawn";
  EXPECT_TRUE(shot.save(screenshotFolder() + "/main-window-empty.png"));
  EXPECT_TRUE(script.Records().empty());
}

// A 3-D float image whose value encodes its voxel position, so each view
// shows a different picture.
SlicerManager::ImageType::Pointer positionImage()
{
  auto image = SlicerManager::ImageType::New();
  SlicerManager::ImageType::SizeType size = { { 40, 48, 32 } };
  image->SetRegions(SlicerManager::ImageType::RegionType(size));
  const double spacing[3] = { 1.0, 1.0, 1.5 };
  image->SetSpacing(spacing);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<SlicerManager::ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    it.Set(static_cast<float>(index[0] * 3 + index[1] * 2 + index[2]));
  }
  return image;
}

TEST(MainWindowOnScreen, ThreeViewsRenderThroughTheWindowsRenderWindows)
{
  makeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.resize(1600, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const SlicerManager::ImageType::Pointer image = positionImage();
  // The drawing mask on the image's grid, all zero, as the first image gives it.
  vtkImageData* mask = access.mask();
  mask->SetDimensions(40, 48, 32);
  mask->SetSpacing(1.0, 1.0, 1.5);
  mask->SetOrigin(0, 0, 0);
  mask->AllocateScalars(VTK_FLOAT, 1);
  std::fill_n(static_cast<float*>(mask->GetScalarPointer()), 40 * 48 * 32, 0.0f);

  SlicerManager manager(3, access.landmarks(), access.seedPoints(), access.tissuePoints());
  manager.SetMask(mask);
  manager.SetImage(image);
  const std::vector<vtkGenericOpenGLRenderWindow*> windows = access.renderWindows();
  const std::vector<QWidget*> views = access.views();
  for (int i = 0; i < 3; ++i)
  {
    manager.SetRenderWindow(i, windows[static_cast<std::size_t>(i)]);
    views[static_cast<std::size_t>(i)]->show();
  }
  QApplication::processEvents();
  manager.Render();
  QApplication::processEvents();

  std::vector<QImage> frames;
  for (int i = 0; i < 3; ++i)
  {
    ASSERT_GT(views[static_cast<std::size_t>(i)]->width(), 50);
    const QImage frame = access.viewFrame(i);
    ASSERT_FALSE(frame.isNull());
    // The image's gradient shows as many grey levels in the view's middle.
    const QRect middle(frame.width() / 3, frame.height() / 3, frame.width() / 3, frame.height() / 3);
    EXPECT_GT(distinctColours(frame, middle), 10u);
    frames.push_back(frame);
  }
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);
  EXPECT_TRUE(window.grab().save(screenshotFolder() + "/main-window-three-views.png"));
  for (int i = 0; i < 3; ++i)
  {
    manager.SetRenderWindow(i, nullptr);
  }
}
} // namespace
