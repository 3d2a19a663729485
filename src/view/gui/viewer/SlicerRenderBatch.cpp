/*
 * Collects render requests while batches are open and settles them when the last one closes. A
 * global depth counter and two static lists, the noted views and the held windows, are shared by
 * all batches. Constructors raise the depth and may switch off a window's interactor renders;
 * Defer adds views to the list. The destructor that brings the depth to zero gives the interactors
 * back their state, prepares the noted views, renders their windows, and then renders held windows
 * that asked for a paint but were not drawn.
 */
#include "SlicerRenderBatch.h"

#include "Slicer.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <algorithm>
#include <vector>

namespace
{
int batchDepth = 0;
// In the order the views first asked to render.
std::vector<vtkWeakPointer<Slicer>>& pendingViews()
{
  static std::vector<vtkWeakPointer<Slicer>> views;
  return views;
}

// A render window whose interactor renders are held, and what to give back.
struct HeldWindow
{
  vtkWeakPointer<vtkRenderWindow> window;
  vtkWeakPointer<vtkRenderWindowInteractor> interactor;
  bool renderWasEnabled = true;
  unsigned long observer = 0;
  bool painted = false;
};

std::vector<HeldWindow>& heldWindows()
{
  static std::vector<HeldWindow> windows;
  return windows;
}

// An interactor asked to render (a Qt paint) while its renders were held.
void NotePaint(vtkObject* caller, unsigned long, void*, void*)
{
  for (HeldWindow& held : heldWindows())
  {
    if (held.interactor == caller)
    {
      held.painted = true;
    }
  }
}

void Hold(vtkRenderWindow* window)
{
  std::vector<HeldWindow>& windows = heldWindows();
  // A window already held by an outer batch is skipped. Holding it again would record the disabled
  // state as the one to give back, and its renders would stay off after the batch.
  if (window == nullptr || window->GetInteractor() == nullptr ||
      std::any_of(windows.begin(), windows.end(), [window](const HeldWindow& held) { return held.window == window; }))
  {
    return;
  }
  static const vtkSmartPointer<vtkCallbackCommand> notePaint = []
  {
    auto command = vtkSmartPointer<vtkCallbackCommand>::New();
    command->SetCallback(NotePaint);
    return command;
  }();
  HeldWindow held;
  held.window = window;
  held.interactor = window->GetInteractor();
  held.renderWasEnabled = held.interactor->GetEnableRender();
  held.interactor->EnableRenderOff();
  // The interactor sends RenderEvent from its Render call even while its renders are disabled,
  // which is how NotePaint learns of a paint that drew nothing.
  held.observer = held.interactor->AddObserver(vtkCommand::RenderEvent, notePaint);
  windows.push_back(held);
}
} // namespace

SlicerRenderBatch::SlicerRenderBatch()
{
  ++batchDepth;
}

SlicerRenderBatch::SlicerRenderBatch(std::initializer_list<vtkRenderWindow*> windows) : SlicerRenderBatch()
{
  for (vtkRenderWindow* window : windows)
  {
    Hold(window);
  }
}

SlicerRenderBatch::~SlicerRenderBatch()
{
  if (--batchDepth > 0)
  {
    return;
  }
  std::vector<HeldWindow> held;
  // Both lists are emptied before anything renders, so a batch opened during the renders below
  // starts with lists of its own. The depth is already 0 here, so Defer no longer holds views
  // back.
  held.swap(heldWindows());
  for (const HeldWindow& window : held)
  {
    if (window.interactor)
    {
      window.interactor->RemoveObserver(window.observer);
      window.interactor->SetEnableRender(window.renderWasEnabled);
    }
  }
  std::vector<vtkWeakPointer<Slicer>> views;
  views.swap(pendingViews());
  // Which held windows the views' renders reach (a view without an image
  // draws nothing).
  std::vector<vtkRenderWindow*> drawn;
  vtkNew<vtkCallbackCommand> noteDrawn;
  noteDrawn->SetClientData(&drawn);
  noteDrawn->SetCallback([](vtkObject* caller, unsigned long, void* list, void*)
                         { static_cast<std::vector<vtkRenderWindow*>*>(list)->push_back(
                             static_cast<vtkRenderWindow*>(caller)); });
  std::vector<std::pair<vtkRenderWindow*, unsigned long>> observers;
  for (const HeldWindow& window : held)
  {
    if (window.painted && window.window)
    {
      observers.emplace_back(window.window, window.window->AddObserver(vtkCommand::StartEvent, noteDrawn));
    }
  }
  // Views of several images share a render window (the hidden ones do not
  // draw): every view is brought up to date, each window renders once.
  std::vector<vtkRenderWindow*> windows;
  for (const vtkWeakPointer<Slicer>& view : views)
  {
    vtkRenderWindow* window = view ? view->GetRenderWindow() : nullptr;
    // PrepareRender comes before the duplicate test on purpose: with two views in one window both
    // are prepared, though the window is listed once. A view whose PrepareRender returns false
    // does not add its window.
    if (window && view->PrepareRender() && std::find(windows.begin(), windows.end(), window) == windows.end())
    {
      windows.push_back(window);
    }
  }
  for (vtkRenderWindow* window : windows)
  {
    window->Render();
  }
  for (const auto& [window, tag] : observers)
  {
    window->RemoveObserver(tag);
    // The start event fired during the loop above if a view's render reached this window;
    // otherwise the paint that was held back is made up for here.
    if (std::find(drawn.begin(), drawn.end(), window) == drawn.end())
    {
      window->Render();
    }
  }
}

bool SlicerRenderBatch::Defer(Slicer* view)
{
  if (batchDepth == 0)
  {
    return false;
  }
  std::vector<vtkWeakPointer<Slicer>>& views = pendingViews();
  if (std::none_of(views.begin(), views.end(), [view](const vtkWeakPointer<Slicer>& noted) { return noted == view; }))
  {
    views.emplace_back(view);
  }
  return true;
}
