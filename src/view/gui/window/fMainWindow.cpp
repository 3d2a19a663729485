#include "fMainWindow.h"

#include "FeatureExtractionEntry.h"
#include "TrainingModule.h"
#include "WorkerThreadRun.h"

#include "ApplicationPreferences.h"
#include "Clock.h"
#include "DataDirectory.h"
#include "DownloadManager.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "Landmarks.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "PreferencesDialog.h"
#include "Processes.h"
#include "SimpleImageManager.h"
#include "SliceViewArea.h"
#include "SlicerManager.h"
#include "SystemInformationDisplayWidget.h"
#include "TevraDockWidget.h"
#include "TevraGlobals.h"
#include "Text.h"
#include "UserInteraction.h"
#include "fBottomImageInfoTip.h"
#include "fDrawingPanel.h"
#include "fFeaturePanel.h"
#include "fImagesPanel.h"
#include "fTumorPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{
// The preferences page with the stored appearance read and applied.
std::unique_ptr<PreferencesDialog> preferencesWithStoredAppearance()
{
  ApplicationPreferences::GetInstance()->DeSerializePreferences();
  return std::make_unique<PreferencesDialog>();
}
} // namespace

fMainWindow::fMainWindow() : m_preferencesDialog(preferencesWithStoredAppearance())
{
  // Steps 1 and 2 (dialogs and application objects) are the members above.
  RegisterPointValMetaTypes();
  qRegisterMetaType<SlicerManager*>("SlicerManager*");
  qRegisterMetaType<std::vector<PointVal>>("std::vector<PointVal>");

  setupUi(this);
  readLinksFile();

  m_downloadManager = std::make_unique<DownloadManager>();
  m_comparisonMode = false;
  m_infoRowLayout = new QHBoxLayout();

  m_menus = std::make_unique<MainMenus>(*this);
  m_menuHelp = m_menus->help;
  m_menuSampleData = m_menus->sampleData;
  m_menuSupportLinks = m_menus->supportLinks;
  m_actionModelLibrary = m_menus->modelLibrary;
  setStatusBar(Ui_fMainWindow::statusBar);
  createViews();
  createDock();

  // A line between the views and the information row.
  auto* line = new QFrame(Ui_fMainWindow::centralWidget);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  gridLayout->addWidget(line, 3, 0, 1, 3);
  setCentralWidget(Ui_fMainWindow::centralWidget);
  m_viewArea->Widget()->raise();
  m_bottomImageInfoTip->raise();
  m_panelTabs->raise();

  setMenuBar(m_menus->bar);
  m_panelTabs->setCurrentIndex(0);

  m_infoRowLayout->addWidget(m_bottomImageInfoTip);
  m_infoRowLayout->addStretch();
  m_infoRowLayout->addWidget(windowLevelGroup);
  gridLayout->addLayout(m_infoRowLayout, 4, 0, 2, 3);

  // The tool programs the window knows; a repeated name sets its entry again.
  m_toolNames = orvel::stringSplit("deepmedic segvue SBRT_Segment SBRT_Analyze segvue spindrel", " ");
  for (std::string& name : m_toolNames)
  {
    if (name == "SBRT_Segment")
    {
      name = "SBRT_Lung_Segment";
    }
    else if (name == "SBRT_Analyze")
    {
      name = "SBRT_Lung_Analyze";
    }
    m_toolPaths[name] = externalToolPath(name);
  }

  m_menus->BuildApplicationMenus([this] { ApplicationFetalBrain(); });
  addApplications();
  ShowLinkAvailability();

  m_featurePanel->setInputSource(
    { [this](std::vector<std::string>& fileNames, std::vector<std::string>& modalities, bool onlySelected)
      { return getLodedImages(fileNames, modalities, onlySelected); },
      [this] { return isMaskDefined(); }, [this] { return getMaskImage(); } });
  // On the runner's worker: the window keeps painting during the extraction.
  m_featurePanel->setRunner(
    [this](const FeatureExtractionParameters& parameters)
    {
      return applicationRunner().Run(
        "Feature extraction",
        [&](const ApplicationRunner::Progress& progress) { return FeatureExtractionEntry::Run(parameters, progress); },
        "Feature extraction failed");
    });
  m_imagesTable = m_imagesPanel->m_imagesTable;
  m_nonViewedImages = std::make_unique<NonViewedImageList>(m_imagesPanel->m_nonVisImagesTable);
  m_label1VoxelCount = m_label2VoxelCount = m_label3VoxelCount = 0;
  setWindowTitle(tr("Tevra_1.8.2.Alpha.2"));
  m_dialogStartFolder = QString();

  connect(m_featurePanel, SIGNAL(helpClicked_FeaUsage(std::string)), this, SLOT(help_contextual(std::string)));

  createTemporaryFolder();
  m_landmarks = std::make_unique<Landmarks>(Landmarks::LandmarkType);
  m_seedPoints = std::make_unique<Landmarks>(Landmarks::SeedPointType);
  m_tissuePoints = std::make_unique<Landmarks>(Landmarks::TissuePointType);
  m_mask = vtkSmartPointer<vtkImageData>::New();
  m_slicerManagers.clear();
  imageSlider->setEnabled(false);
  imageSlider->setValue(0);

  ViewNavigationHost& navigationHost = *this;
  m_navigation = std::make_unique<ViewNavigation>(
    m_slicerManagers, m_linkedCursors, m_comparisonViewers, m_comparisonMode, m_dialogStartFolder, navigationHost,
    ViewNavigation::Widgets{ m_imagesTable,
                             m_imagesPanel,
                             m_tumorPanel,
                             m_bottomImageInfoTip,
                             { axialViewSlider, coronalViewSlider, sagittalViewSlider },
                             imageSlider,
                             windowSpinBox,
                             levelSpinBox,
                             presetComboBox,
                             thresholdSpinBox,
                             thresholdLabel,
                             { m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow } });
  MaskEditingHost& maskHost = *this;
  MaskImagesHost& maskImages = *this;
  DrawingControls& drawingControls = *this;
  m_maskEditing = std::make_unique<MaskEditing>(m_drawing, maskImages, drawingControls, maskHost);
  connectSignals();

  // Nothing is loaded yet: views hidden until the first image, the
  // window/level controls asleep.
  m_axialView->hide();
  m_coronalView->hide();
  m_sagittalView->hide();
  m_bottomImageInfoTip->show();
  for (QWidget* control :
       std::initializer_list<QWidget*>{ windowSpinBox, levelSpinBox, presetComboBox, thresholdSpinBox, windowLabel,
                                        levelLabel, presetLabel, thresholdLabel })
  {
    control->setEnabled(false);
  }
  setAcceptDrops(true);

  m_progressLabel = new QLabel(this);
  m_progressClearTimer = new QTimer(this);
  m_progressClearTimer->setObjectName(QStringLiteral("progressClearTimer"));
  m_progressClearTimer->setSingleShot(true);
  m_progressClearTimer->setInterval(10000);
  connect(m_progressClearTimer, &QTimer::timeout, m_progressLabel, &QLabel::clear);
  m_progressBar = new QProgressBar(this);
  m_progressBar->setFixedWidth(width() * 3 / 4);
  m_progressBar->setValue(0);
  // Idle: an empty bar without a "0%".
  m_progressBar->setTextVisible(false);
  Ui_fMainWindow::statusBar->addPermanentWidget(m_progressLabel);
  Ui_fMainWindow::statusBar->addPermanentWidget(m_progressBar);

  m_menus->SetTexts();
  m_panelTabs->setTabText(m_panelTabs->indexOf(m_tumorPanel), tr("Seed Points"));
  m_panelTabs->setTabText(m_panelTabs->indexOf(m_drawingPanel), tr("Drawing"));
  m_panelTabs->setTabText(m_panelTabs->indexOf(m_imagesPanel), tr("Images"));
}

void fMainWindow::fixPanelTabsHeight()
{
  m_featurePanel->ensurePolished();
  const int tabHeight = m_featurePanel->sizeHint().height() + 25;
  m_panelTabs->setMinimumHeight(tabHeight);
  m_panelTabs->setMaximumHeight(tabHeight);
}

fMainWindow::~fMainWindow()
{
  // The view managers borrow the point lists, so they go first.
  m_slicerManagers.clear();
  m_landmarks.reset();
  m_seedPoints.reset();
  m_tissuePoints.reset();

  // The session's working files (copies, masks, tool outputs) go with the
  // window; tools run to their end before the window may close. Only a folder
  // this window made is removed.
  if (m_tempFolderMade)
  {
    std::error_code error;
    std::filesystem::remove_all(m_tempFolder, error);
  }

  if (m_skipTutorial)
  {
    std::ofstream marker(tutorialMarker, std::ios::out | std::ios::trunc);
    marker << "User doesn't need the tutorial screen.\n";
  }

  m_aboutDialog.reset();
  m_helpDialog.reset();
  m_downloadManager.reset();
  m_trainingSimulator.reset();

  ApplicationPreferences::GetInstance()->SerializePreferences();
  orvel::Logging(dailyLogFile, "Tevra session Ending...");

  // The views' widget goes before the window's other children: the views'
  // renderers leave its render window with the images.
  delete m_viewArea->Widget();
}

bool fMainWindow::DockFloatsOnScreen(const QSize& screenSize)
{
  return screenSize.width() < 1200 || screenSize.height() < 1024;
}

void fMainWindow::readLinksFile()
{
  const std::string dataFolder = findDataDirectory();
  const std::string linksFile = dataFolder + "/links.yaml";
  try
  {
    m_linksYaml = YAML::LoadFile(linksFile);
  }
  catch (const std::exception& error)
  {
    // Download and model-library entries then find no link and say so.
    m_linksYaml = YAML::Node();
    orvel::Logging(dailyLogFile, "Links file '" + linksFile + "' could not be read: " + error.what());
  }
}

void fMainWindow::createViews()
{
  m_viewArea = new SliceViewArea(Ui_fMainWindow::centralWidget, { coronalViewFrame, axialViewFrame, sagittalViewFrame },
                                 { axialViewFrame, coronalViewFrame, sagittalViewFrame },
                                 gridLayout->horizontalSpacing());
  gridLayout->addWidget(m_viewArea->Widget(), 2, 0, 1, 3);
  m_axialView = m_viewArea->Pane(0);
  m_coronalView = m_viewArea->Pane(1);
  m_sagittalView = m_viewArea->Pane(2);
  m_axialRenderWindow = m_viewArea->RenderWindow();
  m_coronalRenderWindow = m_viewArea->RenderWindow();
  m_sagittalRenderWindow = m_viewArea->RenderWindow();
}

void fMainWindow::createDock()
{
  m_dockWidget = new TevraDockWidget(this);
  m_dockWidget->setWindowFlags(Qt::SubWindow);
  m_panelTabs = new QTabWidget(m_dockWidget);
  m_bottomImageInfoTip = new fBottomImageInfoTip(Ui_fMainWindow::centralWidget);
  m_imagesPanel = new fImagesPanel(m_panelTabs);
  m_tumorPanel = new fTumorPanel(m_panelTabs);
  m_drawingPanel = new fDrawingPanel(m_panelTabs);
  m_featurePanel = new fFeaturePanel(m_panelTabs);
  m_panelTabs->addTab(m_imagesPanel, QString());
  m_panelTabs->addTab(m_tumorPanel, QString());
  m_panelTabs->addTab(m_drawingPanel, QString());
  m_panelTabs->addTab(m_featurePanel, QStringLiteral("Feature Extraction"));
  // The dock's height is fixed: the feature panel's preferred height.
  fixPanelTabsHeight();

  m_trainingSimulator = std::make_unique<fTrainingSimulator>();
  // The dialog's task runs on a worker thread: the window keeps painting and
  // the dialog's bar follows the tables, the feature selection and the folds.
  // On the application runner, like every application: the window's bar and
  // the dialog's both follow the run.
  m_trainingSimulator->SetTrainingRunner(
    [this](const TrainingModuleParameters& parameters, const std::function<void(double)>& progress)
    {
      // The dialog's bar is set on the window's thread; reports still queued
      // when the run has ended are dropped with this object.
      QObject dialogSide;
      const std::optional<TrainingModuleResult> result =
        applicationRunner().Run("Training module",
                                [&](const ApplicationRunner::Progress& report)
                                {
                                  TrainingModule module;
                                  module.m_progress = [&](double share)
                                  {
                                    report(share);
                                    QMetaObject::invokeMethod(
                                      &dialogSide, [&progress, share] { progress(share); }, Qt::QueuedConnection);
                                  };
                                  return module.Run(parameters);
                                });
      if (result)
      {
        return *result;
      }
      TrainingModuleResult failed;
      failed.message = "The training module task did not run.";
      return failed;
    });
  m_systemInformationWidget = std::make_unique<SystemInformationDisplayWidget>();

  m_dockWidget->setFeatures(QDockWidget::DockWidgetFloatable);
  m_dockWidget->setWidget(m_panelTabs);
  addDockWidget(Qt::TopDockWidgetArea, m_dockWidget);
  connect(m_dockWidget, SIGNAL(dragEnteredDockWidget(QDragEnterEvent*)), this, SLOT(dragEnterEvent(QDragEnterEvent*)));
  connect(m_dockWidget, SIGNAL(droppedOnDockWidget(QDropEvent*)), this, SLOT(dropEvent(QDropEvent*)));
  connect(m_dockWidget, SIGNAL(close()), this, SLOT(close()));

  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr && DockFloatsOnScreen(screen->size()))
  {
    m_dockWidget->setWindowTitle(QStringLiteral("Double click to dock"));
    m_dockWidget->setFloating(true);
  }
}

void fMainWindow::createTemporaryFolder()
{
  orvel::createDir(versionFolder);
  const std::string base = versionFolder + "tmp_" + orvel::getCurrentProcessID();
  std::string folder = base;
  if (orvel::exists(folder))
  {
    // An earlier run left its folder, or a run is going on: add the time.
    std::string time;
    for (const std::string& part : orvel::stringSplit(orvel::getCurrentLocalTime(), ":"))
    {
      time += part;
    }
    folder = base + time + "/";
  }
  // Private, and never shared with another run: a folder that exists already
  // (two starts in the same second) is not reused.
  const bool slash = folder.back() == '/';
  const std::string stem = slash ? folder.substr(0, folder.size() - 1) : folder;
  std::string candidate = folder;
  int attempt = 1;
  while (!(m_tempFolderMade = ::mkdir(candidate.c_str(), 0700) == 0) && errno == EEXIST && attempt < 1000)
  {
    candidate = stem + "_" + std::to_string(attempt++) + (slash ? "/" : "");
  }
  folder = candidate;
  m_tempFolder = folder;
}

void fMainWindow::closeEvent(QCloseEvent* event)
{
  if (m_runningToolCount.load() > 0)
  {
    showModalMessage("Please close all external applications before exiting.", nullptr, "Error");
    event->ignore();
    return;
  }
  if (m_geodesicTrainingRunning)
  {
    showModalMessage("Please wait for GeodesicTraining execution to finish.", nullptr, "Error");
    event->ignore();
    return;
  }
  if (orvel::fileExists(closeMarker))
  {
    closeCompanionWindows();
    event->accept();
    return;
  }
  QuestionRequest question;
  question.parent = this;
  question.title = QStringLiteral("Close Confirmation!");
  question.text = QStringLiteral("Are you certain you would like to exit?");
  question.buttons = QMessageBox::Yes | QMessageBox::No;
  question.defaultButton = QMessageBox::No;
  question.checkBoxText = QStringLiteral("Never ask again");
  const QuestionAnswer answer = askQuestion(question);
  if (answer.button != QMessageBox::Yes)
  {
    event->ignore();
    return;
  }
  if (answer.checkBoxChecked)
  {
    std::ofstream marker(closeMarker, std::ios::out | std::ios::trunc);
    marker << "User doesn't want close confirmation.\n";
  }
  closeCompanionWindows();
  event->accept();
}

void fMainWindow::closeCompanionWindows()
{
  // Windows of their own that would otherwise keep the application running
  // after the main window has closed.
  if (m_helpDialog)
  {
    m_helpDialog->close();
  }
  if (m_aboutDialog)
  {
    m_aboutDialog->close();
  }
  m_systemInformationWidget->close();
}

void fMainWindow::updateProgress(qint64 progress, std::string message, qint64 max)
{
  setProgress(progress, message, max);
  // Work on this thread reports here: the bar and the views are painted, but
  // the user's clicks wait until the work has ended, so that none closes or
  // changes what the work reads.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void fMainWindow::setProgress(qint64 progress, const std::string& message, qint64 max)
{
  // A progress bar repaints at once when its value changes; beside the views'
  // OpenGL widgets that recomposes the whole window in the middle of the
  // work. The bar is drawn with the window's next paint instead.
  m_progressBar->setUpdatesEnabled(false);
  m_progressBar->setMaximum(static_cast<int>(max));
  m_progressBar->setValue(static_cast<int>(progress));
  // 0 ends the work (or has not started it): the bar is idle, an empty bar
  // without a "0%" of its own.
  m_progressBar->setTextVisible(progress > 0);
  m_progressBar->setUpdatesEnabled(true);
  m_progressLabel->setText(QString::fromStdString(message));
  m_progressClearTimer->start();
}

bool fMainWindow::refusedDuringRun(const std::string& action)
{
  if (!WorkerRunInProgress())
  {
    return false;
  }
  Ui_fMainWindow::statusBar->showMessage(
    QString::fromStdString(action + " is not done while an application runs: do it again when the run has ended."),
    10000);
  return true;
}

void fMainWindow::FocusPointKind(int type)
{
  emit LandmarksFocused(type == Landmarks::LandmarkType);
  // The seed table's focus flag keeps a double click in a view from adding a
  // point while the table is being edited; choosing the seed kind is no such
  // focus: a double click then adds a seed point, as the help page says.
  emit SeedPointsFocused(false);
  emit TissuePointsFocused(type == Landmarks::TissuePointType);
}

// ---- The drawing controls the mask editing reads and sets (DrawingControls).

int fMainWindow::PanelDrawingLabel() const
{
  return m_drawingPanel->m_labelSelector ? m_drawingPanel->m_labelSelector->currentIndex() + 1 : 1;
}

int fMainWindow::PanelBrushIndex() const
{
  return m_drawingPanel->m_drawSizeSelector ? m_drawingPanel->m_drawSizeSelector->currentIndex() : 0;
}

float fMainWindow::PanelMaskOpacity() const
{
  return static_cast<float>(m_drawingPanel->mMaskOpacity * 0.1);
}

void fMainWindow::ShowViewOnlyMode()
{
  m_drawingPanel->shapesNoneButtonFunctionality();
}

void fMainWindow::ShowDrawingCursor(bool drawing)
{
  QWidget* views = m_viewArea->Widget();
  if (drawing)
  {
    views->setCursor(Qt::CrossCursor);
  }
  else
  {
    views->unsetCursor();
  }
}

void fMainWindow::UpdateNumberOfPointsInTable()
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  const std::array<int, 4> counts = m_maskEditing->LabelCounts();
  m_label1VoxelCount = counts[1];
  m_label2VoxelCount = counts[2];
  m_label3VoxelCount = counts[3];
}

int fMainWindow::GetCurrentDockTab() const
{
  return m_panelTabs ? m_panelTabs->currentIndex() : 0;
}

bool fMainWindow::IsSeedTableFocused() const
{
  return m_tumorPanel && m_tumorPanel->IsSeedTableFocused();
}

void fMainWindow::OnPreferencesMenuClicked()
{
  UserInteraction::Current().RunDialog(*m_preferencesDialog);
}

void fMainWindow::skipTutorial(bool flag)
{
  m_skipTutorial = flag;
}

void fMainWindow::EnableAdvancedVisualizer()
{
  m_advancedVisualizer = true;
}
