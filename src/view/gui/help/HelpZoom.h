#pragma once

#include <QUrl>
#include <string>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;
class QSlider;
class QWebEngineView;
class QWheelEvent;

// What the help browser and the about page share: the zoom rule, the wheel
// zoom and how a page is loaded.
namespace help_pages
{
constexpr int MinimumZoom = 40;
constexpr int MaximumZoom = 400;
constexpr int ZoomStep = 15;

// The zoom row's widgets: "-" and "+" buttons, a slider 0 to 24 at 4, the
// percentage label "100" and the label "%".
struct ZoomControls
{
  QPushButton* zoomIn = nullptr;
  QPushButton* zoomOut = nullptr;
  QSlider* slider = nullptr;
  QLabel* value = nullptr;
  QLabel* percent = nullptr;
};
ZoomControls makeZoomControls(QWidget* parent);

// A "Close" button (object name "closeButton") and Escape that close the
// dialog: without a window manager (a virtual display) the window has no
// title bar to close it by, and the web view takes the keys that a dialog
// would otherwise see. The caller places the button.
QPushButton* makeCloseControls(QDialog& dialog);

// Applies percentage to the view, the label and (with its signals blocked)
// the slider, and stores it in current. Returns false, changing nothing, when
// the percentage lies outside 40 to 400 or equals current.
bool applyZoom(int percentage, int& current, QWebEngineView& view, QLabel& label, QSlider& slider);
// Slider value v stands for 40 + 15 v percent.
inline int zoomOfSliderValue(int value)
{
  return MinimumZoom + ZoomStep * value;
}
// Degrees of the wheel turn while Control is held (0 otherwise); the event is
// accepted when Control is held.
int controlWheelDegrees(QWheelEvent& event);
// "file://" + the absolute path, parsed in tolerant mode.
QUrl pageUrl(const std::string& path);
} // namespace help_pages
