/*
 * Shows one slice of an image, with overlay, label mask, landmarks and a cursor on top. The image
 * runs through a reslice filter into the vtkImageViewer2 pipeline; overlay and mask each have
 * their own reslice filter, colour mapper and actor. Changes of image, slice, orientation or layer
 * end in UpdateDisplayExtent, which fits the visible layers, the landmark clip box and the
 * camera's clipping range to the slice. Render defers to a batch or lets PrepareRender refresh
 * cursor, layers and crosses before drawing. Hidden labels are recorded on the mask itself, so
 * views of one mask agree.
 */
#include "Slicer.h"

#include "Landmarks.h"
#include "MaskSliceActor.h"
#include "SliceCornerText.h"
#include "SlicerRenderBatch.h"
#include "ViewportSlots.h"
#include "ViewGeometry.h"

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkAlgorithmOutput.h>
#include <vtkBorderRepresentation.h>
#include <vtkBorderWidget.h>
#include <vtkBox.h>
#include <vtkCamera.h>
#include <vtkClipPolyData.h>
#include <vtkCornerAnnotation.h>
#include <vtkCursor2D.h>
#include <vtkCursor3D.h>
#include <vtkGlyph3D.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToColors.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkInformation.h>
#include <vtkInformationIntegerVectorKey.h>
#include <vtkInteractorStyle.h>
#include <vtkInteractorStyleImage.h>
#include <vtkLabeledDataMapper.h>
#include <vtkLookupTable.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkRegularPolygonSource.h>
#include <vtkRenderStepsPass.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkTextProperty.h>
#include <vtkTransform.h>
#include <vtkVertexGlyphFilter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

namespace
{
// Labels 0 ... 9 of the mask table (0 transparent).
constexpr int MaskLabelCount = 10;

using ViewGeometry::RoundHalfAwayFromZero;

// Origin, spacing and whole extent of an algorithm's first output, from the
// pipeline information (valid before the output has been computed).
bool OutputGeometry(vtkAlgorithm* algorithm, double origin[3], double spacing[3], int extent[6])
{
  if (!algorithm)
  {
    return false;
  }
  // Runs only the information pass of the pipeline, so asking for the geometry of a large volume
  // computes no voxels.
  algorithm->UpdateInformation();
  vtkInformation* information = algorithm->GetOutputInformation(0);
  if (!information || !information->Has(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT()))
  {
    return false;
  }
  information->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent);
  if (information->Has(vtkDataObject::ORIGIN()))
  {
    information->Get(vtkDataObject::ORIGIN(), origin);
  }
  else
  {
    // Without a stored origin or spacing the defaults 0 and 1 make index and position the same
    // number.
    std::fill(origin, origin + 3, 0.0);
  }
  if (information->Has(vtkDataObject::SPACING()))
  {
    information->Get(vtkDataObject::SPACING(), spacing);
  }
  else
  {
    std::fill(spacing, spacing + 3, 1.0);
  }
  return true;
}

// The views stream their image through the reslice filter one slice at a
// time. A VTK data object does not know the filter that produced it, so each
// view registers its reslice output here; voxel reads of another slice than
// the one in memory can then ask the filter for that voxel.
std::map<vtkDataObject*, vtkAlgorithm*>& StreamedOutputs()
{
  // Made at first use and shared by all views. The map holds plain pointers and keeps nothing
  // alive, so each entry has to be erased before its filter goes.
  static std::map<vtkDataObject*, vtkAlgorithm*> outputs;
  return outputs;
}

// Null means that the data is not a registered reslice output; the voxel read then treats it as
// ordinary data lying in memory.
vtkAlgorithm* ProducerOf(vtkDataObject* data)
{
  const auto found = StreamedOutputs().find(data);
  return found == StreamedOutputs().end() ? nullptr : found->second;
}

void ColourOfPointKind(int type, double colour[3])
{
  switch (type)
  {
    case 0:
      colour[0] = 0.1, colour[1] = 1.0, colour[2] = 0.1;
      break;
    case 1:
      colour[0] = 1.0, colour[1] = 0.1, colour[2] = 1.0;
      break;
    case 2:
      colour[0] = 1.0, colour[1] = 1.0, colour[2] = 0.1;
      break;
    default:
      colour[0] = 0.0, colour[1] = 0.0, colour[2] = 0.0;
      break;
  }
}

// Nearest-neighbour sampling keeps label values intact: between voxels of label 1 and label 3 no
// false 2 appears. Auto-cropping sizes the output to hold the whole transformed input. The
// background alpha fills the fourth component outside the input, so it matters only for data with
// four components.
vtkSmartPointer<vtkImageReslice> NewLayerReslice(double backgroundAlpha)
{
  auto reslice = vtkSmartPointer<vtkImageReslice>::New();
  reslice->SetInterpolationModeToNearestNeighbor();
  reslice->AutoCropOutputOn();
  reslice->SetBackgroundColor(0.0, 0.0, 0.0, backgroundAlpha);
  return reslice;
}

} // namespace

vtkStandardNewMacro(vtkBorderCallback);

vtkBorderCallback::vtkBorderCallback() = default;
vtkBorderCallback::~vtkBorderCallback() = default;

// Prints the border's corners in world coordinates. The border keeps its corners relative to the
// viewport, so nothing can be computed until Renderer is set.
void vtkBorderCallback::Execute(vtkObject* caller, unsigned long, void*)
{
  auto* widget = vtkBorderWidget::SafeDownCast(caller);
  if (!widget || !Renderer)
  {
    return;
  }
  auto* representation = vtkBorderRepresentation::SafeDownCast(widget->GetRepresentation());
  if (!representation)
  {
    return;
  }
  double* lowerLeft = representation->GetPositionCoordinate()->GetComputedWorldValue(Renderer);
  // Copied at once, because the returned pointer refers to storage inside the coordinate object
  // that a later computation may overwrite.
  const double lowerX = lowerLeft[0];
  const double lowerY = lowerLeft[1];
  double* upperRight = representation->GetPosition2Coordinate()->GetComputedWorldValue(Renderer);
  std::cout << "Lower left coordinate: " << lowerX << ", " << lowerY << "\n";
  std::cout << "Upper right coordinate: " << upperRight[0] << ", " << upperRight[1] << "\n";
}

vtkStandardNewMacro(Slicer);

Slicer::Slicer()
{
  UnInstallPipeline();
  mImage = nullptr;

  mCursor = vtkSmartPointer<vtkCursor2D>::New();
  mCursor->AllOff();
  mCursor->AxesOn();
  // With translation mode off the focal point moves while the model bounds stay, so the crosshair
  // can travel inside the frame that PrepareRender lays around the slice.
  mCursor->TranslationModeOff();
  // Radius 0 leaves no gap where the two axes cross.
  mCursor->SetRadius(0.0);
  mCursorMapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mCursorMapper->SetInputConnection(mCursor->GetOutputPort());
  mCursorMapper->Update();
  mCursorActor = vtkSmartPointer<vtkActor2D>::New();
  mCursorActor->SetMapper(mCursorMapper);
  mCursorActor->GetProperty()->SetColor(1.0, 0.1, 0.1);
  mCursorActor->GetProperty()->SetOpacity(0.5);
  mCursorActor->VisibilityOn();
  mCursorActor->PickableOff();

  InstallPipeline();
  // Border voxels are drawn in full, not cut at their centres.
  ImageActor->GetMapper()->BorderOn();
  // Only the shown slice is pulled through the reslice pipeline.
  ImageActor->GetMapper()->StreamingOn();

  mBorderWidget = vtkSmartPointer<vtkBorderWidget>::New();
  mBorderCallback = vtkSmartPointer<vtkBorderCallback>::New();
  mCornerAnnotation = vtkSmartPointer<SliceCornerText>::New();
  mCornerAnnotation->GetTextProperty()->SetColor(1.0, 1.0, 1.0);
  if (Renderer)
  {
    Renderer->AddViewProp(mCornerAnnotation);
    // Layers are composited in the order they were added (image, overlay,
    // mask, points) with plain alpha blending. VTK's default order-independent
    // transparency would average the coplanar image and mask instead, so a
    // label at opacity 0.5 would not look like half label, half image.
    auto steps = vtkSmartPointer<vtkRenderStepsPass>::New();
    Renderer->SetPass(steps);
  }
}

vtkImageData* Slicer::GetImage() const
{
  return mImage;
}

vtkTransform* Slicer::GetTransform() const
{
  return mTransform;
}

vtkImageData* Slicer::GetMask() const
{
  return mMask;
}

vtkImageMapToWindowLevelColors* Slicer::GetOverlayMapper() const
{
  return mOverlayMapper;
}

vtkBorderWidget* Slicer::GetBorderWidget() const
{
  return mBorderWidget;
}

vtkBorderCallback* Slicer::GetBorderCallback() const
{
  return mBorderCallback;
}

Slicer::~Slicer()
{
  if (mReslice)
  {
    // Must happen while the filter still exists. A stale entry would lead a voxel read to a
    // destroyed filter if another data object were later created at the same address.
    StreamedOutputs().erase(mReslice->GetOutputDataObject(0));
  }
  // The render windows are shared by the views of every image: take this
  // view's renderer out of its window and leave no style behind whose
  // callback would point at this view.
  if (ViewportSlots* areas = ViewportSlots::Of(RenderWindow))
  {
    if (InteractorStyle && areas->Style(mArea) == InteractorStyle)
    {
      areas->SetStyle(mArea, nullptr);
    }
    areas->Release(Renderer);
  }
  // Removes only this view's own style; a different style that is active on the shared interactor
  // stays in place.
  if (Interactor && InteractorStyle && Interactor->GetInteractorStyle() == InteractorStyle)
  {
    Interactor->SetInteractorStyle(nullptr);
  }
  if (RenderWindow && Renderer && RenderWindow->HasRenderer(Renderer))
  {
    RenderWindow->RemoveRenderer(Renderer);
  }
}

// Moves the view into a window. The order matters: the old area is released while RenderWindow
// still names the old window, then the base class connects the new one, and only then can area,
// style, layers and camera be set up. A null window ends the work after the base class call.
void Slicer::SetRenderWindow(int viewIndex, vtkRenderWindow* window, int area)
{
  if (ViewportSlots* areas = ViewportSlots::Of(RenderWindow))
  {
    areas->Release(Renderer);
  }
  vtkImageViewer2::SetRenderWindow(window);
  if (!window)
  {
    return;
  }
  ViewportSlots* areas = ViewportSlots::Of(window);
  if (areas)
  {
    // A negative area asks for one derived from the view index; the remainder keeps it below
    // ViewportSlots::Count.
    mArea = area >= 0 ? area : viewIndex % ViewportSlots::Count;
    areas->Assign(Renderer, mArea);
  }
  if (window->GetInteractor())
  {
    SetupInteractor(window->GetInteractor());
    if (areas)
    {
      // The set-up gave the window's interactor this view's own style: it is
      // the area's until the view is given another, and the interactor keeps
      // the style of the area its events go to.
      if (!areas->Style(mArea))
      {
        areas->SetStyle(mArea, InteractorStyle);
      }
      areas->RestoreActiveStyle();
    }
  }
  // Installing the pipeline put the image actor last; layers added before
  // (overlay, mask, points) go back in front of it, in their order.
  for (vtkProp* layer :
       { static_cast<vtkProp*>(mOverlayActor), static_cast<vtkProp*>(mMaskActor), static_cast<vtkProp*>(mCrossActor),
         static_cast<vtkProp*>(mLabelActor), static_cast<vtkProp*>(mCircleActor) })
  {
    // Layers that were never added are left out. For the others, removing and adding again moves
    // them to the end of the drawing order, and the list above fixes their order among themselves.
    if (layer && Renderer->HasViewProp(layer))
    {
      Renderer->RemoveViewProp(layer);
      Renderer->AddViewProp(layer);
    }
  }
  // Slice views always use a parallel projection (zoom is the parallel scale).
  Renderer->GetActiveCamera()->ParallelProjectionOn();
  Renderer->AddViewProp(mCursorActor);
  Renderer->ResetCamera();
  // View indices 0, 1 and 2 give orientations 2 (axial), 1 (coronal) and 0 (sagittal); index 3
  // starts over with axial, as 2 - 3 % 3 is 2. SetSliceOrientation may still turn the choice into
  // axial for an image with few slices.
  SetSliceOrientation(2 - viewIndex % 3);
  // SetSliceOrientation keeps the parallel scale it finds, so a second reset is needed to fit the
  // zoom to the new viewing direction.
  Renderer->ResetCamera();
  vtkCamera* camera = Renderer->GetActiveCamera();
  // A smaller parallel scale shows less of the world: with the factor 0.8 the image appears 1.25
  // times as large as after the plain reset.
  camera->SetParallelScale(camera->GetParallelScale() * 0.8);
}

// In a window divided into areas the interactor is shared by several views, so the style is handed
// to this view's area. Otherwise it goes straight to the window's interactor, and without an
// interactor the call does nothing.
void Slicer::SetInteractorStyle(vtkInteractorStyle* style)
{
  if (ViewportSlots* areas = ViewportSlots::Of(RenderWindow))
  {
    areas->SetStyle(mArea, style);
    return;
  }
  vtkRenderWindowInteractor* interactor = RenderWindow ? RenderWindow->GetInteractor() : nullptr;
  if (interactor)
  {
    interactor->SetInteractorStyle(style);
  }
}

// Looks in the same place SetInteractorStyle writes to: the area if there is one, else the
// interactor. The result can be null, so callers have to test it.
vtkInteractorStyle* Slicer::GetCurrentInteractorStyle() const
{
  if (ViewportSlots* areas = ViewportSlots::Of(RenderWindow))
  {
    return areas->Style(mArea);
  }
  vtkRenderWindowInteractor* interactor = RenderWindow ? RenderWindow->GetInteractor() : nullptr;
  return interactor ? vtkInteractorStyle::SafeDownCast(interactor->GetInteractorStyle()) : nullptr;
}

// Describes the viewer's input. After SetImage that is the reslice output, so slice numbers and
// cursor positions refer to the transformed image and not to the source image's own grid.
bool Slicer::GetInputGeometry(double origin[3], double spacing[3], int wholeExtent[6])
{
  return OutputGeometry(GetInputAlgorithm(), origin, spacing, wholeExtent);
}

// Makes an image and its transform the view's input. Both are required: if either is null, the
// view keeps what it shows. The filter is created and registered once, and later images only
// replace its input and transform.
void Slicer::SetImage(vtkImageData* image, vtkTransform* transform)
{
  if (!image || !transform)
  {
    return;
  }
  mImage = image;
  mTransform = transform;
  if (!mReslice)
  {
    mReslice = NewLayerReslice(1.0);
    StreamedOutputs()[mReslice->GetOutputDataObject(0)] = mReslice;
  }
  mReslice->SetResliceTransform(transform);
  mReslice->SetInputData(image);
  // Layers set up before the image follow its transform too.
  if (mMaskReslice)
  {
    mMaskReslice->SetResliceTransform(transform);
  }
  if (mOverlayReslice)
  {
    mOverlayReslice->SetResliceTransform(transform);
  }
  mReslice->UpdateInformation();
  SetInputConnection(mReslice->GetOutputPort());

  double origin[3], spacing[3];
  int extent[6];
  if (!OutputGeometry(mReslice, origin, spacing, extent))
  {
    return;
  }
  const int axis = SliceOrientation;
  if (Slice < extent[2 * axis] || Slice >= extent[2 * axis + 1])
  {
    Slice = static_cast<int>(std::floor((extent[2 * axis] + extent[2 * axis + 1]) * 0.5));
  }
  int sliceExtent[6];
  std::copy(extent, extent + 6, sliceExtent);
  sliceExtent[2 * axis] = Slice;
  sliceExtent[2 * axis + 1] = Slice;
  // Computes the one slice about to be shown. The information pass above supplied only the
  // geometry, so until this call the new image's voxels have not been resliced.
  mReslice->UpdateExtent(sliceExtent);
  UpdateDisplayExtent();
}

// Selects the slicing axis and starts at the middle slice. An orientation outside the three known
// ones is reported and changes nothing.
void Slicer::SetSliceOrientation(int orientation)
{
  double origin[3], spacing[3];
  int extent[6];
  if (GetInputGeometry(origin, spacing, extent) && extent[5] - extent[4] < 3)
  {
    // Fewer than four slices along z: only the axial view makes sense.
    orientation = SLICE_ORIENTATION_XY;
  }
  if (orientation < SLICE_ORIENTATION_YZ || orientation > SLICE_ORIENTATION_XY)
  {
    vtkErrorMacro("Error - invalid slice orientation " << orientation);
    return;
  }
  SliceOrientation = orientation;
  if (GetInputAlgorithm())
  {
    int range[2];
    GetSliceRange(range[0], range[1]);
    // A range of 0 to 9 starts at slice 4, because 4.5 is rounded down.
    Slice = static_cast<int>(std::floor((range[0] + range[1]) * 0.5));
  }
  UpdateOrientation();
  UpdateDisplayExtent();
  if (Renderer && GetInput())
  {
    vtkCamera* camera = Renderer->GetActiveCamera();
    // ResetCamera recentres the view but also changes the parallel scale; saving the scale and
    // setting it again keeps the user's zoom.
    const double scale = camera->GetParallelScale();
    Renderer->ResetCamera();
    camera->SetParallelScale(scale);
  }
}

void Slicer::UpdateOrientation()
{
  vtkCamera* camera = Renderer ? Renderer->GetActiveCamera() : nullptr;
  if (!camera)
  {
    return;
  }
  // Position and focal point give only the viewing direction here; the reset in
  // SetSliceOrientation then finds the distance. Together with the view-up vectors this puts +y on
  // the right in the sagittal view and +x on the right in the coronal and axial views, with +z up
  // in the first two and -y up in the axial one.
  switch (SliceOrientation)
  {
    case SLICE_ORIENTATION_YZ:
      mCornerAnnotation->SetText(0, "Sagittal");
      camera->SetFocalPoint(0, 0, 0);
      camera->SetPosition(1, 0, 0);
      camera->SetViewUp(0, 0, 1);
      break;
    case SLICE_ORIENTATION_XZ:
      mCornerAnnotation->SetText(0, "Coronal");
      camera->SetFocalPoint(0, 0, 0);
      camera->SetPosition(0, -1, 0);
      camera->SetViewUp(0, 0, 1);
      break;
    case SLICE_ORIENTATION_XY:
      mCornerAnnotation->SetText(0, "Axial");
      camera->SetFocalPoint(0, 0, 0);
      camera->SetPosition(0, 0, -1);
      camera->SetViewUp(0, -1, 0);
      break;
    default:
      break;
  }
}

// Holds the slice to the input's range and moves the view there. Without an input the number is
// stored as given.
void Slicer::SetSlice(int slice)
{
  if (GetInputAlgorithm())
  {
    int range[2];
    GetSliceRange(range[0], range[1]);
    // With a range of 0 to 9 a request for 12 shows slice 9. The inner maximum keeps the upper
    // limit from falling below the lower one, which std::clamp does not allow.
    slice = std::clamp(slice, range[0], std::max(range[0], range[1]));
  }
  // Tested after clamping, so scrolling on past the last slice neither marks the viewer modified
  // nor updates any extent.
  if (slice == Slice)
  {
    return;
  }
  Slice = slice;
  Modified();
  UpdateDisplayExtent();
}

int* Slicer::GetDisplayExtent()
{
  return ImageActor->GetDisplayExtent();
}

// Moves the layer's sampling planes along the view axis onto planes of the image, so that stepping
// one image slice steps one layer slice. In the plane of the view the layer keeps its own spacing
// and origin. Without an image there is nothing to align to, and the layer is left as it is.
void Slicer::AlignLayerReslice(vtkImageReslice* layerReslice)
{
  double imageOrigin[3], imageSpacing[3];
  int imageExtent[6];
  if (!layerReslice || !mReslice || !OutputGeometry(mReslice, imageOrigin, imageSpacing, imageExtent))
  {
    return;
  }
  // Returns to the filter's default geometry first. Otherwise the values set by an earlier call,
  // perhaps for another orientation, would be read back below as the layer's own.
  layerReslice->SetOutputOriginToDefault();
  layerReslice->SetOutputSpacingToDefault();
  double origin[3], spacing[3];
  int extent[6];
  if (!OutputGeometry(layerReslice, origin, spacing, extent))
  {
    return;
  }
  const int axis = SliceOrientation;
  spacing[axis] = imageSpacing[axis];
  // Picks the first image plane at or after the layer's start. With image origin 10, image spacing
  // 2 and layer origin 13, the ceiling of 1.5 is 2 and the layer starts at 14.
  origin[axis] =
    imageOrigin[axis] + imageSpacing[axis] * std::ceil((origin[axis] - imageOrigin[axis]) / imageSpacing[axis]);
  layerReslice->SetOutputSpacing(spacing);
  layerReslice->SetOutputOrigin(origin);
  layerReslice->UpdateInformation();
}

// Shows in a layer the region the image shows, expressed in the layer's own indices. Alignment
// comes first because it changes the layer's geometry, which the conversion then reads.
void Slicer::UpdateLayerDisplayExtent(vtkImageReslice* layerReslice, vtkImageActor* layerActor,
                                      const int imageDisplayExtent[6])
{
  double imageOrigin[3], imageSpacing[3], layerOrigin[3], layerSpacing[3];
  int imageExtent[6], layerExtent[6];
  AlignLayerReslice(layerReslice);
  if (!OutputGeometry(mReslice, imageOrigin, imageSpacing, imageExtent) ||
      !OutputGeometry(layerReslice, layerOrigin, layerSpacing, layerExtent))
  {
    return;
  }
  int converted[6];
  for (int bound = 0; bound < 6; ++bound)
  {
    const int k = bound / 2;
    // Goes from image index to position to layer index. Image index 10 with spacing 1 and origin 0
    // lies at 10; in a layer with origin 2 and spacing 2 that is index 4. Index 11 gives 4.5 and
    // also lands on 4.
    converted[bound] = static_cast<int>(
      std::floor((imageDisplayExtent[bound] * imageSpacing[k] + imageOrigin[k] - layerOrigin[k]) / layerSpacing[k]));
  }
  // The image can reach beyond the layer, so the converted indices may lie outside the layer's
  // data until they are clipped.
  ClipDisplayedExtent(converted, layerExtent);
  layerActor->SetDisplayExtent(converted);
}

// Brings everything that depends on the shown slice into line with Slice and SliceOrientation. It
// draws nothing itself, and returns early without an input or its geometry.
void Slicer::UpdateDisplayExtent()
{
  vtkAlgorithm* input = GetInputAlgorithm();
  if (!input || !ImageActor)
  {
    return;
  }
  double origin[3], spacing[3];
  int extent[6];
  if (!OutputGeometry(input, origin, spacing, extent))
  {
    return;
  }
  const int axis = SliceOrientation;
  int displayExtent[6];
  std::copy(extent, extent + 6, displayExtent);
  // Clamps only what is displayed; Slice itself keeps its value.
  const int shown = std::max(extent[2 * axis], std::min(extent[2 * axis + 1], Slice));
  displayExtent[2 * axis] = shown;
  displayExtent[2 * axis + 1] = shown;
  ImageActor->SetDisplayExtent(displayExtent);

  // A hidden layer is skipped and keeps its old display extent until an update finds it visible
  // again.
  if (mOverlay && mOverlayActor && mOverlayActor->GetVisibility())
  {
    UpdateLayerDisplayExtent(mOverlayReslice, mOverlayActor, displayExtent);
  }
  if (mMask && mMaskActor && mMaskActor->GetVisibility())
  {
    UpdateLayerDisplayExtent(mMaskReslice, mMaskActor, displayExtent);
  }

  vtkCamera* camera = Renderer ? Renderer->GetActiveCamera() : nullptr;
  if (mCrossActor)
  {
    double bounds[6];
    ImageActor->GetBounds(bounds);
    if (mClipBox)
    {
      // The slab of the current slice: only points on the shown slice are drawn.
      const double halfSpacing = std::fabs(spacing[axis]) * 0.5;
      double slab[6];
      std::copy(bounds, bounds + 6, slab);
      // A slice at 10 with spacing 2 gives a slab from 9 to 11, so the slabs of neighbouring
      // slices meet without a gap.
      slab[2 * axis] = bounds[2 * axis] - halfSpacing;
      slab[2 * axis + 1] = bounds[2 * axis + 1] + halfSpacing;
      mClipBox->SetBounds(slab);
      if (mCrossClipper && mCrossClipper->GetInput() && vtkPolyData::SafeDownCast(mCrossGlyph->GetInput()) &&
          vtkPolyData::SafeDownCast(mCrossGlyph->GetInput())->GetNumberOfPoints() > 0)
      {
        // Marks the glyph filter as changed, so that the update runs it even if its input reports
        // no change.
        mCrossGlyph->Modified();
        mCrossGlyph->Update();
        mCrossClipper->Update();
        mCrossMapper->Update();
      }
    }
    // Crosses and circles one millimetre in front of the slice: in the slice
    // plane itself the image hides them.
    if (camera)
    {
      double position[3] = { 0.0, 0.0, 0.0 };
      // The sign depends on the camera's side. With the slice at 0 and the camera at -300 the
      // shift is -1, towards the camera; with the camera at 300 it is 1.
      position[axis] = bounds[2 * axis] > camera->GetPosition()[axis] ? -1.0 : 1.0;
      mCrossActor->SetPosition(position);
      if (mCircleActor)
      {
        mCircleActor->SetPosition(position);
      }
    }
  }

  if (!Renderer)
  {
    return;
  }
  vtkInteractorStyle* style = GetCurrentInteractorStyle();
  // A style that adjusts the clipping range by itself gets the renderer's automatic range; the
  // narrow range below is for the other cases, including a view without a style.
  if (style && style->GetAutoAdjustCameraClippingRange())
  {
    Renderer->ResetCameraClippingRange();
    return;
  }
  if (camera)
  {
    double bounds[6];
    ImageActor->GetBounds(bounds);
    const double distance = std::fabs(bounds[2 * axis] - camera->GetPosition()[axis]);
    const double meanSpacing = (spacing[0] + spacing[1] + spacing[2]) / 3.0;
    // Keeps three mean voxel spacings on either side of the slice: at a distance of 100 and a mean
    // spacing of 1 the range is 97 to 103.
    camera->SetClippingRange(distance - 3.0 * meanSpacing, distance + 3.0 * meanSpacing);
  }
}

// Converts an extent between the grids of two images by way of positions, rounding down. The
// result is not limited to the target's extent; ClipDisplayedExtent does that.
void Slicer::ConvertImageToImageDisplayExtent(vtkImageData* source, const int sourceExtent[6], vtkImageData* target,
                                              int targetExtent[6])
{
  double sourceOrigin[3], sourceSpacing[3], targetOrigin[3], targetSpacing[3];
  source->GetOrigin(sourceOrigin);
  source->GetSpacing(sourceSpacing);
  target->GetOrigin(targetOrigin);
  target->GetSpacing(targetSpacing);
  for (int bound = 0; bound < 6; ++bound)
  {
    const int k = bound / 2;
    targetExtent[bound] = static_cast<int>(
      std::floor((sourceExtent[bound] * sourceSpacing[k] + sourceOrigin[k] - targetOrigin[k]) / targetSpacing[k]));
  }
}

// Limits an extent to the bounds in place. Overlap is decided for all tested axes before anything
// is changed, so a miss along one axis collapses the others too.
void Slicer::ClipDisplayedExtent(int extent[6], int bounds[6])
{
  int axes = 3;
  // Data one slice thick in z is shown whatever z was asked for; z is then left out of the overlap
  // test.
  if (bounds[4] == bounds[5])
  {
    extent[4] = bounds[4];
    extent[5] = bounds[4];
    axes = 2;
  }
  bool overlaps = true;
  for (int k = 0; k < axes; ++k)
  {
    if (extent[2 * k] > bounds[2 * k + 1] || extent[2 * k + 1] < bounds[2 * k])
    {
      overlaps = false;
    }
  }
  for (int k = 0; k < axes; ++k)
  {
    if (overlaps)
    {
      extent[2 * k] = std::clamp(extent[2 * k], bounds[2 * k], bounds[2 * k + 1]);
      extent[2 * k + 1] = std::clamp(extent[2 * k + 1], bounds[2 * k], bounds[2 * k + 1]);
    }
    else
    {
      // Without overlap the extent shrinks to the single voxel at the lower corner: 20 to 30
      // against bounds 0 to 9 becomes 0 to 0. This is a valid extent, where clamping one end alone
      // could leave an inverted one.
      extent[2 * k] = bounds[2 * k];
      extent[2 * k + 1] = bounds[2 * k];
    }
  }
}

// Stores the cursor position, snapped to a voxel centre of the input. It neither changes the slice
// nor draws; PrepareRender uses the position at the next render.
void Slicer::SetCurrentPosition(double x, double y, double z)
{
  double origin[3], spacing[3];
  int extent[6];
  if (!GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  const double position[3] = { x, y, z };
  for (int k = 0; k < 3; ++k)
  {
    const int index =
      std::clamp(RoundHalfAwayFromZero((position[k] - origin[k]) / spacing[k]), extent[2 * k], extent[2 * k + 1]);
    // With origin 0 and spacing 2 the position 5.2 is index 2.6, rounded to 3, and is stored as 6.
    // Positions outside the image end on its border voxel.
    mCurrent[k] = index * spacing[k] + origin[k];
  }
}

// Puts the cursor in the middle of the displayed slice. Along the view axis both display bounds
// are the same, so the cursor stays on that slice.
void Slicer::SetInitPosition()
{
  double origin[3], spacing[3];
  int extent[6];
  if (!GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  const int* displayExtent = ImageActor->GetDisplayExtent();
  for (int k = 0; k < 3; ++k)
  {
    // The conversion drops the fraction: bounds 0 and 9 give index 4.
    const int index = static_cast<int>((displayExtent[2 * k] + displayExtent[2 * k + 1]) * 0.5);
    mCurrent[k] = index * spacing[k] + origin[k];
  }
}

void Slicer::SetActive(bool active)
{
  mActive = active;
  if (active)
  {
    // Green marks the active view, red an inactive one; red is also the colour the constructor
    // gives the cursor.
    SetCursorColor(0.1, 1.0, 0.1);
  }
  else
  {
    SetCursorColor(1.0, 0.1, 0.1);
  }
}

void Slicer::SetCursorColor(double r, double g, double b)
{
  mCursorActor->GetProperty()->SetColor(r, g, b);
}

void Slicer::SetCursorVisibility(bool visible)
{
  mCursorActor->SetVisibility(visible);
}

bool Slicer::GetCursorVisibility() const
{
  return mCursorActor->GetVisibility() != 0;
}

// Sets the window in the colour table, if there is one, and in the base viewer. Values are mapped
// through the table's own range, so both have to agree.
void Slicer::SetColorWindow(double window)
{
  if (vtkScalarsToColors* table = WindowLevel->GetLookupTable())
  {
    const double level = GetColorLevel();
    // The absolute value keeps the range in ascending order for a negative window. Level 40 with
    // window 400 or -400 gives -160 to 240.
    table->SetRange(level - std::fabs(window) * 0.5, level + std::fabs(window) * 0.5);
    table->Build();
  }
  vtkImageViewer2::SetColorWindow(window);
}

void Slicer::SetColorLevel(double level)
{
  if (vtkScalarsToColors* table = WindowLevel->GetLookupTable())
  {
    // The window stays as it was and the range moves with the level: window 100 at level 50 covers
    // 0 to 100.
    const double window = GetColorWindow();
    table->SetRange(level - std::fabs(window) * 0.5, level + std::fabs(window) * 0.5);
    table->Build();
  }
  vtkImageViewer2::SetColorLevel(level);
}

void Slicer::SetOpacity(double opacity)
{
  ImageActor->SetOpacity(opacity);
}

void Slicer::SetDisplayMode(bool show)
{
  Renderer->SetDraw(show);
  if (show)
  {
    UpdateDisplayExtent();
  }
}

bool Slicer::GetDisplayMode() const
{
  return Renderer && Renderer->GetDraw() != 0;
}

void Slicer::ResetCamera()
{
  if (Renderer)
  {
    Renderer->ResetCamera();
  }
}

// Looks at the slice from its other side. With the view-up direction unchanged the picture is
// mirrored left to right.
void Slicer::FlipHorizontalView()
{
  vtkCamera* camera = Renderer ? Renderer->GetActiveCamera() : nullptr;
  if (!camera)
  {
    return;
  }
  double position[3];
  camera->GetPosition(position);
  position[SliceOrientation] = -position[SliceOrientation];
  camera->SetPosition(position);
  Renderer->ResetCameraClippingRange();
  // The landmark actors are shifted towards the camera, so their offset has to be chosen again
  // once the camera has changed sides.
  UpdateDisplayExtent();
}

void Slicer::FlipVerticalView()
{
  vtkCamera* camera = Renderer ? Renderer->GetActiveCamera() : nullptr;
  if (!camera)
  {
    return;
  }
  // The horizontal flip mirrors left and right, and reversing the view-up vector turns the picture
  // by half a turn. Together they leave a mirroring of top and bottom only.
  FlipHorizontalView();
  double up[3];
  camera->GetViewUp(up);
  camera->SetViewUp(-up[0], -up[1], -up[2]);
  UpdateDisplayExtent();
}

void Slicer::SetImageSeriesDescription(const std::string& description)
{
  // Uses the upper left text position; position 0 is taken by the orientation name that
  // UpdateOrientation writes.
  mCornerAnnotation->SetText(2, description.c_str());
}

// Sets up or reuses the mask's chain of reslice filter, colour table, mapper and actor. A null
// mask is ignored; RemoveMask is the way to take a mask away. It may come before SetImage, which
// then passes its transform on to the mask's filter.
void Slicer::SetMask(vtkImageData* mask)
{
  if (!mask)
  {
    return;
  }
  mMask = mask;
  if (!mMaskReslice)
  {
    mMaskReslice = NewLayerReslice(0.0);
  }
  if (mTransform)
  {
    mMaskReslice->SetResliceTransform(mTransform);
  }
  mMaskReslice->SetInputData(mask);
  mMaskReslice->UpdateInformation();

  // Label colours; label 0 is transparent, 1-9 carry the mask opacity.
  static constexpr double labelColours[MaskLabelCount][3] = { { 0.0, 0.0, 0.0 }, { 1.0, 0.0, 0.0 }, { 0.0, 1.0, 0.0 },
                                                              { 1.0, 1.0, 0.0 }, { 0.0, 0.0, 1.0 }, { 1.0, 0.0, 1.0 },
                                                              { 0.0, 1.0, 1.0 }, { 1.0, 0.5, 0.5 }, { 0.5, 1.0, 0.5 },
                                                              { 0.5, 0.5, 1.0 } };
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(MaskLabelCount);
  // Ten entries over the range 0 to 9 give each whole label its own entry, so label 3 gets the
  // fourth colour.
  table->SetTableRange(0.0, MaskLabelCount - 1.0);
  // Fills in the default colours first; the loop then replaces every one of them.
  table->Build();
  for (int label = 0; label < MaskLabelCount; ++label)
  {
    const double alpha = label == 0 ? 0.0 : mMaskOpacity;
    table->SetTableValue(label, labelColours[label][0], labelColours[label][1], labelColours[label][2], alpha);
  }
  // Colours of values beyond the labels while a label map hides labels.
  table->SetAboveRangeColor(0.0, 0.0, 0.0, 0.0);
  table->SetBelowRangeColor(0.0, 0.0, 0.0, 0.0);
  mMaskTable = table;
  // Remembers the alpha the table was made with, so that a label hidden for a while can be shown
  // again at the same strength.
  mMaskLabelAlpha = mMaskOpacity;
  // The mask may already carry a choice of labels made in another view, and the new table has to
  // start with it.
  ApplyMaskLabelVisibility();

  if (!mMaskMapper)
  {
    mMaskMapper = vtkSmartPointer<vtkImageMapToColors>::New();
  }
  mMaskMapper->SetLookupTable(table);
  mMaskMapper->SetOutputFormatToRGBA();
  mMaskMapper->SetInputConnection(mMaskReslice->GetOutputPort());
  mMaskMapper->UpdateInformation();

  if (!mMaskActor)
  {
    mMaskActor = vtkSmartPointer<MaskSliceActor>::New();
    mMaskActor->GetMapper()->SetInputConnection(mMaskMapper->GetOutputPort());
    mMaskActor->GetMapper()->StreamingOn();
    mMaskActor->PickableOff();
    mMaskActor->VisibilityOn();
    mMaskActor->InterpolateOff();
    mMaskActor->GetMapper()->BorderOn();
    // Runs whenever a mask actor is created, so also for the first mask after RemoveMask.
    // Replacing a mask that is present leaves the image's opacity alone.
    ImageActor->SetOpacity(0.75);
  }
  if (Renderer)
  {
    Renderer->AddViewProp(mMaskActor);
  }
  AlignLayerReslice(mMaskReslice);
  UpdateDisplayExtent();
}

// Takes the mask out of the view. The reslice filter is kept for the next SetMask, and the choice
// of shown labels stays with the mask image, so it applies again if the same mask returns.
void Slicer::RemoveMask()
{
  if (!mMaskActor)
  {
    return;
  }
  if (Renderer)
  {
    Renderer->RemoveViewProp(mMaskActor);
  }
  mMask = nullptr;
  mMaskActor = nullptr;
  mMaskMapper = nullptr;
  mMaskTable = nullptr;
}

void Slicer::SetMaskOpacity(double opacity)
{
  // std::clamp would pass a NaN through unchanged, so it is refused here.
  if (std::isnan(opacity))
  {
    return;
  }
  // Values above 1 are tenths (the drawing panel's 0-10 scale). The layer and
  // the colour table get the same value, held to [0, 1].
  mMaskOpacity = std::clamp(opacity > 1.0 ? opacity / 10.0 : opacity, 0.0, 1.0);
  if (mMaskActor)
  {
    mMaskActor->SetOpacity(mMaskOpacity);
    Render();
  }
}

// Follows the steps of SetMask, but colours the values by window and level instead of a label
// table. The caller reaches those settings through GetOverlayMapper.
void Slicer::SetOverlay(vtkImageData* overlay)
{
  if (!overlay)
  {
    return;
  }
  mOverlay = overlay;
  if (!mOverlayReslice)
  {
    mOverlayReslice = NewLayerReslice(1.0);
  }
  if (mTransform)
  {
    mOverlayReslice->SetResliceTransform(mTransform);
  }
  mOverlayReslice->SetInputData(overlay);
  mOverlayReslice->UpdateInformation();
  if (!mOverlayMapper)
  {
    mOverlayMapper = vtkSmartPointer<vtkImageMapToWindowLevelColors>::New();
  }
  mOverlayMapper->SetInputConnection(mOverlayReslice->GetOutputPort());
  mOverlayMapper->UpdateInformation();
  if (!mOverlayActor)
  {
    mOverlayActor = vtkSmartPointer<vtkImageActor>::New();
    mOverlayActor->GetMapper()->SetInputConnection(mOverlayMapper->GetOutputPort());
    mOverlayActor->GetMapper()->StreamingOn();
    mOverlayActor->PickableOff();
    mOverlayActor->VisibilityOn();
    // An opacity chosen while there was no overlay takes effect here.
    mOverlayActor->SetOpacity(mOverlayOpacity);
    mOverlayActor->InterpolateOff();
    mOverlayActor->GetMapper()->BorderOn();
  }
  if (Renderer)
  {
    Renderer->AddViewProp(mOverlayActor);
  }
  AlignLayerReslice(mOverlayReslice);
  UpdateDisplayExtent();
}

// Drops the actor and the mapper, so a later overlay starts with a new mapper and its default
// window and level. The reslice filter is kept and reused.
void Slicer::RemoveOverlay()
{
  if (!mOverlayActor)
  {
    return;
  }
  if (Renderer)
  {
    Renderer->RemoveViewProp(mOverlayActor);
  }
  mOverlay = nullptr;
  mOverlayActor = nullptr;
  mOverlayMapper = nullptr;
}

void Slicer::SetOverlayOpacity(double opacity)
{
  mOverlayOpacity = opacity;
  if (mOverlayActor)
  {
    mOverlayActor->SetOpacity(opacity);
    if (RenderWindow)
    {
      RenderWindow->Render();
    }
  }
}

// Shows a set of landmarks as crosses, number labels and circles. Each of the three chains is
// built on the first call and later only gets new data and colours. The label offset and the plane
// of the circles are taken from the orientation at the time of the call. A null list or type -1
// leaves the present landmarks as they are.
void Slicer::SetLandmarks(Landmarks* landmarks, int type)
{
  if (!landmarks || type == -1)
  {
    return;
  }
  mLandmarkList = landmarks;
  mLandmarkType = type;
  double colour[3];
  ColourOfPointKind(type, colour);
  if (!mClipBox)
  {
    mClipBox = vtkSmartPointer<vtkBox>::New();
  }

  // Crosses 6 mm wide on each axis at every point.
  if (!mCross)
  {
    mCross = vtkSmartPointer<vtkCursor3D>::New();
    mCross->SetFocalPoint(0.0, 0.0, 0.0);
    mCross->SetModelBounds(-3, 3, -3, 3, -3, 3);
    mCross->AllOff();
    mCross->AxesOn();
    mCrossGlyph = vtkSmartPointer<vtkGlyph3D>::New();
    mCrossGlyph->SetSourceConnection(mCross->GetOutputPort());
    // Keeps the crosses at one size whatever scalars the points carry.
    mCrossGlyph->SetScaleModeToDataScalingOff();
    mCrossClipper = vtkSmartPointer<vtkClipPolyData>::New();
    // A box function is negative inside the box, and the clipper normally keeps the positive side.
    // Inside-out makes it keep what lies within the slab.
    mCrossClipper->InsideOutOn();
    mCrossClipper->SetClipFunction(mClipBox);
    mCrossClipper->SetInputConnection(mCrossGlyph->GetOutputPort());
    mCrossMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mCrossMapper->SetInputConnection(mCrossClipper->GetOutputPort());
    mCrossMapper->ScalarVisibilityOff();
    mCrossActor = vtkSmartPointer<vtkActor>::New();
    mCrossActor->SetMapper(mCrossMapper);
    mCrossActor->PickableOff();
  }
  mCrossGlyph->SetInputData(landmarks->mIdPolyData);
  mCrossActor->GetProperty()->SetColor(colour);
  mCrossActor->GetProperty()->SetOpacity(0.7);
  mCrossActor->SetVisibility(mLandmarksVisibility);

  // Number labels (the point's id) beside each point, in the plane of the view.
  if (!mLabelPoints)
  {
    // The clipper works on cells, so the bare points are first turned into vertex cells.
    mLabelPoints = vtkSmartPointer<vtkVertexGlyphFilter>::New();
    mLabelClipper = vtkSmartPointer<vtkClipPolyData>::New();
    mLabelClipper->InsideOutOn();
    mLabelClipper->SetClipFunction(mClipBox);
    mLabelClipper->SetInputConnection(mLabelPoints->GetOutputPort());
    mLabelMapper = vtkSmartPointer<vtkLabeledDataMapper>::New();
    mLabelMapper->SetInputConnection(mLabelClipper->GetOutputPort());
    mLabelMapper->SetLabelModeToLabelScalars();
    mLabelMapper->SetLabelFormat("%.0f");
    mLabelMapper->SetFieldDataName("index");
    mLabelActor = vtkSmartPointer<vtkActor2D>::New();
    mLabelActor->SetMapper(mLabelMapper);
    mLabelActor->PickableOff();
  }
  mLabelPoints->SetInputData(landmarks->mIdPolyData);
  vtkTextProperty* text = mLabelMapper->GetLabelTextProperty();
  text->SetColor(colour);
  text->SetFontSize(10);
  text->ShadowOff();
  text->SetOpacity(0.7);
  auto labelShift = vtkSmartPointer<vtkTransform>::New();
  // Each offset moves the label 3 to the right and 3 up on the screen in the orientation's initial
  // view. In the axial view up is -y, hence the negative y.
  switch (SliceOrientation)
  {
    case SLICE_ORIENTATION_YZ:
      labelShift->Translate(0, 3, 3);
      break;
    case SLICE_ORIENTATION_XZ:
      labelShift->Translate(3, 0, 3);
      break;
    default:
      labelShift->Translate(3, -3, 0);
      break;
  }
  mLabelMapper->SetTransform(labelShift);
  mLabelActor->SetVisibility(mLandmarksVisibility);

  // Circles of each point's radius (millimetres) in the plane of the view.
  if (!mCircle)
  {
    mCircle = vtkSmartPointer<vtkRegularPolygonSource>::New();
    mCircle->SetNumberOfSides(50);
    mCircle->GeneratePolygonOff();
    mCircle->GeneratePolylineOn();
    mCircle->SetRadius(1.0);
    mCircle->SetCenter(0.0, 0.0, 0.0);
    mCircleGlyph = vtkSmartPointer<vtkGlyph3D>::New();
    mCircleGlyph->SetSourceConnection(mCircle->GetOutputPort());
    // The source circle has radius 1, so scaling by a scalar of 4 draws a circle of radius 4.
    mCircleGlyph->SetScaleModeToScaleByScalar();
    mCircleClipper = vtkSmartPointer<vtkClipPolyData>::New();
    mCircleClipper->InsideOutOn();
    mCircleClipper->SetClipFunction(mClipBox);
    mCircleClipper->SetInputConnection(mCircleGlyph->GetOutputPort());
    mCircleMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mCircleMapper->SetInputConnection(mCircleClipper->GetOutputPort());
    mCircleMapper->ScalarVisibilityOff();
    mCircleActor = vtkSmartPointer<vtkActor>::New();
    mCircleActor->SetMapper(mCircleMapper);
    mCircleActor->PickableOff();
  }
  // The normal follows the view axis, so a circle lies flat in its slice and the slab does not cut
  // it into short pieces.
  switch (SliceOrientation)
  {
    case SLICE_ORIENTATION_YZ:
      mCircle->SetNormal(1, 0, 0);
      break;
    case SLICE_ORIENTATION_XZ:
      mCircle->SetNormal(0, 1, 0);
      break;
    default:
      mCircle->SetNormal(0, 0, 1);
      break;
  }
  mCircleGlyph->SetInputData(landmarks->mRadiusPolyData);
  mCircleActor->GetProperty()->SetColor(colour);
  mCircleActor->SetVisibility(mLandmarksVisibility);

  // A newly made clip box does not know the slice yet; this call gives it the slab before the
  // actors are added to the renderer.
  UpdateDisplayExtent();
  if (Renderer)
  {
    Renderer->AddViewProp(mCrossActor);
    Renderer->AddViewProp(mLabelActor);
    Renderer->AddViewProp(mCircleActor);
  }
}

void Slicer::UpdateLandmarks()
{
  if (mCrossGlyph && vtkPolyData::SafeDownCast(mCrossGlyph->GetInput()) &&
      vtkPolyData::SafeDownCast(mCrossGlyph->GetInput())->GetNumberOfPoints() > 0)
  {
    // Forces the crosses to be built again from the current points, even if the point data was not
    // marked as modified.
    mCrossGlyph->Modified();
    mCrossGlyph->Update();
  }
}

void Slicer::SetLandmarksVisibility(bool visible)
{
  // Stored as well as applied, so landmarks set later start with the same visibility.
  mLandmarksVisibility = visible ? 1 : 0;
  if (mCrossActor)
  {
    mCrossActor->SetVisibility(mLandmarksVisibility);
  }
  if (mLabelActor)
  {
    mLabelActor->SetVisibility(mLandmarksVisibility);
  }
  if (mCircleActor)
  {
    mCircleActor->SetVisibility(mLandmarksVisibility);
  }
}

namespace
{
// The labels a mask's views show, kept in the mask's information: ten flags
// for labels 0 ... 9 (1 shown). Without the entry every label is shown.
vtkInformationIntegerVectorKey* ShownMaskLabelsKey()
{
  // An information object finds its entries by the key object, so every view has to use this one
  // instance. It is made on first use and lives as long as the program.
  static vtkInformationIntegerVectorKey* key =
    new vtkInformationIntegerVectorKey("ShownMaskLabels", "TevraSlicer", MaskLabelCount);
  return key;
}

// Fills the ten flags and tells whether the mask carries a label map. The result is needed besides
// the flags, because a map with all flags set and no map at all treat values beyond the labels
// differently.
bool ShownMaskLabels(vtkImageData* mask, int shown[MaskLabelCount])
{
  vtkInformation* information = mask ? mask->GetInformation() : nullptr;
  if (!information || !information->Has(ShownMaskLabelsKey()) ||
      information->Length(ShownMaskLabelsKey()) != MaskLabelCount)
  {
    std::fill(shown, shown + MaskLabelCount, 1);
    return false;
  }
  information->Get(ShownMaskLabelsKey(), shown);
  return true;
}
} // namespace

// Copies the mask's label flags into this view's table as alpha values. Label 0 is left out, since
// it is transparent in either case. PrepareRender calls this before each draw with a visible mask,
// so it has to be cheap when nothing changed.
void Slicer::ApplyMaskLabelVisibility()
{
  if (!mMaskTable)
  {
    return;
  }
  int shown[MaskLabelCount];
  const bool hiding = ShownMaskLabels(mMask, shown);
  // Only real changes touch the table: a modified table maps the mask again.
  for (int label = 1; label < MaskLabelCount; ++label)
  {
    double rgba[4];
    // The alpha reads back rounded: 0.25 is kept as 64/255, about 0.251. An exact comparison would
    // see a change every time and have the mask coloured again at each render.
    mMaskTable->GetTableValue(label, rgba);
    const double alpha = shown[label] ? mMaskLabelAlpha : 0.0;
    // The table keeps 8-bit colours: compare to within half a step.
    if (std::fabs(rgba[3] - alpha) > 0.5 / 255.0)
    {
      rgba[3] = alpha;
      mMaskTable->SetTableValue(label, rgba);
    }
  }
  // Values beyond the labels follow the nearest label's colour while every
  // label is shown, and are hidden while a label map is shown.
  if (static_cast<bool>(mMaskTable->GetUseAboveRangeColor()) != hiding)
  {
    mMaskTable->SetUseAboveRangeColor(hiding);
    mMaskTable->SetUseBelowRangeColor(hiding);
  }
}

// Starts a label map that shows a single label. A number outside 0 to 9 matches no flag and so
// hides every label.
void Slicer::ShowLabelOnMap(int label)
{
  if (!mMask)
  {
    return;
  }
  int shown[MaskLabelCount];
  for (int k = 0; k < MaskLabelCount; ++k)
  {
    shown[k] = k == label ? 1 : 0;
  }
  // Stored on the mask, so other views of it pick up the choice when they next prepare to render.
  mMask->GetInformation()->Set(ShownMaskLabelsKey(), shown, MaskLabelCount);
  ApplyMaskLabelVisibility();
}

// Extends an existing label map: after ShowLabelOnMap(2), adding 5 shows labels 2 and 5.
void Slicer::AddLabelToMap(int label)
{
  int shown[MaskLabelCount];
  // With every label shown there is nothing to add.
  if (!mMask || !ShownMaskLabels(mMask, shown) || label < 0 || label >= MaskLabelCount)
  {
    return;
  }
  shown[label] = 1;
  mMask->GetInformation()->Set(ShownMaskLabelsKey(), shown, MaskLabelCount);
  ApplyMaskLabelVisibility();
}

void Slicer::ResetMap()
{
  if (!mMask)
  {
    return;
  }
  // Removes the entry instead of setting all flags, so that values beyond the labels get the
  // nearest label's colour again.
  mMask->GetInformation()->Remove(ShownMaskLabelsKey());
  ApplyMaskLabelVisibility();
}

// Reads one voxel component at a position given in voxel indices, not in world units. The rounded
// indices are returned through ix, iy and iz even when the read fails, and NaN stands for each
// kind of failure: no image, a voxel outside the data or a component that does not exist.
double Slicer::GetScalarComponentAsDouble(vtkImageData* image, double x, double y, double z, int& ix, int& iy, int& iz,
                                          int component)
{
  ix = RoundHalfAwayFromZero(x);
  iy = RoundHalfAwayFromZero(y);
  iz = RoundHalfAwayFromZero(z);
  if (!image)
  {
    return std::numeric_limits<double>::quiet_NaN();
  }
  vtkAlgorithm* producer = ProducerOf(image);
  int wholeExtent[6];
  double origin[3], spacing[3];
  if (!producer || !OutputGeometry(producer, origin, spacing, wholeExtent))
  {
    // Data without a registered filter is all in memory, so its own extent is the limit.
    image->GetExtent(wholeExtent);
  }
  const int index[3] = { ix, iy, iz };
  for (int k = 0; k < 3; ++k)
  {
    // Tested against the whole extent before the filter is asked, so that a voxel beyond the
    // volume is never requested.
    if (index[k] < wholeExtent[2 * k] || index[k] > wholeExtent[2 * k + 1])
    {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  if (producer)
  {
    // A streamed view holds only its shown slice: bring this one voxel up to date.
    const int voxel[6] = { ix, ix, iy, iy, iz, iz };
    producer->UpdateExtent(voxel);
  }
  // Read after the update, because the request above may have replaced the part of the volume held
  // in memory.
  const int* dataExtent = image->GetExtent();
  for (int k = 0; k < 3; ++k)
  {
    if (index[k] < dataExtent[2 * k] || index[k] > dataExtent[2 * k + 1])
    {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  if (component < 0 || component >= image->GetNumberOfScalarComponents())
  {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return image->GetScalarComponentAsDouble(ix, iy, iz, component);
}

void Slicer::Render()
{
  // When the batch takes the request, nothing is prepared or drawn here.
  if (SlicerRenderBatch::Defer(this))
  {
    return;
  }
  if (PrepareRender() && RenderWindow)
  {
    // One of several views in a window draws alone.
    if (ViewportSlots* areas = ViewportSlots::Of(RenderWindow))
    {
      areas->RenderSlot(mArea);
      return;
    }
    RenderWindow->Render();
  }
}

// Brings cursor, layers and crosses up to date without drawing. False means there is no input or
// no geometry to show, and Render then leaves the window alone.
bool Slicer::PrepareRender()
{
  if (!GetInput())
  {
    return false;
  }
  double origin[3], spacing[3];
  int extent[6];
  if (!GetInputGeometry(origin, spacing, extent))
  {
    return false;
  }
  if (mCursorActor->GetVisibility() && Renderer)
  {
    const int* displayExtent = ImageActor->GetDisplayExtent();
    double lowerCorner[3], upperCorner[3], snapped[3];
    bool onShownSlice = true;
    for (int k = 0; k < 3; ++k)
    {
      lowerCorner[k] = displayExtent[2 * k] * spacing[k] + origin[k];
      upperCorner[k] = displayExtent[2 * k + 1] * spacing[k] + origin[k];
      // Index from the current position; an unset position lies far outside.
      const double continuous = (mCurrent[k] - origin[k]) / spacing[k];
      int index = 0;
      // A value too large for an int must not be converted. The comparison also fails for NaN, so
      // both cases take the other branch and put the cursor off the slice.
      if (std::fabs(continuous) < 1e9)
      {
        index = RoundHalfAwayFromZero(continuous);
      }
      else
      {
        onShownSlice = false;
      }
      snapped[k] = index * spacing[k] + origin[k];
      // Along the view axis the two bounds are equal, so the crosshair is shown only on the slice
      // that contains the cursor.
      if (index < displayExtent[2 * k] || index > displayExtent[2 * k + 1])
      {
        onShownSlice = false;
      }
    }
    if (onShownSlice)
    {
      // The cursor's 2-D lines are drawn in the view's own pixels, from its
      // viewport's corner (the window's only with one view in it): the view
      // coordinates scaled to the viewport, as a whole window scales them.
      int width = 0, height = 0, left = 0, bottom = 0;
      Renderer->GetTiledSizeAndOrigin(&width, &height, &left, &bottom);
      auto toDisplay = [this, width, height](const double world[3], double display[3])
      {
        Renderer->SetWorldPoint(world[0], world[1], world[2], 1.0);
        Renderer->WorldToView();
        Renderer->GetViewPoint(display);
        // View coordinates run from -1 to 1 across the viewport: 0 in a view 400 pixels wide
        // becomes pixel 200.
        display[0] = (display[0] + 1.0) / 2.0 * width;
        display[1] = (display[1] + 1.0) / 2.0 * height;
      };
      double cursorPoint[3], lowerDisplay[3], upperDisplay[3];
      toDisplay(snapped, cursorPoint);
      toDisplay(lowerCorner, lowerDisplay);
      toDisplay(upperCorner, upperDisplay);
      // After a flip the lower corner of the slice can lie to the right of or above the upper one
      // on the screen, so each pair is put in order.
      mCursor->SetModelBounds(std::min(lowerDisplay[0], upperDisplay[0]), std::max(lowerDisplay[0], upperDisplay[0]),
                              std::min(lowerDisplay[1], upperDisplay[1]), std::max(lowerDisplay[1], upperDisplay[1]),
                              std::min(lowerDisplay[2], upperDisplay[2]), std::max(lowerDisplay[2], upperDisplay[2]));
      mCursor->OutlineOn();
      mCursor->SetFocalPoint(cursorPoint);
    }
    else
    {
      // The crosshair leaves the view; a frame drawn earlier stays.
      mCursor->SetFocalPoint(-1.0, -1.0, snapped[2]);
    }
  }

  if (mOverlay && mOverlayActor && mOverlayActor->GetVisibility())
  {
    // Asks only for the displayed part, which keeps the overlay's reslice filter from computing
    // its whole volume.
    mOverlayMapper->UpdateExtent(mOverlayActor->GetDisplayExtent());
  }
  if (mMask && mMaskActor && mMaskActor->GetVisibility())
  {
    // Another view may have changed which labels are shown.
    ApplyMaskLabelVisibility();
    // Comes after the label update, because a changed table makes the mapper colour the slice
    // again on this request.
    mMaskMapper->UpdateExtent(mMaskActor->GetDisplayExtent());
  }
  if (mCrossMapper && mCrossClipper && vtkPolyData::SafeDownCast(mCrossGlyph->GetInput()) &&
      vtkPolyData::SafeDownCast(mCrossGlyph->GetInput())->GetNumberOfPoints() > 0)
  {
    // Repeats the forced rebuild from UpdateDisplayExtent, so landmarks edited since the last
    // slice change appear in this frame.
    mCrossGlyph->Modified();
    mCrossGlyph->Update();
    mCrossClipper->Update();
    mCrossMapper->Update();
  }
  return true;
}
