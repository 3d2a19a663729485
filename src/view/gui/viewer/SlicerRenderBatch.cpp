#include "SlicerRenderBatch.h"

#include "Slicer.h"

#include <vtkWeakPointer.h>

#include <algorithm>
#include <vector>

namespace
{
int batchDepth = 0;
// In the order the views first asked to render.
std::vector<vtkWeakPointer<Slicer>>& pendingViews()
{
  static std::vector<vtkWeakPointer<Slicer>> views;
  return views;
}
} // namespace

SlicerRenderBatch::SlicerRenderBatch()
{
  ++batchDepth;
}

SlicerRenderBatch::~SlicerRenderBatch()
{
  if (--batchDepth > 0)
  {
    return;
  }
  std::vector<vtkWeakPointer<Slicer>> views;
  views.swap(pendingViews());
  for (const vtkWeakPointer<Slicer>& view : views)
  {
    if (view)
    {
      view->Render();
    }
  }
}

bool SlicerRenderBatch::Defer(Slicer* view)
{
  if (batchDepth == 0)
  {
    return false;
  }
  std::vector<vtkWeakPointer<Slicer>>& views = pendingViews();
  if (std::none_of(views.begin(), views.end(), [view](const vtkWeakPointer<Slicer>& noted) { return noted == view; }))
  {
    views.emplace_back(view);
  }
  return true;
}
