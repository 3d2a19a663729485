/*
 * Shows the credits page in a modal dialog with a "Never show again" box, a zoom row and a Close
 * button. A change of the box is passed on as the signal skipTutorialOnNextRun; the dialog stores
 * no setting itself, so a receiver has to remember the choice. The zoom buttons, the slider and
 * the wheel with Control meet in SetZoom, and the page is reloaded whenever the dialog is shown.
 */
#include "fHelpTutorial.h"

#include "DataDirectory.h"
#include "FileSystem.h"
#include "HelpZoom.h"
#include "Logging.h"
#include "Paths.h"
#include "TevraGlobals.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>

fHelpTutorial::fHelpTutorial()
{
  const help_pages::ZoomControls zoom = help_pages::makeZoomControls(this);
  m_zoomInButton = zoom.zoomIn;
  m_zoomOutButton = zoom.zoomOut;
  m_zoomSlider = zoom.slider;
  m_zoomLabel = zoom.value;
  m_percentLabel = zoom.percent;
  m_zoomSlider->setMaximumWidth(100);

  m_dataFolder = findDataDirectory();
  m_docFolder = orvel::normPath(m_dataFolder + "/../share/doc");
  m_creditsPage = m_docFolder + "/1_credits.html";

  m_confirmationCheckBox = new QCheckBox(QStringLiteral("Never show again"), this);
  m_confirmationCheckBox->setObjectName(QStringLiteral("confirmationCheckBox"));
  // Set before toggled is connected, so the initial state is not reported as the user's choice.
  m_confirmationCheckBox->setChecked(false);

  connect(m_confirmationCheckBox, SIGNAL(toggled(bool)), this, SLOT(on_skipTutorialOnNextRun(bool)));
  connect(m_zoomInButton, SIGNAL(clicked()), this, SLOT(onZoomInBtnClicked()));
  connect(m_zoomOutButton, SIGNAL(clicked()), this, SLOT(onZoomOutBtnClicked()));
  connect(m_zoomSlider, SIGNAL(valueChanged(int)), this, SLOT(onZoomSliderMoved(int)));

  // SetZoom dereferences the view, which is created only now, after the zoom signals are
  // connected. That holds because nothing changes the slider or runs events in between.
  m_webView = new QWebEngineView(this);
  m_webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (orvel::fileExists(m_creditsPage))
  {
    m_webView->load(help_pages::pageUrl(m_creditsPage));
  }
  else
  {
    orvel::Logging(dailyLogFile, "Unable to start about page, file '" + m_creditsPage + "' not found");
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_webView);
  auto* controls = new QHBoxLayout();
  controls->addWidget(m_confirmationCheckBox);
  controls->addStretch();
  for (QWidget* control :
       std::initializer_list<QWidget*>{ m_zoomOutButton, m_zoomSlider, m_zoomInButton, m_zoomLabel, m_percentLabel })
  {
    controls->addWidget(control);
  }
  // A button and Escape of its own: without a window manager (a virtual
  // display) the page has no title bar to close it by, and the web view
  // takes the keys that a dialog would otherwise see.
  m_closeButton = help_pages::makeCloseControls(*this);
  controls->addWidget(m_closeButton);
  layout->addLayout(controls);

  setWindowTitle(QStringLiteral("About Tevra"));
  // Takes effect when the dialog is shown; from then on it blocks input to the program's other
  // windows until it closes.
  setModal(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
  {
    setMinimumSize(screen->geometry().width() / 2, screen->geometry().height() / 2);
  }
  setFocus();
  // Pending events run before the constructor returns, so the view, the layout and the connections
  // must be complete by here.
  QApplication::processEvents();
}

fHelpTutorial::~fHelpTutorial() = default;

void fHelpTutorial::on_skipTutorialOnNextRun(bool flag)
{
  // True means that the box was ticked; unticking it sends false, so the user can take the choice
  // back while the dialog is open.
  emit skipTutorialOnNextRun(flag);
}

void fHelpTutorial::SetZoom(int percentage)
{
  help_pages::applyZoom(percentage, m_zoom, *m_webView, *m_zoomLabel, *m_zoomSlider);
}

void fHelpTutorial::wheelEvent(QWheelEvent* event)
{
  const int degrees = help_pages::controlWheelDegrees(*event);
  if (degrees != 0)
  {
    // Turning the wheel down gives negative degrees: one notch from 100 asks for 85, and the
    // slider goes to (85 - 40) / 15 = 3.
    SetZoom(m_zoom + degrees);
  }
}

void fHelpTutorial::showEvent(QShowEvent* event)
{
  // A dialog that is kept and shown again thus reads its page anew. The base class call must stay,
  // since QDialog does its own work when shown.
  m_webView->reload();
  QDialog::showEvent(event);
}

void fHelpTutorial::onZoomInBtnClicked()
{
  SetZoom(m_zoom + help_pages::ZoomStep);
}

void fHelpTutorial::onZoomOutBtnClicked()
{
  // Near the lower limit the step is dropped, not shortened: from 50 it asks for 35, and the zoom
  // stays at 50.
  SetZoom(m_zoom - help_pages::ZoomStep);
}

void fHelpTutorial::onZoomSliderMoved(int value)
{
  // Position 10 asks for 40 + 15 * 10 = 190 percent; applyZoom then puts the slider back on 10, so
  // it does not jump.
  SetZoom(help_pages::zoomOfSliderValue(value));
}
