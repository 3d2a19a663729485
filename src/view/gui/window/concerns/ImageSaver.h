#pragma once

#include <QString>

#include <string>

class DrawingMask;
class QWidget;
class SlicerManager;

// Saves what the window shows: a loaded image in its file form (the voxel
// order, direction and origin of the file it was read from, its voxel type
// while the voxels fit), the drawing on the grid of the image it is drawn
// on, the seed points (label 3) as an image, and either as a DICOM series.
// Pickers and "Error" boxes open over the parent; the saves that ask for a
// file return the one written, empty when cancelled or after the box.
class ImageSaver
{
public:
  explicit ImageSaver(QWidget& parent) : m_parent(parent) {}

  // True when written; a failure was shown in the "Error" box.
  bool WriteInFileForm(const SlicerManager& image, const QString& saveFileName);
  // A drawing still showing just the label file loaded into it writes that
  // file's own values (and intent) back.
  std::string SaveDrawing(const SlicerManager& drawnOn, const DrawingMask& drawing, const QString& startFolder);
  // On the display grid of the first image, in its voxel type.
  std::string SaveSeedDrawing(const SlicerManager& firstImage, const DrawingMask& drawing,
                              const QString& startFolder);
  // The chosen folder (ending in "/").
  std::string SaveDicomImage(const SlicerManager& image, const QString& startFolder);
  std::string SaveDicomDrawing(const SlicerManager& drawnOn, const DrawingMask& drawing, const QString& startFolder);

private:
  QWidget& m_parent;
};
