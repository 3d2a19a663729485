// Opening images: the window's doors to the image opener, which checks, reads
// and screens the files, and the common end that makes a read image a viewed
// one (row, connections, views, mask, links). Closing images is in
// fMainWindowImageClosing.cpp.
#include "fMainWindow.h"

#include "SliceViewArea.h"
#include "SlicerManager.h"
#include "SlicerRenderBatch.h"
#include "UserInteraction.h"
#include "fBottomImageInfoTip.h"
#include "fImagesPanel.h"
#include "fRegistrationDialog.h"
#include "fTumorPanel.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QVTKOpenGLNativeWidget.h>
#include <QWidget>

namespace
{
constexpr const char* ImageTypeText = " IMAGE ";
} // namespace

void fMainWindow::openImages(QStringList files, bool callingFromCmd)
{
  if (refusedDuringRun("Loading images"))
  {
    return;
  }
  // However many files open, and with the mask opacity set at the end, each
  // view draws once.
  const SlicerRenderBatch renderBatch{ m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow };
  if (m_imageOpener.OpenImages(files, callingFromCmd))
  {
    ChangeMaskOpacity();
    // Shown by the paint when the event loop runs, once, with the views.
    setProgress(0, "Loading complete", 100);
  }
}

// ---- What the image opener asks of the window.

std::unique_ptr<SlicerManager> fMainWindow::NewImageManager()
{
  auto manager = std::make_unique<SlicerManager>(3, m_landmarks.get(), m_seedPoints.get(), m_tissuePoints.get());
  manager->SetMask(m_mask);
  manager->mTempFolder = m_tempFolder;
  return manager;
}

void fMainWindow::ShowReadImage(std::unique_ptr<SlicerManager> manager, const std::string& identifierName, int preset)
{
  AddViewedImage(std::move(manager), identifierName, preset);
}

void fMainWindow::ShowVolumeSlider(int volumes)
{
  imageSlider->setEnabled(true);
  imageSlider->setRange(0, volumes - 1);
}

void fMainWindow::OfferRegistration()
{
  ImageRegistration();
}

void fMainWindow::OpenMaskRegistration(const std::string& image, const std::string& mask)
{
  m_maskForRegistration = mask;
  m_applications.Dialog<fRegistrationDialog>("RundleRegistration")
    .FillFixedAndMovingFiles(QString::fromStdString(image), QString::fromStdString(mask));
  ImageRegistration();
}

void fMainWindow::ConnectImageSignals(SlicerManager* manager)
{
  connect(manager, SIGNAL(LeftButtonReleaseSignal(int)), this, SLOT(propogateSlicerPosition(int)));
  connect(manager, SIGNAL(currentImageChanged(std::string&)), this, SLOT(CurrentImageChanged(std::string&)));
  connect(manager, SIGNAL(currentPickedImageChanged(std::string)), this, SLOT(CurrentPickedImageChanged(std::string)));
  connect(manager, SIGNAL(UpdatePosition(int, double, double, double, double, double, double, double)), this,
          SLOT(MousePositionChanged(int, double, double, double, double, double, double, double)));
  connect(manager, SIGNAL(WindowLevelChanged()), this, SLOT(WindowLevelChanged()));
  connect(manager, SIGNAL(UpdateSlice(int, int)), this, SLOT(UpdateSlice(int, int)));
  connect(manager, SIGNAL(UpdateSliceRange(int, int, int)), this, SLOT(UpdateSliceRange(int, int, int)));
  connect(manager, SIGNAL(UpdateLinkManager(std::string, int, double, double, double)), this,
          SLOT(UpdateLinkManager(std::string, int, double, double, double)));
  connect(manager, SIGNAL(ChangeImageWithOrder(SlicerManager*, int)), this,
          SLOT(ChangeImageWithOrder(SlicerManager*, int)));
  connect(manager, SIGNAL(UpdateBorderWidgetInMain(double, double, double, double)), this,
          SLOT(UpdateBorderWidget(double, double, double, double)));
  connect(manager, SIGNAL(UpdateBorderWidgetInMain(double, double)), this, SLOT(UpdateBorderWidget(double, double)));
  connect(manager, SIGNAL(UpdateActionInMain(QVariantList)), this, SLOT(UpdateActionQ(QVariantList)));
  connect(manager, SIGNAL(SeedPointsAdded()), m_tumorPanel, SLOT(sAddPoint()));
  connect(manager, SIGNAL(SeedPointsAdded(int, bool)), m_tumorPanel, SLOT(sAddPoint(int, bool)));
  connect(manager, SIGNAL(TissuePointsAdded(int)), m_tumorPanel, SLOT(tAddPoint(int)));
  // One connection however many images are loaded.
  connect(m_panelTabs, SIGNAL(currentChanged(int)), m_tumorPanel, SLOT(tabSelected()), Qt::UniqueConnection);
}

void fMainWindow::AddViewedImage(std::unique_ptr<SlicerManager> owned, const std::string& identifierName, int preset)
{
  const bool first = m_slicerManagers.empty();
  const int row = static_cast<int>(m_slicerManagers.size());
  SlicerManager* manager = owned.get();
  manager->mId = identifierName + std::to_string(m_nextImageNumber++);
  m_slicerManagers.push_back(std::move(owned));
  m_imagesPanel->NewImageLoaded(manager->mId, manager->mBaseFileName, row, ImageTypeText,
                                manager->mImageType, this);
  ConnectImageSignals(manager);
  // The steps below move cursors, slices and presets, and show and resize the
  // views: the views draw once, at the end.
  auto renderBatch = std::make_unique<SlicerRenderBatch>(
    std::initializer_list<vtkRenderWindow*>{ m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow });
  m_navigation->AttachLastImage();
  if (first)
  {
    InitMask(manager->mImage);
  }
  for (int view = 0; view < manager->GetNumberOfSlicers(); ++view)
  {
    manager->GetSlicer(view)->SetMask(m_mask);
  }
  if (preset >= 0)
  {
    manager->SetPreset(preset);
  }

  if (m_mask->GetDimensions()[2] != 1)
  {
    m_coronalView->show();
    m_sagittalView->show();
  }
  m_axialView->show();
  // The views draw below in the rectangles they have now.
  m_viewArea->LayOutNow();
  m_bottomImageInfoTip->show();
  for (QWidget* control : std::initializer_list<QWidget*>{ windowLabel, levelLabel, presetLabel, windowSpinBox,
                                                           levelSpinBox, presetComboBox })
  {
    control->setEnabled(true);
  }

  if (first)
  {
    for (int view = 0; view < manager->GetNumberOfSlicers(); ++view)
    {
      manager->GetSlicer(view)->SetInitPosition();
    }
    // The keys go to the views (their single-letter commands): the window
    // would otherwise give its focus, when it comes back after the picker,
    // to the first box that now takes it, the strip's Window box.
    m_viewArea->Widget()->setFocus(Qt::OtherFocusReason);
  }
  for (std::size_t i = 0; i < m_slicerManagers.size(); ++i)
  {
    for (std::size_t j = i + 1; j < m_slicerManagers.size(); ++j)
    {
      AddLink(m_slicerManagers[i]->mId, m_slicerManagers[j]->mId);
    }
  }

  // The new image becomes the shown one: select its row without the
  // selection signal, then show it once.
  m_navigation->ShowRow(row, m_navigation->TableItem(manager));
  propogateSlicerPosition(0, -1);
  renderBatch.reset();
  setProgress(0, "", 100);
}
