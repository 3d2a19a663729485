// Loaded into a graphical program by the opening benchmark (LD_PRELOAD), so
// that the benchmark can time the program as a user starts it, from the
// start of its process to the moment its image is on the screen. When the
// program's application object is made, the probe watches the paint events
// of its VTK views and observes the render window of each. A render that
// ends in a view that is not hidden, in a shown window, and holds an image (an image slice with a
// grid of at least two voxels along two axes) arms the probe; the next
// frame swap of the window, where Qt puts the views' pictures and the rest
// of the window on the screen, is the first frame that shows the image. The
// probe takes over the program's glXSwapBuffers (the one the window's
// OpenGL context calls) to see that swap, then reports through
// FirstFrameReport.h (the clock once the X server has drawn the frame, and
// the distinct pixel values of the view's rectangle as the server holds
// it) and ends the process at once, as the peer viewer does.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QVTKOpenGLNativeWidget.h>
#include <QWidget>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkImageMapper3D.h>
#include <vtkImageSlice.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkSmartPointer.h>

#include <atomic>
#include <cstdlib>
#include <map>

#include <dlfcn.h>

// Last: Xlib's macros would clash with the toolkits' names.
#include "FirstFrameReport.h"

namespace
{
// The rectangle of the view whose render showed an image, in the window's
// pixels; armed once such a render has ended.
struct ArmedView
{
  std::atomic<bool> armed{ false };
  int x = 0, y = 0, width = 0, height = 0;
};
ArmedView g_shownView;

// The first renderer the window draws that shows an image, or null. A
// window may hold several views, each in a viewport of its own.
vtkRenderer* ShowsImage(vtkRenderWindow* renderWindow)
{
  vtkRendererCollection* renderers = renderWindow->GetRenderers();
  renderers->InitTraversal();
  while (vtkRenderer* renderer = renderers->GetNextItem())
  {
    if (!renderer->GetDraw() || renderer->GetLayer() >= renderWindow->GetNumberOfLayers())
    {
      continue;
    }
    vtkPropCollection* props = renderer->GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp())
    {
      auto* slice = vtkImageSlice::SafeDownCast(prop);
      if (slice == nullptr || !slice->GetVisibility() || slice->GetMapper() == nullptr)
      {
        continue;
      }
      vtkImageData* input = slice->GetMapper()->GetInput();
      if (input == nullptr)
      {
        continue;
      }
      const int* dimensions = input->GetDimensions();
      const int axes = (dimensions[0] > 1 ? 1 : 0) + (dimensions[1] > 1 ? 1 : 0) + (dimensions[2] > 1 ? 1 : 0);
      if (axes >= 2)
      {
        return renderer;
      }
    }
  }
  return nullptr;
}

void ArmAtRenderEnd(vtkObject*, unsigned long, void* clientData, void*)
{
  auto* view = static_cast<QVTKOpenGLNativeWidget*>(clientData);
  if (g_shownView.armed || view->isHidden() || !view->window()->isVisible())
  {
    return;
  }
  vtkRenderer* shown = ShowsImage(view->renderWindow());
  if (shown == nullptr)
  {
    return;
  }
  // The renderer's viewport within the view (the whole view when it has one
  // renderer), from the top left.
  int width = 0, height = 0, left = 0, bottom = 0;
  shown->GetTiledSizeAndOrigin(&width, &height, &left, &bottom);
  const int* windowSize = view->renderWindow()->GetSize();
  const QPoint corner = view->mapTo(view->window(), QPoint(0, 0));
  const double ratio = view->devicePixelRatioF();
  g_shownView.x = static_cast<int>(corner.x() * ratio) + left;
  g_shownView.y = static_cast<int>(corner.y() * ratio) + (windowSize[1] - bottom - height);
  g_shownView.width = width;
  g_shownView.height = height;
  g_shownView.armed = true;
}

// Watches the application's events for paints of VTK views and observes
// each view's render window once.
class ViewWatcher : public QObject
{
public:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // Only paint events of views are looked at, so the probe costs the
    // program next to nothing.
    if ((event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) && watched->isWidgetType())
    {
      if (auto* view = qobject_cast<QVTKOpenGLNativeWidget*>(watched))
      {
        vtkRenderWindow* renderWindow = view->renderWindow();
        vtkSmartPointer<vtkCallbackCommand>& arm = m_arms[view];
        if (!arm)
        {
          arm = vtkSmartPointer<vtkCallbackCommand>::New();
          arm->SetCallback(&ArmAtRenderEnd);
          arm->SetClientData(view);
        }
        // Again should the program have dropped its observers since.
        if (renderWindow != nullptr && !renderWindow->HasObserver(vtkCommand::EndEvent, arm))
        {
          renderWindow->AddObserver(vtkCommand::EndEvent, arm);
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::map<QVTKOpenGLNativeWidget*, vtkSmartPointer<vtkCallbackCommand>> m_arms;
};

void InstallWatcher()
{
  if (std::getenv("FIRST_FRAME_PROBE_FD") == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
  {
    return;
  }
  // The program's own child processes start without the probe.
  ::unsetenv("LD_PRELOAD");
  QCoreApplication::instance()->installEventFilter(new ViewWatcher);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWatcher)

// The window's frame swap: the real one, then the report if a view has drawn
// the image since.
extern "C" void glXSwapBuffers(Display* display, XID drawable)
{
  using Swap = void (*)(Display*, XID);
  static const Swap real = reinterpret_cast<Swap>(::dlsym(RTLD_NEXT, "glXSwapBuffers"));
  if (real != nullptr)
  {
    real(display, drawable);
  }
  if (g_shownView.armed && std::getenv("FIRST_FRAME_PROBE_FD") != nullptr)
  {
    tevra_bench::ReportShownFrameAndEnd(display, drawable, g_shownView.x, g_shownView.y, g_shownView.width,
                                        g_shownView.height);
  }
}
