/*
 * Makes one render window and its interactor serve several view areas. An observer with a high
 * priority catches each listed pointer and key event first; Route picks the area it belongs to
 * from the pointer position, the hover area and any drag going on. Deliver then puts that area's
 * style on the interactor and sends the event a second time, and the first dispatch is aborted.
 * Renderers are tied to areas separately: each takes its area's viewport, and hidden areas are
 * moved to another layer. A static registry leads from a window to its object.
 */
#include "ViewportSlots.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkInteractorStyle.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace
{
std::map<vtkRenderWindow*, ViewportSlots*>& registry()
{
  static std::map<vtkRenderWindow*, ViewportSlots*> slots;
  return slots;
}

// Before the styles (priority 0) and the widgets on the interactor.
constexpr float RouterPriority = 100.0f;

constexpr unsigned long PointerEvents[] = {
  vtkCommand::MouseMoveEvent,
  vtkCommand::LeftButtonPressEvent,
  vtkCommand::LeftButtonReleaseEvent,
  vtkCommand::LeftButtonDoubleClickEvent,
  vtkCommand::MiddleButtonPressEvent,
  vtkCommand::MiddleButtonReleaseEvent,
  vtkCommand::MiddleButtonDoubleClickEvent,
  vtkCommand::RightButtonPressEvent,
  vtkCommand::RightButtonReleaseEvent,
  vtkCommand::RightButtonDoubleClickEvent,
  vtkCommand::MouseWheelForwardEvent,
  vtkCommand::MouseWheelBackwardEvent,
  vtkCommand::MouseWheelLeftEvent,
  vtkCommand::MouseWheelRightEvent,
  vtkCommand::EnterEvent,
  vtkCommand::LeaveEvent,
};
constexpr unsigned long KeyEvents[] = {
  vtkCommand::KeyPressEvent,
  vtkCommand::KeyReleaseEvent,
  vtkCommand::CharEvent,
};

// Double clicks count as presses, so in Route they too can start a drag or add to the number of
// buttons held.
bool IsPress(unsigned long eventId)
{
  return eventId == vtkCommand::LeftButtonPressEvent || eventId == vtkCommand::MiddleButtonPressEvent ||
         eventId == vtkCommand::RightButtonPressEvent || eventId == vtkCommand::LeftButtonDoubleClickEvent ||
         eventId == vtkCommand::MiddleButtonDoubleClickEvent || eventId == vtkCommand::RightButtonDoubleClickEvent;
}

bool IsRelease(unsigned long eventId)
{
  return eventId == vtkCommand::LeftButtonReleaseEvent || eventId == vtkCommand::MiddleButtonReleaseEvent ||
         eventId == vtkCommand::RightButtonReleaseEvent;
}

bool IsKey(unsigned long eventId)
{
  return std::find(std::begin(KeyEvents), std::end(KeyEvents), eventId) != std::end(KeyEvents);
}

void CheckSlot(int slot)
{
  if (slot < 0 || slot >= ViewportSlots::Count)
  {
    throw std::out_of_range("view area " + std::to_string(slot) + " does not exist");
  }
}
} // namespace

ViewportSlots::ViewportSlots(vtkRenderWindow* window) : m_window(window)
{
  if (!window || !window->GetInteractor())
  {
    throw std::invalid_argument("view areas need a render window with its interactor");
  }
  m_interactor = window->GetInteractor();
  registry()[window] = this;

  m_background = vtkSmartPointer<vtkRenderer>::New();
  m_background->SetInteractive(0);
  m_background->SetViewport(0.0, 0.0, 1.0, 1.0);
  // First in the window: it clears all of it, the views then draw on top.
  window->AddRenderer(m_background);

  m_router = vtkSmartPointer<vtkCallbackCommand>::New();
  m_router->SetClientData(this);
  m_router->SetCallback(&ViewportSlots::OnEvent);
  for (unsigned long eventId : PointerEvents)
  {
    m_observers.push_back(m_interactor->AddObserver(eventId, m_router, RouterPriority));
  }
  for (unsigned long eventId : KeyEvents)
  {
    m_observers.push_back(m_interactor->AddObserver(eventId, m_router, RouterPriority));
  }
}

ViewportSlots::~ViewportSlots()
{
  // The window and interactor are held weakly and may be gone before this object, so each is
  // tested before use. The observers must be removed, since the router's client data points to
  // this object.
  if (m_interactor)
  {
    for (unsigned long tag : m_observers)
    {
      m_interactor->RemoveObserver(tag);
    }
  }
  if (m_window && m_background && m_window->HasRenderer(m_background))
  {
    m_window->RemoveRenderer(m_background);
  }
  auto found = registry().find(m_window.GetPointer());
  // The constructor overwrites the entry for its window, so an entry that now belongs to a newer
  // object must stay.
  if (found != registry().end() && found->second == this)
  {
    registry().erase(found);
  }
}

ViewportSlots* ViewportSlots::Of(vtkRenderWindow* window)
{
  if (!window)
  {
    return nullptr;
  }
  auto found = registry().find(window);
  return found == registry().end() ? nullptr : found->second;
}

vtkRenderWindow* ViewportSlots::Window() const
{
  return m_window;
}

void ViewportSlots::SetViewport(int slot, const std::array<double, 4>& viewport)
{
  CheckSlot(slot);
  Slot& area = m_slots[static_cast<std::size_t>(slot)];
  // The rectangle is stored as well as applied, so that renderers assigned later get it too.
  area.viewport = viewport;
  for (const vtkWeakPointer<vtkRenderer>& renderer : area.renderers)
  {
    Place(renderer, area.viewport);
  }
}

void ViewportSlots::Place(vtkRenderer* renderer, const std::array<double, 4>& viewport)
{
  if (!renderer)
  {
    return;
  }
  // Zero width or height is enough to hide: { 0.5, 0, 0.5, 1 } counts as empty.
  if (viewport[2] <= viewport[0] || viewport[3] <= viewport[1])
  {
    // A hidden area: its renderers keep their last rectangle (and so their
    // cameras' aspect) on a layer the window does not draw.
    renderer->SetLayer(1);
    return;
  }
  renderer->SetLayer(0);
  renderer->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

const std::array<double, 4>& ViewportSlots::Viewport(int slot) const
{
  CheckSlot(slot);
  return m_slots[static_cast<std::size_t>(slot)].viewport;
}

void ViewportSlots::SetBackground(double red, double green, double blue)
{
  m_background->SetBackground(red, green, blue);
}

void ViewportSlots::Assign(vtkRenderer* renderer, int slot)
{
  CheckSlot(slot);
  if (!renderer)
  {
    return;
  }
  // Releasing first keeps a renderer in at most one area, and prevents a double entry when it is
  // assigned to the same area again.
  Release(renderer);
  m_slots[static_cast<std::size_t>(slot)].renderers.emplace_back(renderer);
  Place(renderer, m_slots[static_cast<std::size_t>(slot)].viewport);
}

// Gives an assigned renderer the whole window back on layer 0; one that is in no area keeps its
// layer and viewport. The loop also drops entries whose renderer has been deleted, in every area,
// and with a null argument that is all it does.
void ViewportSlots::Release(vtkRenderer* renderer)
{
  if (renderer && SlotOf(renderer) >= 0)
  {
    renderer->SetLayer(0);
    renderer->SetViewport(0.0, 0.0, 1.0, 1.0);
  }
  for (Slot& area : m_slots)
  {
    area.renderers.erase(std::remove_if(area.renderers.begin(), area.renderers.end(),
                                        [renderer](const vtkWeakPointer<vtkRenderer>& held)
                                        { return !held || held == renderer; }),
                         area.renderers.end());
  }
}

int ViewportSlots::SlotOf(vtkRenderer* renderer) const
{
  for (int slot = 0; slot < Count; ++slot)
  {
    const std::vector<vtkWeakPointer<vtkRenderer>>& renderers = m_slots[static_cast<std::size_t>(slot)].renderers;
    if (renderer && std::find(renderers.begin(), renderers.end(), renderer) != renderers.end())
    {
      return slot;
    }
  }
  return -1;
}

void ViewportSlots::SetStyle(int slot, vtkInteractorStyle* style)
{
  CheckSlot(slot);
  m_slots[static_cast<std::size_t>(slot)].style = style;
  // The interactor holds one style at a time, so a style for another area only waits in its slot
  // until Deliver makes that area active.
  if (slot == m_active && m_interactor)
  {
    m_interactor->SetInteractorStyle(style);
  }
}

vtkInteractorStyle* ViewportSlots::Style(int slot) const
{
  CheckSlot(slot);
  return m_slots[static_cast<std::size_t>(slot)].style;
}

int ViewportSlots::ActiveSlot() const
{
  return m_active;
}

void ViewportSlots::RestoreActiveStyle()
{
  if (m_interactor && m_interactor->GetInteractorStyle() != Style(m_active))
  {
    m_interactor->SetInteractorStyle(Style(m_active));
  }
}

int ViewportSlots::SlotAt(int x, int y) const
{
  const int* size = m_window ? m_window->GetSize() : nullptr;
  if (!size || size[0] <= 0 || size[1] <= 0)
  {
    return -1;
  }
  // The pixel's centre in normalised coordinates, as VTK places viewports.
  const double u = (x + 0.5) / size[0];
  const double v = (y + 0.5) / size[1];
  for (int slot = 0; slot < Count; ++slot)
  {
    const std::array<double, 4>& viewport = m_slots[static_cast<std::size_t>(slot)].viewport;
    // The upper edges are exclusive, so two areas that share an edge never both claim a pixel. In
    // a window 300 wide, an area from 0 to 0.5 takes x = 149 (u = 0.498) but not x = 150 (u =
    // 0.502). The empty rectangle of a hidden area can match nothing.
    if (u >= viewport[0] && u < viewport[2] && v >= viewport[1] && v < viewport[3])
    {
      return slot;
    }
  }
  return -1;
}

void ViewportSlots::RenderSlot(int slot)
{
  CheckSlot(slot);
  if (!m_window)
  {
    return;
  }
  const std::vector<vtkWeakPointer<vtkRenderer>>& own = m_slots[static_cast<std::size_t>(slot)].renderers;
  // The others, with whether each was drawn, to be given back after.
  std::vector<std::pair<vtkRenderer*, int>> others;
  vtkRendererCollection* renderers = m_window->GetRenderers();
  vtkCollectionSimpleIterator iterator;
  renderers->InitTraversal(iterator);
  while (vtkRenderer* renderer = renderers->GetNextRenderer(iterator))
  {
    // The background renderer is normally in no area, so it is switched off as well; otherwise it
    // would clear the whole window and wipe out the other areas' pixels.
    if (std::find(own.begin(), own.end(), renderer) == own.end())
    {
      // The old draw flag is kept because a view may have switched its renderer off itself;
      // setting them all to 1 afterwards would show it.
      others.emplace_back(renderer, renderer->GetDraw());
      renderer->SetDraw(0);
    }
  }
  m_window->Render();
  for (const auto& [renderer, draw] : others)
  {
    renderer->SetDraw(draw);
  }
}

// While RenderSlot draws another area, this area's renderers have their draw flag off, so the
// answer is false even though the area is visible.
bool ViewportSlots::Draws(int slot) const
{
  CheckSlot(slot);
  const Slot& area = m_slots[static_cast<std::size_t>(slot)];
  const bool shown = area.viewport[2] > area.viewport[0] && area.viewport[3] > area.viewport[1];
  return shown && std::any_of(area.renderers.begin(), area.renderers.end(),
                              [](const vtkWeakPointer<vtkRenderer>& renderer)
                              { return renderer && renderer->GetDraw(); });
}

void ViewportSlots::OnEvent(vtkObject*, unsigned long eventId, void* clientData, void* callData)
{
  auto* slots = static_cast<ViewportSlots*>(clientData);
  // Deliver sends events through the same interactor, so they arrive here again. The flag lets
  // them pass on to the style instead of being routed without end.
  if (!slots->m_delivering && slots->m_interactor)
  {
    slots->Route(eventId, callData);
    // Every event was given again in Route to the style it belongs to (the
    // style set now was not observing the interactor when the event began),
    // or to none: the first dispatch ends here. (Set after Route: the
    // dispatches inside it clear the flag.)
    slots->m_router->AbortFlagOn();
  }
}

// The area must become active before the style is restored, since RestoreActiveStyle reads
// m_active. The area stays active afterwards, which is why keys keep going to it when the pointer
// moves into a gap.
void ViewportSlots::Deliver(int slot, unsigned long eventId, void* callData)
{
  if (m_active != slot)
  {
    m_active = slot;
  }
  RestoreActiveStyle();
  m_delivering = true;
  m_interactor->InvokeEvent(eventId, callData);
  m_delivering = false;
}

// Going from area 0 to area 2 sends a leave event to 0 and then an enter event to 2. Going from 0
// into a gap sends only the leave, and coming from a gap only the enter.
void ViewportSlots::MoveHover(int slot)
{
  if (slot == m_hover)
  {
    return;
  }
  // From one view to another, as from one window to another.
  if (m_hover >= 0)
  {
    Deliver(m_hover, vtkCommand::LeaveEvent, nullptr);
  }
  m_hover = slot;
  if (slot >= 0)
  {
    Deliver(slot, vtkCommand::EnterEvent, nullptr);
  }
}

void ViewportSlots::Route(unsigned long eventId, void* callData)
{
  if (IsKey(eventId))
  {
    Deliver(m_active, eventId, callData);
    return;
  }
  if (eventId == vtkCommand::LeaveEvent)
  {
    // Leaving the window during a drag is ignored, so the dragging style gets no leave event in
    // the middle of it. The hover area is put right when the last button is released.
    if (m_dragSlot < 0)
    {
      MoveHover(-1);
    }
    return;
  }
  const int* position = m_interactor->GetEventPosition();
  const int under = SlotAt(position[0], position[1]);
  if (m_dragSlot >= 0)
  {
    // A drag stays with its view wherever the pointer goes.
    const int slot = m_dragSlot;
    if (IsPress(eventId))
    {
      ++m_buttonsDown;
    }
    else if (IsRelease(eventId) && --m_buttonsDown <= 0)
    {
      m_buttonsDown = 0;
      m_dragSlot = -1;
    }
    Deliver(slot, eventId, callData);
    // Only after the style has seen its release do the leave and enter events follow for a pointer
    // that ended up elsewhere.
    if (m_dragSlot < 0 && under != slot)
    {
      MoveHover(under);
    }
    return;
  }
  // Hover is settled first, so a style receives its enter event before a press or move in its
  // area. That is also why an EnterEvent from the window needs no delivery of its own below.
  MoveHover(under);
  if (eventId == vtkCommand::EnterEvent || under < 0 || IsRelease(eventId))
  {
    // Outside the views (between them, over their sliders) nothing happens,
    // as outside a view's own window.
    return;
  }
  if (IsPress(eventId))
  {
    // Set before the delivery, so that the moves and the release that follow are tied to this area
    // even if the pointer leaves it.
    m_dragSlot = under;
    m_buttonsDown = 1;
  }
  Deliver(under, eventId, callData);
}
