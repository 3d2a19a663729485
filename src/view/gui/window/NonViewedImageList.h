#pragma once

#include "OwnedPointerList.h"

#include <string>

class QTableWidget;
class QTableWidgetItem;
class SimpleImageManager;

// Images read for analysis without display (a perfusion series, diffusion
// maps, the series of a DICOM folder), in load order, with one row each in
// the images panel's table of such images; each row's button closes its own.
class NonViewedImageList
{
public:
  // Made and destroyed where the image type is known.
  explicit NonViewedImageList(QTableWidget* table);
  NonViewedImageList(const NonViewedImageList&) = delete;
  NonViewedImageList& operator=(const NonViewedImageList&) = delete;
  ~NonViewedImageList();

  // Reads the image (imageType 0 NIfTI, any other value a DICOM series, given
  // by its folder or one of its files) and adds its row. A file already held,
  // or one that cannot be read, adds nothing.
  // Kept for code that drives this part of the window from outside.
  void Load(const std::string& fileName, int& imageType, int& modality);
  // Closes the image of the row the item is in; an item no longer in the
  // table closes nothing.
  void Close(QTableWidgetItem* item);
  const OwnedPointerList<SimpleImageManager>& Images() const { return m_images; }
  QTableWidget* Table() const { return m_table; }

private:
  QTableWidget* m_table;
  OwnedPointerList<SimpleImageManager> m_images;
};
