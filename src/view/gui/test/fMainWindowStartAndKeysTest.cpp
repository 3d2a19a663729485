// The first minutes with the real window under Xvfb (no window manager): the
// about page closes by its own button and by Escape; the status line and the
// bar are blank while idle; Help's submenus whose entries all lack an
// address are drawn disabled with the entries' reason; the usual keys reach
// their commands from a view; the keyboard focus is not parked in the
// strip's Window box, and leaving that box unchanged keeps the preset.
#include "fMainWindow.h"
#include "ImageFixtures.h"
#include "ImageWriting.h"
#include "InteractionTestSupport.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "ViewerTestSupport.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVTKOpenGLNativeWidget.h>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace
{
using imageio_testing::Float3;
using imageio_testing::MakeIndexImage;
using interaction_testing::MaskValues;

void makeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

// The page shown at first start and the help window (F1): each closes by
// its Close button, and by Escape pressed while the page (its web view) has
// the keys; a virtual display has no title bar to close them by.
template <typename Page>
void ExpectClosesByItsButtonAndByEscape(Page& page)
{
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  auto* close = page.template findChild<QPushButton*>("closeButton");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), "Close");
  EXPECT_TRUE(close->isVisible());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(page.isVisible());

  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QApplication::setActiveWindow(&page);
  QWidget* keys = page.view()->focusProxy() ? page.view()->focusProxy() : page.view();
  keys->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(keys->hasFocus(), 5000);
  QTest::keyClick(keys, Qt::Key_Escape);
  EXPECT_FALSE(page.isVisible());
}

TEST(AboutPage, ClosesByItsButtonAndByEscape)
{
  makeUserFolders();
  fHelpTutorial about;
  ExpectClosesByItsButtonAndByEscape(about);
}

TEST(HelpWindow, ClosesByItsButtonAndByEscape)
{
  makeUserFolders();
  fHelpDialog help;
  ExpectClosesByItsButtonAndByEscape(help);
}

// At a start the about page stands over the window without taking the
// keyboard or blocking it: the window's shortcuts work at once.
TEST(AboutPage, AtAStartLeavesTheKeyboardToTheWindow)
{
  makeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.resize(1400, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.aboutAtStart();
  fHelpTutorial* about = access.aboutPage();
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  EXPECT_FALSE(about->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&window), 5000);
  // Ctrl+O, sent to the window as the X server sends a key press, opens the
  // picker of File > Load > Image(s).
  QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(script.Pickers().size(), 1u);
  EXPECT_TRUE(about->isVisible());
}

class StartAndKeys : public ::testing::Test
{
protected:
  StartAndKeys() : access(window) {}

  void SetUp() override
  {
    makeUserFolders();
    folder = tevra_testing::MakeScratchDir("start-and-keys");
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
  }

  void OpenImage()
  {
    const std::string file = folder + "/t1.nii.gz";
    ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 20, 16, 12 }, 100.0), file));
    window.openImages(QStringList{ QString::fromStdString(file) }, true);
    viewer_testing::ProcessEvents();
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    QApplication::setActiveWindow(&window);
    viewer_testing::ProcessEvents();
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};

// Before anything runs the status line holds no text (no lone ":") and the
// bar no "0%".
TEST_F(StartAndKeys, IdleStatusLineAndBarAreBlank)
{
  EXPECT_EQ(access.progressLabel()->text(), "");
  EXPECT_FALSE(access.progressBar()->isTextVisible()) << access.progressBar()->text().toStdString();
  window.updateProgress(40, "Opening t1.nii.gz", 100);
  EXPECT_TRUE(access.progressBar()->isTextVisible());
  EXPECT_EQ(access.progressBar()->text(), "40%");
  window.updateProgress(0, "Loading complete", 100);
  EXPECT_FALSE(access.progressBar()->isTextVisible()) << "work done: the bar is idle again";
  EXPECT_EQ(access.progressBar()->value(), 0);
  EXPECT_EQ(access.progressLabel()->text(), "Loading complete");
}

// This build's links file gives no address for sample data nor support
// links: each entry is disabled with its reason, and so is each heading.
TEST_F(StartAndKeys, HelpSubmenusWithoutAWorkingEntryAreDisabledWithTheReason)
{
  int headings = 0;
  for (QAction* action : access.helpMenu()->actions())
  {
    QMenu* submenu = action->menu();
    if (!submenu)
    {
      continue;
    }
    SCOPED_TRACE(action->text().toStdString());
    ++headings;
    ASSERT_FALSE(submenu->actions().isEmpty());
    bool anyEnabled = false;
    for (QAction* entry : submenu->actions())
    {
      anyEnabled = anyEnabled || entry->isEnabled();
    }
    ASSERT_FALSE(anyEnabled) << "the fixture: no entry has an address";
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->toolTip(), submenu->actions().first()->toolTip());
    EXPECT_TRUE(action->toolTip().startsWith("Not provided with this build")) << action->toolTip().toStdString();
  }
  EXPECT_EQ(headings, 2) << "Sample Data and Support Links";
}

// The usual keys, pressed while a view has the focus, do what their menu
// entries (or the drawing panel's Undo) do.
TEST_F(StartAndKeys, UsualKeysReachTheirCommandsFromAView)
{
  OpenImage();
  QVTKOpenGLNativeWidget* view = access.viewsWidget();
  struct Case
  {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> before;
    std::function<void()> check;
  };
  std::vector<itk::Image<short, 3>::IndexType> stroke = { { { 3, 4, 5 } }, { { 4, 4, 5 } } };
  const std::vector<float> empty = MaskValues(access.mask());
  const Case cases[] = {
    { "Ctrl+O loads images", Qt::Key_O, Qt::ControlModifier, [] {},
      [&]
      {
        ASSERT_EQ(script.Pickers().size(), 1u);
        EXPECT_EQ(script.Pickers()[0].mode, FileRequestMode::ExistingFiles);
      } },
    { "Ctrl+Z undoes the last stroke", Qt::Key_Z, Qt::ControlModifier,
      [&]
      {
        window.makeStroke(stroke, 2);
        ASSERT_NE(MaskValues(access.mask()), empty);
      },
      [&] { EXPECT_EQ(MaskValues(access.mask()), empty); } },
    { "Ctrl+S saves the ROI, a cancelled picker says nothing", Qt::Key_S, Qt::ControlModifier,
      [&] { window.makeStroke(stroke, 1); },
      [&]
      {
        ASSERT_EQ(script.Pickers().size(), 1u);
        EXPECT_EQ(script.Pickers()[0].mode, FileRequestMode::SaveFile);
        EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString();
      } },
    { "F1 opens the help", Qt::Key_F1, Qt::NoModifier, [] {},
      [&] { EXPECT_TRUE(access.helpDialog()->isVisible()); } },
    { "Ctrl+Q quits", Qt::Key_Q, Qt::ControlModifier,
      [&] { script.QueueQuestionAnswer({ QMessageBox::Yes, false }); },
      [&]
      {
        EXPECT_EQ(script.Questions().size(), 1u);
        EXPECT_FALSE(window.isVisible());
      } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    script.ClearRecords();
    c.before();
    QApplication::setActiveWindow(&window);
    view->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 5000);
    QTest::keyClick(view, c.key, c.modifiers);
    viewer_testing::ProcessEvents();
    c.check();
    if (access.helpDialog()->isVisible())
    {
      access.helpDialog()->hide();
    }
  }
}

// An opened image puts the keys in its view, not in the strip's Window box;
// leaving that box without a change keeps "Auto Scale", a changed value
// makes it "User Scale".
TEST_F(StartAndKeys, FocusIsNotParkedInTheWindowBoxWhichKeepsThePresetWhenLeftUnchanged)
{
  OpenImage();
  QDoubleSpinBox* windowBox = window.Form().windowSpinBox;
  QComboBox* preset = access.presetComboBox();
  ASSERT_EQ(preset->currentText(), "Auto Scale");
  EXPECT_NE(QApplication::focusWidget(), windowBox);
  EXPECT_NE(window.focusWidget(), windowBox);

  windowBox->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(windowBox->hasFocus(), 5000);
  access.viewsWidget()->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(!windowBox->hasFocus(), 5000);
  EXPECT_EQ(preset->currentText(), "Auto Scale") << "left without a change";

  windowBox->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(windowBox->hasFocus(), 5000);
  windowBox->selectAll();
  QTest::keyClicks(windowBox, "123");
  QTest::keyClick(windowBox, Qt::Key_Return);
  EXPECT_EQ(preset->currentText(), "User Scale");
  EXPECT_DOUBLE_EQ(access.slicerManagers()[0]->GetColorWindow(), 123.0);
}
} // namespace
