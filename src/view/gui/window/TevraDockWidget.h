#pragma once

#include <QDockWidget>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;

// The dock that holds the main window's side panels. Its title bar tells the
// user how to switch between docked and floating; files dragged onto it and a
// request to close the floating dock are handed to the main window, so that
// dropping on the panels opens files as dropping on the window does and
// closing the floating dock closes the application.
class TevraDockWidget : public QDockWidget
{
  Q_OBJECT

public:
  explicit TevraDockWidget(QWidget* parent = nullptr);
  ~TevraDockWidget() override;

  // The title bar's label ("Double click to undock" / "Double click to dock").
  QLabel* TitleLabel() const { return m_titleLabel; }

signals:
  void dragEnteredDockWidget(QDragEnterEvent* event);
  void droppedOnDockWidget(QDropEvent* event);
  // Asks the main window to close. Hides QWidget::close() inside this class:
  // to close the dock itself call QDockWidget::close().
  void close();

protected slots:
  // floating: true when the dock has become a window of its own.
  void toolTabDockChanged(bool floating);

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QLabel* m_titleLabel;
};
