// Comparison mode: two or three loaded images side by side, one per view area,
// all axial, moved together (one slice, one window and level, one cursor) by
// three viewers of the window's own.
#include "fMainWindow.h"

#include "ComparisonViewerCommand.h"
#include "MessageBoxes.h"
#include "SlicerManager.h"
#include "fImagesPanel.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVTKOpenGLNativeWidget.h>

#include <vtkImageData.h>
#include <vtkRenderWindowInteractor.h>

namespace
{
// Taking a view off its render window also takes the window off the view's
// interactor (vtkImageViewer2 does both); the window's widget still sends its
// resizes and events to that interactor, which needs its window back.
void ReconnectInteractors(std::initializer_list<vtkRenderWindow*> windows)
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

std::vector<vtkSmartPointer<Slicer>> fMainWindow::GetComparisonViewers()
{
  const std::size_t count = m_slicerManagers.size();
  if (count != 2 && count != 3)
  {
    return {};
  }
  std::vector<vtkSmartPointer<Slicer>> viewers;
  for (std::size_t k = 0; k < count; ++k)
  {
    // Null before comparison mode was first switched on.
    if (m_comparisonViewers[k])
    {
      viewers.push_back(m_comparisonViewers[k]);
    }
  }
  return viewers.size() == count ? viewers : std::vector<vtkSmartPointer<Slicer>>();
}

void fMainWindow::EnableComparisonMode(bool enable)
{
  // The button shows the mode the window is in, also after a refusal.
  auto followMode = [this]
  {
    const QSignalBlocker blocker(m_imagesPanel->compareButton());
    m_imagesPanel->compareButton()->setChecked(m_comparisonMode);
  };
  try
  {
    const std::size_t count = m_slicerManagers.size();
    if (!enable && m_comparisonMode)
    {
      // Switching off always works: the images shown side by side may have
      // been closed meanwhile.
      LeaveComparisonMode();
      followMode();
      return;
    }
    if (!enable)
    {
      followMode();
      return;
    }
    if (count != 2 && count != 3)
    {
      showNonModalMessage("Comparison mode only works with 2 or 3 datasets. Please load 2 or 3 datasets to enable "
                          "comparison mode",
                          this, "Output Results");
      followMode();
      return;
    }
    if (m_slicerManagers.front()->GetITKImage()->GetLargestPossibleRegion().GetSize()[2] == 1)
    {
      showModalMessage("2D images are not currently supported in Comparison Mode.", this, "Error");
      followMode();
      return;
    }
    if (m_comparisonMode)
    {
      followMode();
      return;
    }
    EnterComparisonMode();
    followMode();
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Comparison mode failed: ") + error.what(), this, "Error");
    followMode();
  }
}

void fMainWindow::EnterComparisonMode()
{
  if (!m_comparisonViewers[0])
  {
    for (auto& viewer : m_comparisonViewers)
    {
      viewer = vtkSmartPointer<Slicer>::New();
    }
  }
  m_comparisonMode = true;
  const std::vector<vtkSmartPointer<Slicer>> viewers = GetComparisonViewers();
  m_comparisonViewerCount = viewers.size();
  for (std::size_t k = 0; k < viewers.size(); ++k)
  {
    SlicerManager* manager = m_slicerManagers[k];
    Slicer* view = manager->GetSlicer(0);
    viewers[k]->SetImage(view->GetImage(), view->GetTransform());
    viewers[k]->SetMask(m_slicerManagers.front()->mMask);
    viewers[k]->SetRenderWindow(0, nullptr);
    viewers[k]->SetImageSeriesDescription(manager->mBaseFileName);
  }
  // The images' own views step aside for the viewers in the same windows.
  for (SlicerManager* manager : m_slicerManagers)
  {
    for (int v = 0; v < manager->GetNumberOfSlicers(); ++v)
    {
      manager->SetDisplayMode(v, false);
    }
  }
  ReconnectInteractors({ m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow });
  viewers[0]->SetRenderWindow(0, m_axialRenderWindow);
  viewers[1]->SetRenderWindow(0, m_coronalRenderWindow);
  if (viewers.size() == 2)
  {
    m_sagittalView->hide();
    sagittalViewSlider->hide();
  }
  else
  {
    viewers[2]->SetRenderWindow(0, m_sagittalRenderWindow);
  }
  ComparisonViewerCommand::InstallOnViewers(viewers, m_slicerManagers.front());
  for (const auto& viewer : viewers)
  {
    viewer->SetColorWindow(windowSpinBox->value());
    viewer->SetColorLevel(levelSpinBox->value());
    viewer->SetDisplayMode(true);
  }
  for (QSlider* slider : m_viewSliders)
  {
    disconnect(slider, SIGNAL(valueChanged(int)), this, nullptr);
    connect(slider, SIGNAL(valueChanged(int)), this, SLOT(OnSliderMovedInComparisonMode(int)));
  }
  // One slice range for all: the axial range of the first image.
  int range[2] = { 0, 0 };
  viewers[0]->GetSliceRange(range);
  for (QSlider* slider : m_viewSliders)
  {
    const QSignalBlocker blocker(slider);
    slider->setRange(range[0], range[1]);
    slider->setValue(viewers[0]->GetSlice());
  }
  for (const auto& viewer : viewers)
  {
    viewer->Render();
  }
}

void fMainWindow::LeaveComparisonMode()
{
  for (std::size_t k = 0; k < m_comparisonViewerCount && k < 3; ++k)
  {
    if (m_comparisonViewers[k])
    {
      m_comparisonViewers[k]->SetDisplayMode(false);
      // The viewer's style goes with its render window: the images' views
      // get theirs again below.
      m_comparisonViewers[k]->SetRenderWindow(0, nullptr);
    }
  }
  ReconnectInteractors({ m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow });
  for (SlicerManager* manager : m_slicerManagers)
  {
    manager->SetImage(manager->GetITKImage());
    manager->GetSlicer(0)->SetRenderWindow(0, nullptr);
    manager->SetRenderWindow(0, m_axialRenderWindow);
  }
  ReconnectInteractors({ m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow });
  m_comparisonMode = false;
  m_comparisonViewerCount = 0;
  if (!m_slicerManagers.empty() && m_mask->GetDimensions()[2] != 1)
  {
    m_sagittalView->show();
  }
  disconnect(axialViewSlider, SIGNAL(valueChanged(int)), this, nullptr);
  disconnect(coronalViewSlider, SIGNAL(valueChanged(int)), this, nullptr);
  disconnect(sagittalViewSlider, SIGNAL(valueChanged(int)), this, nullptr);
  connect(axialViewSlider, SIGNAL(valueChanged(int)), this, SLOT(AxialViewSliderChanged()));
  connect(coronalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(CoronalViewSliderChanged()));
  connect(sagittalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(SaggitalViewSliderChanged()));
  InstallNavigationStyles();
  DisplayChanged();
}

void fMainWindow::OnSliderMovedInComparisonMode(int slice)
{
  if (!m_comparisonMode)
  {
    return;
  }
  for (QSlider* slider : m_viewSliders)
  {
    if (slider->value() != slice)
    {
      slider->setValue(slice);
    }
  }
  const std::vector<vtkSmartPointer<Slicer>> viewers = GetComparisonViewers();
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
