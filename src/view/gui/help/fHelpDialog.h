#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QSlider;
class QWebEngineView;
class QWheelEvent;

// The help browser over the program's HTML documentation (installed beside the
// data folder in "../share/doc/"), shown from the Help menu and by the panels'
// help buttons with a given page. Home, back, forward, refresh and a zoom of
// 40 to 400 percent in steps of 15 (slider 0 to 24, 4 is 100 percent).
class fHelpDialog : public QDialog
{
  Q_OBJECT

public:
  fHelpDialog();
  ~fHelpDialog() override;

  // Loads the documentation folder + "/" + page when that file exists;
  // otherwise writes a line to the daily log and keeps the current page.
  void setNewStartPage(const std::string& page);
  // The page name last asked for (found or not); "index.html" at first.
  const std::string& startPage() const { return m_startPage; }
  // Whole percentage; values outside 40 to 400 are ignored.
  void SetZoom(int percentage);
  int zoom() const { return m_zoom; }
  QWebEngineView* view() const { return m_webView; }
  const std::string& homePage() const { return m_homePage; }

protected:
  void wheelEvent(QWheelEvent* event) override;

private slots:
  void on_homeButton_clicked();
  void on_backButton_clicked();
  void on_forwardButton_clicked();
  void on_refreshButton_clicked();
  void on_zoomInButton_clicked();
  void on_zoomOutButton_clicked();
  void on_zoomSliderMoved(int value);

private:
  void computeFolders();

  QWebEngineView* m_webView = nullptr;
  std::string m_dataFolder;
  std::string m_docFolder;
  std::string m_homePage;
  std::string m_startPage = "index.html";
  int m_zoom = 100;
  QPushButton* m_homeButton = nullptr;
  QPushButton* m_backButton = nullptr;
  QPushButton* m_forwardButton = nullptr;
  QPushButton* m_refreshButton = nullptr;
  QPushButton* m_zoomInButton = nullptr;
  QPushButton* m_zoomOutButton = nullptr;
  QSlider* m_zoomSlider = nullptr;
  QLabel* m_zoomLabel = nullptr;
  QLabel* m_percentLabel = nullptr;
  QPushButton* m_closeButton = nullptr;
};
