/*
 * Builds the real main window inside the test process and checks what a user would meet: its start
 * state, the menus, the dialogs' signals, progress, dragging, training and closing.
 * MainWindowTestAccess reaches the window's inner parts, while a ScriptedUserInteraction takes the
 * user's place for messages, questions, pickers and modal dialogs. The usual path is to queue
 * answers, trigger an action or emit a signal, then read the script's records, so an answer has to
 * be queued before the step that asks for it. The tests share the user folders and marker files on
 * disk and Qt's list of top-level widgets, which is why markers are removed first and windows live
 * in narrow scopes.
 */
#include "fMainWindow.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "MainWindowTestAccess.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SystemInformationDisplayWidget.h"
#include "TevraDockWidget.h"
#include "TevraGlobals.h"
#include "fBiasCorrectionDialog.h"
#include "fBottomImageInfoTip.h"
#include "fDCM2NIfTIConverter.h"
#include "fDeepMedicDialog.h"
#include "fDeepMedicNormalizer.h"
#include "fDirectionalityDialog.h"
#include "fDrawingPanel.h"
#include "fFeaturePanel.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"
#include "fHistoMatcher.h"
#include "fNarvoSegmentation.h"
#include "fPerfusionAligner.h"
#include "fPerfusionEstimator.h"
#include "fRegistrationDialog.h"
#include "fSBRTAnalysisDialog.h"
#include "fSkullStripper.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTextEdit>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>
#include <QWebEngineView>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace
{
// Both results are ignored on purpose: mkdir fails on a folder that already exists, and that is
// the normal case from the second test of a process on. Mode 0700 keeps the folders to their
// owner.
void makeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

// Texts of a menu's entries; separators as "---", disabled entries in brackets.
std::vector<std::string> menuLayout(QMenu* menu)
{
  std::vector<std::string> layout;
  for (QAction* action : menu->actions())
  {
    // Separators are sorted out before the text is read, because one without a text would
    // otherwise look like a blank entry and the grouping of the menu would go unchecked.
    if (action->isSeparator())
    {
      layout.push_back("---");
    }
    else
    {
      const std::string text = action->text().toStdString();
      // The text is taken as it stands, leading blanks included, so an indented entry gives "
      // Spindrel" and a disabled heading "Breast" gives "[Breast]". Expected lists have to carry
      // the same blanks.
      layout.push_back(action->isEnabled() ? text : "[" + text + "]");
    }
  }
  return layout;
}

// Searches the whole object tree below the window by object name, not by the text shown in the
// menu. Gives null when no action has that name, and the window keeps ownership of what is
// returned.
QAction* actionNamed(QWidget& window, const QString& objectName)
{
  return window.findChild<QAction*>(objectName);
}

// A connection written with signal and slot names compiles even when a name is wrong; Qt only
// prints a warning at run time and the signal then leads nowhere. Catching the messages during
// construction turns such a slip into a failure.
TEST(MainWindow, ConstructionMakesEveryConnectionWithoutAWarning)
{
  makeUserFolders();
  // The message handler is a plain function pointer, so its lambda may capture nothing; a static
  // list can be reached without a capture. It outlives the test, hence the clear before each use.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
  {
    // The script is declared ahead of the window, so it is destroyed after it and is still in
    // place while the window is torn down. The inner block ends both before the handler is put
    // back, so messages from the destructor are collected too.
    ScriptedUserInteraction script;
    fMainWindow window;
    EXPECT_EQ(script.Records().size(), 0u) << "construction asks nothing";
  }
  // Put back before the checks, so that messages of the tests that follow go to the earlier
  // handler and not into this list.
  qInstallMessageHandler(previous);
  for (const QString& warning : warnings)
  {
    // Just the three wordings of a failed connection count. Other Qt warnings, for example about
    // fonts or the display, depend on the machine and must not fail the test.
    EXPECT_FALSE(warning.contains("QObject::connect")) << warning.toStdString();
    EXPECT_FALSE(warning.contains("No such signal")) << warning.toStdString();
    EXPECT_FALSE(warning.contains("No such slot")) << warning.toStdString();
  }
}

// The window is built but not shown here, so the checks ask for states that hold without a visible
// parent. No image is loaded, which is why the display controls are expected to be disabled.
TEST(MainWindow, StartsEmptyWithItsTitleStripDockAndStatusBar)
{
  makeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  EXPECT_EQ(window.windowTitle(), "Tevra_1.8.2.Alpha.2");
  EXPECT_TRUE(window.acceptDrops());
  for (QWidget* view : access.views())
  {
    // With the window itself not shown, isVisible would be false for every view whatever its own
    // state. isHidden tells that the view was hidden in its own right and will not appear along
    // with the window.
    EXPECT_TRUE(view->isHidden());
    // Without mouse tracking Qt sends move events only while a button is held down, so a view
    // could not follow the bare pointer.
    EXPECT_TRUE(view->hasMouseTracking());
  }
  for (QWidget* control : std::initializer_list<QWidget*>{ window.Form().windowSpinBox, window.Form().levelSpinBox,
                                                           window.Form().presetComboBox, window.Form().thresholdSpinBox,
                                                           window.Form().windowLabel, window.Form().presetLabel })
  {
    EXPECT_FALSE(control->isEnabled());
  }
  EXPECT_FALSE(window.Form().imageSlider->isEnabled());
  EXPECT_EQ(window.Form().imageSlider->value(), 0);
  EXPECT_TRUE(window.Form().axialViewSlider->isHidden());

  // The preset list, filled before its box is connected.
  QStringList presets;
  for (int i = 0; i < window.Form().presetComboBox->count(); ++i)
  {
    presets << window.Form().presetComboBox->itemText(i);
  }
  EXPECT_EQ(presets, QStringList({ "Auto Scale", "User Scale", "Label Map", "Label map 2", "Threshold", "Probability",
                                   "Geodesic" }));

  // Dock: floatable only, at the top, the four panels in order.
  TevraDockWidget* dock = access.dock();
  // Floatable as the sole feature means that the dock can be neither closed by a button of its own
  // nor dragged to another area.
  EXPECT_EQ(dock->features(), QDockWidget::DockWidgetFloatable);
  EXPECT_EQ(window.dockWidgetArea(dock), Qt::TopDockWidgetArea);
  EXPECT_FALSE(dock->isFloating()) << "the Xvfb screen is 1920 x 1080";
  QTabWidget* tabs = access.tabs();
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), "Images");
  EXPECT_EQ(tabs->tabText(1), "Seed Points");
  EXPECT_EQ(tabs->tabText(2), "Drawing");
  EXPECT_EQ(tabs->tabText(3), "Feature Extraction");
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Equal minimum and maximum fix the height, so switching tabs cannot resize the dock.
  EXPECT_EQ(tabs->minimumHeight(), tabs->maximumHeight());
  // The height comes from the fourth panel, Feature Extraction, plus 25 pixels: a size hint of 300
  // would give 325. A change to that panel's layout therefore changes the height of all the tabs.
  EXPECT_EQ(tabs->minimumHeight(), tabs->widget(3)->sizeHint().height() + 25);

  // Status bar: an empty status line and the idle progress bar, three
  // quarters of the window wide.
  EXPECT_EQ(static_cast<QMainWindow&>(window).statusBar(), window.Form().statusBar);
  EXPECT_EQ(access.progressLabel()->text(), "");
  EXPECT_EQ(access.progressBar()->value(), 0);
  EXPECT_FALSE(access.progressBar()->isTextVisible()) << "an idle bar reads no 0%";
  EXPECT_GT(access.progressBar()->minimumWidth(), 0);
  // The exact width depends on the window's size, so the test only asks that it is above zero and
  // fixed, with minimum and maximum the same.
  EXPECT_EQ(access.progressBar()->minimumWidth(), access.progressBar()->maximumWidth());

  // isVisibleTo answers whether the strip would be seen if the window were shown, which plain
  // isVisible cannot tell for a window that is not on the screen.
  EXPECT_TRUE(access.strip()->isVisibleTo(&window));
  EXPECT_EQ(access.strip()->parentWidget(), static_cast<QMainWindow&>(window).centralWidget());
}

// One screen size in pixels and whether the dock is expected to float on it.
struct ScreenCase
{
  int width, height;
  bool floats;
};

// The decision is a static function of the size alone, so sizes can be tried that the test display
// does not have, and no window is built.
TEST(MainWindow, DockFloatsOnSmallScreens)
{
  // The sizes stand on both sides of each limit. 1199 x 1200 is one pixel too narrow and 1920 x
  // 1023 one pixel too low, and either alone makes the dock float; 1200 x 1024 meets both limits
  // exactly and stays docked. A rule that asked for both to fall short would fail the first two
  // cases.
  const ScreenCase cases[] = {
    { 1199, 1200, true }, { 1920, 1023, true }, { 1200, 1024, false }, { 1920, 1080, false }, { 800, 600, true }
  };
  for (const ScreenCase& c : cases)
  {
    EXPECT_EQ(fMainWindow::DockFloatsOnScreen(QSize(c.width, c.height)), c.floats) << c.width << "x" << c.height;
  }
}

TEST(MainWindow, ToolPathsLieBesideTheExecutable)
{
  makeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  const std::map<std::string, std::string>& tools = access.toolPaths();
  // The count is checked first, so a tool added to the map without a line here is noticed. at()
  // throws for a missing key, so a renamed key fails the test as well instead of adding an empty
  // entry.
  ASSERT_EQ(tools.size(), 5u);
  EXPECT_EQ(tools.at("deepmedic"), externalToolPath("deepmedic"));
  EXPECT_EQ(tools.at("SBRT_Lung_Segment"), externalToolPath("SBRT_Lung_Segment"));
  EXPECT_EQ(tools.at("SBRT_Lung_Analyze"), externalToolPath("SBRT_Lung_Analyze"));
  // Only the part inside the application bundle is fixed; what stands before it depends on where
  // the program lies, so the text is looked for anywhere in the path.
  EXPECT_NE(tools.at("segvue").find("Segvue.app/Contents/MacOS/Segvue"), std::string::npos);
  // "SpindrelGUI" has 11 letters, so the last 11 characters are compared and the folder in front
  // is left open. For a path shorter than that the unsigned start would wrap around and substr
  // would throw, which also fails the test.
  EXPECT_EQ(tools.at("spindrel").substr(tools.at("spindrel").size() - 11), "SpindrelGUI");
}

// Compares each menu as a whole list, so an entry that is added, renamed, moved, enabled or
// disabled shows up here. The visible texts matter to the other tests too, which find their
// entries by exactly these strings.
TEST(MainWindow, ApplicationMenusFollowTheKeyLists)
{
  makeUserFolders();
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);

  std::vector<std::string> bar;
  for (QAction* action : access.menuBar()->actions())
  {
    bar.push_back(action->text().toStdString());
  }
  EXPECT_EQ(bar, (std::vector<std::string>{ "File", "Preprocessing", "Applications", "Deep Learning", "Help" }));

  EXPECT_EQ(menuLayout(access.applicationsMenu()),
            (std::vector<std::string>{ "[Glioblastoma]",
                                       "  Glioblastoma EGFRvIII SVM Index",
                                       "  Glioblastoma EGFRvIII Surrogate Index (PHI Estimator)",
                                       "  Glioblastoma Infiltration Index",
                                       "  Glioblastoma Pseudo-progression Index",
                                       "  Glioblastoma Overall Survival Prediction",
                                       "  Population Atlas",
                                       "  WhiteStripe Normalization",
                                       "  Spindrel",
                                       "---",
                                       "[Lung Cancer]",
                                       "  Lung Field Segmentation",
                                       "  Lung Nodule Segmentation",
                                       "  Prognostic Modeling",
                                       "---",
                                       "[Segmentation]",
                                       "  Segvue",
                                       "  Geodesic Segmentation",
                                       "  Geodesic Training Segmentation",
                                       "  Brain Tumor Segmentation (DeepLearning)",
                                       "  Skull Stripping (DeepLearning)",
                                       "[Miscellaneous]",
                                       "  Directionality Estimator",
                                       "  Diffusion Derivatives",
                                       "  Perfusion PCA",
                                       "  Perfusion Derivatives",
                                       "  Perfusion Alignment",
                                       "  Training Module",
                                       "  Fetal Ventriculomegaly" }));
  // These entries carry no leading blanks, unlike those under the headings of the Applications
  // menu, and none of them is disabled.
  EXPECT_EQ(menuLayout(access.preprocessingMenu()),
            (std::vector<std::string>{ "DICOM to NIfTI", "BiasCorrection", "Denoise-SUSAN", "Registration",
                                       "HistogramMatching", "Z-Scoring Normalizer", "Skull Stripping",
                                       "Skull Stripping (DeepLearning)", "Narvo Pipeline" }));
  EXPECT_EQ(menuLayout(access.deepLearningMenu()),
            (std::vector<std::string>{ "Brain Tumor Segmentation", "Skull Stripping", "[Breast]", "[Lung]", "---",
                                       "[Training]" }));
  EXPECT_EQ(
    menuLayout(access.sampleDataMenu()),
    (std::vector<std::string>{ "[EGFRvIIISVMIndex]", "[EGFRvIIISurrogateIndex]", "[RecurrenceEstimator]",
                               "[PseudoProgressionEstimator]", "[SurvivalPredictor]", "[PopulationAtlases]",
                               "[WhiteStripe]", "[Spindrel]", "[LungCancer]", "[DirectionalityEstimate]",
                               "[DiffusionDerivatives]", "[PerfusionPCA]", "[PerfusionDerivatives]",
                               "[PerfusionAlignment]", "[TrainingModule]" }));
  // The shipped links file gives no address: those entries are disabled, and
  // so are the headings none of whose entries works.
  EXPECT_EQ(menuLayout(access.helpMenu()),
            (std::vector<std::string>{ "Usage", "[Sample Data]", "[Support Links]", "System Information",
                                       "[Model Library]", "About" }));

  // Object names: "action" + key, the lung heading with its blank.
  ASSERT_NE(actionNamed(window, "actionSurvivalPredictor"), nullptr);
  ASSERT_NE(actionNamed(window, "actionLung Cancer"), nullptr);
  EXPECT_FALSE(actionNamed(window, "actionLung Cancer")->isEnabled());
  // The window keeps the first group's entries with their keys.
  ASSERT_EQ(access.glioblastomaActions().size(), 9u);
  // Nine actions are the heading and the eight entries from the SVM index down to Spindrel. With
  // the heading at 0, index 5 is the sixth line of the menu, Overall Survival Prediction, which
  // ties the key to its visible text.
  EXPECT_EQ(access.glioblastomaActions()[5].key, "SurvivalPredictor");
}

// A menu entry reaches its slot, which says the application is not built yet.
struct MenuEntryCase
{
  // Key into the map of menus built in the test; a name that is not in the map makes at() throw.
  const char* menu;
  // Has to equal the action's text to the letter, with the two leading blanks of an indented
  // entry.
  const char* text;
  const char* expectedMessage;
};

// With no image loaded each of these applications refuses at one of its first checks, and the
// wording of the refusal tells which slot was reached. That proves the wiring of the menu without
// running any processing.
TEST(MainWindow, MenuEntriesReachTheirApplicationsSlots)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  const MenuEntryCase cases[] = {
    { "Applications", "  Geodesic Training Segmentation", "Please load some images." },
    { "Applications", "  Geodesic Segmentation", "Please specify an input image." },
    { "Applications", "  Lung Field Segmentation",
      "Load two images with first being the CT and second being the PET image." },
    { "Applications", "  Prognostic Modeling", "PET image needs to be loaded for SBRT Analysis" },
    { "Preprocessing", "Denoise-SUSAN", "Please load the image you would like to de-noise" },
  };
  const std::map<std::string, QMenu*> menus = { { "Applications", access.applicationsMenu() },
                                                { "Preprocessing", access.preprocessingMenu() },
                                                { "Deep Learning", access.deepLearningMenu() } };
  for (const MenuEntryCase& c : cases)
  {
    SCOPED_TRACE(c.text);
    // A new script for each entry starts with no records, so the single message expected below can
    // only come from this entry.
    ScriptedUserInteraction script;
    QAction* entry = nullptr;
    for (QAction* action : menus.at(c.menu)->actions())
    {
      // Keeps the current value unless the text matches, so the pointer stays null when nothing
      // matches and the last match wins when a text occurs twice.
      entry = action->text() == c.text ? action : entry;
    }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    // Exactly one message is asked for: none would mean that the entry leads nowhere, two that it
    // is connected twice or that the slot went on after refusing.
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text.toStdString(), c.expectedMessage);
    EXPECT_EQ(script.Messages()[0].title, "Error");
    EXPECT_EQ(script.Messages()[0].parent, &window);
  }
  // Headings lead nowhere.
  ScriptedUserInteraction script;
  // Triggered directly, since a user cannot pick a disabled heading. Empty records of every kind
  // show that neither a message nor a picker, question or dialog came of it.
  actionNamed(window, "actionGlioblastoma")->trigger();
  EXPECT_TRUE(script.Records().empty());
}

TEST(MainWindow, FileMenuLoadAsksForImagesWithTheImageFilter)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  ScriptedUserInteraction script;
  // No answer is queued, so the picker returns as if cancelled; what is left in the script is the
  // request itself, which is what this test examines.
  access.loadImagesAction()->trigger();
  ASSERT_EQ(script.Pickers().size(), 1u);
  const FileRequest picker = script.Pickers()[0];
  EXPECT_EQ(picker.mode, FileRequestMode::ExistingFiles);
  EXPECT_EQ(picker.caption, "Load Images");
  EXPECT_EQ(picker.filter, imageLoadingFilter);
  EXPECT_TRUE(picker.options.testFlag(QFileDialog::DontResolveSymlinks));
  // Cancelled: nothing is said, nothing loaded.
  EXPECT_TRUE(script.Messages().empty());

  // Qt's own picker with these filters on a DICOM set's folder and a series
  // folder: the first filter lists the images and the DICOMDIR, the second
  // the files without extension too.
  const std::string folder = tevra_testing::MakeScratchDir("picker");
  // The filters go by name alone, so one letter of content is enough. The set holds a name without
  // extension, a known image extension, a foreign extension and the DICOMDIR, to tell the two
  // filters apart.
  for (const char* name : { "DICOMDIR", "IM000001", "IM000002", "t1.nii.gz", "notes.txt" })
  {
    tevra_testing::WriteTextFile(folder + "/" + name, "x");
  }
  QFileDialog dialog(nullptr, picker.caption, QString::fromStdString(folder), picker.filter);
  // A platform's native picker has no Qt file system model inside it, and the lookup of that model
  // below would find nothing.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.show();
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  // Gives the sorted names that the picker offers under the filter now selected. It has to be
  // called again after each change of filter.
  const auto listed = [&]
  {
    QStringList names;
    const QModelIndex root = model->index(QString::fromStdString(folder));
    // The model reads the folder on a thread of its own, so rows appear some time after the dialog
    // is shown. A timeout needs no check here: the list then stays empty and the caller's
    // comparison fails.
    QTest::qWaitFor([&] { return model->rowCount(root) > 0; }, 10000);
    // The first row may come before the others, and a new filter is applied with a delay too, so
    // the model gets a moment to settle before its rows are read.
    QTest::qWait(200);
    for (int row = 0; row < model->rowCount(root); ++row)
    {
      // What the filter leaves out is gone from the model or shown disabled.
      const QModelIndex entry = model->index(row, 0, root);
      if (model->flags(entry) & Qt::ItemIsEnabled)
      {
        names << model->fileName(entry);
      }
    }
    // The model's own order does not matter. The sort is case-sensitive, so capitals come first:
    // DICOMDIR and IM000001 stand before notes.txt and t1.nii.gz, and the expected lists are
    // written that way.
    names.sort();
    return names;
  };
  const QStringList filters = picker.filter.split(";;");
  ASSERT_EQ(filters.size(), 2);
  dialog.selectNameFilter(filters[0]);
  // IM000001 and IM000002 are missing here, because DICOM slices without an extension match no
  // pattern of the first filter. That is the case the second filter exists for.
  EXPECT_EQ(listed(), QStringList({ "DICOMDIR", "t1.nii.gz" }));
  dialog.selectNameFilter(filters[1]);
  EXPECT_EQ(listed(), QStringList({ "DICOMDIR", "IM000001", "IM000002", "notes.txt", "t1.nii.gz" }));
}

// Every application dialog signal that the window connects reaches its slot.
template <typename Dialog>
Dialog* findDialog()
{
  // A dialog is a window of its own even when it has a parent, so it is listed among the top-level
  // widgets although the main window may own it. The first match is returned, so with two main
  // windows alive it could belong to the other one. Null means that no such dialog exists; the
  // caller must not delete the result.
  for (QWidget* widget : QApplication::topLevelWidgets())
  {
    if (auto* dialog = qobject_cast<Dialog*>(widget))
    {
      return dialog;
    }
  }
  return nullptr;
}

// Menu entries of applications with a dialog run that dialog modally, after
// giving it the last-used folder and its model's download address where it
// has them.
TEST(MainWindow, ApplicationMenuEntriesRunTheirDialogs)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  // Both are set before any entry is triggered, because the slots read them at the moment they
  // open a dialog. The links hold a single key, so another application's address is missing by
  // design.
  access.dialogStartFolder() = QStringLiteral("/data/last/");
  access.linksYaml() = YAML::Load("inputs:\n  EGFRvIIISVMIndex:\n    Model: https://models.example/egfr.zip\n");
  const std::pair<const char*, const char*> cases[] = {
    { "  Population Atlas", "fPopulationAtlasDialog" },
    { "  Glioblastoma EGFRvIII SVM Index", "fEGFRvIIIPredictor" },
    { "  Perfusion PCA", "fPCADialog" },
    { "  Perfusion Derivatives", "fPerfusionEstimator" },
    { "  Perfusion Alignment", "fPerfusionAligner" },
    { "  Diffusion Derivatives", "fDiffusionEstimator" },
    { "  Training Module", "fTrainingSimulator" },
    { "  Directionality Estimator", "fDirectionalityDialog" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.first);
    ScriptedUserInteraction script;
    QDialog* shown = nullptr;
    // The queued function runs where the modal loop would, while trigger() is still on the stack.
    // It notes which dialog was run and answers Rejected, so no application starts.
    script.QueueDialogAnswer(
      [&shown](QDialog& dialog)
      {
        shown = &dialog;
        return int(QDialog::Rejected);
      });
    QAction* entry = nullptr;
    for (QAction* action : access.applicationsMenu()->actions())
    {
      entry = action->text() == c.first ? action : entry;
    }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_NE(shown, nullptr);
    // className gives the class of the object itself and not of the QDialog reference, so the
    // right dialog is proved without a cast for each type.
    EXPECT_STREQ(shown->metaObject()->className(), c.second);
    EXPECT_TRUE(script.Messages().empty());
  }
  auto* atlas = findDialog<fPopulationAtlasDialog>();
  ASSERT_NE(atlas, nullptr);
  // The dialog outlives its run, so the folder it was given can still be read after the loop has
  // triggered its entry.
  EXPECT_EQ(atlas->m_startPath, "/data/last/");
  auto* egfr = findDialog<fEGFRvIIIPredictor>();
  ASSERT_NE(egfr, nullptr);
  EXPECT_EQ(egfr->m_startPath, "/data/last/");
  // Follows the path inputs, EGFRvIIISVMIndex, Model through the YAML text loaded above.
  EXPECT_EQ(egfr->m_modelLink, "https://models.example/egfr.zip");

  // The molecular-subtype slot, which no menu entry reaches, reads its own key;
  // a links file without it gives an empty address.
  ScriptedUserInteraction script;
  script.QueueDialogAnswer([](QDialog&) { return int(QDialog::Rejected); });
  // Called by name through the meta-object. Sender and receiver share a thread, so the slot has
  // run to its end, the dialog's answer included, before the next line looks at its fields.
  QMetaObject::invokeMethod(&window, "ApplicationMolecularSubtype");
  auto* subtype = findDialog<fMolecularSubtypePredictor>();
  ASSERT_NE(subtype, nullptr);
  EXPECT_EQ(subtype->m_startPath, "/data/last/");
  EXPECT_EQ(subtype->m_modelLink, "");

  // Preprocessing entries; histogram matching offers its output in the last folder.
  for (const auto& c :
       { std::make_pair("DICOM to NIfTI", "fDCM2NIfTIConverter"), std::make_pair("HistogramMatching", "fHistoMatcher"),
         std::make_pair("Z-Scoring Normalizer", "fDeepMedicNormalizer"),
         std::make_pair("Narvo Pipeline", "fNarvoSegmentation"),
         std::make_pair("Registration", "fRegistrationDialog") })
  {
    SCOPED_TRACE(c.first);
    ScriptedUserInteraction preprocessing;
    QDialog* shown = nullptr;
    preprocessing.QueueDialogAnswer(
      [&shown](QDialog& dialog)
      {
        shown = &dialog;
        return int(QDialog::Rejected);
      });
    for (QAction* action : access.preprocessingMenu()->actions())
    {
      if (action->text() == c.first)
      {
        // trigger() returns only after the dialog has been answered, so the pointer is set by the
        // time the loop ends. It stays null when no text matched or the entry opened no dialog.
        action->trigger();
      }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->metaObject()->className(), c.second);
  }
  auto* matcher = findDialog<fHistoMatcher>();
  ASSERT_NE(matcher, nullptr);
  EXPECT_EQ(matcher->m_startPath, "/data/last/");
  // The last-used folder and a fixed file name make the suggestion: "/data/last/" and
  // "histoMatch_output.nii.gz". The folder's closing slash is the only one between the two.
  EXPECT_EQ(matcher->findChild<QLineEdit*>("outputImageName")->text(), "/data/last/histoMatch_output.nii.gz");
  ScriptedUserInteraction stripping;
  // Compares the dialog's exact class by its meta-object. The skull-stripping dialog gives 1,
  // which is QDialog::Accepted, and another class would give 0, QDialog::Rejected.
  stripping.QueueDialogAnswer([](QDialog& dialog)
                              { return int(dialog.metaObject() == &fSkullStripper::staticMetaObject); });
  QMetaObject::invokeMethod(&window, "ImageSkullStripping");
  EXPECT_EQ(stripping.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 1u);
  auto* narvo = findDialog<fNarvoSegmentation>();
  ASSERT_NE(narvo, nullptr);
  EXPECT_EQ(narvo->m_startPath, "/data/last/");

  // The deep-learning entries of the tumour and skull-stripping models need
  // four loaded images before their dialog opens (with images, see the tool
  // launcher tests).
  for (const auto& c : { std::make_pair(access.applicationsMenu(), "  Brain Tumor Segmentation (DeepLearning)"),
                         std::make_pair(access.deepLearningMenu(), "Skull Stripping"),
                         std::make_pair(access.preprocessingMenu(), "Skull Stripping (DeepLearning)") })
  {
    SCOPED_TRACE(c.second);
    ScriptedUserInteraction deepLearning;
    for (QAction* action : c.first->actions())
    {
      if (action->text() == c.second)
      {
        action->trigger();
      }
    }
    // The images are checked before the dialog is opened, so the refusal comes alone, and it reads
    // the same from whichever of the three menus the model is started.
    EXPECT_TRUE(deepLearning.RecordsOf(ScriptedUserInteraction::Kind::Dialog).empty());
    EXPECT_EQ(deepLearning.MessageTexts(),
              QStringList{ "This model needs the following images to work: T1CE, T1, T2, FLAIR" });
  }

  // Bias correction needs a selected image first.
  ScriptedUserInteraction bias;
  for (QAction* action : access.preprocessingMenu()->actions())
  {
    if (action->text() == "BiasCorrection")
    {
      action->trigger();
    }
  }
  EXPECT_EQ(bias.MessageTexts(), QStringList{ "Please load an image to run bias correction on" });
  EXPECT_TRUE(bias.RecordsOf(ScriptedUserInteraction::Kind::Dialog).empty());
}

// A table row for signals: how to send one and what the window is expected to say. The function
// looks its dialog up when it is called, not when the table is built.
struct DialogSignalCase
{
  const char* name;
  std::function<bool()> emitSignal; // false when the dialog was not found
  // The table of downloads uses this field for the file name that the picker should suggest. The
  // row holds just a pointer, so the text has to outlive the table.
  const char* expectedMessage;      // the slot's own refusal
};

// Emits each dialog's signal without showing the dialog, and recognises the slot by its refusal.
// The window makes these dialogs itself, so none has to be opened from a menu first. The inputs
// are chosen so that a check stops each run before any work begins.
TEST(MainWindow, DialogSignalsReachTheWindowsSlots)
{
  makeUserFolders();
  fMainWindow window;
  // Serves as file, folder and model path alike. It names nothing that exists in the working
  // folder, so the slots' existence checks fail.
  const std::string s = "x";
  QString q = "q";
  const std::string narvo = externalToolPath("NarvoPipeline");
  // Kept in a variable of the test because the table stores only its c_str() pointer, which has to
  // stay valid until the last case has been compared.
  const std::string narvoMissing = "Could not find the NarvoPipeline executable\nThe tool program 'NarvoPipeline' is "
                                   "not installed: it was looked for at '" +
                                   narvo + "'.";
  // The loaded-subject estimates check the loaded images and drawing first.
  const char* nothingLoaded =
    "Please provide the following items:\n\nConventional Images: T1-Gd.\nConventional Images: T2-FLAIR.\n"
    "Conventional Images: T2.\nConventional Images: T1.\nPerfusion Image.\nDTI Images: Axial diffusivity.\n"
    "DTI Images: Radial diffusivity.\nDTI Images: Fractional anisotropy.\nDTI Images: Apparent diffusion "
    "coefficient.\n\n\nSegmentation Labels: Enhancing tumor (Label-4).\nSegmentation Labels: Non-enhancing tumor "
    "(Label-1).\nSegmentation Labels: Edema (Label-2).";
  const DialogSignalCase cases[] = {
    { "recurrence existing model",
      [&]
      {
        // The pattern of all the rows: a missing dialog ends the expression at the null pointer
        // and gives false without emitting. A signal returns nothing, so the comma operator
        // supplies the true. The connection is direct, so the slot has finished when the function
        // returns.
        auto* d = findDialog<fRecurrenceDialog>();
        return d &&
               (emit d->RunRecurrenceEstimate({ GlioblastomaRuns::EstimatorMode::ExistingModel, s, s, s, {} }), true);
      },
      "The given SVM model directory does not exist" },
    { "recurrence training",
      [&]
      {
        // The mode decides which folder is checked. A new model has no model folder yet, so that
        // field is empty and the input folder is refused; with an existing model the same "x" is
        // refused as the model folder.
        auto* d = findDialog<fRecurrenceDialog>();
        return d && (emit d->RunRecurrenceEstimate({ GlioblastomaRuns::EstimatorMode::NewModel, "", s, s, {} }), true);
      },
      "The given input directory does not exist" },
    { "recurrence loaded subject",
      [&]
      {
        // In this mode the data come from the window, not from a folder, so the input folder is
        // empty and the refusal lists the images and labels that are not loaded.
        auto* d = findDialog<fRecurrenceDialog>();
        return d &&
               (emit d->RunRecurrenceEstimate({ GlioblastomaRuns::EstimatorMode::LoadedSubject, s, "", s, {} }), true);
      },
      nothingLoaded },
    { "recurrence subject based",
      [&]
      {
        // A second signal of the same dialog leads to the same check of the loaded images, hence
        // the same long text.
        auto* d = findDialog<fRecurrenceDialog>();
        return d && (emit d->SubjectBasedRecurrenceEstimate(s, true, true, true, true), true);
      },
      nothingLoaded },
    { "pseudo-progression existing model",
      [&]
      {
        auto* d = findDialog<fPseudoProgressionDialog>();
        return d &&
               (emit d->RunPseudoProgressionEstimate({ GlioblastomaRuns::EstimatorMode::ExistingModel, s, s, s, {} }),
                true);
      },
      "The given SVM model directory does not exist" },
    { "survival training",
      [&]
      {
        auto* d = findDialog<fSurvivalPredictor>();
        return d && (emit d->RunSurvivalPrediction({ GlioblastomaRuns::ModelMode::NewModel, "", s, s }), true);
      },
      "The given input directory does not exist" },
    { "molecular subtype training",
      [&]
      {
        auto* d = findDialog<fMolecularSubtypePredictor>();
        return d && (emit d->RunMolecularSubtypePrediction({ GlioblastomaRuns::ModelMode::NewModel, "", s, s }), true);
      },
      "The given input directory does not exist" },
    { "pseudo-progression",
      [&]
      {
        auto* d = findDialog<fPseudoProgressionDialog>();
        return d && (emit d->RunPseudoProgressionEstimate({ GlioblastomaRuns::EstimatorMode::NewModel, "", s, s, {} }),
                     true);
      },
      "The given input directory does not exist" },
    { "survival",
      [&]
      {
        auto* d = findDialog<fSurvivalPredictor>();
        return d && (emit d->RunSurvivalPrediction({ GlioblastomaRuns::ModelMode::ExistingModel, s, s, s }), true);
      },
      "The given SVM model directory does not exist" },
    { "molecular subtype",
      [&]
      {
        auto* d = findDialog<fMolecularSubtypePredictor>();
        return d &&
               (emit d->RunMolecularSubtypePrediction({ GlioblastomaRuns::ModelMode::ExistingModel, s, s, s }), true);
      },
      "The given SVM model directory does not exist" },
    { "histogram matching",
      [&]
      {
        auto* d = findDialog<fHistoMatcher>();
        return d && (emit d->RunHistogramMatching({ s, s, s }), true);
      },
      "Reference Image is not a valid file, please re-check" },
    { "z-scoring",
      [&]
      {
        auto* d = findDialog<fDeepMedicNormalizer>();
        ZScoringParameters parameters;
        // All three paths are set alike, and the refusal names the input image, which shows that
        // it is looked at before the mask.
        parameters.inputImage = parameters.maskImage = parameters.outputImage = s;
        parameters.wholeImageMeanThreshold = true;
        return d && (emit d->RunDeepMedicNormalizer(parameters), true);
      },
      "Input Image passed is not a valid file, please re-check" },
    { "directionality",
      [&]
      {
        // Refused because of the window's state and not because of the paths: no tissue point has
        // been seeded, and that is checked before the files.
        auto* d = findDialog<fDirectionalityDialog>();
        return d && (emit d->RunDirectionalityEstimator({ s, s, s }), true);
      },
      "Directionality Estimation requires at least one TU Tissue Point to be seeded on a label map" },
    { "Narvo",
      [&]
      {
        auto* d = findDialog<fNarvoSegmentation>();
        return d && (emit d->RunNarvoPipeline({ s, s, s, s, s }), true);
      },
      narvoMissing.c_str() },
    { "perfusion derivatives",
      [&]
      {
        auto* d = findDialog<fPerfusionEstimator>();
        // The parameters are filled by position. A field that is added to or moved within the
        // struct has to be followed here, or values slip into their neighbours without a compile
        // error where the types allow it.
        return d && (emit d->RunPerfusionMeasuresCalculation({ true, true, true, 1, 2, 3, 4, s, s }), true);
      },
      "Input image passed is not a valid file, please re-check" },
    { "perfusion alignment",
      [&]
      {
        auto* d = findDialog<fPerfusionAligner>();
        return d && (emit d->RunPerfusionAlignmentCalculation({ 1.0, 2.0, 1, 2, 3, 4, s, s, s }), true);
      },
      "Input DSC-MRI Image passed is not a valid file, please re-check" },
    { "diffusion",
      [&]
      {
        auto* d = findDialog<fDiffusionEstimator>();
        return d &&
               (emit d->RunDiffusionMeasuresCalculation({ s, s, s, s, true, true, true, true, true, s, false, s }), true);
      },
      "BVec passed is not a valid file, please re-check" },
    { "population atlas",
      [&]
      {
        auto* d = findDialog<fPopulationAtlasDialog>();
        return d && (emit d->GeneratePopualtionAtlas({ s, s, s }), true);
      },
      "Input Batch file passed is not a valid file, please re-check" },
    { "SBRT nodule",
      [&]
      {
        auto* d = findDialog<fSBRTNoduleDialog>();
        return d && (emit d->SBRTNoduleParamReady(SbrtNoduleParameters{ s, 1 }), true);
      },
      "Load two images with first being the CT and second being the PET image." },
    { "deep learning",
      [&]
      {
        auto* d = findDialog<fDeepMedicDialog>();
        return d && (emit d->RunDeepMedic({ s, s }), true);
      },
      "Model directory was not found, please try with another" },
    { "texture pipeline",
      [&]
      {
        auto* d = findDialog<fTexturePipelineDialog>();
        return d && (emit d->RunTextureFeaturePipeline({ s }), true);
      },
      "This can only run with a DICOM image as input" },
    { "bias correction",
      [&]
      {
        auto* d = findDialog<fBiasCorrectionDialog>();
        BiasCorrectionParameters parameters;
        parameters.outputFile = q.toStdString();
        // These numbers have no effect in this case: no image is loaded, and the slot refuses
        // before it starts the correction.
        parameters.otsuBins = 100;
        parameters.maxIterations = 50;
        return d && (emit d->CallBiasCorrection(parameters), true);
      },
      "Please load an image to run bias correction on" },
    { "registration",
      [&]
      {
        auto* d = findDialog<fRegistrationDialog>();
        RegistrationParameters parameters;
        parameters.fixedImage = s;
        parameters.movingImages = { { s, s, s } };
        parameters.iterations = { 100 };
        return d && (emit d->RegistrationSignal(parameters), true);
      },
      "Input file '0' is undefined; please check" },
  };
  for (const DialogSignalCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedUserInteraction script;
    // The check also does the work, since calling the function is what emits the signal. ASSERT
    // ends the test at a missing dialog, as the message read below would not exist.
    ASSERT_TRUE(c.emitSignal()) << "dialog not found";
    // A signal that is not connected gives no message and one that is connected twice gives two,
    // so the count tests the connection as much as the text does.
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text.toStdString(), c.expectedMessage);
  }
  // The pretrained-model links ask for the target in the download folder
  // with the archive's name (the user cancels here).
  const std::vector<DialogSignalCase> downloads = {
    { "model download",
      [&]
      {
        auto* d = findDialog<fSBRTAnalysisDialog>();
        return d && (emit d->DownloadUrl(QUrl("https://models.example/lung.zip")), true);
      },
      "lung.zip" },
    { "recurrence model download",
      [&]
      {
        auto* d = findDialog<fRecurrenceDialog>();
        return d && (emit d->DownloadUrl(QUrl("https://models.example/a.zip")), true);
      },
      "a.zip" },
    { "pseudo-progression model download",
      [&]
      {
        auto* d = findDialog<fPseudoProgressionDialog>();
        return d && (emit d->DownloadUrl(QUrl("https://models.example/b.zip")), true);
      },
      "b.zip" },
    { "survival model download",
      [&]
      {
        auto* d = findDialog<fSurvivalPredictor>();
        return d && (emit d->DownloadUrl(QUrl("https://models.example/c.zip")), true);
      },
      "c.zip" },
    { "molecular subtype model download",
      [&]
      {
        auto* d = findDialog<fMolecularSubtypePredictor>();
        return d && (emit d->DownloadUrl(QUrl("https://models.example/d.zip")), true);
      },
      "d.zip" },
    { "EGFRvIII model download",
      [&]
      {
        auto* d = findDialog<fEGFRvIIIPredictor>();
        return d && (emit d->DownloadUrl(QUrl("https://models.example/e.zip")), true);
      },
      "e.zip" },
  };
  for (const DialogSignalCase& c : downloads)
  {
    SCOPED_TRACE(c.name);
    ScriptedUserInteraction script;
    ASSERT_TRUE(c.emitSignal()) << "dialog not found";
    // The picker comes before any transfer, and no answer is queued, so it counts as cancelled and
    // no network is needed.
    ASSERT_EQ(script.Pickers().size(), 1u);
    EXPECT_EQ(script.Pickers()[0].startPath.toStdString(),
              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString() + "/" +
                c.expectedMessage);
  }
}

TEST(MainWindow, PanelSignalsReachTheWindow)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  ScriptedUserInteraction script;
  // The feature panel's help opens the help browser on its page.
  auto* featurePanel = window.findChild<fFeaturePanel*>();
  ASSERT_NE(featurePanel, nullptr);
  // It takes its images and mask from the window and its progress reaches the
  // window's progress bar and line.
  EXPECT_TRUE(featurePanel->hasInputSource());
  // The signal carries no maximum, so the bar has to be set to a range of 100 for 30 to read as a
  // percentage, as the lines below check.
  emit featurePanel->progressChanged(30, "Calculating and exporting features");
  EXPECT_EQ(access.progressBar()->value(), 30);
  EXPECT_EQ(access.progressBar()->maximum(), 100);
  EXPECT_EQ(access.progressLabel()->text().toStdString(), "Calculating and exporting features");
  emit featurePanel->helpClicked_FeaUsage("ht_FeatureExtraction.html");
  // The web view loads pages asynchronously, so its address changes only while events are
  // processed. Just the file name is compared, because the folder of the help pages depends on the
  // installation.
  EXPECT_TRUE(QTest::qWaitFor(
    [&] { return access.helpDialog()->view()->url().fileName() == "ht_FeatureExtraction.html"; }, 10000));
  EXPECT_TRUE(access.helpDialog()->isVisible());
  access.helpDialog()->hide();
  // The drawing panel's help does the same through its own signal.
  auto* drawingPanel = window.findChild<fDrawingPanel*>();
  ASSERT_NE(drawingPanel, nullptr);
  emit drawingPanel->helpClicked_Interaction("gs_drawing.html");
  EXPECT_TRUE(
    QTest::qWaitFor([&] { return access.helpDialog()->view()->url().fileName() == "gs_drawing.html"; }, 10000));
  // The drawing panel's label change reaches its slot.
  emit drawingPanel->sig_ChangeLabelValuesClicked(LabelValueChanges{ { 1.0, 2.0 }, { 3.0, 4.0 } });
  // Without a loaded mask the slot refuses. The script has been in place since the start of the
  // test, so a list of one also shows that the panels' earlier signals raised no message.
  EXPECT_EQ(script.MessageTexts(), QStringList{ "A valid mask needs to be loaded" });
}

// Shared ground for the tests of closing: each starts with no marker on disk, because a marker
// left by an earlier test would let the window close without asking and the queued answers would
// go unused.
class CloseCase : public ::testing::Test
{
protected:
  void SetUp() override
  {
    makeUserFolders();
    ::unlink(closeMarker.c_str());
  }
  // Sends a close request as the window system would; true when accepted.
  static bool requestClose(fMainWindow& window)
  {
    // A close event starts out accepted and the window's handler may ignore it. Sent in this way
    // it only asks: the window is not hidden as close() would do, so a test can put the question
    // to the same window several times.
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
  }
};

TEST_F(CloseCase, RefusedWhileToolProgramsOrGeodesicTrainingRun)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  ScriptedUserInteraction script;
  // The access gives a reference to the window's own counter, so a running tool can be feigned
  // without starting a process.
  access.runningToolCount() = 1;
  EXPECT_FALSE(requestClose(window));
  // Reset before the next condition is set, so that the second refusal can only come from the
  // training.
  access.runningToolCount() = 0;
  access.geodesicTrainingActive() = true;
  EXPECT_FALSE(requestClose(window));
  access.geodesicTrainingActive() = false;
  // One message for each refused request, in the order of the requests. Were both conditions
  // checked and reported together, the list would be longer.
  EXPECT_EQ(script.MessageTexts(), QStringList({ "Please close all external applications before exiting.",
                                                 "Please wait for GeodesicTraining execution to finish." }));
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_TRUE(script.Questions().empty()) << "a refused close asks nothing";
}

TEST_F(CloseCase, AsksForConfirmationAndRemembersNeverAskAgain)
{
  fMainWindow window;
  ScriptedUserInteraction script;
  script.QueueQuestionAnswer({ QMessageBox::No, true });
  EXPECT_FALSE(requestClose(window));
  EXPECT_FALSE(orvel::fileExists(closeMarker)) << "a ticked box counts only with Yes";
  ASSERT_EQ(script.Questions().size(), 1u);
  const QuestionRequest question = script.Questions()[0];
  EXPECT_EQ(question.title, "Close Confirmation!");
  EXPECT_EQ(question.text, "Are you certain you would like to exit?");
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(question.defaultButton, QMessageBox::No);
  EXPECT_EQ(question.checkBoxText, "Never ask again");
  EXPECT_EQ(question.parent, &window);

  // Closing the question box without pressing a button counts as a refusal, the same as No.
  script.QueueQuestionAnswer({ QMessageBox::NoButton, false }); // box closed
  EXPECT_FALSE(requestClose(window));

  script.QueueQuestionAnswer({ QMessageBox::Yes, false });
  EXPECT_TRUE(requestClose(window));
  // Yes without a tick closes this once and leaves no marker, so the next request asks again.
  EXPECT_FALSE(orvel::fileExists(closeMarker));

  script.QueueQuestionAnswer({ QMessageBox::Yes, true });
  EXPECT_TRUE(requestClose(window));
  // The marker is written while the close is being accepted, not when the window is destroyed, so
  // it can be read while the window still exists.
  EXPECT_EQ(tevra_testing::ReadTextFile(closeMarker), "User doesn't want close confirmation.\n");

  // From now on the window closes at once.
  script.ClearRecords();
  // No answer is queued for this request. Had the window asked after all, the question would have
  // been recorded and counted as unanswered, which the next two lines rule out.
  EXPECT_TRUE(requestClose(window));
  EXPECT_TRUE(script.Questions().empty());
  EXPECT_EQ(script.UnansweredCount(), 0);
}

// The help browser and the about page each hold a web engine view, whose
// page load starts the engine's processes: the window makes none of them
// until one is asked for, so a start of the program waits for no web engine.
TEST(MainWindow, WebEnginePagesAreMadeOnlyWhenAskedFor)
{
  // Counts web views throughout the process, hidden ones and children of other widgets included,
  // so a page that is built but not yet shown is found as well.
  const auto webViews = []
  {
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
    {
      count += widget->inherits("QWebEngineView") ? 1 : 0;
    }
    return count;
  };
  // Other tests in the process may have left views behind, so the later counts are compared with
  // this one and not with zero.
  const int before = webViews();
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.show();
  // Work that the constructor or show() put off to the event loop runs here, so a page created
  // with a delay would be counted too.
  QApplication::processEvents();
  EXPECT_EQ(webViews(), before);
  window.about();
  EXPECT_TRUE(access.aboutPage()->isVisible());
  EXPECT_EQ(webViews(), before + 1);
  window.help_Interactions();
  EXPECT_TRUE(access.helpDialog()->isVisible());
  EXPECT_EQ(webViews(), before + 2);
  // Asked for again, the same pages are shown.
  window.help_contextual("Glioblastoma_Directionality.html");
  EXPECT_EQ(webViews(), before + 2);
  // The start page is compared rather than the view's address, which changes only once the
  // asynchronous load has got under way.
  EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_Directionality.html");
  access.helpDialog()->close();
  access.aboutPage()->close();
}

TEST_F(CloseCase, ClosingAlsoClosesTheWindowsCompanions)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.show();
  window.about();
  window.help_Interactions();
  access.systemInformationAction()->trigger();
  ASSERT_TRUE(access.aboutPage()->isVisible());
  ScriptedUserInteraction script;
  script.QueueQuestionAnswer({ QMessageBox::Yes, false });
  // A real close() this time and not just the event, because the point is which windows remain on
  // the screen. It returns true only when the request was accepted.
  EXPECT_TRUE(window.close());
  // Nothing is left open to keep the application running.
  EXPECT_FALSE(access.aboutPage()->isVisible());
  EXPECT_FALSE(access.helpDialog()->isVisible());
  EXPECT_FALSE(access.systemInformation()->isVisible());
  // Counts over the whole process, so it also finds a companion that the three checks above do not
  // know of. A window left visible by an earlier test would be counted as well.
  int visibleWindows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
  {
    visibleWindows += widget->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(visibleWindows, 0);
}

// The floating dock is a window of its own and can receive a close request itself. It has to pass
// that on, or the panels would vanish while the main window stayed open without them.
TEST_F(CloseCase, ClosingTheFloatingDockClosesThroughTheWindow)
{
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.show();
  access.dock()->setFloating(true);
  ScriptedUserInteraction script;
  script.QueueQuestionAnswer({ QMessageBox::No, false });
  QCloseEvent dockClose;
  QCoreApplication::sendEvent(access.dock(), &dockClose);
  // The event was created as accepted, so a refusal here shows that the dock's handler ran and
  // took over the main window's No.
  EXPECT_FALSE(dockClose.isAccepted());
  ASSERT_EQ(script.Questions().size(), 1u) << "the window's own confirmation ran";
  EXPECT_TRUE(window.isVisible()) << "refused: everything stays";
  EXPECT_TRUE(access.dock()->isVisible());
}

TEST(MainWindow, TemporaryFolderIsPrivateAndNeverShared)
{
  makeUserFolders();
  // The name is built from the process number, so two running programs get different folders,
  // while windows within one process would collide and need the further rule tested below.
  const std::string base = versionFolder + "tmp_" + orvel::getCurrentProcessID();
  ScriptedUserInteraction script;
  // Held by pointers, so that the windows can be destroyed one at a time and their folders checked
  // in between.
  auto first = std::make_unique<fMainWindow>();
  EXPECT_EQ(first->TemporaryFolder(), base);
  struct stat status;
  ASSERT_EQ(::stat(base.c_str(), &status), 0);
  // st_mode also holds the file type; the mask 0777 leaves the permission bits, of which only the
  // owner's may be set.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // A second window of the same thread finds the folder taken.
  auto second = std::make_unique<fMainWindow>();
  const std::string secondFolder = second->TemporaryFolder();
  EXPECT_NE(secondFolder, base);
  // rfind with position 0 can only match at the very start, so a result of 0 means that the name
  // begins with the base.
  EXPECT_EQ(secondFolder.rfind(base, 0), 0u);
  EXPECT_EQ(secondFolder.back(), '/');
  // Two digits each for hours, minutes and seconds make six characters and the slash the seventh:
  // at 09:15:02 the base is followed by "091502/".
  EXPECT_EQ(secondFolder.size(), base.size() + 7) << "hours, minutes and seconds, then '/'";
  EXPECT_TRUE(orvel::directoryExists(secondFolder));
  auto third = std::make_unique<fMainWindow>();
  EXPECT_NE(third->TemporaryFolder(), secondFolder) << "not reused even within the same second";
  EXPECT_TRUE(orvel::directoryExists(third->TemporaryFolder()));

  // Each folder goes with its window, with everything the session wrote into
  // it.
  tevra_testing::WriteTextFile(second->TemporaryFolder() + "/copy.nii.gz", "data");
  // A folder with a file inside it makes the removal go down a level; deleting only the files at
  // the top would leave the folder in place.
  orvel::createDir(second->TemporaryFolder() + "/dcmConv");
  tevra_testing::WriteTextFile(second->TemporaryFolder() + "/dcmConv/series.nii.gz", "data");
  first.reset();
  second.reset();
  EXPECT_FALSE(orvel::exists(base));
  EXPECT_FALSE(orvel::exists(secondFolder));
  // The name is copied out first, since the window that holds it is gone after the reset.
  const std::string thirdFolder = third->TemporaryFolder();
  third.reset();
  EXPECT_FALSE(orvel::exists(thirdFolder));
}

TEST(MainWindow, TeardownWritesTheTutorialMarkerAndTheLastLogLine)
{
  makeUserFolders();
  ::unlink(tutorialMarker.c_str());
  {
    // The marker and the last log line are written when the window is destroyed, so the window
    // lives in a block of its own and the files are read after it.
    ScriptedUserInteraction script;
    fMainWindow window;
    MainWindowTestAccess access(window);
    window.about();
    EXPECT_TRUE(access.aboutPage()->isVisible());
    access.aboutPage()->ConfirmationCheckBox()->click();
  }
  EXPECT_EQ(tevra_testing::ReadTextFile(tutorialMarker), "User doesn't need the tutorial screen.\n");
  const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
  // The closing line is 24 characters long with its line break, and something must stand before
  // it. This check also keeps the subtraction on the next line from wrapping around on a short
  // log.
  ASSERT_GE(log.size(), 25u);
  EXPECT_EQ(log.substr(log.size() - 24), "Tevra session Ending...\n");

  // Unticked again: no marker is written.
  ::unlink(tutorialMarker.c_str());
  {
    fMainWindow window;
    MainWindowTestAccess access(window);
    // Two clicks bring the box back to where it began. The window has to go by the box's state at
    // the end and not by the fact that it was clicked.
    access.aboutPage()->ConfirmationCheckBox()->click();
    access.aboutPage()->ConfirmationCheckBox()->click();
  }
  EXPECT_FALSE(orvel::fileExists(tutorialMarker));
}

TEST(MainWindow, SystemInformationShowsTheReportOnceEachTime)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  access.systemInformationAction()->trigger();
  // Triggered a second time on purpose: the report has to replace the earlier text. If it were
  // appended, each heading would be counted twice below.
  access.systemInformationAction()->trigger();
  SystemInformationDisplayWidget* widget = access.systemInformation();
  EXPECT_TRUE(widget->isVisible());
  const QString text = widget->TextEdit()->toPlainText();
  EXPECT_EQ(text.count("****Basic OS Information****"), 1);
  EXPECT_EQ(text.count("****OpenGL Information****"), 1);
  widget->hide();
}

TEST(MainWindow, ProgressShowsValueMaximumAndText)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  // Without a third argument the maximum is 100, so 50 stands for half.
  window.updateProgress(50, "Opening t1.nii.gz");
  EXPECT_EQ(access.progressBar()->maximum(), 100);
  EXPECT_EQ(access.progressBar()->value(), 50);
  EXPECT_EQ(access.progressLabel()->text(), "Opening t1.nii.gz");
  window.updateProgress(2048, "Downloading", 4096);
  EXPECT_EQ(access.progressBar()->maximum(), 4096);
  EXPECT_EQ(access.progressBar()->value(), 2048);
  // The short form through the meta-object: no text, out of 100.
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "updateProgress", Q_ARG(qlonglong, 7)));
  // The bar had a maximum of 4096 from the call before, so the short form has to set it back to
  // 100; otherwise 7 would show as next to nothing. The old text "Downloading" has to go as well.
  EXPECT_EQ(access.progressBar()->maximum(), 100);
  EXPECT_EQ(access.progressBar()->value(), 7);
  EXPECT_EQ(access.progressLabel()->text(), "");
}

// The text goes an interval after the newest update, never earlier: an
// older update's clearing must not erase a newer text ("Loading complete"
// after the progress of a slow load). Checked on the clearing timer's own
// deadline, with no wall-clock verdict: the newest update moves the one
// timer's deadline later than the older update's, and its firing clears the
// text.
TEST(MainWindow, ProgressTextIsClearedOnlyAfterTheNewestUpdatesInterval)
{
  makeUserFolders();
  fMainWindow window;
  // Found by its object name, which thereby becomes part of what this test relies on. The ten
  // seconds and the single shot are checked first, before the interval is changed for the rest of
  // the test.
  QTimer* clear = window.findChild<QTimer*>("progressClearTimer");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->interval(), 10000);
  EXPECT_TRUE(clear->isSingleShot());
  MainWindowTestAccess access(window);
  // Long enough that it never fires by itself while the test runs.
  constexpr int interval = 3600 * 1000;
  clear->setInterval(interval);
  // Qt rounds a long coarse timer's deadline to whole seconds; a precise one
  // shows the deadline to the millisecond.
  clear->setTimerType(Qt::PreciseTimer);

  window.updateProgress(10, "Opening t1.nii.gz");
  ASSERT_TRUE(clear->isActive());
  // Wait (by the timer's own count, not a verdict) until the older deadline
  // has come measurably nearer.
  QTRY_VERIFY_WITH_TIMEOUT(clear->remainingTime() <= interval - 5, 60000);
  // At most 3,599,995 of the 3,600,000 milliseconds are left at this point. If the next update
  // restarts the timer, the count goes back to nearly the full interval and is larger; if it left
  // the timer alone, the count could only shrink.
  const int olderRemaining = clear->remainingTime();
  window.updateProgress(0, "Loading complete", 100);
  EXPECT_TRUE(clear->isActive());
  EXPECT_GT(clear->remainingTime(), olderRemaining) << "the newest text kept the older update's deadline";
  EXPECT_EQ(access.progressLabel()->text(), "Loading complete");

  // The timer's firing clears the text and nothing is left pending.
  clear->setInterval(0);
  clear->start();
  QTRY_COMPARE_WITH_TIMEOUT(access.progressLabel()->text(), QString(), 60000);
  EXPECT_FALSE(clear->isActive());
}

TEST(MainWindow, DragsOfFilesAreAcceptedOnTheWindowAndTheDock)
{
  makeUserFolders();
  fMainWindow window;
  MainWindowTestAccess access(window);
  window.show();
  QMimeData files;
  // The file need not exist: a drag is judged by its carrying file addresses, before anything is
  // opened. The events keep only a pointer to these data, so both objects are declared ahead of
  // them.
  files.setUrls({ QUrl::fromLocalFile("/data/t1.nii.gz") });
  QMimeData text;
  text.setText("not a file");
  for (QWidget* target : std::initializer_list<QWidget*>{ &window, access.dock() })
  {
    QDragEnterEvent withFiles(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // Sets a known starting state, so an accepted event can only be the work of the target's own
    // handler.
    withFiles.ignore();
    QCoreApplication::sendEvent(target, &withFiles);
    EXPECT_TRUE(withFiles.isAccepted());
    QDragEnterEvent withText(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    withText.ignore();
    QCoreApplication::sendEvent(target, &withText);
    EXPECT_FALSE(withText.isAccepted());
  }
}

// Runs the module three times on one window: with a missing table, with good tables, and with
// cross-validation while the progress bar is recorded. The earlier runs must leave nothing that
// could pass for a later one's result.
TEST(MainWindow, TrainingSlotRunsTheModuleAndReportsItsOutcome)
{
  makeUserFolders();
  fMainWindow window;
  ScriptedUserInteraction script;
  const std::string folder = tevra_testing::MakeScratchDir("training");
  std::ofstream features(folder + "/features.csv");
  std::ofstream labels(folder + "/labels.csv");
  for (int sample = 0; sample < 20; ++sample)
  {
    // The labels alternate between 1 and -1, which gives ten samples of each class.
    const int label = sample % 2 == 0 ? 1 : -1;
    // The first column lies within 0.3 of 2 or of -2 according to the label, so it alone separates
    // the classes; the second stays within 0.3 of zero and says nothing about them. Sample 0, with
    // label 1, gives 2 and 0.3. Sine and cosine stand in for noise and repeat exactly from run to
    // run.
    features << 2.0 * label + 0.3 * std::sin(sample * 1.7) << "," << 0.3 * std::cos(sample * 0.9) << "\n";
    labels << label << "\n";
  }
  // Closing flushes the buffered lines to disk; the module opens the files by name and might
  // otherwise read them incomplete.
  features.close();
  labels.close();

  TrainingModuleParameters parameters;
  parameters.classifierType = 1;
  parameters.optimizationType = 2;
  parameters.configurationType = 2;
  parameters.featureSelectionType = 1;
  parameters.internalCrossValidationType = 1;
  parameters.numberOfFeatures = 1;
  parameters.inputFeaturesFile = folder + "/missing.csv";
  parameters.inputLabelsFile = folder + "/labels.csv";
  parameters.outputDirectory = folder;
  window.CallTrainingSimulation(parameters);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  // Shows that a failed run leaves no result, and also that the file found after the next run was
  // written by that run, as both use the same folder.
  EXPECT_FALSE(orvel::isFile(folder + "/zscore-mean.csv"));

  script.ClearRecords();
  parameters.inputFeaturesFile = folder + "/features.csv";
  // Takes what the run prints out of the test's log. Each capture has to be ended by its getter
  // before the next can begin.
  testing::internal::CaptureStdout();
  window.CallTrainingSimulation(parameters);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(script.MessageTexts(), QStringList{ "Training model has been saved at the specified location." });
  EXPECT_EQ(script.Messages()[0].title, "Output Results");
  EXPECT_TRUE(orvel::isFile(folder + "/zscore-mean.csv"));

  // Five-fold cross-validation on a worker thread: the bar moves with the
  // tables read and each fold, forward only, to the whole, and is cleared.
  script.ClearRecords();
  parameters.configurationType = 1;
  parameters.numberOfFolds = 5;
  // A folder of its own, so the results of the run before do not mix with those of the folds.
  parameters.outputDirectory = tevra_testing::MakeScratchDir("folds");
  std::vector<int> bar;
  MainWindowTestAccess access(window);
  QProgressBar* progressBar = access.progressBar();
  // The connection is kept so that it can be cut after the run. The lambda writes into a local
  // vector through a reference, and the window outlives that vector.
  const auto connection =
    QObject::connect(progressBar, &QProgressBar::valueChanged, [&bar](int value) { bar.push_back(value); });
  testing::internal::CaptureStdout();
  window.CallTrainingSimulation(parameters);
  testing::internal::GetCapturedStdout();
  QObject::disconnect(connection);
  // The folds' predictions: the box says what their distances' sign means.
  ASSERT_EQ(script.MessageTexts().size(), 1);
  const std::string saved = script.MessageTexts()[0].toStdString();
  EXPECT_EQ(saved.rfind("Training model has been saved at the specified location.\n\npredicted-distances.csv in "
                        "each fold's folder holds each sample's SVM decision value as OpenCV gives it: a positive "
                        "value means class -1",
                        0),
            0u)
    << saved;
  // Has to come before the lines below: back() and end() - 1 are not defined on an empty vector.
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 0) << "cleared at the end";
  // Leaves out the closing 0, which is the one step backwards allowed; everything before it has to
  // rise.
  const std::vector<int> run(bar.begin(), bar.end() - 1);
  EXPECT_TRUE(std::is_sorted(run.begin(), run.end()));
  // The set drops repeated values. One value for the start, one for the tables and one for each of
  // the five folds make seven, so a bar that jumped straight to the end would fail.
  EXPECT_GE(std::set<int>(run.begin(), run.end()).size(), 7u) << "start, tables, five folds";
  EXPECT_EQ(run.back(), 100);
}
} // namespace
