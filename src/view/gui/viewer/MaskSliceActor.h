#pragma once

#include <vtkImageActor.h>
#include <vtkType.h>

// The image actor of a view's label-mask layer: draws its slice only when
// some voxel of it shows a colour. A slice without labels (an empty mask,
// the usual case while an image is only looked at) or whose labels are all
// hidden maps to alpha 0 everywhere; drawing it changes no pixel but costs a
// texture upload, a blended quad and, when no other layer is translucent,
// the renderer's whole translucent pass on every slice step.
//
// The decision reads the mapped RGBA slice the mapper draws (its input over
// the display extent), brought up to date first, so a stroke drawn or a
// label shown again appears at the next render of the window, whoever asks
// for it. An actor without a display extent or without 4-component colour
// input is drawn as a stock image actor.
class MaskSliceActor : public vtkImageActor
{
public:
  static MaskSliceActor* New();
  vtkTypeMacro(MaskSliceActor, vtkImageActor);

  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  int RenderTranslucentPolygonalGeometry(vtkViewport* viewport) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override;

  // Whether the shown slice has a voxel of non-zero alpha (brings the
  // mapped slice up to date).
  bool ShowsAnyVoxel();

protected:
  MaskSliceActor() = default;
  ~MaskSliceActor() override = default;

private:
  MaskSliceActor(const MaskSliceActor&) = delete;
  void operator=(const MaskSliceActor&) = delete;

  // The answer for the slice data of this modification time and extent.
  vtkMTimeType mCheckedTime = 0;
  int mCheckedExtent[6] = { 0, -1, 0, -1, 0, -1 };
  bool mShowsAnyVoxel = true;
};
