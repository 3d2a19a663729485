/*
 * Puts the dock in a shown main window and checks its title label, its switch between docked and
 * floating, its answer to close events and its forwarding of drags. Each test builds a fresh
 * window, so no floating state carries over. Close and drag events are made on the stack and
 * delivered with sendEvent, which returns after the handlers have run, so results are checked at
 * once.
 */
#include "TevraDockWidget.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// The window is the dock's parent and deletes it, so the pointer must not be used once the fixture
// is gone.
struct DockedWindow
{
  QMainWindow window;
  TevraDockWidget* dock = nullptr;

  DockedWindow()
  {
    dock = new TevraDockWidget(&window);
    // Floatable has to be among the features, or Qt ignores the double click on the title.
    dock->setFeatures(QDockWidget::DockWidgetFloatable);
    dock->setWidget(new QLabel("panels"));
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    window.resize(800, 600);
    window.show();
    // EXPECT, because googletest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

TEST(TevraDockWidget, TitleTellsHowToSwitchBetweenDockedAndFloating)
{
  DockedWindow fixture;
  TevraDockWidget* dock = fixture.dock;
  EXPECT_EQ(dock->titleBarWidget(), dock->TitleLabel());
  EXPECT_EQ(dock->TitleLabel()->text(), "Double click to undock");
  EXPECT_TRUE(dock->acceptDrops());
  dock->setFloating(true);
  EXPECT_EQ(dock->TitleLabel()->text(), "Double click to dock");
  dock->setFloating(false);
  EXPECT_EQ(dock->TitleLabel()->text(), "Double click to undock");
}

TEST(TevraDockWidget, DoubleClickOnTheTitleUndocksAndDocks)
{
  DockedWindow fixture;
  TevraDockWidget* dock = fixture.dock;
  ASSERT_FALSE(dock->isFloating());
  // The label lets the click through to the dock's title area.
  const QPoint title = dock->TitleLabel()->geometry().center();
  QTest::mouseDClick(dock, Qt::LeftButton, Qt::NoModifier, title);
  EXPECT_TRUE(dock->isFloating());
  EXPECT_EQ(dock->TitleLabel()->text(), "Double click to dock");
  // The centre is read again since the floating dock is laid out anew.
  QTest::mouseDClick(dock, Qt::LeftButton, Qt::NoModifier, dock->TitleLabel()->geometry().center());
  EXPECT_FALSE(dock->isFloating());
  EXPECT_EQ(dock->TitleLabel()->text(), "Double click to undock");
}

TEST(TevraDockWidget, ClosingTheFloatingDockAsksTheWindowAndKeepsTheDock)
{
  DockedWindow fixture;
  TevraDockWidget* dock = fixture.dock;
  // QWidget has a slot of the same name, so the signal is picked by its text.
  QSignalSpy closeRequests(dock, SIGNAL(close()));

  // Docked: the close event keeps its default and nothing is asked.
  QCloseEvent docked;
  QCoreApplication::sendEvent(dock, &docked);
  EXPECT_TRUE(docked.isAccepted());
  EXPECT_EQ(closeRequests.count(), 0);

  dock->setFloating(true);
  QCloseEvent floating;
  QCoreApplication::sendEvent(dock, &floating);
  EXPECT_FALSE(floating.isAccepted());
  EXPECT_EQ(closeRequests.count(), 1);
  // sendEvent does not hide the widget as QWidget::close would, so this shows that the handler
  // itself keeps the dock up.
  EXPECT_TRUE(dock->isVisible());
}

TEST(TevraDockWidget, ForwardsDragsAndDropsUnchanged)
{
  DockedWindow fixture;
  TevraDockWidget* dock = fixture.dock;
  std::vector<QDragEnterEvent*> entered;
  std::vector<QDropEvent*> dropped;
  bool receiverAccepts = false;
  QObject::connect(dock, &TevraDockWidget::dragEnteredDockWidget,
                   [&](QDragEnterEvent* e)
                   {
                     entered.push_back(e);
                     if (receiverAccepts)
                     {
                       e->acceptProposedAction();
                     }
                   });
  QObject::connect(dock, &TevraDockWidget::droppedOnDockWidget, [&](QDropEvent* e) { dropped.push_back(e); });
  QMimeData mime;
  mime.setUrls({ QUrl::fromLocalFile("/data/t1.nii.gz") });

  // The dock decides nothing: a receiver that ignores the drag leaves it ignored.
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Starts out ignored, so only the dock or a receiver could turn it accepted.
  refused.ignore();
  QCoreApplication::sendEvent(dock, &refused);
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(entered[0], &refused);
  EXPECT_FALSE(refused.isAccepted());

  // A receiver that accepts makes the dock the drop target, and the drop
  // reaches the receiver as the same event.
  receiverAccepts = true;
  QDragEnterEvent accepted(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dock, &accepted);
  EXPECT_TRUE(accepted.isAccepted());
  // Qt hands a drop to the widget that accepted the drag before it, so this must follow the
  // accepted enter event.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dock, &drop);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], &drop);
}
} // namespace
