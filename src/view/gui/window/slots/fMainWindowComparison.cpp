// Comparison mode: two or three loaded images side by side, one per view area,
// all axial, moved together (one slice, one window and level, one cursor) by
// the comparison viewers; the window switches its sliders and views.
#include "fMainWindow.h"

#include "FailureReason.h"
#include "MessageBoxes.h"
#include "SliceViewArea.h"
#include "SlicerManager.h"
#include "fImagesPanel.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>

#include <vtkImageData.h>

std::vector<vtkSmartPointer<Slicer>> fMainWindow::GetComparisonViewers()
{
  return m_comparisonViewers.Viewers(m_slicerManagers.size());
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
    showModalMessage(std::string("Comparison mode failed: ") + FailureReason(error), this, "Error");
    followMode();
  }
}

void fMainWindow::EnterComparisonMode()
{
  m_comparisonMode = true;
  const std::vector<vtkSmartPointer<Slicer>> viewers =
    m_comparisonViewers.Enter(m_slicerManagers, { m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow },
                              windowSpinBox->value(), levelSpinBox->value());
  if (viewers.size() == 2)
  {
    m_sagittalView->hide();
    sagittalViewSlider->hide();
  }
  m_viewArea->LayOutNow();
  for (QSlider* slider : m_navigation->ViewSliders())
  {
    disconnect(slider, SIGNAL(valueChanged(int)), this, nullptr);
    connect(slider, SIGNAL(valueChanged(int)), this, SLOT(OnSliderMovedInComparisonMode(int)));
  }
  // One slice range for all: the axial range of the first image.
  int range[2] = { 0, 0 };
  viewers[0]->GetSliceRange(range);
  for (QSlider* slider : m_navigation->ViewSliders())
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
  m_comparisonViewers.Leave(m_slicerManagers, { m_axialRenderWindow, m_coronalRenderWindow, m_sagittalRenderWindow });
  m_comparisonMode = false;
  if (!m_slicerManagers.empty() && m_mask->GetDimensions()[2] != 1)
  {
    m_sagittalView->show();
  }
  m_viewArea->LayOutNow();
  disconnect(axialViewSlider, SIGNAL(valueChanged(int)), this, nullptr);
  disconnect(coronalViewSlider, SIGNAL(valueChanged(int)), this, nullptr);
  disconnect(sagittalViewSlider, SIGNAL(valueChanged(int)), this, nullptr);
  connect(axialViewSlider, SIGNAL(valueChanged(int)), this, SLOT(AxialViewSliderChanged()));
  connect(coronalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(CoronalViewSliderChanged()));
  connect(sagittalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(SaggitalViewSliderChanged()));
  m_navigation->InstallNavigationStyles();
  DisplayChanged();
}

void fMainWindow::OnSliderMovedInComparisonMode(int slice)
{
  if (!m_comparisonMode)
  {
    return;
  }
  for (QSlider* slider : m_navigation->ViewSliders())
  {
    if (slider->value() != slice)
    {
      slider->setValue(slice);
    }
  }
  m_comparisonViewers.ShowSlice(m_slicerManagers.size(), slice);
}
