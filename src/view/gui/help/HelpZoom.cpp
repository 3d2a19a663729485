/*
 * Builds the widgets that the help windows share and holds their zoom arithmetic. The callers
 * route zoom requests through applyZoom, which keeps the view's factor, the label, the slider and
 * the caller's stored percentage in step. The widgets get the given parent, which deletes them.
 */
#include "HelpZoom.h"

#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QWebEngineView>
#include <QWheelEvent>
#include <cmath>

namespace help_pages
{
QPushButton* makeCloseControls(QDialog& dialog)
{
  auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
  close->setObjectName(QStringLiteral("closeButton"));
  // Otherwise a dialog could take this as its default button, and Enter would close the window.
  close->setAutoDefault(false);
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &dialog);
  // Fires while the focus is in the dialog or in a child widget, so Escape also works from inside
  // the web view.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, &dialog, &QDialog::reject);
  return close;
}

ZoomControls makeZoomControls(QWidget* parent)
{
  ZoomControls controls;
  controls.zoomIn = new QPushButton(QStringLiteral("+"), parent);
  controls.zoomIn->setToolTip(QStringLiteral("Zoom In"));
  controls.zoomIn->setMaximumSize(30, 30);
  controls.zoomOut = new QPushButton(QStringLiteral("-"), parent);
  controls.zoomOut->setToolTip(QStringLiteral("Zoom Out"));
  controls.zoomOut->setMaximumSize(30, 30);
  controls.slider = new QSlider(Qt::Horizontal, parent);
  controls.slider->setRange(0, 24);
  // Position 4 stands for 40 + 15 * 4 = 100, which must agree with the label's "100" and the
  // callers' initial percentage.
  controls.slider->setValue(4);
  controls.slider->setToolTip(QStringLiteral("Zoom"));
  controls.value = new QLabel(QStringLiteral("100"), parent);
  controls.percent = new QLabel(QStringLiteral("%"), parent);
  return controls;
}

bool applyZoom(int percentage, int& current, QWebEngineView& view, QLabel& label, QSlider& slider)
{
  // A percentage out of range is refused, not clamped: from 390, a step of 15 asks for 405 and the
  // zoom stays at 390.
  if (percentage < MinimumZoom || percentage > MaximumZoom || percentage == current)
  {
    return false;
  }
  view.setZoomFactor(percentage / 100.0);
  current = percentage;
  label.setText(QString::number(percentage));
  // The slider holds only steps of 15, so its signal would overwrite finer values: 120 gives (120
  // - 40) / 15 = 5, and position 5 would come back as 115.
  const QSignalBlocker blocker(slider);
  slider.setValue((percentage - MinimumZoom) / ZoomStep);
  return true;
}

int controlWheelDegrees(QWheelEvent& event)
{
  if (!(event.modifiers() & Qt::ControlModifier))
  {
    return 0;
  }
  // Eighths of a degree; a usual notch is 15 degrees.
  const QPoint delta = event.angleDelta();
  // One notch reports 120, and 120 / 8 = 15 degrees.
  const int horizontal = static_cast<int>(std::lround(delta.x() / 8.0));
  const int vertical = static_cast<int>(std::lround(delta.y() / 8.0));
  event.accept();
  return horizontal != 0 || vertical != 0 ? vertical : 0;
}

QUrl pageUrl(const std::string& path)
{
  return QUrl(QStringLiteral("file://") + QString::fromStdString(path), QUrl::TolerantMode);
}
} // namespace help_pages
