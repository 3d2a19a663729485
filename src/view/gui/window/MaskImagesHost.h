#pragma once

#include <vtkSmartPointer.h>

#include <vector>

class Slicer;
class SlicerManager;

// The images the mask editing reads and renders, as the window shows them:
// in load order (the first sets the drawing's grid), the selected one, and
// the comparison mode's viewers.
class MaskImagesHost
{
public:
  virtual ~MaskImagesHost() = default;

  virtual std::vector<SlicerManager*> MaskImages() const = 0;
  // Index in MaskImages() of the selected image; -1 when none is selected.
  virtual int SelectedMaskImageIndex() const = 0;
  virtual void RenderSelectedImage() = 0;
  // Whether the views show the comparison mode's viewers, and those viewers
  // (one per image).
  virtual bool InComparisonMode() const = 0;
  virtual std::vector<vtkSmartPointer<Slicer>> ComparisonMaskViewers() const = 0;
};
