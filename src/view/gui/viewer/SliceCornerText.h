#pragma once

#include <vtkCornerAnnotation.h>
#include <vtkTimeStamp.h>

// The texts in the corners of a slice view (orientation, series description),
// drawn at one font size chosen from the view's size. The stock corner
// annotation finds its size by trying sizes one at a time (up to about 85
// tries of all eight texts per view each time it rebuilds); this one picks
// the size from the view's height, measures the texts once at it and shrinks
// it only when a row or column of texts would not fit in 90 % of the view.
// The size is chosen again only when the view's size, a text or the text
// property changes. Placement and justification are the stock ones.
class SliceCornerText : public vtkCornerAnnotation
{
public:
  static SliceCornerText* New();
  vtkTypeMacro(SliceCornerText, vtkCornerAnnotation);

  // Largest font size, in points (pixels at VTK's 72 dpi), reached in views at
  // least ten times as high; lower views get a size of a tenth of their height.
  static constexpr int LargestFontSize = 25;
  static constexpr int SmallestFontSize = 6;

  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  int RenderOverlay(vtkViewport* viewport) override;

  // The font size the texts are drawn at since the last render (0 before).
  int GetShownFontSize() const { return mShownFontSize; }

protected:
  SliceCornerText() = default;
  ~SliceCornerText() override = default;

private:
  SliceCornerText(const SliceCornerText&) = delete;
  void operator=(const SliceCornerText&) = delete;

  // Sets the texts, property, size and placement of the eight text actors.
  void Build(vtkViewport* viewport, const int viewSize[2]);
  // Size that makes the rows and columns of texts fit; measures every text.
  int FittedFontSize(vtkViewport* viewport, const int viewSize[2], int fontSize);

  vtkTimeStamp mBuilt;
  int mBuiltFor[2] = { 0, 0 };
  int mShownFontSize = 0;
};
