#pragma once

#include <QtGlobal>

#include <string>

// What the mask editing needs of the window: the conversion of flat files,
// the progress display, the showing of the images it writes, and the
// segmentation's note that the user replaced the drawing.
class MaskEditingHost
{
public:
  virtual ~MaskEditingHost() = default;

  // A three-dimensional copy of a two-dimensional image file; empty after
  // the box that said why not.
  virtual std::string ThreeDimensionalCopy(const std::string& file) = 0;
  virtual void ShowMaskProgress(qint64 done, const std::string& message, qint64 total) = 0;
  // Opens a file the mask work wrote as a new viewed image.
  virtual void OpenWrittenImage(const std::string& file) = 0;
  // The drawing is no longer the result of a segmentation run.
  virtual void DrawingReplaced() = 0;
};
