#pragma once

#include <initializer_list>

class Slicer;
class vtkRenderWindow;

// Gathers the renders of the views while several steps change them (loading
// or closing an image moves cursors, slices and presets, each of which would
// draw the views again): while a batch lives, Slicer::Render only notes the
// view, and when the outermost batch ends every noted view that still exists
// is brought up to date and each of their render windows renders once (views
// of several images share a window). Batches nest. GUI thread only.
//
// A batch may also hold the paints of render windows: a view widget shown or
// resized inside the batch (views appear when the first image opens) would
// draw its window at once through its interactor, before the image, cursor
// and window/level are set. While held, such a paint shows the last frame;
// at the end each held window that painted and was not drawn by a noted view
// renders once.
class SlicerRenderBatch
{
public:
  SlicerRenderBatch();
  explicit SlicerRenderBatch(std::initializer_list<vtkRenderWindow*> heldWindows);
  ~SlicerRenderBatch();
  SlicerRenderBatch(const SlicerRenderBatch&) = delete;
  SlicerRenderBatch& operator=(const SlicerRenderBatch&) = delete;

  // True, with the view noted, while a batch is open: the caller skips its
  // render.
  static bool Defer(Slicer* view);
};
