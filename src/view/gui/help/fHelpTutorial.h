#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QShowEvent;
class QWebEngineView;
class QWheelEvent;

// The about page: the credits page ("1_credits.html" of the documentation
// folder) with zoom controls, a "Never show again" check box and a "Close"
// button (Escape closes it too). The program's
// start shows it until the user ticks that box; the main window records the
// choice (skipTutorialOnNextRun) and writes the tutorial marker.
class fHelpTutorial : public QDialog
{
  Q_OBJECT

public:
  fHelpTutorial();
  ~fHelpTutorial() override;

  QCheckBox* ConfirmationCheckBox() const { return m_confirmationCheckBox; }
  // Whole percentage; values outside 40 to 400 are ignored.
  void SetZoom(int percentage);
  int zoom() const { return m_zoom; }
  QWebEngineView* view() const { return m_webView; }
  const std::string& creditsPage() const { return m_creditsPage; }

signals:
  void skipTutorialOnNextRun(bool flag);

protected:
  void wheelEvent(QWheelEvent* event) override;
  // The page is loaded again at every showing.
  void showEvent(QShowEvent* event) override;

private slots:
  void on_skipTutorialOnNextRun(bool flag);
  void onZoomInBtnClicked();
  void onZoomOutBtnClicked();
  void onZoomSliderMoved(int value);

private:
  QWebEngineView* m_webView = nullptr;
  QCheckBox* m_confirmationCheckBox = nullptr;
  std::string m_dataFolder;
  std::string m_docFolder;
  std::string m_creditsPage;
  int m_zoom = 100;
  QPushButton* m_zoomInButton = nullptr;
  QPushButton* m_zoomOutButton = nullptr;
  QSlider* m_zoomSlider = nullptr;
  QLabel* m_zoomLabel = nullptr;
  QLabel* m_percentLabel = nullptr;
  QPushButton* m_closeButton = nullptr;
};
