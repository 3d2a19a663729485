#include "MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A window with some of the slots the menus connect to by signature; each
// records its name.
class RecordingWindow : public QMainWindow
{
  Q_OBJECT

public:
  std::vector<std::string> calls;

public slots:
  void UndoFunctionality() { calls.push_back("UndoFunctionality"); }
  void openImages() { calls.push_back("openImages"); }
  void ApplicationSEGVUE() { calls.push_back("ApplicationSEGVUE"); }
  void ApplicationTrainingModule() { calls.push_back("ApplicationTrainingModule"); }
  void help_Download(QAction* action) { calls.push_back("help_Download " + action->text().toStdString()); }
};

struct MenuFixture
{
  RecordingWindow window;
  MainMenus menus{ window };
  bool fetalShown = false;

  MenuFixture()
  {
    menus.BuildApplicationMenus([this] { fetalShown = true; });
    menus.Connect();
    menus.SetTexts();
    window.setMenuBar(menus.bar);
    window.resize(900, 600);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The entry of the menu with that visible text, or null.
  static QAction* entry(const QMenu* menu, const QString& text)
  {
    for (QAction* action : menu->actions())
    {
      if (action->text() == text)
      {
        return action;
      }
    }
    return nullptr;
  }

  // Opens the menu from the menu bar with a click and clicks the entry.
  void clickEntry(QMenu* menu, QAction* action)
  {
    QTest::mouseClick(menus.bar, Qt::LeftButton, {}, menus.bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
};

TEST(MainMenus, BarHoldsTheFiveMenusInOrderWithTheirTexts)
{
  MenuFixture fixture;
  std::vector<QString> titles;
  for (const QAction* action : fixture.menus.bar->actions())
  {
    titles.push_back(action->text());
  }
  EXPECT_EQ(titles, (std::vector<QString>{ "File", "Preprocessing", "Applications", "Deep Learning", "Help" }));
  EXPECT_EQ(fixture.menus.loadImages->text(), "Image(s)");
  EXPECT_EQ(fixture.menus.saveDicomROI->text(), "ROI (DICOM)");
  EXPECT_EQ(fixture.menus.loadImages->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  // The keyed entries get their visible texts; the first entry is the heading.
  // (The entries of the window's application table, the deep-learning ones
  // among them, get theirs from the table.)
  ASSERT_EQ(fixture.menus.lungCancerEntries.size(), 4u);
  ASSERT_EQ(fixture.menus.segmentationEntries.size(), 6u);
  EXPECT_EQ(fixture.menus.segmentationEntries[1].action->text(), "  Segvue");
  EXPECT_EQ(fixture.menus.segmentationEntries[4].key, "deepmedic_tumor");
}

TEST(MainMenus, EntriesClickedInTheMenusReachTheirSlots)
{
  MenuFixture fixture;
  QAction* segvue = MenuFixture::entry(fixture.menus.applications, "  Segvue");
  ASSERT_NE(segvue, nullptr);
  fixture.clickEntry(fixture.menus.applications, segvue);
  QAction* fetal = MenuFixture::entry(fixture.menus.applications, "  Fetal Ventriculomegaly");
  ASSERT_NE(fetal, nullptr);
  fixture.clickEntry(fixture.menus.applications, fetal);
  QAction* training = MenuFixture::entry(fixture.menus.applications, "  Training Module");
  ASSERT_NE(training, nullptr);
  fixture.clickEntry(fixture.menus.applications, training);
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{ "ApplicationSEGVUE", "ApplicationTrainingModule" }));
  EXPECT_TRUE(fixture.fetalShown);
}

// The deep-learning models' entries are the window's application table's
// (the window's tests click them); the kinds without a model say why.
TEST(MainMenus, DeepLearningKindsWithoutAModelSayWhy)
{
  MenuFixture fixture;
  QAction* breast = MenuFixture::entry(fixture.menus.deepLearning, "Breast");
  ASSERT_NE(breast, nullptr);
  EXPECT_FALSE(breast->isEnabled());
  EXPECT_EQ(breast->toolTip(), "No deep-learning model for breast images comes with this build.");
}

TEST(MainMenus, UndoKeyAndFileEntriesAndSampleDataReachTheWindow)
{
  MenuFixture fixture;
  fixture.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
  QTest::keyClick(&fixture.window, Qt::Key_Z, Qt::ControlModifier);
  fixture.menus.loadImages->trigger();
  QAction* lungSample = MenuFixture::entry(fixture.menus.sampleData, "LungCancer");
  ASSERT_NE(lungSample, nullptr);
  lungSample->trigger();
  EXPECT_EQ(fixture.window.calls,
            (std::vector<std::string>{ "UndoFunctionality", "openImages", "help_Download LungCancer" }));
}
} // namespace

#include "MainMenusTest.moc"
