// The slots that decide which image the three views show and keep the
// controls around them in step: current and picked image, image information,
// window/level and presets, view and time-point sliders, cursor propagation,
// links between images, overlay and modality.
#include "fMainWindow.h"

#include "Landmarks.h"
#include "SlicerManager.h"
#include "SlicerRenderBatch.h"
#include "ViewGeometry.h"
#include "ViewNavigationSetup.h"
#include "fBottomImageInfoTip.h"
#include "fDrawingPanel.h"
#include "fImagesPanel.h"
#include "fTumorPanel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>

#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>

#include <stdexcept>

namespace
{
// The item in this column shows the image's name and carries the image's identifier under
// Qt::UserRole, which is how table rows are matched to images.
constexpr int NameColumn = 2;
// Holds a combo box as a cell widget, not a plain item; imageModalityChanged reads it.
constexpr int ModalityColumn = 3;
} // namespace

// Turns the table's selection into an index into m_slicerManagers. The result is negative when
// nothing is selected or the row has no loaded image behind it, so callers test for a negative
// value before indexing.
int fMainWindow::SelectedImageIndex()
{
  const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
  if (selected.isEmpty())
  {
    return -1;
  }
  const int index = getSlicerManagerIndex(selected.first());
  return index < static_cast<int>(m_slicerManagers.size()) ? index : -1;
}

// Gives the newest image the three shared render windows. This fixes the view numbers used
// throughout: 0 axial, 1 coronal, 2 sagittal.
void fMainWindow::AttachLastImageToViews()
{
  if (m_slicerManagers.empty())
  {
    return;
  }
  SlicerManager* manager = m_slicerManagers.back();
  manager->ReapplyPreset();
  manager->SetRenderWindow(0, m_axialRenderWindow);
  manager->SetRenderWindow(1, m_coronalRenderWindow);
  manager->SetRenderWindow(2, m_sagittalRenderWindow);
}

// Finds an image's name item by identifier, not by row number, and returns the first match. The
// result is null when no row carries the identifier, so callers must check it.
QTableWidgetItem* fMainWindow::GetImageTableItem(SlicerManager* manager)
{
  const QString id = QString::fromStdString(manager->mId);
  for (int row = 0; row < m_imagesTable->rowCount(); ++row)
  {
    QTableWidgetItem* item = m_imagesTable->item(row, NameColumn);
    if (item && item->data(Qt::UserRole).toString() == id)
    {
      return item;
    }
  }
  return nullptr;
}

void fMainWindow::InstallNavigationStyles()
{
  SetUpViewNavigation(m_slicerManagers.Pointers());
}

// Brings one view's slider in line with an image's slicer. The index and view are not checked
// here; DisplayChanged passes only valid ones.
void fMainWindow::UpdateViewSlider(int index, int view)
{
  Slicer* slicer = m_slicerManagers[static_cast<std::size_t>(index)]->GetSlicer(view);
  int range[2] = { 0, 0 };
  slicer->GetSliceRange(range);
  const int slice = slicer->GetSlice();
  QSlider* slider = m_viewSliders[static_cast<std::size_t>(view)];
  vtkImageData* image = slicer->GetInput();
  const int* extent = image ? image->GetExtent() : nullptr;
  if (!extent || extent[4] == extent[5])
  {
    slider->hide();
  }
  else
  {
    slider->show();
  }
  {
    // The range alone must not move the shown image to a clamped slice.
    const QSignalBlocker blocker(slider);
    slider->setRange(range[0], range[1]);
  }
  // Signals are live again here, so listeners learn of a real change. With the slider at 100 and a
  // new range of 0 to 59, the blocked step silently leaves 59, and this line then sets the
  // slicer's own slice, say 30. ViewSliderChanged finds that slice already shown and does nothing.
  slider->setValue(slice);
}

void fMainWindow::DisplayChanged()
{
  const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
  if (!selected.isEmpty())
  {
    DisplayChanged(selected.first());
  }
}

// Makes the item's image the displayed one: its three views are switched on and its sliders and
// cursor brought up to date, while the other images are switched off. Overlays are removed from
// every image, the new one included. The two closing calls work from the table's selection, not
// from the item, so the item should already be selected.
void fMainWindow::DisplayChanged(QTableWidgetItem* item)
{
  const int index = getSlicerManagerIndex(item);
  if (index < 0 || index >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  // Moving the cursor and the slices draws the views once, at the end.
  const SlicerRenderBatch renderBatch;
  for (int i = 0; i < static_cast<int>(m_slicerManagers.size()); ++i)
  {
    SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(i)];
    if (i == index)
    {
      bool active[3] = { false, false, false };
      for (int v = 0; v < 3; ++v)
      {
        manager->SetDisplayMode(v, true);
        manager->EmitCursorPositionInfo(v);
        UpdateViewSlider(i, v);
        active[v] = manager->GetSlicer(v)->GetActive();
      }
      manager->EmitCurrentPickedImageChanged();
      // One view leads the others to its position. The highest active number wins, so with views 0
      // and 2 both active it is 2; with none active it falls back to the axial view.
      const int activeView = active[2] ? 2 : (active[1] ? 1 : 0);
      // The views move first, so that the linked images and the cursor read-out are given the
      // position after the move.
      manager->MoveViewsToSlicerPosition(activeView);
      manager->EmitLinkedPosition(activeView);
      manager->EmitCursorPositionInfo(activeView);
    }
    else
    {
      for (int v = 0; v < 3; ++v)
      {
        manager->SetDisplayMode(v, false);
      }
    }
    for (int v = 0; v < 3; ++v)
    {
      manager->GetSlicer(v)->RemoveOverlay();
    }
  }
  UpdateRenderWindows();
  ImageInfoChanged();
}

// Refreshes the information bar, the tumour panel's point lists and the window/level controls for
// the selected image. Without a selection everything keeps its last contents.
void fMainWindow::ImageInfoChanged()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
  // A valid index implies a non-empty selection, so taking the first item is sound here.
  m_bottomImageInfoTip->setFileName(m_imagesTable->selectedItems().first()->text());
  // The whole volume the views show (their input holds one slice only).
  vtkImageData* image = manager->GetSlicer(0)->GetImage();
  if (image)
  {
    const int* dimensions = image->GetDimensions();
    m_bottomImageInfoTip->setSizePixel(dimensions[0], dimensions[1], dimensions[2]);
  }
  // The origin comes from the manager's stored file origin, while size and spacing come from the
  // image.
  m_bottomImageInfoTip->setOrigin(manager->mFileOrigin[0], manager->mFileOrigin[1], manager->mFileOrigin[2]);
  if (image)
  {
    const double* spacing = image->GetSpacing();
    m_bottomImageInfoTip->setSpacing(spacing[0], spacing[1], spacing[2]);
  }
  m_tumorPanel->SetCurrentSPoints(manager->mSeedPoints);
  m_tumorPanel->SetCurrentTPoints(manager->mTissuePoints);
  m_tumorPanel->mCurrentPath = m_dialogStartFolder;
  for (int v = 0; v < 3; ++v)
  {
    manager->EmitCursorPositionInfo(v);
  }
  WindowLevelChanged();
}

// Selects the row of an image and returns its number, or -1 if the table is empty or the row has
// no image. The row number doubles as an index into m_slicerManagers, so rows and images must stay
// in the same order. Table signals are not blocked, so selection slots can run from here.
int fMainWindow::SelectImageRow(const std::string& id)
{
  // The last row with the identifier, row 0 when none has it; every other
  // row's name item is deselected.
  int chosen = 0;
  for (int row = 0; row < m_imagesTable->rowCount(); ++row)
  {
    QTableWidgetItem* item = m_imagesTable->item(row, NameColumn);
    if (!item)
    {
      continue;
    }
    if (item->data(Qt::UserRole).toString().toStdString() == id)
    {
      chosen = row;
    }
    else
    {
      item->setSelected(false);
    }
  }
  // Covers the empty table too: the chosen row is still 0 and the row count is 0, so the result is
  // -1.
  if (chosen >= m_imagesTable->rowCount() || chosen >= static_cast<int>(m_slicerManagers.size()))
  {
    return -1;
  }
  m_imagesTable->item(chosen, NameColumn)->setSelected(true);
  return chosen;
}

// Follows a change of the current image by selecting its row and announcing its manager. Repeating
// the current identifier does nothing.
void fMainWindow::CurrentImageChanged(std::string& id)
{
  if (id == m_currentSelectedImageId)
  {
    return;
  }
  const int chosen = SelectImageRow(id);
  if (chosen < 0)
  {
    return;
  }
  // Stored before the signal, so a listener that leads back here with the same identifier returns
  // at the first test.
  m_currentSelectedImageId = id;
  emit SelectedImageHasChanged(m_slicerManagers[static_cast<std::size_t>(chosen)]);
  m_imagesTable->resizeColumnsToContents();
  m_imagesTable->resizeRowsToContents();
}

// Records the picked image, whose index MoveSlicerCursor uses. It is kept apart from the selected
// image's identifier and sends no signal of its own.
void fMainWindow::CurrentPickedImageChanged(std::string id)
{
  if (id == m_currentPickedImageId)
  {
    return;
  }
  const int chosen = SelectImageRow(id);
  if (chosen < 0)
  {
    return;
  }
  m_currentPickedImageId = id;
  m_currentPickedImageIndex = chosen;
}

// Redraws only the selected image's views; changes made to other images are not drawn by this
// call.
void fMainWindow::UpdateRenderWindows()
{
  const int index = SelectedImageIndex();
  if (index >= 0)
  {
    m_slicerManagers[static_cast<std::size_t>(index)]->Render();
  }
}

// ---- Window and level.

void fMainWindow::WindowLevelChanged()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
  windowSpinBox->setValue(manager->GetColorWindow());
  levelSpinBox->setValue(manager->GetColorLevel());
  thresholdSpinBox->setValue(manager->mThreshold);
  presetComboBox->setCurrentIndex(manager->GetPreset());
  // Must follow the preset change above, because it reads the combo box's current index.
  EnableThresholdForPreset();
}

// Two presets use the threshold box: the threshold preset and the geodesic one. For the others the
// box and its label are greyed out.
void fMainWindow::EnableThresholdForPreset()
{
  const bool threshold = presetComboBox->currentIndex() == SlicerManager::PresetThreshold ||
                         presetComboBox->currentIndex() == SlicerManager::PresetGeodesic;
  thresholdLabel->setEnabled(threshold);
  thresholdSpinBox->setEnabled(threshold);
}

// Carries the values of the controls to the display, the opposite direction to WindowLevelChanged.
// In comparison mode they go to the comparison viewers and the method ends there; otherwise they
// go to the selected image.
void fMainWindow::UpdateWindowLevel()
{
  if (m_comparisonMode)
  {
    // One window and level for the viewers; no image's own values change.
    for (const vtkSmartPointer<Slicer>& viewer : GetComparisonViewers())
    {
      viewer->SetColorWindow(windowSpinBox->value());
      viewer->SetColorLevel(levelSpinBox->value());
      viewer->Render();
    }
    return;
  }
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
  manager->SetColorWindow(windowSpinBox->value());
  manager->SetColorLevel(levelSpinBox->value());
  manager->SetPreset(presetComboBox->currentIndex());
  manager->Render();
  EnableThresholdForPreset();
  // Reads everything back from the manager, so the boxes show what it holds after SetPreset and
  // not merely what was typed.
  WindowLevelChanged();
}

void fMainWindow::WindowLevelEdited()
{
  // Leaving a box (or pressing Enter) without changing its value keeps the
  // preset: only a window or level of the user's own is a user scale. The
  // boxes show the image's values rounded to their decimals.
  const int index = SelectedImageIndex();
  if (index >= 0)
  {
    const SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
    // Sends the image's value through the box's own text and back before comparing. With two
    // decimals, an image value of 123.456 is shown as 123.46; compared directly the two would
    // differ and look like an edit, but after the round trip both are 123.46.
    const auto shown = [](const QDoubleSpinBox* box, double value)
    { return box->value() == box->valueFromText(box->textFromValue(value)); };
    if (shown(windowSpinBox, manager->GetColorWindow()) && shown(levelSpinBox, manager->GetColorLevel()))
    {
      return;
    }
  }
  // Set before the update, which takes the preset from the combo box. With no image selected the
  // comparison above is skipped, and UpdateWindowLevel itself decides whether there is anything to
  // change.
  presetComboBox->setCurrentIndex(SlicerManager::PresetUserScale);
  UpdateWindowLevel();
}

// Passes the values through the boxes, from which UpdateWindowLevel reads them. They are thus
// limited to the boxes' ranges and rounded to their decimals before they reach the image.
void fMainWindow::SetWindowLevel(double w, double l)
{
  windowSpinBox->setValue(w);
  levelSpinBox->setValue(l);
  presetComboBox->setCurrentIndex(SlicerManager::PresetUserScale);
  UpdateWindowLevel();
}

// What a new threshold does depends on the preset: the threshold preset stores it in the selected
// image, the geodesic preset passes the work on, and any other preset ignores it.
void fMainWindow::thresholdSpinBoxChanged()
{
  const int preset = presetComboBox->currentIndex();
  if (preset == SlicerManager::PresetThreshold)
  {
    const int index = SelectedImageIndex();
    if (index < 0)
    {
      return;
    }
    SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
    manager->mThreshold = thresholdSpinBox->value();
    // Sets the preset the manager already has, so that it is applied again with the threshold
    // stored just above.
    manager->SetPreset(manager->GetPreset());
    manager->Render();
    WindowLevelChanged();
  }
  else if (preset == SlicerManager::PresetGeodesic)
  {
    ApplicationGeodesicTreshold();
  }
}

// ---- Slices.

void fMainWindow::ViewSliderChanged(int view, QSlider* slider)
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  // Compared with the shown image's own slice, so any image's slider moves
  // that image whatever value another image's slider last had.
  SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
  const int value = slider->value();
  // An equal value ends the exchange here. This matters because UpdateSlice sets the slider in
  // answer to a slice change, and the slider's slot can lead back to this method.
  if (manager->GetSlicer(view)->GetSlice() != value)
  {
    manager->GetSlicer(view)->SetSlice(value);
    manager->NotifySliderChanged(view, value);
    manager->EmitSliceIfChanged(view);
  }
}

void fMainWindow::AxialViewSliderChanged()
{
  ViewSliderChanged(0, axialViewSlider);
}

void fMainWindow::CoronalViewSliderChanged()
{
  ViewSliderChanged(1, coronalViewSlider);
}

void fMainWindow::SaggitalViewSliderChanged()
{
  ViewSliderChanged(2, sagittalViewSlider);
}

// Moves the slider to a slice reported by a view, then spreads the position of the selected
// image's axial view. A view number outside 0 to 2 skips the slider but not the spreading.
void fMainWindow::UpdateSlice(int slicer, int slice)
{
  if (slicer >= 0 && slicer < 3)
  {
    m_viewSliders[static_cast<std::size_t>(slicer)]->setValue(slice);
  }
  propogateSlicerPosition(0, -1);
}

// Sets a new range and puts the slider in its middle, so 0 to 59 gives 29 by integer division.
// Unlike in UpdateViewSlider, signals are not blocked, so listeners see the moves.
void fMainWindow::UpdateSliceRange(int slicer, int min, int max)
{
  if (slicer >= 0 && slicer < 3)
  {
    QSlider* slider = m_viewSliders[static_cast<std::size_t>(slicer)];
    slider->setRange(min, max);
    slider->setValue((min + max) / 2);
  }
}

void fMainWindow::imageSliderChanged()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
  // Only a perfusion image with its series loaded has time points to change; for other images the
  // slider just refreshes position and cursor.
  if (manager->mImageType == TEVRA::PERFUSION && manager->mPerfusionImage)
  {
    try
    {
      manager->ShowPerfusionTimePoint(imageSlider->value());
    }
    catch (const std::exception&)
    {
      // A time point outside the series keeps the one shown.
    }
  }
  // Runs even when the time point was refused. The axial slice is settled first, then the other
  // views, the linked images and the read-out follow from view 0.
  AxialViewSliderChanged();
  manager->EmitCurrentPickedImageChanged();
  manager->MoveViewsToSlicerPosition(0);
  manager->EmitLinkedPosition(0);
  manager->EmitCursorPositionInfo(0);
}

// ---- Cursor.

void fMainWindow::propogateSlicerPosition(int slicerId, int imageId)
{
  // A negative image number stands for the selected image. With nothing selected, -1 is passed on.
  m_linkedCursors.SpreadPosition(slicerId, imageId < 0 ? SelectedImageIndex() : imageId);
}

// Moves the cursor in the picked image, which need not be the selected one, and then spreads the
// selected image's position. The stored index can outlive its image, hence the range check.
void fMainWindow::MoveSlicerCursor(double x, double y, double z, int mode)
{
  if (m_currentPickedImageIndex < 0 || m_currentPickedImageIndex >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  m_linkedCursors.MoveCursor(m_currentPickedImageIndex, x, y, z, mode);
  propogateSlicerPosition(0, -1);
}

void fMainWindow::MousePositionChanged(int visibility, double x, double y, double z, double X, double Y, double Z,
                                       double value)
{
  m_bottomImageInfoTip->setCurrentInfo(visibility, x, y, z, X, Y, Z, value);
  m_tumorPanel->HighlightCurrentSelctedPoints(x, y, z, X, Y, Z, value);
}

void fMainWindow::SetImageInfoIntensityValue(double value)
{
  m_bottomImageInfoTip->setIntensityValue(value);
}

void fMainWindow::SetImageInfoZSlicePosition(int zslice)
{
  m_bottomImageInfoTip->setZSlicePosition(zslice);
}

// The information is refreshed afterwards so that the cursor read-out and controls match the reset
// image.
void fMainWindow::ResetTransformationToIdentity()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  m_slicerManagers[static_cast<std::size_t>(index)]->ResetTransformationToIdentity();
  ImageInfoChanged();
}

// ---- Links.

void fMainWindow::AddLink(const std::string& image1, const std::string& image2)
{
  m_linkedCursors.AddLink(image1, image2);
}

void fMainWindow::RemoveLink(const std::string& image1, const std::string& image2)
{
  m_linkedCursors.RemoveLink(image1, image2);
}

void fMainWindow::UpdateLinkManager(std::string id, int slicer, double x, double y, double z)
{
  m_linkedCursors.MoveLinkedImage(id, slicer, x, y, z);
}

void fMainWindow::UpdateLinkedNavigation(Slicer* refSlicer)
{
  m_linkedCursors.FollowCamera(refSlicer);
}

// Shows the image at a given position in m_slicerManagers, counted from 0. It does nothing with
// fewer than two images, as there is none to switch to.
void fMainWindow::ChangeImageWithOrder(SlicerManager* sm, int order)
{
  (void)sm;
  if (m_slicerManagers.size() < 2 || order < 0 || order >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  QTableWidgetItem* item = GetImageTableItem(m_slicerManagers[static_cast<std::size_t>(order)]);
  if (!item)
  {
    return;
  }
  {
    // Clearing and selecting would each notify the table's listeners, the first time with nothing
    // selected. The block ends before DisplayChanged, which is then called once by hand.
    const QSignalBlocker blocker(m_imagesTable);
    m_imagesTable->clearSelection();
    item->setSelected(true);
  }
  DisplayChanged(item);
}

// ---- Overlay and modality.

void fMainWindow::overlayChanged()
{
  overlayChanged(m_imagesPanel->getSelectedOverlay());
}

// Lays the item's image over the selected one in all three views and removes overlays from the
// other images. If either image is not valid, the present overlays stay.
void fMainWindow::overlayChanged(QTableWidgetItem* item)
{
  const int selected = SelectedImageIndex();
  const int overlay = getSlicerManagerIndex(item);
  if (selected < 0 || overlay < 0 || overlay >= static_cast<int>(m_slicerManagers.size()))
  {
    return;
  }
  SlicerManager* source = m_slicerManagers[static_cast<std::size_t>(overlay)];
  for (int i = 0; i < static_cast<int>(m_slicerManagers.size()); ++i)
  {
    SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(i)];
    for (int v = 0; v < 3; ++v)
    {
      Slicer* view = manager->GetSlicer(v);
      if (i == selected)
      {
        Slicer* sourceView = source->GetSlicer(v);
        view->SetOverlay(sourceView->GetImage());
        vtkImageMapToWindowLevelColors* mapper = view->GetOverlayMapper();
        if (mapper)
        {
          // Gives the overlay the window, level and colours of its own image's view. The lookup
          // table is shared with that view, not copied, so a change to the table's colours shows
          // in both.
          mapper->SetWindow(sourceView->GetColorWindow());
          mapper->SetLevel(sourceView->GetColorLevel());
          mapper->SetLookupTable(sourceView->GetWindowLevel()->GetLookupTable());
        }
      }
      else
      {
        view->RemoveOverlay();
      }
    }
  }
  UpdateRenderWindows();
}

void fMainWindow::overlaySliderChanged(int value)
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* manager = m_slicerManagers[static_cast<std::size_t>(index)];
  for (int v = 0; v < 3; ++v)
  {
    // The divisor keeps the opacity just below 1: a slider value of 10 gives about 0.9999999 and 5
    // gives just under 0.5. The mask below uses a plain tenth, so there 10 gives 1.
    manager->GetSlicer(v)->SetOverlayOpacity(value / 10.000001);
  }
  ChangeMaskOpacity(static_cast<float>(value * 0.1));
  UpdateRenderWindows();
}

// Acts only on state 0, the unchecked state. Overlays are taken off every image, not just the
// selected one, so none comes back when another image is chosen.
void fMainWindow::overlayUseStateChanged(int state)
{
  if (state != 0)
  {
    return;
  }
  for (SlicerManager* manager : m_slicerManagers)
  {
    for (int v = 0; v < 3; ++v)
    {
      manager->GetSlicer(v)->RemoveOverlay();
    }
  }
  ChangeMaskOpacity(0.0f);
  UpdateRenderWindows();
}

// Reads the boxes of all images again, because the value alone does not tell which row changed.
// Row i belongs to image i, and an image without a box gets the default type.
void fMainWindow::imageModalityChanged(int value)
{
  (void)value;
  for (int i = 0; i < static_cast<int>(m_slicerManagers.size()); ++i)
  {
    auto* box =
      i < m_imagesTable->rowCount() ? qobject_cast<QComboBox*>(m_imagesTable->cellWidget(i, ModalityColumn)) : nullptr;
    // The box's index is stored directly as the image type, so the order of its entries must match
    // the numbering that imageSliderChanged compares with TEVRA::PERFUSION.
    m_slicerManagers[static_cast<std::size_t>(i)]->mImageType = box ? box->currentIndex() : TEVRA::DEF;
  }
}

// ---- Point kinds, panels and the border widget.

void fMainWindow::SetActiveLandmarksType(int type, int row, int col)
{
  // Each signal is sent on every call, with true only for its own type, so the kind that was
  // active before is told to let go.
  emit LandmarksFocused(type == Landmarks::LandmarkType);
  emit SeedPointsFocused(type == Landmarks::SeedPointType);
  emit TissuePointsFocused(type == Landmarks::TissuePointType);
  for (SlicerManager* manager : m_slicerManagers)
  {
    manager->SetActiveLandmarksType(type, row, col);
  }
  UpdateRenderWindows();
}

void fMainWindow::panelChanged(int current)
{
  // Another tab: clicks in the views no longer draw, and the drawing panel
  // shows view mode when it comes back.
  m_drawMode = ViewOnly;
  m_drawingPanel->shapesNoneButtonFunctionality();
  // Tabs 0 and 1 also switch off point placing in every image; on other tabs the active point kind
  // stays as it was.
  if (current == 0 || current == 1)
  {
    emit LandmarksFocused(false);
    emit SeedPointsFocused(false);
    emit TissuePointsFocused(false);
    for (SlicerManager* manager : m_slicerManagers)
    {
      manager->SetActiveLandmarksType(-1, 0, 0);
    }
    UpdateRenderWindows();
    if (current == 1)
    {
      // Comes after the clearing loop, so the loop cannot undo what the panel sets.
      m_tumorPanel->SetCurrentSelectedTissueType();
    }
  }
}

// Stores the in-plane part of the box. The array holds the start corner in 0 to 2 and the end
// corner in 3 to 5, not pairs per axis: x from 10.2 to 50.7 puts 10 in element 0 and 51 in element
// 3.
void fMainWindow::UpdateBorderWidget(double startX, double startY, double endX, double endY)
{
  using ViewGeometry::RoundHalfAwayFromZero;
  m_borderWidgetExtent[0] = RoundHalfAwayFromZero(startX);
  m_borderWidgetExtent[1] = RoundHalfAwayFromZero(startY);
  m_borderWidgetExtent[3] = RoundHalfAwayFromZero(endX);
  m_borderWidgetExtent[4] = RoundHalfAwayFromZero(endY);
}

// The two-argument form fills only the z elements, 2 and 5, and leaves the in-plane ones alone;
// the extent is complete once both forms have run.
void fMainWindow::UpdateBorderWidget(double startZ, double endZ)
{
  using ViewGeometry::RoundHalfAwayFromZero;
  m_borderWidgetExtent[2] = RoundHalfAwayFromZero(startZ);
  m_borderWidgetExtent[5] = RoundHalfAwayFromZero(endZ);
}

int fMainWindow::getActiveTabId()
{
  return m_panelTabs->currentIndex();
}
