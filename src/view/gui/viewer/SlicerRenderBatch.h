#pragma once

class Slicer;

// Gathers the renders of the views while several steps change them (loading
// or closing an image moves cursors, slices and presets, each of which would
// draw the views again): while a batch lives, Slicer::Render only notes the
// view, and when the outermost batch ends every noted view that still exists
// renders once. Batches nest. GUI thread only.
class SlicerRenderBatch
{
public:
  SlicerRenderBatch();
  ~SlicerRenderBatch();
  SlicerRenderBatch(const SlicerRenderBatch&) = delete;
  SlicerRenderBatch& operator=(const SlicerRenderBatch&) = delete;

  // True, with the view noted, while a batch is open: the caller skips its
  // render.
  static bool Defer(Slicer* view);
};
