/*
 * Maps the rectangles of three Qt panes to viewports of one VTK render window. The constructor
 * builds the widget, the panes and the observers; after that eventFilter hears of size, place and
 * visibility changes, UpdateViewports turns them into fractions of the widget, and RenderSoon
 * queues a single draw. m_renders, raised at the end of each render, lets the queued draw see that
 * another one has come first. LayOutNow does the same mapping at once for a caller that draws by
 * itself.
 */
#include "SliceViewArea.h"

#include "SliceViewRenderWindow.h"
#include "ViewportSlots.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QSlider>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

SliceViewArea::SliceViewArea(QWidget* parent, const std::array<QWidget*, 3>& screenOrderFrames,
                             const std::array<QWidget*, 3>& areaFrames, int spacing)
  : QObject(parent)
{
  m_widget = new QVTKOpenGLNativeWidget(parent);
  m_widget->setObjectName(QStringLiteral("sliceViews"));
  // As the frames it holds: the views' row grows with the window.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  policy.setHorizontalStretch(20);
  policy.setVerticalStretch(20);
  m_widget->setSizePolicy(policy);
  m_renderWindow = vtkSmartPointer<SliceViewRenderWindow>::New();
  m_widget->setRenderWindow(m_renderWindow);
  m_widget->setMouseTracking(true);
  m_areas = std::make_unique<ViewportSlots>(m_renderWindow);

  auto* row = new QHBoxLayout(m_widget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  for (QWidget* frame : screenOrderFrames)
  {
    frame->setParent(m_widget);
    // Motion over a frame goes on to the widget, as over a view; the frame
    // paints no background (a style sheet's) over the views.
    frame->setMouseTracking(true);
    frame->setAttribute(Qt::WA_NoSystemBackground);
    // The views' cursor (a cross while drawing) is the widget's: the
    // sliders keep the arrow they had beside the views.
    for (QSlider* slider : frame->findChildren<QSlider*>())
    {
      slider->setCursor(Qt::ArrowCursor);
    }
    row->addWidget(frame);
  }
  // Here the index is the view area, not the place on the screen: UpdateViewports sets viewport
  // number area from m_panes[area].
  for (std::size_t area = 0; area < areaFrames.size(); ++area)
  {
    QWidget* frame = areaFrames[area];
    auto* pane = new QWidget(frame);
    pane->setObjectName(QStringLiteral("viewPane%1").arg(area));
    pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pane->setMouseTracking(true);
    pane->setAttribute(Qt::WA_NoSystemBackground);
    if (auto* grid = qobject_cast<QGridLayout*>(frame->layout()))
    {
      grid->addWidget(pane, 0, 0);
    }
    pane->installEventFilter(this);
    m_panes[area] = pane;
  }
  m_widget->installEventFilter(this);
  m_renderCounter = vtkSmartPointer<vtkCallbackCommand>::New();
  // The callback captures nothing, so the client data pointer is its way to m_renders.
  m_renderCounter->SetClientData(&m_renders);
  m_renderCounter->SetCallback([](vtkObject*, unsigned long, void* count, void*)
                               { ++*static_cast<unsigned long*>(count); });
  m_renderWindow->AddObserver(vtkCommand::EndEvent, m_renderCounter);
  UpdateBackground();
}

SliceViewArea::~SliceViewArea() = default;

QVTKOpenGLNativeWidget* SliceViewArea::Widget() const
{
  return m_widget;
}

vtkGenericOpenGLRenderWindow* SliceViewArea::RenderWindow() const
{
  return m_renderWindow;
}

QWidget* SliceViewArea::Pane(int area) const
{
  // at() throws std::out_of_range for an area outside 0 to 2; a negative one turns into a huge
  // index and throws too.
  return m_panes.at(static_cast<std::size_t>(area));
}

ViewportSlots& SliceViewArea::Areas() const
{
  return *m_areas;
}

void SliceViewArea::LayOutNow()
{
  // Panes shown or hidden ask their layouts for a new pass, which would run
  // after the views have drawn.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The passes above may have moved panes and queued a render through eventFilter. If the caller
  // draws first, that queued render finds m_renders changed and does nothing.
  UpdateViewports();
}

bool SliceViewArea::UpdateViewports()
{
  const int width = m_widget->width();
  const int height = m_widget->height();
  bool changed = false;
  for (std::size_t area = 0; area < m_panes.size(); ++area)
  {
    QWidget* pane = m_panes[area];
    // All zeros stands for a view that is not shown; it is kept for a hidden or empty pane, and
    // for a widget without size, which would otherwise divide by zero.
    std::array<double, 4> viewport{ 0.0, 0.0, 0.0, 0.0 };
    if (pane && width > 0 && height > 0 && pane->isVisibleTo(m_widget) && pane->width() > 0 && pane->height() > 0)
    {
      const QPoint corner = pane->mapTo(m_widget, QPoint(0, 0));
      // Qt counts y down from the top, VTK up from the bottom, hence height minus y. In a 900 by
      // 600 widget a 300 by 500 pane at (300, 0) gives about 0.333, 0.167, 0.667, 1.
      viewport = { static_cast<double>(corner.x()) / width,
                   static_cast<double>(height - corner.y() - pane->height()) / height,
                   static_cast<double>(corner.x() + pane->width()) / width,
                   static_cast<double>(height - corner.y()) / height };
    }
    if (viewport != m_areas->Viewport(static_cast<int>(area)))
    {
      m_areas->SetViewport(static_cast<int>(area), viewport);
      changed = true;
    }
  }
  return changed;
}

void SliceViewArea::UpdateBackground()
{
  // Between the views and behind their sliders: the window's own colour.
  const QColor colour = m_widget->palette().color(QPalette::Window);
  m_areas->SetBackground(colour.redF(), colour.greenF(), colour.blueF());
}

void SliceViewArea::RenderSoon()
{
  // Several events in one pass, as when a resize moves all three panes, share one queued render.
  if (m_renderPending)
  {
    return;
  }
  m_renderPending = true;
  const unsigned long rendersBefore = m_renders;
  QTimer::singleShot(0, this,
                     [this, rendersBefore]
                     {
                       m_renderPending = false;
                       // A render since (the views' own, or the widget's
                       // after a resize) drew the new viewports already.
                       if (m_renders != rendersBefore)
                       {
                         return;
                       }
                       if (vtkRenderWindowInteractor* interactor = m_renderWindow->GetInteractor())
                       {
                         interactor->Render();
                       }
                     });
}

bool SliceViewArea::eventFilter(QObject* watched, QEvent* event)
{
  switch (event->type())
  {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
      // The widget is watched as well as the panes, because a pane that keeps its pixels still
      // gets new fractions when the widget's size changes.
      if (UpdateViewports())
      {
        RenderSoon();
      }
      break;
    case QEvent::PaletteChange:
      if (watched == m_widget)
      {
        UpdateBackground();
        RenderSoon();
      }
      break;
    default:
      break;
  }
  // The event goes on to its widget; this filter only listens.
  return false;
}
