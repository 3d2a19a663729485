/*
 * Keeps the images table, the view sliders, the window and level boxes and the information strip
 * in step with the loaded images. A table row and its image share one index, so rows must stay in
 * the order of m_images; identifiers tie an item to its row. Show is the centre: it turns one
 * image's views on and the others off, then renders and refreshes the panels from the table's
 * selection. Edits go the other way, from a widget to the selected image. SetCurrentImage and
 * SetPickedImage remember identifiers so that repeated notices do nothing, and ImageClosed clears
 * them.
 */
#include "ViewNavigation.h"

#include "ComparisonViewers.h"
#include "ImageModality.h"
#include "Landmarks.h"
#include "LinkedCursors.h"
#include "SlicerManager.h"
#include "SlicerRenderBatch.h"
#include "ViewGeometry.h"
#include "ViewNavigationHost.h"
#include "ViewNavigationSetup.h"
#include "fBottomImageInfoTip.h"
#include "fImagesPanel.h"
#include "fTumorPanel.h"

#include <QByteArray>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>

#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>

#include <stdexcept>

namespace
{
constexpr int NameColumn = 2;
constexpr int ModalityColumn = 3;
} // namespace

ViewNavigation::ViewNavigation(const OwnedPointerList<SlicerManager>& images, LinkedCursors& cursors,
                               const ComparisonViewers& comparison, const bool& comparisonMode,
                               const QString& startFolder, ViewNavigationHost& host, const Widgets& widgets)
  : m_images(images), m_cursors(cursors), m_comparison(comparison), m_comparisonMode(comparisonMode),
    m_startFolder(startFolder), m_host(host), m_widgets(widgets),
    m_viewSliders(widgets.viewSliders.begin(), widgets.viewSliders.end())
{
}

// ---- Images and the table's rows.

int ViewNavigation::ImageIndex(QTableWidgetItem* item) const
{
  if (!item)
  {
    return -1;
  }
  // The row is looked up by identifier instead of taken from the item, so an item outside the name
  // column or this table works too if it carries the identifier.
  const QByteArray id = item->data(fImagesPanel::ImageIdRole).toByteArray();
  for (int row = 0; row < m_widgets.imagesTable->rowCount(); ++row)
  {
    const QTableWidgetItem* name = m_widgets.imagesTable->item(row, NameColumn);
    if (name && name->data(fImagesPanel::ImageIdRole).toByteArray() == id)
    {
      return row;
    }
  }
  return -1;
}

int ViewNavigation::SelectedImageIndex() const
{
  const QList<QTableWidgetItem*> selected = m_widgets.imagesTable->selectedItems();
  if (selected.isEmpty())
  {
    return -1;
  }
  const int index = ImageIndex(selected.first());
  // A row beyond the images counts as no selection: with 3 images, row 3 gives -1.
  return index < static_cast<int>(m_images.size()) ? index : -1;
}

QTableWidgetItem* ViewNavigation::TableItem(const SlicerManager* image) const
{
  return NameItemOf(image->mId);
}

QTableWidgetItem* ViewNavigation::NameItemOf(const std::string& id) const
{
  // The identifier byte for byte: a name that is not valid UTF-8 would not
  // survive a trip through QString.
  const QByteArray bytes = QByteArray::fromStdString(id);
  for (int row = 0; row < m_widgets.imagesTable->rowCount(); ++row)
  {
    QTableWidgetItem* item = m_widgets.imagesTable->item(row, NameColumn);
    if (item && item->data(fImagesPanel::ImageIdRole).toByteArray() == bytes)
    {
      return item;
    }
  }
  return nullptr;
}

void ViewNavigation::AttachLastImage()
{
  if (m_images.empty())
  {
    return;
  }
  // Works on the image added last, so it has to run after that image joins the list and before the
  // next one does. All images are given the same three render windows; SetDisplayMode in Show
  // decides whose views appear in them.
  SlicerManager* image = m_images.back();
  image->ReapplyPreset();
  for (int view = 0; view < 3; ++view)
  {
    image->SetRenderWindow(view, m_widgets.renderWindows[static_cast<std::size_t>(view)]);
  }
}

void ViewNavigation::InstallNavigationStyles()
{
  SetUpViewNavigation(m_images.Pointers());
}

void ViewNavigation::ShowSelected()
{
  const QList<QTableWidgetItem*> selected = m_widgets.imagesTable->selectedItems();
  if (!selected.isEmpty())
  {
    Show(selected.first());
  }
}

// The item should already be selected: the loop goes by the item, but RenderSelected and
// ShowImageInformation at the end go by the table's selection. An item without an image changes
// nothing.
void ViewNavigation::Show(QTableWidgetItem* item)
{
  const int index = ImageIndex(item);
  if (index < 0 || index >= static_cast<int>(m_images.size()))
  {
    return;
  }
  // Moving the cursor and the slices draws the views once, at the end.
  const SlicerRenderBatch renderBatch;
  for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
  {
    SlicerManager* image = Image(i);
    if (i == index)
    {
      bool active[3] = { false, false, false };
      for (int v = 0; v < 3; ++v)
      {
        image->SetDisplayMode(v, true);
        image->EmitCursorPositionInfo(v);
        UpdateViewSlider(i, v);
        active[v] = image->GetSlicer(v)->GetActive();
      }
      image->EmitCurrentPickedImageChanged();
      // The highest active view leads and the others follow its position: with views 0 and 1
      // active it is 1, with none active it is 0.
      const int activeView = active[2] ? 2 : (active[1] ? 1 : 0);
      image->MoveViewsToSlicerPosition(activeView);
      image->EmitLinkedPosition(activeView);
      image->EmitCursorPositionInfo(activeView);
    }
    else
    {
      for (int v = 0; v < 3; ++v)
      {
        image->SetDisplayMode(v, false);
      }
    }
    for (int v = 0; v < 3; ++v)
    {
      // The overlay goes from each image, the one now shown included, so a change of image starts
      // without one.
      image->GetSlicer(v)->RemoveOverlay();
    }
  }
  RenderSelected();
  ShowImageInformation();
}

void ViewNavigation::ShowRow(int row, QTableWidgetItem* item)
{
  {
    // With the table's signals blocked the two selection steps call nothing, and Show below runs
    // once. row and item must mean the same image.
    const QSignalBlocker blocker(m_widgets.imagesTable);
    m_widgets.imagesTable->clearSelection();
    m_widgets.imagesTable->selectRow(row);
  }
  InstallNavigationStyles();
  Show(item);
}

void ViewNavigation::ShowImageInOrder(int order)
{
  if (m_images.size() < 2 || order < 0 || order >= static_cast<int>(m_images.size()))
  {
    return;
  }
  QTableWidgetItem* item = TableItem(Image(order));
  if (!item)
  {
    return;
  }
  {
    const QSignalBlocker blocker(m_widgets.imagesTable);
    m_widgets.imagesTable->clearSelection();
    item->setSelected(true);
  }
  Show(item);
}

void ViewNavigation::ShowImageInformation()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* image = Image(index);
  fBottomImageInfoTip* strip = m_widgets.infoStrip;
  strip->setFileName(m_widgets.imagesTable->selectedItems().first()->text());
  // The whole volume the views show (their input holds one slice only).
  vtkImageData* volume = image->GetSlicer(0)->GetImage();
  // Without a volume the strip keeps the size and spacing it last showed; the origin comes from
  // the image's mFileOrigin and is set either way.
  if (volume)
  {
    const int* dimensions = volume->GetDimensions();
    strip->setSizePixel(dimensions[0], dimensions[1], dimensions[2]);
  }
  strip->setOrigin(image->mFileOrigin[0], image->mFileOrigin[1], image->mFileOrigin[2]);
  if (volume)
  {
    const double* spacing = volume->GetSpacing();
    strip->setSpacing(spacing[0], spacing[1], spacing[2]);
  }
  m_widgets.tumorPanel->SetCurrentSPoints(image->mSeedPoints);
  m_widgets.tumorPanel->SetCurrentTPoints(image->mTissuePoints);
  m_widgets.tumorPanel->mCurrentPath = m_startFolder;
  for (int v = 0; v < 3; ++v)
  {
    image->EmitCursorPositionInfo(v);
  }
  ShowWindowLevel();
}

int ViewNavigation::SelectRow(const std::string& id)
{
  // Only the row of the image is selected; a row of no image selects nothing.
  QTableWidget* table = m_widgets.imagesTable;
  QTableWidgetItem* wanted = NameItemOf(id);
  // Checked before a row is touched, so an unknown identifier leaves the selection as it was.
  if (!wanted || wanted->row() >= static_cast<int>(m_images.size()))
  {
    return -1;
  }
  for (int row = 0; row < table->rowCount(); ++row)
  {
    QTableWidgetItem* item = table->item(row, NameColumn);
    if (item && item != wanted)
    {
      // Signals stay on here, unlike in ShowRow: the table's listeners hear of each change, which
      // is why the callers guard against nested calls.
      item->setSelected(false);
    }
  }
  wanted->setSelected(true);
  return wanted->row();
}

void ViewNavigation::SetCurrentImage(const std::string& id)
{
  // Selecting the row shows its image, which tells again which image is
  // current: that nested call has nothing left to do.
  if (id == m_currentImageId || m_selectingCurrent)
  {
    return;
  }
  // Put back on each way out, so a failed selection does not lock out the next call.
  const QScopedValueRollback<bool> selecting(m_selectingCurrent, true);
  const int chosen = SelectRow(id);
  if (chosen < 0)
  {
    return;
  }
  // Stored only once the row was found; an identifier without a row yet can therefore be tried
  // again.
  m_currentImageId = id;
  m_host.ShownImageChanged(Image(chosen));
  m_widgets.imagesTable->resizeColumnsToContents();
  m_widgets.imagesTable->resizeRowsToContents();
}

void ViewNavigation::SetPickedImage(const std::string& id)
{
  if (id == m_pickedImageId || m_selectingPicked)
  {
    return;
  }
  const QScopedValueRollback<bool> selecting(m_selectingPicked, true);
  const int chosen = SelectRow(id);
  if (chosen < 0)
  {
    return;
  }
  m_pickedImageId = id;
  m_pickedImageIndex = chosen;
}

void ViewNavigation::ImageClosed(int index, const std::string& id)
{
  if (id == m_currentImageId)
  {
    // Forgetting the identifier lets SetCurrentImage accept the same one again if the image is
    // reopened.
    m_currentImageId.clear();
  }
  // The picked index follows its image, and never points past the list.
  if (id == m_pickedImageId)
  {
    m_pickedImageId.clear();
    m_pickedImageIndex = 0;
  }
  else if (m_pickedImageIndex > index)
  {
    // With image 3 picked, closing image 1 makes it 2; closing image 4 leaves it at 3.
    --m_pickedImageIndex;
  }
}

void ViewNavigation::RenderSelected()
{
  const int index = SelectedImageIndex();
  if (index >= 0)
  {
    Image(index)->Render();
  }
}

void ViewNavigation::ResetTransformation()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  Image(index)->ResetTransformationToIdentity();
  ShowImageInformation();
}

// ---- Window, level and presets.

void ViewNavigation::FillPresets()
{
  // The position in this list is the preset number: ShowWindowLevel and ApplyWindowLevel hand the
  // box's index over as it is, so "Auto Scale" is 0 and "Threshold" is 4. Entries must keep this
  // order, and a second call would add them all again.
  for (const char* preset :
       { "Auto Scale", "User Scale", "Label Map", "Label map 2", "Threshold", "Probability", "Geodesic" })
  {
    m_widgets.presetBox->addItem(QIcon(), QString::fromUtf8(preset), QVariant());
  }
}

void ViewNavigation::ShowWindowLevel()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const SlicerManager* image = Image(index);
  m_widgets.windowBox->setValue(image->GetColorWindow());
  m_widgets.levelBox->setValue(image->GetColorLevel());
  m_widgets.thresholdBox->setValue(image->mThreshold);
  m_widgets.presetBox->setCurrentIndex(image->GetPreset());
  EnableThresholdForPreset();
}

void ViewNavigation::EnableThresholdForPreset()
{
  // The threshold works for the "Threshold" and "Geodesic" presets only.
  const int preset = m_widgets.presetBox->currentIndex();
  const bool threshold = preset == SlicerManager::PresetThreshold || preset == SlicerManager::PresetGeodesic;
  m_widgets.thresholdLabel->setEnabled(threshold);
  m_widgets.thresholdBox->setEnabled(threshold);
}

void ViewNavigation::ApplyWindowLevel()
{
  if (m_comparisonMode)
  {
    // One window and level for the viewers; no image's own values change.
    for (const vtkSmartPointer<Slicer>& viewer : m_comparison.Viewers(m_images.size()))
    {
      viewer->SetColorWindow(m_widgets.windowBox->value());
      viewer->SetColorLevel(m_widgets.levelBox->value());
      viewer->Render();
    }
    return;
  }
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* image = Image(index);
  image->SetColorWindow(m_widgets.windowBox->value());
  image->SetColorLevel(m_widgets.levelBox->value());
  image->SetPreset(m_widgets.presetBox->currentIndex());
  image->Render();
  EnableThresholdForPreset();
  // The boxes are filled again from the image, so they show what it holds once the preset is set.
  ShowWindowLevel();
}

void ViewNavigation::WindowLevelEdited()
{
  // Leaving a box (or pressing Enter) without changing its value keeps the
  // preset: only a window or level of the user's own is a user scale. The
  // boxes show the image's values rounded to their decimals.
  const int index = SelectedImageIndex();
  if (index >= 0)
  {
    const SlicerManager* image = Image(index);
    // The image's value takes the same trip through the box's text before the comparison. In a box
    // with two decimals 350.456 shows as 350.46; compared directly, the two would differ and look
    // like an edit.
    const auto shown = [](const QDoubleSpinBox* box, double value)
    { return box->value() == box->valueFromText(box->textFromValue(value)); };
    if (shown(m_widgets.windowBox, image->GetColorWindow()) && shown(m_widgets.levelBox, image->GetColorLevel()))
    {
      return;
    }
  }
  m_widgets.presetBox->setCurrentIndex(SlicerManager::PresetUserScale);
  ApplyWindowLevel();
}

void ViewNavigation::SetWindowLevel(double window, double level)
{
  // The boxes carry the values to ApplyWindowLevel, so all three are set first. A spin box rounds
  // to its decimals and clamps to its range, so the image may get a different number than was
  // passed.
  m_widgets.windowBox->setValue(window);
  m_widgets.levelBox->setValue(level);
  m_widgets.presetBox->setCurrentIndex(SlicerManager::PresetUserScale);
  ApplyWindowLevel();
}

void ViewNavigation::ThresholdChanged()
{
  const int preset = m_widgets.presetBox->currentIndex();
  if (preset == SlicerManager::PresetThreshold)
  {
    const int index = SelectedImageIndex();
    if (index < 0)
    {
      return;
    }
    SlicerManager* image = Image(index);
    // The threshold is stored before the image's own preset is set again, so that step and the
    // render work with the new value.
    image->mThreshold = m_widgets.thresholdBox->value();
    image->SetPreset(image->GetPreset());
    image->Render();
    ShowWindowLevel();
  }
  else if (preset == SlicerManager::PresetGeodesic)
  {
    // The host does the geodesic work, and no selection is checked for it here; the other presets
    // do nothing.
    m_host.ApplyGeodesicThreshold();
  }
}

void ViewNavigation::OfferImageRangeAsThreshold()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  double range[2] = { 0.0, 0.0 };
  Image(index)->mImage->GetScalarRange(range);
  // The range comes before the value, which the box would clamp to its old range. For intensities
  // from 0 to 1000 the box ends at 500.
  m_widgets.thresholdBox->setRange(range[0], range[1]);
  m_widgets.thresholdBox->setValue((range[0] + range[1]) / 2.0);
}

// ---- Slices and the cursor.

void ViewNavigation::UpdateViewSlider(int index, int view)
{
  Slicer* slicer = Image(index)->GetSlicer(view);
  int range[2] = { 0, 0 };
  slicer->GetSliceRange(range);
  const int slice = slicer->GetSlice();
  QSlider* slider = m_viewSliders[static_cast<std::size_t>(view)];
  vtkImageData* input = slicer->GetInput();
  const int* extent = input ? input->GetExtent() : nullptr;
  // Hidden when there is no input or the third axis has a single index, as in an extent that ends
  // in 0, 0.
  slider->setVisible(extent && extent[4] != extent[5]);
  {
    // The range alone must not move the shown image to a clamped slice.
    const QSignalBlocker blocker(slider);
    slider->setRange(range[0], range[1]);
  }
  // Signals are on again: for the selected image ViewSliderMoved would find the slice equal to the
  // slider and stop. It follows setRange because a slider clamps its value to its range.
  slider->setValue(slice);
}

void ViewNavigation::ViewSliderMoved(int view)
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  // Compared with the shown image's own slice, so any image's slider moves
  // that image whatever value another image's slider last had.
  SlicerManager* image = Image(index);
  const int value = m_viewSliders[static_cast<std::size_t>(view)]->value();
  if (image->GetSlicer(view)->GetSlice() != value)
  {
    image->GetSlicer(view)->SetSlice(value);
    image->NotifySliderChanged(view, value);
    image->EmitSliceIfChanged(view);
  }
}

void ViewNavigation::SetSlice(int view, int slice)
{
  if (view >= 0 && view < 3)
  {
    m_viewSliders[static_cast<std::size_t>(view)]->setValue(slice);
  }
  // Runs for a view outside 0 to 2 as well, which moves no slider. The -1 stands for the selected
  // image.
  SpreadPosition(0, -1);
}

void ViewNavigation::SetSliceRange(int view, int min, int max)
{
  if (view >= 0 && view < 3)
  {
    QSlider* slider = m_viewSliders[static_cast<std::size_t>(view)];
    slider->setRange(min, max);
    slider->setValue((min + max) / 2);
  }
}

void ViewNavigation::ImageSliderMoved()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  SlicerManager* image = Image(index);
  // For a perfusion series the slider's value is the time point; other images skip this and go on
  // with view 0 below.
  if (image->mImageType == TEVRA::PERFUSION && image->mPerfusionImage)
  {
    try
    {
      image->ShowPerfusionTimePoint(m_widgets.imageSlider->value());
    }
    catch (const std::exception&)
    {
      // A time point outside the series keeps the one shown.
    }
  }
  ViewSliderMoved(0);
  image->EmitCurrentPickedImageChanged();
  image->MoveViewsToSlicerPosition(0);
  image->EmitLinkedPosition(0);
  image->EmitCursorPositionInfo(0);
}

void ViewNavigation::SpreadPosition(int view, int imageIndex)
{
  // A negative index means the selected image, which is itself -1 when nothing is selected.
  m_cursors.SpreadPosition(view, imageIndex < 0 ? SelectedImageIndex() : imageIndex);
}

void ViewNavigation::MoveCursor(double x, double y, double z, int mode)
{
  // Also stops the call while no image is loaded, when index 0 is past the end. The cursor moves
  // in the picked image; the position is then spread from the selected one.
  if (m_pickedImageIndex < 0 || m_pickedImageIndex >= static_cast<int>(m_images.size()))
  {
    return;
  }
  m_cursors.MoveCursor(m_pickedImageIndex, x, y, z, mode);
  SpreadPosition(0, -1);
}

void ViewNavigation::ShowPointer(int visibility, double x, double y, double z, double X, double Y, double Z,
                                 double value)
{
  m_widgets.infoStrip->setCurrentInfo(visibility, x, y, z, X, Y, Z, value);
  m_widgets.tumorPanel->HighlightCurrentSelctedPoints(x, y, z, X, Y, Z, value);
}

void ViewNavigation::ShowSlicePosition(int slice)
{
  m_widgets.infoStrip->setZSlicePosition(slice);
}

void ViewNavigation::ShowIntensity(double value)
{
  m_widgets.infoStrip->setIntensityValue(value);
}

// ---- Overlay, modality, points and border.

void ViewNavigation::ShowOverlay(QTableWidgetItem* item)
{
  const int selected = SelectedImageIndex();
  const int overlay = ImageIndex(item);
  if (selected < 0 || overlay < 0 || overlay >= static_cast<int>(m_images.size()))
  {
    return;
  }
  SlicerManager* source = Image(overlay);
  for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
  {
    for (int v = 0; v < 3; ++v)
    {
      Slicer* view = Image(i)->GetSlicer(v);
      if (i != selected)
      {
        view->RemoveOverlay();
        continue;
      }
      Slicer* sourceView = source->GetSlicer(v);
      view->SetOverlay(sourceView->GetImage());
      if (vtkImageMapToWindowLevelColors* mapper = view->GetOverlayMapper())
      {
        // Window and level are copied as they are now, but the lookup table is shared by pointer,
        // so later changes to the source's table reach the overlay too.
        mapper->SetWindow(sourceView->GetColorWindow());
        mapper->SetLevel(sourceView->GetColorLevel());
        mapper->SetLookupTable(sourceView->GetWindowLevel()->GetLookupTable());
      }
    }
  }
  RenderSelected();
}

void ViewNavigation::ShowSelectedOverlay()
{
  ShowOverlay(m_widgets.imagesPanel->getSelectedOverlay());
}

void ViewNavigation::SetOverlayOpacity(int tenths)
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  for (int v = 0; v < 3; ++v)
  {
    // At 10 this is 0.9999999, just short of 1, while the mask below gets 1.0.
    Image(index)->GetSlicer(v)->SetOverlayOpacity(tenths / 10.000001);
  }
  m_host.SetMaskOpacity(static_cast<float>(tenths * 0.1));
  RenderSelected();
}

void ViewNavigation::OverlayUseChanged(int state)
{
  // 0 is Qt::Unchecked. Turning overlays on does nothing here; turning them off clears each
  // image's overlay and sets the mask's opacity to 0.
  if (state != 0)
  {
    return;
  }
  for (SlicerManager* image : m_images)
  {
    for (int v = 0; v < 3; ++v)
    {
      image->GetSlicer(v)->RemoveOverlay();
    }
  }
  m_host.SetMaskOpacity(0.0f);
  RenderSelected();
}

void ViewNavigation::ModalitiesChanged()
{
  QTableWidget* table = m_widgets.imagesTable;
  for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
  {
    // The box's index is the modality value itself. A row without a box, or an image without a
    // row, gets TEVRA::DEF.
    auto* box = i < table->rowCount() ? qobject_cast<QComboBox*>(table->cellWidget(i, ModalityColumn)) : nullptr;
    Image(i)->mImageType = box ? box->currentIndex() : TEVRA::DEF;
  }
}

void ViewNavigation::SetActivePointKind(int type, int row, int col)
{
  m_host.FocusPointKind(type);
  // Told to each image and not just the selected one, so the kind stays the same when another
  // image is shown.
  for (SlicerManager* image : m_images)
  {
    image->SetActiveLandmarksType(type, row, col);
  }
  RenderSelected();
}

void ViewNavigation::PanelChanged(int current)
{
  // Another tab: clicks in the views no longer draw, and the drawing panel
  // shows view mode when it comes back.
  m_host.StopDrawing();
  // Tabs 0 and 1 leave no point kind active, passed as -1. Other tabs do not touch the one in
  // force.
  if (current == 0 || current == 1)
  {
    m_host.FocusPointKind(-1);
    for (SlicerManager* image : m_images)
    {
      image->SetActiveLandmarksType(-1, 0, 0);
    }
    RenderSelected();
    if (current == 1)
    {
      // Comes after the -1 has gone to the images, so the reset does not land on top of the
      // panel's own choice.
      m_widgets.tumorPanel->SetCurrentSelectedTissueType();
    }
  }
}

void ViewNavigation::SetBorder(double startX, double startY, double endX, double endY)
{
  using ViewGeometry::RoundHalfAwayFromZero;
  // This overload fills x and y, the other z: starts at 0 to 2, ends at 3 to 5. The box is
  // complete once both have run. 2.5 rounds to 3 and -2.5 to -3.
  m_borderExtent[0] = RoundHalfAwayFromZero(startX);
  m_borderExtent[1] = RoundHalfAwayFromZero(startY);
  m_borderExtent[3] = RoundHalfAwayFromZero(endX);
  m_borderExtent[4] = RoundHalfAwayFromZero(endY);
}

void ViewNavigation::SetBorder(double startZ, double endZ)
{
  using ViewGeometry::RoundHalfAwayFromZero;
  m_borderExtent[2] = RoundHalfAwayFromZero(startZ);
  m_borderExtent[5] = RoundHalfAwayFromZero(endZ);
}
