#pragma once

#include "OwnedPointerList.h"

#include <QString>

#include <array>
#include <string>
#include <vector>

class ComparisonViewers;
class LinkedCursors;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QTableWidget;
class QTableWidgetItem;
class Slicer;
class SlicerManager;
class ViewNavigationHost;
class fBottomImageInfoTip;
class fImagesPanel;
class fTumorPanel;
class vtkRenderWindow;

// Which image the three views show and the controls around them kept in
// step: the images table's selection, the current and the picked image, the
// information strip, window/level with the presets and the threshold, the
// view and time-point sliders, the cursor, the links, the overlay, the
// images' modalities, the kind of point placed and the drawn border. Works on
// the window's list of images (the images table's rows, in load order).
class ViewNavigation
{
public:
  // The window's widgets it drives; all owned by the window.
  struct Widgets
  {
    QTableWidget* imagesTable = nullptr;
    fImagesPanel* imagesPanel = nullptr;
    fTumorPanel* tumorPanel = nullptr;
    fBottomImageInfoTip* infoStrip = nullptr;
    std::array<QSlider*, 3> viewSliders{}; // axial, coronal, sagittal
    QSlider* imageSlider = nullptr;
    QDoubleSpinBox* windowBox = nullptr;
    QDoubleSpinBox* levelBox = nullptr;
    QComboBox* presetBox = nullptr;
    QDoubleSpinBox* thresholdBox = nullptr;
    QLabel* thresholdLabel = nullptr;
    std::array<vtkRenderWindow*, 3> renderWindows{}; // axial, coronal, sagittal
  };

  // comparisonMode and comparison are read when window and level change;
  // startFolder is handed to the seed-point panel.
  ViewNavigation(const OwnedPointerList<SlicerManager>& images, LinkedCursors& cursors,
                 const ComparisonViewers& comparison, const bool& comparisonMode, const QString& startFolder,
                 ViewNavigationHost& host, const Widgets& widgets);

  // ---- Images and the table's rows.
  // Index of the image whose identifier the item carries; -1 when none has.
  int ImageIndex(QTableWidgetItem* item) const;
  // The selected image's index, or -1 when nothing (valid) is selected.
  int SelectedImageIndex() const;
  QTableWidgetItem* TableItem(const SlicerManager* image) const;
  // Gives the last image the three render windows, with its preset.
  void AttachLastImage();
  void InstallNavigationStyles();
  // Shows the selected image (or the item's) in the views and every other
  // image in none.
  void ShowSelected();
  void Show(QTableWidgetItem* item);
  // Selects and shows the image of that row without the selection signal.
  void ShowRow(int row, QTableWidgetItem* item);
  // The image of that load order becomes the shown one.
  void ShowImageInOrder(int order);
  void ShowImageInformation();
  // The image the views' events name becomes the current (or the picked) one.
  void SetCurrentImage(const std::string& id);
  void SetPickedImage(const std::string& id);
  // After the image of that index and identifier closed.
  void ImageClosed(int index, const std::string& id);
  int PickedImageIndex() const { return m_pickedImageIndex; }
  void RenderSelected();
  void ResetTransformation();

  // ---- Window, level and presets.
  // Fills the preset list (before its box is connected, so that no slot runs).
  void FillPresets();
  void ShowWindowLevel();
  void ApplyWindowLevel();
  void WindowLevelEdited();
  void SetWindowLevel(double window, double level);
  void ThresholdChanged();
  // Offers the selected image's intensity range as the threshold's range.
  void OfferImageRangeAsThreshold();

  // ---- Slices and the cursor.
  void UpdateViewSlider(int index, int view);
  void ViewSliderMoved(int view);
  void SetSlice(int view, int slice);
  void SetSliceRange(int view, int min, int max);
  void ImageSliderMoved();
  // imageIndex -1: the selected image.
  void SpreadPosition(int view, int imageIndex);
  void MoveCursor(double x, double y, double z, int mode);
  void ShowPointer(int visibility, double x, double y, double z, double X, double Y, double Z, double value);
  const std::vector<QSlider*>& ViewSliders() const { return m_viewSliders; }
  // The information strip's slice and intensity.
  void ShowSlicePosition(int slice);
  void ShowIntensity(double value);

  // ---- Overlay, modality, points and border.
  void ShowOverlay(QTableWidgetItem* item);
  // The overlay the images panel has selected.
  void ShowSelectedOverlay();
  void SetOverlayOpacity(int tenths);
  void OverlayUseChanged(int state);
  void ModalitiesChanged();
  void SetActivePointKind(int type, int row, int col);
  void PanelChanged(int current);
  void SetBorder(double startX, double startY, double endX, double endY);
  void SetBorder(double startZ, double endZ);
  const int* BorderExtent() const { return m_borderExtent; }

private:
  void EnableThresholdForPreset();
  // Selects the name item of the image's row alone; the row, or -1 (nothing
  // changed) when no row of an image has the identifier.
  int SelectRow(const std::string& id);
  // The name item whose identifier is id, byte for byte; null when none.
  QTableWidgetItem* NameItemOf(const std::string& id) const;
  SlicerManager* Image(int index) const { return m_images[static_cast<std::size_t>(index)]; }

  const OwnedPointerList<SlicerManager>& m_images;
  LinkedCursors& m_cursors;
  const ComparisonViewers& m_comparison;
  const bool& m_comparisonMode;
  const QString& m_startFolder;
  ViewNavigationHost& m_host;
  Widgets m_widgets;
  std::vector<QSlider*> m_viewSliders;
  std::string m_currentImageId;
  std::string m_pickedImageId;
  int m_pickedImageIndex = 0;
  // Set while the current or picked image's row is being selected.
  bool m_selectingCurrent = false;
  bool m_selectingPicked = false;
  // The border drawn in the views: start x, y, z, end x, y, z (voxels).
  int m_borderExtent[6] = { 0, 0, 0, 0, 0, 0 };
};
