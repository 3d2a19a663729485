#include "ComparisonViewers.h"

#include "ComparisonViewerCommand.h"
#include "SlicerManager.h"

#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

namespace
{
// Taking a view off its render window also takes the window off the view's
// interactor (vtkImageViewer2 does both); the window's widget still sends its
// resizes and events to that interactor, which needs its window back.
void ReconnectInteractors(const ComparisonViewers::RenderWindows& windows)
{
  for (vtkRenderWindow* window : windows)
  {
    vtkRenderWindowInteractor* interactor = window ? window->GetInteractor() : nullptr;
    if (interactor && interactor->GetRenderWindow() != window)
    {
      interactor->SetRenderWindow(window);
    }
  }
}
} // namespace

std::vector<vtkSmartPointer<Slicer>> ComparisonViewers::Viewers(std::size_t count) const
{
  if (count != 2 && count != 3)
  {
    return {};
  }
  std::vector<vtkSmartPointer<Slicer>> viewers;
  for (std::size_t k = 0; k < count; ++k)
  {
    // Null before comparison mode was first switched on.
    if (m_viewers[k])
    {
      viewers.push_back(m_viewers[k]);
    }
  }
  return viewers.size() == count ? viewers : std::vector<vtkSmartPointer<Slicer>>();
}

std::vector<vtkSmartPointer<Slicer>> ComparisonViewers::Enter(const OwnedPointerList<SlicerManager>& images,
                                                              const RenderWindows& windows, double colorWindow,
                                                              double colorLevel)
{
  if (!m_viewers[0])
  {
    for (auto& viewer : m_viewers)
    {
      viewer = vtkSmartPointer<Slicer>::New();
    }
  }
  const std::vector<vtkSmartPointer<Slicer>> viewers = Viewers(images.size());
  m_inUse = viewers.size();
  for (std::size_t k = 0; k < viewers.size(); ++k)
  {
    SlicerManager* manager = images[k];
    Slicer* view = manager->GetSlicer(0);
    viewers[k]->SetImage(view->GetImage(), view->GetTransform());
    viewers[k]->SetMask(images.front()->mMask);
    viewers[k]->SetRenderWindow(0, nullptr);
    viewers[k]->SetImageSeriesDescription(manager->mBaseFileName);
  }
  // The images' own views step aside for the viewers in the same windows.
  for (SlicerManager* manager : images)
  {
    for (int v = 0; v < manager->GetNumberOfSlicers(); ++v)
    {
      manager->SetDisplayMode(v, false);
    }
  }
  ReconnectInteractors(windows);
  for (std::size_t k = 0; k < viewers.size(); ++k)
  {
    // Each viewer in its own view area (of one window with view areas).
    viewers[k]->SetRenderWindow(0, windows[k], static_cast<int>(k));
  }
  ComparisonViewerCommand::InstallOnViewers(viewers, images.front());
  for (const auto& viewer : viewers)
  {
    viewer->SetColorWindow(colorWindow);
    viewer->SetColorLevel(colorLevel);
    viewer->SetDisplayMode(true);
  }
  return viewers;
}

void ComparisonViewers::Leave(const OwnedPointerList<SlicerManager>& images, const RenderWindows& windows)
{
  for (std::size_t k = 0; k < m_inUse && k < m_viewers.size(); ++k)
  {
    if (m_viewers[k])
    {
      m_viewers[k]->SetDisplayMode(false);
      // The viewer's style goes with its render window: the images' views
      // get theirs again below.
      m_viewers[k]->SetRenderWindow(0, nullptr);
    }
  }
  ReconnectInteractors(windows);
  for (SlicerManager* manager : images)
  {
    manager->SetImage(manager->GetITKImage());
    manager->GetSlicer(0)->SetRenderWindow(0, nullptr);
    manager->SetRenderWindow(0, windows[0]);
  }
  ReconnectInteractors(windows);
  m_inUse = 0;
}

void ComparisonViewers::ShowSlice(std::size_t imageCount, int slice)
{
  const std::vector<vtkSmartPointer<Slicer>> viewers = Viewers(imageCount);
  if (viewers.empty() || viewers[0]->GetSlice() == slice)
  {
    return;
  }
  for (const auto& viewer : viewers)
  {
    viewer->SetSlice(slice);
  }
  for (const auto& viewer : viewers)
  {
    viewer->Render();
  }
}
