#pragma once

#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <array>
#include <vector>

class vtkCallbackCommand;
class vtkInteractorStyle;
class vtkObject;
class vtkRenderWindow;
class vtkRenderWindowInteractor;
class vtkRenderer;

// The view areas of one render window that shows several slice views side by
// side, each in a viewport of its own (one OpenGL context and one set of
// compiled shader programs for all the views). A view's renderers are put in
// its area (`Assign`), the area's rectangle is set by the window holding the
// widget (`SetViewport`), and each area keeps the interaction style its views
// were given (`SetStyle`).
//
// The window's one interactor acts as one interactor per area would: each
// pointer event goes to the style of the area under the pointer, a key to the
// area the pointer was last in (the first area before it moved), a drag stays
// with the area where its button went down, moving from one area to another
// gives the first a leave event and the second an enter event, and pointer
// events outside every area (between the views) reach no style.
//
// Where no view's renderer draws (between the areas, or an area without a
// view) the window shows the background colour. Views of windows without
// slots behave as before: a whole window, the window's interactor style.
// GUI thread only.
class ViewportSlots
{
public:
  static constexpr int Count = 3;

  // The window must have its interactor already.
  explicit ViewportSlots(vtkRenderWindow* window);
  ~ViewportSlots();
  ViewportSlots(const ViewportSlots&) = delete;
  ViewportSlots& operator=(const ViewportSlots&) = delete;

  // The slots of a window, or null when it has none.
  static ViewportSlots* Of(vtkRenderWindow* window);

  vtkRenderWindow* Window() const;
  // Normalised viewport (xmin, ymin, xmax, ymax; origin at the bottom left)
  // of every renderer in the area. An empty rectangle hides the area's views.
  void SetViewport(int slot, const std::array<double, 4>& viewport);
  const std::array<double, 4>& Viewport(int slot) const;
  void SetBackground(double red, double green, double blue);

  // A renderer in one area at a time.
  void Assign(vtkRenderer* renderer, int slot);
  void Release(vtkRenderer* renderer);
  // The area of a renderer, or -1.
  int SlotOf(vtkRenderer* renderer) const;

  void SetStyle(int slot, vtkInteractorStyle* style);
  vtkInteractorStyle* Style(int slot) const;
  // The area the interactor's events go to now.
  int ActiveSlot() const;
  // Gives the interactor the active area's style again (after a view's set-up
  // set a style of its own on it).
  void RestoreActiveStyle();
  // The area at a display position (pixels, origin at the bottom left), or -1.
  int SlotAt(int x, int y) const;
  // Renders the window with only this area's views drawn: the other areas
  // keep the pixels of their last render (the window draws into a frame
  // buffer of its own that stays between renders).
  void RenderSlot(int slot);
  // Whether a render going on draws the area's views (for observers of the
  // window's start event).
  bool Draws(int slot) const;

private:
  static void OnEvent(vtkObject* caller, unsigned long eventId, void* clientData, void* callData);
  void Route(unsigned long eventId, void* callData);
  void Deliver(int slot, unsigned long eventId, void* callData);
  void MoveHover(int slot);
  static void Place(vtkRenderer* renderer, const std::array<double, 4>& viewport);

  struct Slot
  {
    std::array<double, 4> viewport{ 0.0, 0.0, 0.0, 0.0 };
    // Held as the interactor holds its style.
    vtkSmartPointer<vtkInteractorStyle> style;
    std::vector<vtkWeakPointer<vtkRenderer>> renderers;
  };

  vtkWeakPointer<vtkRenderWindow> m_window;
  vtkWeakPointer<vtkRenderWindowInteractor> m_interactor;
  vtkSmartPointer<vtkRenderer> m_background;
  vtkSmartPointer<vtkCallbackCommand> m_router;
  std::vector<unsigned long> m_observers;
  std::array<Slot, Count> m_slots;
  int m_active = 0;
  // The area under the pointer, or -1.
  int m_hover = -1;
  // The area of the drag going on, and how many buttons hold it.
  int m_dragSlot = -1;
  int m_buttonsDown = 0;
  bool m_delivering = false;
};
