// Closing viewed images, one (its row's close button, the selected one) or
// all.
#include "fMainWindow.h"

#include "Landmarks.h"
#include "SlicerManager.h"
#include "SlicerRenderBatch.h"
#include "fBottomImageInfoTip.h"

#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QWidget>

void fMainWindow::CloseImage(QTableWidgetItem* item)
{
  if (refusedDuringRun("Closing an image"))
  {
    return;
  }
  const int index = getSlicerManagerIndex(item);
  if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  if (m_comparisonMode)
  {
    // The viewers show the images side by side: the views go back to the
    // images before one of them goes.
    EnableComparisonMode(false);
  }
  const SlicerRenderBatch renderBatch;
  SlicerManager* closed = m_slicerManagers[static_cast<std::size_t>(index)];
  for (SlicerManager* other : m_slicerManagers)
  {
    if (other != closed)
    {
      RemoveLink(other->mId, closed->mId);
    }
  }
  closed->RemoveActors();
  m_tissuePoints->Clear();
  m_seedPoints->Clear();

  // The row's widgets may still be delivering the click that closes it:
  // remove the row first, then the manager the row showed.
  m_imagesTable->removeRow(index);
  std::unique_ptr<SlicerManager> closedOwner = m_slicerManagers.Take(m_slicerManagers.begin() + index);
  m_navigation->ImageClosed(index, closed->mId);
  closedOwner.reset();

  if (m_slicerManagers.empty())
  {
    UpdateNumberOfPointsInTable();
    m_axialView->hide();
    m_coronalView->hide();
    m_sagittalView->hide();
    for (QSlider* slider : m_navigation->ViewSliders())
    {
      slider->hide();
    }
    for (QWidget* control :
         std::initializer_list<QWidget*>{ windowLabel, levelLabel, thresholdLabel, presetLabel, windowSpinBox,
                                          levelSpinBox, thresholdSpinBox, presetComboBox })
    {
      control->setEnabled(false);
    }
    imageSlider->setEnabled(false);
    m_geodesicImage = nullptr;
    m_landmarks->Clear();
    m_seedPoints->Clear();
    m_tissuePoints->Clear();
    m_geodesicTrainingImageName.clear();
    // No identifier is in use any more: the next image is numbered 0 again.
    m_nextImageNumber = 0;
    return;
  }

  QTableWidgetItem* last = m_navigation->TableItem(m_slicerManagers.back());
  m_navigation->ShowRow(m_imagesTable->row(last), last);
}

void fMainWindow::CloseImage()
{
  const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
  if (!selected.isEmpty())
  {
    CloseImage(selected.first());
  }
}

void fMainWindow::CloseAllImages()
{
  if (refusedDuringRun("Closing the images"))
  {
    return;
  }
  while (m_imagesTable->rowCount() > 0)
  {
    const int before = m_imagesTable->rowCount();
    CloseImage(m_imagesTable->item(0, 2));
    if (m_imagesTable->rowCount() >= before)
    {
      // A row without an image: nothing more can be closed.
      break;
    }
  }
  m_bottomImageInfoTip->setFileName(QString());
  m_bottomImageInfoTip->setSizePixel(0, 0, 0);
  m_bottomImageInfoTip->setOrigin(0, 0, 0);
  m_bottomImageInfoTip->setSpacing(0, 0, 0);
  m_bottomImageInfoTip->setCurrentInfo(0, 0, 0, 0, 0, 0, 0, 0);
}
