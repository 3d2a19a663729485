#include "SliceCornerText.h"

#include <vtkObjectFactory.h>
#include <vtkTextMapper.h>
#include <vtkTextProperty.h>
#include <vtkActor2D.h>
#include <vtkViewport.h>

#include <algorithm>

vtkStandardNewMacro(SliceCornerText);

namespace
{
// Text positions of the corner annotation: 0 lower left, 1 lower right,
// 2 upper left, 3 upper right, 4 lower edge, 5 right edge, 6 left edge,
// 7 upper edge. The texts of a row or a column share the view's width or
// height, so these groups must fit together.
constexpr int kRows[3][3] = { { 0, 4, 1 }, { 6, 5, -1 }, { 2, 7, 3 } };
constexpr int kColumns[3][3] = { { 0, 6, 2 }, { 4, 7, -1 }, { 1, 5, 3 } };
constexpr double kUsedFraction = 0.9;
}

int SliceCornerText::RenderOpaqueGeometry(vtkViewport* viewport)
{
  const int* viewSize = viewport->GetSize();
  if (viewSize[0] <= 0 || viewSize[1] <= 0)
  {
    return 0;
  }
  if (viewSize[0] != mBuiltFor[0] || viewSize[1] != mBuiltFor[1] || GetMTime() > mBuilt ||
      (TextProperty && TextProperty->GetMTime() > mBuilt))
  {
    Build(viewport, viewSize);
  }
  int drawn = 0;
  for (vtkActor2D* actor : TextActor)
  {
    drawn += actor->RenderOpaqueGeometry(viewport);
  }
  return drawn;
}

int SliceCornerText::RenderOverlay(vtkViewport* viewport)
{
  if (mBuilt.GetMTime() == 0)
  {
    return 0;
  }
  int drawn = 0;
  for (vtkActor2D* actor : TextActor)
  {
    drawn += actor->RenderOverlay(viewport);
  }
  return drawn;
}

void SliceCornerText::Build(vtkViewport* viewport, const int viewSize[2])
{
  // A mapper draws its text again only when its text or its property
  // changed: a slice step changes one text, and copying the unchanged
  // property (whose font size the fitting then sets back) would make all
  // eight draw theirs again.
  const bool propertyChanged = TextProperty && TextProperty->GetMTime() > mBuilt.GetMTime();
  for (int i = 0; i < NumTextPositions; ++i)
  {
    TextMapper[i]->SetInput(CornerText[i] ? CornerText[i] : "");
    if (propertyChanged)
    {
      TextMapper[i]->GetTextProperty()->ShallowCopy(TextProperty);
    }
  }
  SetTextActorsJustification();
  const int fromHeight = std::clamp(viewSize[1] / 10, SmallestFontSize, LargestFontSize);
  mShownFontSize = FittedFontSize(viewport, viewSize, fromHeight);
  SetTextActorsPosition(viewSize);
  mBuiltFor[0] = viewSize[0];
  mBuiltFor[1] = viewSize[1];
  mBuilt.Modified();
}

int SliceCornerText::FittedFontSize(vtkViewport* viewport, const int viewSize[2], int fontSize)
{
  // Text extents grow about in proportion to the font size, so a size that
  // overflows is scaled by the room over the need and checked again; two or
  // three measurements settle it (hinting makes the proportion inexact).
  for (;;)
  {
    int extent[NumTextPositions][2];
    for (int i = 0; i < NumTextPositions; ++i)
    {
      TextMapper[i]->GetTextProperty()->SetFontSize(fontSize);
      TextMapper[i]->GetSize(viewport, extent[i]);
    }
    double need = 0.0;
    for (int group = 0; group < 3; ++group)
    {
      int rowWidth = 0, columnHeight = 0;
      for (int k = 0; k < 3; ++k)
      {
        rowWidth += kRows[group][k] < 0 ? 0 : extent[kRows[group][k]][0];
        columnHeight += kColumns[group][k] < 0 ? 0 : extent[kColumns[group][k]][1];
      }
      need = std::max({ need, rowWidth / (kUsedFraction * viewSize[0]),
                        columnHeight / (kUsedFraction * viewSize[1]) });
    }
    if (need <= 1.0 || fontSize <= SmallestFontSize)
    {
      return fontSize;
    }
    fontSize = std::max(SmallestFontSize, std::min(fontSize - 1, static_cast<int>(fontSize / need)));
  }
}
