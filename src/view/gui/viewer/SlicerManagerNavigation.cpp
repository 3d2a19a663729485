// SlicerManager: cursor positions carried between views and linked images,
// point edits from the views, and the signals that report them.
#include "Landmarks.h"
#include "SlicerManager.h"
#include "ViewGeometry.h"

#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <cmath>

namespace
{
using ViewGeometry::RoundHalfAwayFromZero;

// Continuous voxel index of a world position in a view's displayed image;
// false when the view shows no image or the index lies outside its extent
// (both bounds included).
bool VoxelIndexInside(Slicer* view, const double position[3], double index[3], double origin[3], double spacing[3])
{
  int extent[6];
  if (!view->GetInputGeometry(origin, spacing, extent))
  {
    return false;
  }
  bool inside = true;
  for (int k = 0; k < 3; ++k)
  {
    // The index stays fractional: with origin -100 and spacing 0.5, position -98.8 gives 2.4.
    index[k] = (position[k] - origin[k]) / spacing[k];
    // The test is on the unrounded index, so with an extent of 0 to 99 an index of 99.3 counts as
    // outside. The loop carries on after a miss, so index is filled on all three axes whenever the
    // view shows an image.
    if (index[k] < extent[2 * k] || index[k] > extent[2 * k + 1])
    {
      inside = false;
    }
  }
  return inside;
}

// Appends p to the point list (radius 0, value 0, its position as id); true
// when it was added.
bool AppendPoint(Landmarks* points, const float p[3])
{
  // The size is read before the point goes in, so the first point gets id 0 and the next one 1. A
  // null list gives false, which lets callers pass their list unchecked.
  return points && points->AddLandmark(p[0], p[1], p[2], 0.0f, 0.0, static_cast<int>(points->mLandmarks.size()));
}

// True when the list already holds a point at exactly p.
bool HoldsPoint(const Landmarks* points, const float p[3])
{
  for (const Landmark& existing : points->mLandmarks)
  {
    // Exact comparison of floats works here because callers pass points from SnapPoint, which
    // computes the same floats for the same voxel of an unchanged grid.
    if (existing.x == p[0] && existing.y == p[1] && existing.z == p[2])
    {
      return true;
    }
  }
  return false;
}

// A view counts as visible when its display mode is on, it has a window and its area is more than
// 2 pixels both ways; a view squeezed to almost nothing is skipped.
bool RendersVisibly(Slicer* view)
{
  vtkRenderWindow* window = view->GetRenderWindow();
  if (!view->GetDisplayMode() || !window)
  {
    return false;
  }
  // The view's own rectangle (one of several views in a window).
  const int* size = view->GetRenderer() ? view->GetRenderer()->GetSize() : window->GetSize();
  return size[0] > 2 && size[1] > 2;
}
} // namespace

// Makes view i the active one and brings the other visible views to its cursor position. When that
// position lies outside the image nothing changes, not even which view is active.
void SlicerManager::MoveViewsToSlicerPosition(int i)
{
  Slicer* view = GetSlicer(i);
  const double* current = view->GetCurrentPosition();
  // Copied by value because the pointer leads into the view, and the calls below act on that view
  // before the position is handed to the others.
  const double position[3] = { current[0], current[1], current[2] };
  double index[3], origin[3], spacing[3];
  if (!VoxelIndexInside(view, position, index, origin, spacing))
  {
    return;
  }
  view->SetActive(true);
  view->UpdateCursorPosition();
  // The orientation doubles as the number of the axis the view slices along: for index (10.2,
  // 20.6, 30.1), orientation 2 shows slice 30 and orientation 1 shows slice 21.
  const int ownSlice = RoundHalfAwayFromZero(index[view->GetOrientation()]);
  if (view->GetSlice() != ownSlice)
  {
    view->SetSlice(ownSlice);
  }
  view->Render();

  for (int j = 0; j < GetNumberOfSlicers(); ++j)
  {
    Slicer* other = GetSlicer(j);
    if (j != i)
    {
      other->SetActive(false);
      if (RendersVisibly(other))
      {
        other->SetCurrentPosition(position[0], position[1], position[2]);
        other->UpdateCursorPosition();
        // The index comes from view i's geometry, so this relies on the views sharing one voxel
        // grid.
        const int slice = RoundHalfAwayFromZero(index[other->GetOrientation()]);
        if (other->GetSlice() != slice)
        {
          other->SetSlice(slice);
        }
        other->Render();
      }
    }
    // Runs for view i and for hidden views too, so a slice changed earlier by other means is also
    // reported here.
    EmitSliceIfChanged(j);
  }
}

// Reports view i's slice only when it differs from the one last reported. The value stored is the
// one that was sent, not a fresh reading, so if a receiver moves the view on, the next call still
// sees a difference.
void SlicerManager::EmitSliceIfChanged(int i)
{
  Slicer* view = GetSlicer(i);
  const int slice = view->GetSlice();
  if (mPreviousSlice[static_cast<std::size_t>(i)] != slice)
  {
    emit UpdateSlice(i, slice);
    view->Render();
    mPreviousSlice[static_cast<std::size_t>(i)] = slice;
  }
}

void SlicerManager::EmitLinkedPosition(int i)
{
  Slicer* view = GetSlicer(i);
  const double* position = view->GetCurrentPosition();
  double index[3], origin[3], spacing[3];
  if (!VoxelIndexInside(view, position, index, origin, spacing))
  {
    return;
  }
  // Copy first: a receiver may move this view and change the position.
  const double x = position[0], y = position[1], z = position[2];
  // Iterating over a copy keeps the loop valid if a receiver adds or removes links while the
  // signal is being handled.
  const std::list<std::string> links = mLinkedIds;
  for (const std::string& id : links)
  {
    emit UpdateLinkManager(id, i, x, y, z);
  }
}

void SlicerManager::EmitCursorPositionInfo(int i)
{
  Slicer* view = GetSlicer(i);
  double origin[3], spacing[3];
  int extent[6];
  if (!view->GetInputGeometry(origin, spacing, extent))
  {
    return;
  }
  const double* position = view->GetCurrentPosition();
  int rounded[3];
  for (int k = 0; k < 3; ++k)
  {
    // There is no extent test here, so a cursor outside the image is still reported, with the
    // index it works out to.
    rounded[k] = RoundHalfAwayFromZero((position[k] - origin[k]) / spacing[k]);
  }
  int ix, iy, iz;
  const double value =
    Slicer::GetScalarComponentAsDouble(view->GetInput(), rounded[0], rounded[1], rounded[2], ix, iy, iz, 0);
  double snapped[3];
  for (int k = 0; k < 3; ++k)
  {
    // The reported position is the voxel's grid point, not the raw cursor: with origin -100 and
    // spacing 0.5, position -98.8 rounds to index 2 and is reported as -99.0.
    snapped[k] = rounded[k] * spacing[k] + origin[k];
  }
  emit UpdatePosition(view->GetCursorVisibility() ? 1 : 0, snapped[0], snapped[1], snapped[2], rounded[0], rounded[1],
                      rounded[2], value);
}

void SlicerManager::EmitCurrentImageChanged()
{
  emit currentImageChanged(mId);
}

void SlicerManager::EmitCurrentPickedImageChanged()
{
  emit currentPickedImageChanged(mId);
}

// Gives every view the reference's zoom, and its pan only along the axes that both planes contain,
// so a view of another orientation keeps its own camera coordinates on the other two axes.
void SlicerManager::CopyCameraFromSlicer(Slicer* reference)
{
  if (!reference || !reference->GetRenderer())
  {
    return;
  }
  vtkCamera* referenceCamera = reference->GetRenderer()->GetActiveCamera();
  const double scale = referenceCamera->GetParallelScale();
  double referencePosition[3], referenceFocalPoint[3];
  referenceCamera->GetPosition(referencePosition);
  referenceCamera->GetFocalPoint(referenceFocalPoint);
  const int r = reference->GetOrientation();

  for (const auto& view : mSlicers)
  {
    vtkCamera* camera = view->GetRenderer()->GetActiveCamera();
    camera->SetParallelScale(scale);
    double position[3], focalPoint[3];
    camera->GetPosition(position);
    camera->GetFocalPoint(focalPoint);
    const int k = view->GetOrientation();
    // Copy the axis that both planes share (all of it for the same plane).
    int shared = -1;
    // A plane contains the two axes other than its orientation, so two different orientations r
    // and k share axis 3 - r - k: orientations 2 and 1 share axis 0.
    if (r == k)
    {
      std::copy(referencePosition, referencePosition + 3, position);
      std::copy(referenceFocalPoint, referenceFocalPoint + 3, focalPoint);
    }
    else if ((r == 2 && k == 1) || (r == 1 && k == 2))
    {
      shared = 0;
    }
    else if ((r == 2 && k == 0) || (r == 0 && k == 2))
    {
      shared = 1;
    }
    else if ((r == 1 && k == 0) || (r == 0 && k == 1))
    {
      shared = 2;
    }
    if (shared >= 0)
    {
      // Position and focal point must change together; moving only one of them would tilt the
      // camera against its slice plane.
      position[shared] = referencePosition[shared];
      focalPoint[shared] = referenceFocalPoint[shared];
    }
    camera->SetFocalPoint(focalPoint);
    camera->SetPosition(position);
    view->ForceUpdateDisplayExtent();
  }
}

void SlicerManager::AddLink(const std::string& id)
{
  mLinkedIds.push_back(id);
  mLinkedIds.unique();
}

void SlicerManager::RemoveLink(const std::string& id)
{
  mLinkedIds.remove(id);
}

// Chooses which list the point edits work on and which row they refer to. The type, row and column
// are stored even when the type is unknown or its list is null; the views then keep the list they
// had.
void SlicerManager::SetActiveLandmarksType(int type, int row, int col)
{
  Landmarks* shown = nullptr;
  switch (type)
  {
    case Landmarks::LandmarkType:
      shown = mLandmarkPoints;
      break;
    case Landmarks::SeedPointType:
      shown = mSeedPoints;
      break;
    case Landmarks::TissuePointType:
      shown = mTissuePoints;
      break;
    default:
      break;
  }
  if (shown)
  {
    for (const auto& view : mSlicers)
    {
      view->SetLandmarks(shown, type);
    }
  }
  mActivePointType = type;
  mActivePointRow = row;
  mActivePointColumn = col;
}

bool SlicerManager::SnapPoint(float x, float y, float z, float snapped[3])
{
  if (mSlicers.empty())
  {
    return false;
  }
  double origin[3], spacing[3];
  int extent[6];
  if (!GetSlicer(0)->GetInputGeometry(origin, spacing, extent))
  {
    return false;
  }
  // Positions are in the displayed (reoriented) image's frame, so the grid is
  // the one of the image the views show: the file's own origin belongs to its
  // stored voxel order and would put points of a non-RAI file elsewhere.
  const double position[3] = { x, y, z };
  int index[3];
  for (int k = 0; k < 3; ++k)
  {
    index[k] = RoundHalfAwayFromZero((position[k] - origin[k]) / spacing[k]);
    if (index[k] < extent[2 * k] || index[k] > extent[2 * k + 1])
    {
      return false;
    }
  }
  // Written in a second loop so that a refusal on any axis leaves snapped untouched.
  for (int k = 0; k < 3; ++k)
  {
    snapped[k] = static_cast<float>(index[k] * spacing[k] + origin[k]);
  }
  return true;
}

// Landmarks are always appended, while for seed points the active row decides between appending
// and moving. Tissue points are not handled here; they go through AddNewPoint or
// SetSeedRadiusOrAddTissuePoint.
void SlicerManager::AddOrUpdatePoint(float x, float y, float z)
{
  float p[3];
  if (!SnapPoint(x, y, z, p))
  {
    return;
  }
  if (mActivePointType == Landmarks::LandmarkType)
  {
    if (AppendPoint(mLandmarkPoints, p))
    {
      emit LandmarkAdded();
    }
  }
  else if (mActivePointType == Landmarks::SeedPointType && mSeedPoints)
  {
    const int count = static_cast<int>(mSeedPoints->mLandmarks.size());
    if (count == 0)
    {
      // The first seed point is placed with AddNewPoint.
      return;
    }
    // With 3 seeds, row 1 moves the second seed, while row -1 or 3 appends a fourth.
    if (mActivePointRow < 0 || mActivePointRow >= count)
    {
      if (AppendPoint(mSeedPoints, p))
      {
        emit SeedPointsAdded();
      }
    }
    else
    {
      // Moving a seed keeps the radius it already has.
      const float radius = mSeedPoints->mLandmarks[static_cast<std::size_t>(mActivePointRow)].radius;
      if (mSeedPoints->SetLandmark(mActivePointRow, p[0], p[1], p[2], radius, 0.0, mActivePointRow))
      {
        emit SeedPointsAdded(mActivePointRow, true);
      }
    }
  }
}

// The active row serves as the point's id, which EmitTissueCount reads as a tissue type counted
// from 1. A voxel that already holds a point is left alone whatever its id, so the first label
// given to it stays.
void SlicerManager::AddTissuePoint(const float p[3])
{
  if (!mTissuePoints)
  {
    return;
  }
  if (HoldsPoint(mTissuePoints, p))
  {
    return;
  }
  if (mTissuePoints->AddLandmark(p[0], p[1], p[2], 0.0f, 0.0, mActivePointRow))
  {
    emit TissuePointsAdded(mActivePointRow);
    EmitTissueCount();
  }
}

// The total covers the whole list, but only ids from 1 to NumberOfTissueTypes enter the per-type
// counts: ids 1, 1, 2 and 0 give a total of 4 with counts of 2 and 1. The tissue list must not be
// null; AddTissuePoint has checked it by then.
void SlicerManager::EmitTissueCount()
{
  VectorDouble counts(NumberOfTissueTypes, 0.0);
  for (const Landmark& point : mTissuePoints->mLandmarks)
  {
    if (point.id >= 1 && point.id <= NumberOfTissueTypes)
    {
      counts[static_cast<std::size_t>(point.id - 1)] += 1.0;
    }
  }
  emit UpdateNumberOfPoints(static_cast<int>(mTissuePoints->mLandmarks.size()), counts);
}

void SlicerManager::SetSeedRadiusOrAddTissuePoint(float x, float y, float z)
{
  float p[3];
  if (!SnapPoint(x, y, z, p))
  {
    return;
  }
  if (mActivePointType == Landmarks::SeedPointType && mSeedPoints)
  {
    const int count = static_cast<int>(mSeedPoints->mLandmarks.size());
    if (mActivePointRow < 0 || mActivePointRow >= count)
    {
      return;
    }
    const Landmark seed = mSeedPoints->mLandmarks[static_cast<std::size_t>(mActivePointRow)];
    if (!seed.active)
    {
      return;
    }
    const double dx = static_cast<double>(seed.x) - p[0];
    const double dy = static_cast<double>(seed.y) - p[1];
    const double dz = static_cast<double>(seed.z) - p[2];
    // The radius is the distance from the seed's centre to the snapped point: a seed at (10, 10,
    // 10) and a point at (13, 14, 10) give 5. The centre itself is passed back unchanged.
    const double radius = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (mSeedPoints->SetLandmark(mActivePointRow, seed.x, seed.y, seed.z, static_cast<float>(radius), 0.0,
                                 mActivePointRow))
    {
      emit SeedPointsAdded(mActivePointRow, true);
    }
  }
  else if (mActivePointType == Landmarks::TissuePointType)
  {
    AddTissuePoint(p);
  }
}

// Unlike AddOrUpdatePoint, this never moves an existing seed, accepts the first seed of an empty
// list and ignores a voxel that already holds one.
void SlicerManager::AddNewPoint(float x, float y, float z)
{
  float p[3];
  if (!SnapPoint(x, y, z, p))
  {
    return;
  }
  if (mActivePointType == Landmarks::LandmarkType)
  {
    if (AppendPoint(mLandmarkPoints, p))
    {
      emit LandmarkAdded();
    }
  }
  else if (mActivePointType == Landmarks::SeedPointType && mSeedPoints)
  {
    if (HoldsPoint(mSeedPoints, p))
    {
      return;
    }
    const int count = static_cast<int>(mSeedPoints->mLandmarks.size());
    if (AppendPoint(mSeedPoints, p))
    {
      emit SeedPointsAdded();
    }
    // The count from before the append is the new seed's row, so a following
    // SetSeedRadiusOrAddTissuePoint sizes the seed just placed.
    mActivePointRow = count;
  }
  else if (mActivePointType == Landmarks::TissuePointType)
  {
    AddTissuePoint(p);
  }
}

void SlicerManager::ToggleInterpolation()
{
  if (mSlicers.empty())
  {
    return;
  }
  // The first view's state decides for all, so views that differed come out alike.
  const bool interpolated = mSlicers.front()->GetImageActor()->GetInterpolate() != 0;
  for (const auto& view : mSlicers)
  {
    view->GetImageActor()->SetInterpolate(!interpolated);
  }
}

void SlicerManager::NotifySliderChanged(int slicer, int slice)
{
  emit AVerticalSliderHasChanged(slicer, slice);
}

// Wraps the records in their order for the signal; an empty vector still sends an empty list.
void SlicerManager::EmitDrawingAction(const std::vector<PointVal>& records)
{
  QVariantList list;
  list.reserve(static_cast<int>(records.size()));
  for (const PointVal& record : records)
  {
    list.append(QVariant::fromValue(record));
  }
  emit UpdateActionInMain(list);
}
