#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vtkSmartPointer.h>

#include <array>
#include <memory>

class QEvent;
class QVTKOpenGLNativeWidget;
class ViewportSlots;
class vtkCallbackCommand;
class vtkGenericOpenGLRenderWindow;

// The three slice views of the window drawn by one OpenGL widget: its render
// window holds the views as viewports (ViewportSlots), so that the views share
// one drawing context and compile their shader programs once.
//
// The views' frames (each with its slider) are laid out inside the widget as
// they were beside each other; in each frame an empty view pane takes the
// place a view widget had, and its rectangle is the viewport of its view
// area. A pane hidden hides its view. Pointer events on a pane reach the
// widget and, through the view areas, the view under the pointer.
class SliceViewArea : public QObject
{
public:
  // Areas: 0 axial, 1 coronal, 2 sagittal. The frames go into the widget in
  // their order on the screen (coronal, axial, sagittal) with the spacing
  // given; each frame's grid gets its pane in cell (0, 0).
  SliceViewArea(QWidget* parent, const std::array<QWidget*, 3>& screenOrderFrames,
                const std::array<QWidget*, 3>& areaFrames, int spacing);
  ~SliceViewArea() override;

  QVTKOpenGLNativeWidget* Widget() const;
  vtkGenericOpenGLRenderWindow* RenderWindow() const;
  // The pane of a view area.
  QWidget* Pane(int area) const;
  ViewportSlots& Areas() const;

  // Sets the viewports from the panes now (after panes were shown or
  // hidden, before the views draw), without drawing.
  void LayOutNow();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // True when a viewport changed.
  bool UpdateViewports();
  void UpdateBackground();
  void RenderSoon();

  QVTKOpenGLNativeWidget* m_widget = nullptr;
  vtkSmartPointer<vtkGenericOpenGLRenderWindow> m_renderWindow;
  std::unique_ptr<ViewportSlots> m_areas;
  // Guarded: the panes go with the widget's children when it is deleted.
  std::array<QPointer<QWidget>, 3> m_panes{};
  bool m_renderPending = false;
  // Renders of the window so far.
  unsigned long m_renders = 0;
  vtkSmartPointer<vtkCallbackCommand> m_renderCounter;
};
