#pragma once

#include <itkImage.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

class SlicerManager;

// What the mask editing does to the drawing the user paints on: reading a
// label file into it, clearing and undoing, and reading its labels back.
// The window owns the drawing (and saves it); the editing only works on it.
class EditedDrawing
{
public:
  using FloatImage = itk::Image<float, 3>;
  using IndexList = std::vector<std::vector<double>>;

  // What reading a label file came to.
  struct ReadOutcome
  {
    enum class Status
    {
      Loaded,
      Refused,           // the box said why; nothing changed
      OnAnotherGrid      // a three-dimensional file on another grid
    };
    Status status = Status::Refused;
    // The file as read (a converted copy for DICOM and flat files); for
    // OnAnotherGrid the file to register.
    std::string file;
    // A single DICOM slice read as the mask: the window's last opened file.
    std::string dicomSliceRead;
  };

  virtual ~EditedDrawing() = default;

  // Reads a label file onto the drawing of the image `reference` (the first
  // one); every refusal shows the "Error" box. toVolume makes a
  // three-dimensional copy of a two-dimensional file (empty after its own
  // box); converted DICOM series go to scratchFolder.
  virtual ReadOutcome ReadLabelFile(const std::string& maskFileName, const SlicerManager& reference,
                                    const std::string& scratchFolder,
                                    const std::function<std::string(const std::string&)>& toVolume) = 0;
  // Sets every voxel of the label (every labelled voxel for a label below 0)
  // to 0 as one action of the undo history.
  virtual void Clear(int label) = 0;
  // Writes the newest stroke's previous values back; false when there was
  // none (records outside the drawing's grid are skipped).
  virtual bool Undo() = 0;

  // The number of voxels of labels 1, 2 and 3 (index 0 unused).
  virtual std::array<int, 4> CountFirstLabels() const = 0;
  // The voxel indices {x, y, z} whose label passes the test, x fastest.
  virtual IndexList IndicesWhere(const std::function<bool(short)>& matches) const = 0;
  // True when a voxel holds a label above 0.
  virtual bool IsDefined() const = 0;
  // The drawing as an image on the display grid.
  virtual FloatImage::Pointer AsImage() const = 0;
};
