/*
 * Applies a zoom percentage to the help view, its label and its slider together, turns Ctrl+wheel
 * movement into whole degrees, and builds file URLs for pages.
 */
#include "HelpZoom.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QWebEngineView>
#include <QWheelEvent>
#include <cmath>

namespace help_pages
{
bool applyZoom(int percentage, int& current, QWebEngineView& view, QLabel& label, QSlider& slider)
{
  if (percentage < MinimumZoom || percentage > MaximumZoom || percentage == current)
  {
    return false;
  }
  view.setZoomFactor(percentage / 100.0);
  current = percentage;
  label.setText(QString::number(percentage));
  // Without the blocker, setValue would emit valueChanged for a change that did not come from the
  // user.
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
  // A delta of 120 gives 15; one below 4 rounds to 0, yet the event is still accepted.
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
