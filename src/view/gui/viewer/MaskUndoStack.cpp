/*
 * Keeps strokes in a vector used as a stack, with PushVariantList unpacking its records and then
 * sharing Push's check for empty lists.
 */
#include "MaskUndoStack.h"

#include "MaskDrawingTools.h"

#include <vtkImageData.h>

#include <utility>

void MaskUndoStack::Push(std::vector<PointVal> stroke)
{
  if (!stroke.empty())
  {
    mStrokes.push_back(std::move(stroke));
  }
}

void MaskUndoStack::PushVariantList(const QVariantList& stroke)
{
  std::vector<PointVal> records;
  records.reserve(static_cast<std::size_t>(stroke.size()));
  for (const QVariant& entry : stroke)
  {
    if (entry.canConvert<PointVal>())
    {
      records.push_back(entry.value<PointVal>());
    }
  }
  Push(std::move(records));
}

bool MaskUndoStack::Undo(vtkImageData* mask)
{
  if (mStrokes.empty() || !mask)
  {
    return false;
  }
  MaskDrawingTools::RestoreRecords(mask, mStrokes.back());
  mStrokes.pop_back();
  // Raises the mask's modification time, so that pipelines fed by it run again at their next
  // update.
  mask->Modified();
  return true;
}
