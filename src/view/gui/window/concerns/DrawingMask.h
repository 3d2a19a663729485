#pragma once

#include "DerivedImageWriting.h"
#include "EditedDrawing.h"
#include "MaskUndoStack.h"

#include <itkImage.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

class SlicerManager;

// The drawing the user paints on the views: one float label per voxel on the
// display grid of the first image, the undo history of its strokes, and what
// is known of the label file last read into it, so that saving a drawing that
// still shows just that file writes the file's own values back. The window
// owns the voxels and the history (its applications read them); this class
// works on them. What the mask editing does with it is EditedDrawing's.
class DrawingMask : public EditedDrawing
{
public:
  using Index = itk::Image<short, 3>::IndexType;

  DrawingMask(vtkSmartPointer<vtkImageData>& voxels, MaskUndoStack& history);
  DrawingMask(const DrawingMask&) = delete;
  DrawingMask& operator=(const DrawingMask&) = delete;

  // Gives the drawing the grid of the image and clears it; throws
  // std::runtime_error when there is not enough memory for it.
  void Initialize(vtkImageData* image);

  ReadOutcome ReadLabelFile(const std::string& maskFileName, const SlicerManager& reference,
                            const std::string& scratchFolder,
                            const std::function<std::string(const std::string&)>& toVolume) override;

  // Sets the voxels to the value, recording their old labels as one action
  // of the history; indices outside the grid are skipped.
  void Stroke(const std::vector<Index>& indices, int value);
  void Clear(int label) override;

  std::array<int, 4> CountFirstLabels() const override;
  IndexList IndicesWhere(const std::function<bool(short)>& matches) const override;
  bool IsDefined() const override;
  vtkImageData* Voxels() const { return m_voxels; }
  bool Undo() override { return m_history.Undo(m_voxels); }
  FloatImage::Pointer AsImage() const override;

  // A copy of the last label file's values on the drawing's grid while the
  // drawing shows just that file and the file labels a voxel; null otherwise.
  FloatImage::Pointer LoadedLabelFileValues() const;
  // The voxel type of the mask file last read, as ITK names it; empty when
  // none was since the drawing was made.
  const std::string& LoadedFilePixelType() const { return m_filePixelType; }
  // The NIfTI intent of the last label file; null when it had none.
  const NiftiIntent* LoadedFileIntent() const { return m_hasIntent ? &m_intent : nullptr; }

  // True when some voxel of the image is above 0.
  static bool HoldsLabel(const FloatImage::Pointer& image);

private:
  vtkSmartPointer<vtkImageData>& m_voxels;
  MaskUndoStack& m_history;
  std::string m_filePixelType;
  // The last label file's values (null when none was read, the drawing was
  // made since, or a value would not survive as float), its largest value as
  // the labels were read, and its intent.
  FloatImage::Pointer m_loadedValues;
  unsigned int m_loadedLargestValue = 0;
  bool m_hasIntent = false;
  NiftiIntent m_intent;
};
