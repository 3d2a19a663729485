/*
 * Shows HTML pages from disk in a web view under a row of navigation and zoom controls. The
 * constructor works out the folders, builds and connects the widgets and loads the home page if
 * its file exists; setNewStartPage can later switch to another page. The zoom buttons, the slider
 * and the wheel with Control all end in SetZoom, which works on the shared percentage m_zoom.
 */
#include "fHelpDialog.h"

#include "DataDirectory.h"
#include "FileSystem.h"
#include "HelpZoom.h"
#include "Logging.h"
#include "Paths.h"
#include "TevraGlobals.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>

namespace
{
QPushButton* iconButton(QWidget* parent, const std::string& dataFolder, const char* icon, const char* tip)
{
  auto* button = new QPushButton(parent);
  button->setMaximumSize(30, 30);
  // No separator is put between the folder and "icons/", so dataFolder has to end with one.
  button->setIcon(QIcon(QString::fromStdString(dataFolder + "icons/" + icon)));
  button->setIconSize(QSize(30, 30));
  button->setToolTip(QString::fromUtf8(tip));
  return button;
}
} // namespace

fHelpDialog::fHelpDialog()
{
  // Must come first: the icon buttons need m_dataFolder and the first load needs m_homePage.
  computeFolders();

  m_webView = new QWebEngineView(this);
  m_homeButton = iconButton(this, m_dataFolder, "home.png", "Home");
  m_backButton = iconButton(this, m_dataFolder, "back.png", "Back");
  m_forwardButton = iconButton(this, m_dataFolder, "forward.png", "Forward");
  m_refreshButton = iconButton(this, m_dataFolder, "refresh.png", "Refresh");
  const help_pages::ZoomControls zoom = help_pages::makeZoomControls(this);
  m_zoomInButton = zoom.zoomIn;
  m_zoomOutButton = zoom.zoomOut;
  m_zoomSlider = zoom.slider;
  m_zoomLabel = zoom.value;
  m_percentLabel = zoom.percent;

  connect(m_homeButton, SIGNAL(clicked()), this, SLOT(on_homeButton_clicked()));
  connect(m_backButton, SIGNAL(clicked()), this, SLOT(on_backButton_clicked()));
  connect(m_forwardButton, SIGNAL(clicked()), this, SLOT(on_forwardButton_clicked()));
  connect(m_refreshButton, SIGNAL(clicked()), this, SLOT(on_refreshButton_clicked()));
  connect(m_zoomInButton, SIGNAL(clicked()), this, SLOT(on_zoomInButton_clicked()));
  connect(m_zoomOutButton, SIGNAL(clicked()), this, SLOT(on_zoomOutButton_clicked()));
  // Connected after the slider has received its initial position, so building the row does not
  // call SetZoom.
  connect(m_zoomSlider, SIGNAL(valueChanged(int)), this, SLOT(on_zoomSliderMoved(int)));

  if (orvel::fileExists(m_homePage))
  {
    m_webView->load(help_pages::pageUrl(m_homePage));
  }
  else
  {
    orvel::Logging(dailyLogFile, "Unable to start help page, file '" + m_homePage + "' not found");
  }

  auto* controls = new QHBoxLayout();
  for (QWidget* control :
       std::initializer_list<QWidget*>{ m_backButton, m_forwardButton, m_refreshButton, m_homeButton, m_zoomOutButton,
                                        m_zoomSlider, m_zoomInButton, m_zoomLabel, m_percentLabel })
  {
    controls->addWidget(control);
  }
  controls->addStretch();
  // A button and Escape of its own, as the about page has.
  m_closeButton = help_pages::makeCloseControls(*this);
  controls->addWidget(m_closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addWidget(m_webView);
  m_webView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  setWindowTitle(QStringLiteral("Help"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // primaryScreen is null when there is no screen, and then no minimum is set. On a 1920 by 1080
  // screen the minimum is 960 by 540.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
  {
    setMinimumSize(screen->geometry().width() / 2, screen->geometry().height() / 2);
  }
  // Handles pending events before the constructor returns, so slots can already run here; the
  // members they use must be set by this point.
  QApplication::processEvents();
}

fHelpDialog::~fHelpDialog() = default;

void fHelpDialog::computeFolders()
{
  m_dataFolder = findDataDirectory();
  m_docFolder = orvel::normPath(m_dataFolder + "/../share/doc/");
  m_homePage = m_docFolder + "/index.html";
}

void fHelpDialog::setNewStartPage(const std::string& page)
{
  // Worked out afresh on each call, so a changed data directory takes effect; this also updates
  // the page that the Home button loads.
  computeFolders();
  // Stored before the file check, so startPage names the request even when the page is not found.
  m_startPage = page;
  const std::string path = m_docFolder + "/" + page;
  if (orvel::fileExists(path))
  {
    m_webView->load(help_pages::pageUrl(path));
  }
  else
  {
    orvel::Logging(dailyLogFile, "Unable to start help page, file '" + path + "' not found");
  }
}

void fHelpDialog::SetZoom(int percentage)
{
  // The result is not needed: a refused percentage leaves view, label, slider and m_zoom as they
  // were.
  help_pages::applyZoom(percentage, m_zoom, *m_webView, *m_zoomLabel, *m_zoomSlider);
}

void fHelpDialog::wheelEvent(QWheelEvent* event)
{
  const int degrees = help_pages::controlWheelDegrees(*event);
  if (degrees != 0)
  {
    // One degree counts as one percentage point, so a notch of 15 degrees moves 100 to 115, the
    // same as a button press. A fast turn of 45 degrees at 380 asks for 425 and is ignored.
    SetZoom(m_zoom + degrees);
  }
}

void fHelpDialog::on_homeButton_clicked()
{
  // Goes to the index page, not to the page last given to setNewStartPage, and does not check that
  // the file exists.
  m_webView->load(help_pages::pageUrl(m_homePage));
}

void fHelpDialog::on_backButton_clicked()
{
  m_webView->back();
}

void fHelpDialog::on_forwardButton_clicked()
{
  m_webView->forward();
}

void fHelpDialog::on_refreshButton_clicked()
{
  m_webView->reload();
}

void fHelpDialog::on_zoomInButton_clicked()
{
  // May pass the upper limit; SetZoom then ignores it, so at 400 the button has no effect.
  SetZoom(m_zoom + help_pages::ZoomStep);
}

void fHelpDialog::on_zoomOutButton_clicked()
{
  SetZoom(m_zoom - help_pages::ZoomStep);
}

void fHelpDialog::on_zoomSliderMoved(int value)
{
  // Positions 0 to 24 give 40 to 400, so the slider cannot ask for a value out of range.
  SetZoom(help_pages::zoomOfSliderValue(value));
}
