#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

class QWidget;

// What the mask editing needs of the window's services: where pickers start
// and converted files go, the parent of its boxes, the conversion of flat
// files, the progress display, the showing of the images it writes, the
// registration offered for a mask on another grid, and the notes that a
// DICOM slice was read and that the user replaced the drawing.
class MaskEditingHost
{
public:
  virtual ~MaskEditingHost() = default;

  // The folder the pickers start in.
  virtual QString StartFolder() const = 0;
  // The session's scratch folder (converted copies, masked images).
  virtual std::string ScratchFolder() const = 0;
  // The parent of the picker and of the boxes that name the window.
  virtual QWidget* DialogParent() = 0;
  // A three-dimensional copy of a two-dimensional image file; empty after
  // the box that said why not.
  virtual std::string ThreeDimensionalCopy(const std::string& file) = 0;
  // What differs between the file's grid and the first image's (the
  // fallback names the image when there is none); throws when the file
  // cannot be read.
  virtual std::string GridDifference(const std::string& file, const std::string& image) const = 0;
  virtual void ShowMaskProgress(qint64 done, const std::string& message, qint64 total) = 0;
  // Opens a file the mask work wrote as a new viewed image.
  virtual void OpenWrittenImage(const std::string& file) = 0;
  // A single DICOM slice was read as the mask: the window's last opened file.
  virtual void DicomSliceRead(const std::string& file) = 0;
  // Opens the registration dialog with the image as the fixed and the mask as
  // the moving file; the mask is then registered as a label image.
  virtual void OpenMaskRegistration(const std::string& image, const std::string& mask) = 0;
  // The drawing is no longer the result of a segmentation run.
  virtual void DrawingReplaced() = 0;
};
