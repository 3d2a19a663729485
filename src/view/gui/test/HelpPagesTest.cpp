#include "DataDirectory.h"
#include "HelpPagesLibrary.h"
#include "LinkOpener.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"
#include "fMainWindow.h"

#include <QAction>
#include <QDialog>
#include <QtGlobal>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace
{
void makeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

// Waits for the view's current load to finish; its page title.
QString loadedTitle(QWebEngineView& view)
{
  QSignalSpy loaded(&view, SIGNAL(loadFinished(bool)));
  if (!loaded.wait(20000) || !loaded.takeFirst().at(0).toBool())
  {
    return QString();
  }
  return view.title();
}

void wheel(QWidget& target, int degrees, Qt::KeyboardModifiers modifiers)
{
  QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, degrees * 8), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&target, &event);
}

TEST(HelpPages, TheHelpBrowserShowsOurPagesAndKeepsItsPageWhenOneIsMissing)
{
  makeUserFolders();
  fHelpDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Help");
  EXPECT_EQ(loadedTitle(*dialog.view()).toStdString(), "Tevra help");

  dialog.setNewStartPage("ht_FeatureExtraction.html");
  EXPECT_EQ(loadedTitle(*dialog.view()).toStdString(), "Feature extraction");

  dialog.setNewStartPage("no_such_page.html");
  EXPECT_EQ(dialog.view()->url().fileName().toStdString(), "ht_FeatureExtraction.html");
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("Unable to start help page, file '"), std::string::npos);
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("no_such_page.html' not found"), std::string::npos);
}

// The pages the panels and applications open are shown themselves, not the
// contents page the browser keeps for a missing file.
TEST(HelpPages, ThePanelAndApplicationPagesOpenThemselves)
{
  makeUserFolders();
  fHelpDialog dialog;
  EXPECT_EQ(loadedTitle(*dialog.view()).toStdString(), "Tevra help");
  const std::pair<const char*, const char*> pages[] = {
    { "gs_seedpoints.html", "Seed points" },
    { "Glioblastoma_PHI.html", "PHI estimator" },
    { "Glioblastoma_WhiteStripe.html", "WhiteStripe" },
    { "preprocessing_zScoreNorm.html", "Z-scoring normalisation" },
    { "Glioblastoma_Directionality.html", "Directionality estimator" },
  };
  for (const auto& [page, title] : pages)
  {
    dialog.setNewStartPage(page);
    EXPECT_EQ(loadedTitle(*dialog.view()).toStdString(), title) << page;
    EXPECT_EQ(dialog.view()->url().fileName().toStdString(), page);
  }
}

TEST(HelpPages, TheAboutPageShowsTheCreditsAndReportsTheCheckBox)
{
  makeUserFolders();
  fHelpTutorial about;
  EXPECT_EQ(about.windowTitle(), "About Tevra");
  EXPECT_TRUE(about.isModal());
  EXPECT_EQ(loadedTitle(*about.view()).toStdString(), "About Tevra");
  QSignalSpy skip(&about, SIGNAL(skipTutorialOnNextRun(bool)));
  about.ConfirmationCheckBox()->click();
  about.ConfirmationCheckBox()->click();
  ASSERT_EQ(skip.count(), 2);
  EXPECT_TRUE(skip.at(0).at(0).toBool());
  EXPECT_FALSE(skip.at(1).at(0).toBool());
}

TEST(HelpPages, ZoomStaysBetween40And400AndFollowsTheSliderAndTheWheel)
{
  makeUserFolders();
  fHelpDialog dialog;
  auto* slider = dialog.findChild<QSlider*>();
  ASSERT_NE(slider, nullptr);
  auto buttonWithText = [&](const QString& text)
  {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
    {
      if (button->text() == text)
      {
        return button;
      }
    }
    return static_cast<QPushButton*>(nullptr);
  };
  QPushButton* zoomIn = buttonWithText("+");
  QPushButton* zoomOut = buttonWithText("-");
  ASSERT_NE(zoomIn, nullptr);
  ASSERT_NE(zoomOut, nullptr);
  for (int press = 0; press < 21; ++press)
  {
    zoomIn->click();
  }
  EXPECT_EQ(dialog.zoom(), 400);
  EXPECT_EQ(slider->value(), 24);
  EXPECT_DOUBLE_EQ(dialog.view()->zoomFactor(), 4.0);
  slider->setValue(0);
  EXPECT_EQ(dialog.zoom(), 40);
  zoomOut->click();
  EXPECT_EQ(dialog.zoom(), 40);
  slider->setValue(4);
  EXPECT_EQ(dialog.zoom(), 100);

  // Control and the wheel zoom by the degrees turned, off the 15-step grid.
  wheel(dialog, 7, Qt::ControlModifier);
  EXPECT_EQ(dialog.zoom(), 107);
  EXPECT_EQ(slider->value(), 4);
  wheel(dialog, 15, Qt::NoModifier);
  EXPECT_EQ(dialog.zoom(), 107);

  fHelpTutorial about;
  about.SetZoom(401);
  EXPECT_EQ(about.zoom(), 100);
  about.SetZoom(250);
  EXPECT_EQ(about.zoom(), 250);
  EXPECT_EQ(about.findChild<QSlider*>()->value(), 14);
}

// A click on the entry in its menu, shown as a popup, as the user makes it.
void clickInMenu(QMenu& menu, QAction& entry)
{
  menu.popup(QPoint(50, 50));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(&entry).center());
  QCoreApplication::processEvents();
  menu.hide();
}

class HelpMenuCase : public ::testing::Test
{
protected:
  void SetUp() override
  {
    makeUserFolders();
    previousOpener = setLinkOpener(
      [this](const QUrl& url)
      {
        opened.push_back(url.toString().toStdString());
        return openerSucceeds;
      });
  }
  void TearDown() override { setLinkOpener(previousOpener); }

  LinkOpener previousOpener;
  std::vector<std::string> opened;
  bool openerSucceeds = true;
};

TEST_F(HelpMenuCase, SampleDataAndSupportLinksDownloadZipArchivesAndBrowseTheRest)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  ScriptedUserInteraction script;
  access.linksYaml() = YAML::Load("inputs:\n"
                                  "  Spindrel: {Data: 'http://127.0.0.1:9/spindrel.zip'}\n"
                                  "  LungCancer: {Data: 'http://127.0.0.1:9/LUNG.ZIP'}\n"
                                  "  WhiteStripe: {Data: 'http://127.0.0.1:9/ws.zip?x=1'}\n"
                                  "  Bugs and Feature: {Data: 'https://support.example/issues'}\n"
                                  "  PopulationAtlases: {Data: N.A.}\n");
  window.ShowLinkAvailability();
  QAction* spindrel = nullptr;
  for (QAction* action : access.sampleDataMenu()->actions())
  {
    if (action->text() == "Spindrel")
    {
      spindrel = action;
    }
  }
  ASSERT_NE(spindrel, nullptr);
  // The user cancels the save dialog.
  spindrel->trigger();
  ASSERT_EQ(script.Pickers().size(), 1u);
  EXPECT_EQ(script.Pickers()[0].startPath,
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/spindrel.zip");
  EXPECT_EQ(script.Pickers()[0].filter, "Files (*.zip)");
  EXPECT_TRUE(opened.empty());

  for (const char* entry : { "LungCancer", "WhiteStripe", "Bugs and Feature" })
  {
    QAction action(QString::fromUtf8(entry));
    window.help_Download(&action);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{ "http://127.0.0.1:9/LUNG.ZIP", "http://127.0.0.1:9/ws.zip?x=1",
                                               "https://support.example/issues" }));
  EXPECT_EQ(script.Pickers().size(), 1u);

  // An absent link, or an entry the links file lacks, is disabled in the
  // menu; reached anyway it says that this build does not provide it, and
  // logs nothing.
  for (QAction* action : access.sampleDataMenu()->actions())
  {
    if (action->text() == "PopulationAtlases" || action->text() == "TrainingModule")
    {
      EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
      EXPECT_TRUE(action->toolTip().startsWith("Not provided with this build")) << action->text().toStdString();
    }
    if (action->text() == "Spindrel" || action->text() == "LungCancer")
    {
      EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
  }
  script.ClearRecords();
  const std::string logBefore = tevra_testing::ReadTextFile(dailyLogFile);
  for (const char* entry : { "PopulationAtlases", "TrainingModule" })
  {
    QAction action(QString::fromUtf8(entry));
    window.help_Download(&action);
  }
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].title, "Information");
  EXPECT_EQ(script.Messages()[0].text,
            "'PopulationAtlases' is not provided with this build: the links file gives no address for it.");
  EXPECT_EQ(tevra_testing::ReadTextFile(dailyLogFile), logBefore);
}

// With the shipped links file, which gives no address, every sample-data,
// support-link and model-library entry is disabled and says why in its
// tooltip instead of ending in an error box.
TEST_F(HelpMenuCase, EntriesWithoutALinkAreDisabledWithAReason)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  ScriptedUserInteraction script;
  std::vector<std::pair<QMenu*, QAction*>> entries;
  for (QAction* action : access.sampleDataMenu()->actions())
  {
    entries.push_back({ access.sampleDataMenu(), action });
  }
  QMenu* supportLinks = nullptr;
  QAction* modelLibrary = nullptr;
  for (QAction* action : access.helpMenu()->actions())
  {
    if (action->menu() != nullptr && action->text() == "Support Links")
    {
      supportLinks = action->menu();
    }
    if (action->text() == "Model Library")
    {
      modelLibrary = action;
    }
  }
  ASSERT_NE(supportLinks, nullptr);
  ASSERT_NE(modelLibrary, nullptr);
  for (QAction* action : supportLinks->actions())
  {
    entries.push_back({ supportLinks, action });
  }
  entries.push_back({ access.helpMenu(), modelLibrary });
  EXPECT_GE(entries.size(), 18u);
  for (const auto& [menu, entry] : entries)
  {
    SCOPED_TRACE(entry->text().toStdString());
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_EQ(entry->toolTip(),
              "Not provided with this build: the links file (data/links.yaml) gives no address for it.");
    clickInMenu(*menu, *entry);
  }
  EXPECT_TRUE(access.sampleDataMenu()->toolTipsVisible());
  EXPECT_TRUE(supportLinks->toolTipsVisible());
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("\n").toStdString();
  EXPECT_TRUE(script.Pickers().empty());
  EXPECT_TRUE(opened.empty());

  // A link given later enables its entry.
  access.linksYaml() = YAML::Load("inputs:\n  Model Library: {Data: 'https://models.example/library'}\n");
  window.ShowLinkAvailability();
  EXPECT_TRUE(modelLibrary->isEnabled());
  EXPECT_FALSE(modelLibrary->toolTip().startsWith("Not provided"));
  clickInMenu(*access.helpMenu(), *modelLibrary);
  EXPECT_EQ(opened, std::vector<std::string>{ "https://models.example/library" });
}

// Every menu reachable from the menu bar, submenus included, in menu order.
std::vector<QMenu*> allMenus(QMenuBar& bar)
{
  std::vector<QMenu*> menus;
  std::function<void(QMenu*)> visit = [&](QMenu* menu)
  {
    menus.push_back(menu);
    for (QAction* action : menu->actions())
    {
      if (action->menu() != nullptr)
      {
        visit(action->menu());
      }
    }
  };
  for (QAction* action : bar.actions())
  {
    if (action->menu() != nullptr)
    {
      visit(action->menu());
    }
  }
  return menus;
}

// A disabled entry (a heading, a link this build lacks) tells why when the
// pointer rests on it: the tooltip the user sees is the entry's own.
TEST_F(HelpMenuCase, EveryDisabledMenuEntrySaysWhyOnHover)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  int hovered = 0;
  for (QMenu* menu : allMenus(*access.menuBar()))
  {
    std::vector<QAction*> disabled;
    for (QAction* action : menu->actions())
    {
      if (!action->isSeparator() && !action->isEnabled())
      {
        disabled.push_back(action);
      }
    }
    if (disabled.empty())
    {
      continue;
    }
    SCOPED_TRACE(menu->title().toStdString());
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (QAction* action : disabled)
    {
      SCOPED_TRACE(action->text().toStdString());
      EXPECT_FALSE(action->toolTip().isEmpty());
      EXPECT_NE(action->toolTip().toStdString(), action->text().toStdString()) << "no reason given";
      QTest::mouseMove(menu, menu->actionGeometry(action).center());
      // The tooltip shows after its delay; the deadline only bounds a hung wait.
      QElapsedTimer waited;
      waited.start();
      while (!(QToolTip::isVisible() && QToolTip::text() == action->toolTip()) && waited.elapsed() < 60000)
      {
        QTest::qWait(20);
      }
      EXPECT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(QToolTip::text().toStdString(), action->toolTip().toStdString());
      ++hovered;
    }
    QToolTip::hideText();
    menu->hide();
  }
  // The shipped links file gives no address: 15 sample data entries, 2
  // support links, the model library, 7 headings, and Help's Sample Data
  // and Support Links headings, none of whose entries works.
  EXPECT_EQ(hovered, 27);
}

// The entry a menu path leads to, step by step through the menu bar, its
// menus and submenus; each step must be enabled. Entries are matched by
// their text without the indent that entries under a heading carry. Returns
// the failure, or an empty text when the path leads to an enabled entry.
std::string followMenuPath(QMenuBar& bar, const QStringList& steps)
{
  QList<QAction*> choices = bar.actions();
  for (int i = 0; i < steps.size(); ++i)
  {
    QAction* found = nullptr;
    for (QAction* action : choices)
    {
      const QString text = action->menu() != nullptr ? action->menu()->title() : action->text();
      if (!action->isSeparator() && text.trimmed() == steps[i])
      {
        found = action;
        break;
      }
    }
    if (found == nullptr)
    {
      return "no entry '" + steps[i].toStdString() + "'";
    }
    if (!found->isEnabled())
    {
      return "'" + steps[i].toStdString() + "' is disabled";
    }
    const bool last = i + 1 == steps.size();
    if (last != (found->menu() == nullptr))
    {
      return last ? "'" + steps[i].toStdString() + "' is a submenu, not an entry"
                  : "'" + steps[i].toStdString() + "' opens no submenu";
    }
    if (!last)
    {
      choices = found->menu()->actions();
    }
  }
  return std::string();
}

// Every menu path a help page names in bold ("File > Load > Image(s)") leads,
// in the real window's menus, to an enabled entry through enabled steps: a
// page sends nobody through a heading or to an entry this build lacks.
TEST_F(HelpMenuCase, EveryMenuPathAPageNamesLeadsToAnEnabledEntry)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  QStringList menuTitles;
  for (QAction* action : access.menuBar()->actions())
  {
    menuTitles << action->menu()->title();
  }
  const QDir docs(QString::fromStdString(findDataDirectory() + "../share/doc"));
  const QStringList pages = docs.entryList({ "*.html" }, QDir::Files);
  ASSERT_GE(pages.size(), 15);
  const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption);
  int paths = 0;
  for (const QString& page : pages)
  {
    QFile file(docs.filePath(page));
    ASSERT_TRUE(file.open(QFile::ReadOnly)) << page.toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (auto match = bold.globalMatch(html); match.hasNext();)
    {
      QString text = match.next().captured(1).simplified();
      text.replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&amp;"), QLatin1String("&"));
      const QStringList steps = text.split(QLatin1Char('>'));
      if (steps.size() < 2 || !menuTitles.contains(steps.front().trimmed()))
      {
        continue;
      }
      QStringList trimmed;
      for (const QString& step : steps)
      {
        trimmed << step.trimmed();
      }
      EXPECT_EQ(followMenuPath(*access.menuBar(), trimmed), "") << page.toStdString() << ": " << text.toStdString();
      ++paths;
    }
  }
  // The pages name a dozen paths or so; none found means the search broke.
  EXPECT_GE(paths, 10);
}

TEST_F(HelpMenuCase, TheModelLibraryOpensInTheBrowserOrSaysWhyNot)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  ScriptedUserInteraction script;
  access.linksYaml() = YAML::Load("inputs:\n  Model Library: {Data: 'https://models.example/library.zip'}\n");
  window.OpenModelLibrary();
  EXPECT_EQ(opened, std::vector<std::string>{ "https://models.example/library.zip" });
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_TRUE(script.Pickers().empty());

  openerSucceeds = false;
  window.OpenModelLibrary();
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Tevra couldn't open the browser to open model library." });

  script.ClearRecords();
  access.linksYaml() = YAML::Load("inputs:\n  Model Library: {Data: N.A.}\n");
  window.OpenModelLibrary();
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text,
            "The model library is not provided with this build: the links file gives no address for it.");
  EXPECT_EQ(opened.size(), 2u);
}
// The library that holds the pages, opened by its file: the real one gives
// pages that work; a missing file, a file that is no library and a library
// of something else give the user a reason naming the file (not the
// loader's own words) and write those words to the daily log.
TEST(HelpPagesLibrary, TheLibraryGivesWorkingPagesAndABrokenOneSaysWhichFileAndWhatToDo)
{
  makeUserFolders();
  std::string reason = "left from before";
  const HelpPagesEntries* entries = openHelpPagesLibrary(TEVRA_HELP_PAGES_LIBRARY, reason);
  ASSERT_NE(entries, nullptr) << reason;
  EXPECT_TRUE(reason.empty());
  std::unique_ptr<QDialog> browser(entries->makeHelpBrowser());
  auto* help = qobject_cast<fHelpDialog*>(browser.get());
  ASSERT_NE(help, nullptr);
  entries->openHelpPage(*browser, "gs_drawing.html");
  EXPECT_EQ(help->startPage(), "gs_drawing.html");
  EXPECT_EQ(loadedTitle(*help->view()).isEmpty(), false);
  std::unique_ptr<QDialog> about(entries->makeAboutPage());
  ASSERT_NE(qobject_cast<fHelpTutorial*>(about.get()), nullptr);
  EXPECT_GE(about->metaObject()->indexOfSignal("skipTutorialOnNextRun(bool)"), 0);

  Dl_info qtCore{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&qVersion), &qtCore), 0);
  const std::string folder = tevra_testing::MakeScratchDir("help-library");
  const std::string notALibrary = folder + "/libtevra_help_pages.so";
  tevra_testing::WriteTextFile(notALibrary, "not a shared library\n");
  struct Case
  {
    std::string path;
    std::string says;
  };
  const std::vector<Case> cases = {
    { folder + "/missing/libtevra_help_pages.so", "is missing or cannot be loaded" },
    { notALibrary, "is missing or cannot be loaded" },
    // A real library without the pages' entries.
    { std::string(qtCore.dli_fname), "is of another version" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    const std::string logBefore = tevra_testing::ReadTextFile(dailyLogFile);
    EXPECT_EQ(openHelpPagesLibrary(c.path, reason), nullptr);
    EXPECT_NE(reason.find("Tevra cannot show its help pages"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(" + c.path + ")"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    EXPECT_NE(reason.find("Reinstall Tevra."), std::string::npos) << reason;
    EXPECT_EQ(reason.find("ELF"), std::string::npos) << reason;
    const std::string logAfter = tevra_testing::ReadTextFile(dailyLogFile);
    ASSERT_GT(logAfter.size(), logBefore.size());
    EXPECT_NE(logAfter.substr(logBefore.size()).find(c.path), std::string::npos);
  }
}
} // namespace
