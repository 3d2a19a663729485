#pragma once

#include "PointVal.h"

#include <QVariantList>

#include <cstddef>
#include <utility>
#include <vector>

class vtkImageData;

// The undo stack of mask drawing: one list of changed-voxel records per
// stroke, newest last. Undo writes the newest stroke's previous values back
// in reverse order (so a voxel changed twice in a stroke gets its value from
// before the stroke) and drops that stroke. No widgets; the main window holds
// one and feeds it the records its views report at the end of each stroke.
class MaskUndoStack
{
public:
  // Keeps a stroke's records; an empty list is not kept (nothing to undo).
  void Push(std::vector<PointVal> stroke);
  // The same for the records as the view manager sends them (a list of
  // QVariants holding PointVal); entries of another type are skipped.
  void PushVariantList(const QVariantList& stroke);
  // Keeps an action of the window (clearing a label, a programmed stroke)
  // even when it changed nothing: its undo then changes nothing either.
  void PushAction(std::vector<PointVal> action) { mStrokes.push_back(std::move(action)); }
  // Restores the newest stroke in the mask and drops it; voxels outside the
  // mask are skipped. False (and the mask untouched) when there is nothing to
  // undo or no mask. The mask is marked modified.
  bool Undo(vtkImageData* mask);
  // Forgets every stroke (for a new or reloaded mask, whose voxels the old
  // records no longer describe).
  void Clear() { mStrokes.clear(); }
  bool Empty() const { return mStrokes.empty(); }
  std::size_t Size() const { return mStrokes.size(); }
  // The newest stroke; the stack must not be empty.
  const std::vector<PointVal>& Newest() const { return mStrokes.back(); }

private:
  std::vector<std::vector<PointVal>> mStrokes;
};
