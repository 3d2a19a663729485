// Loaded into a graphical program by the opening benchmark (LD_PRELOAD), so
// that the benchmark can time the program as a user starts it, from the
// start of its process to its first frame: when the program's application
// object is made, the probe watches the paint events of its VTK views and
// observes the render window of each view painted in a shown window; at the
// end of the first such render it writes the monotonic clock's reading
// (nanoseconds, "first-frame N") to the file descriptor named by
// FIRST_FRAME_PROBE_FD and ends the process at once, as the peer viewer does.
// The program is started with its image on the command line, which it loads
// before it shows its window: the first frame of a shown view shows it.
#include "FirstFrameReport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QVTKOpenGLNativeWidget.h>
#include <QWidget>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>

#include <cstdlib>

namespace
{
// Watches the application's events until a shown top-level window holds VTK
// views, then hands over to the views' render windows.
class WindowWatcher : public QObject
{
public:
  WindowWatcher() { m_report->SetCallback(&tevra_bench::ReportFirstFrameAndEnd); }

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // A view about to be painted in a shown window gets the observer (again,
    // should the program have dropped its observers since): the render its
    // paint makes is a frame on the screen. Only paint events of views are
    // looked at, so the probe costs the program next to nothing.
    if ((event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) && watched->isWidgetType())
    {
      if (auto* view = qobject_cast<QVTKOpenGLNativeWidget*>(watched))
      {
        vtkRenderWindow* renderWindow = view->renderWindow();
        if (renderWindow != nullptr && view->window()->isVisible() &&
            !renderWindow->HasObserver(vtkCommand::EndEvent, m_report))
        {
          renderWindow->AddObserver(vtkCommand::EndEvent, m_report);
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  vtkNew<vtkCallbackCommand> m_report;
};

void InstallWatcher()
{
  if (std::getenv("FIRST_FRAME_PROBE_FD") == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
  {
    return;
  }
  // The program's own child processes start without the probe.
  ::unsetenv("LD_PRELOAD");
  QCoreApplication::instance()->installEventFilter(new WindowWatcher);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWatcher)
