/*
 * Skips the stock image actor's drawing, and its claim to be translucent, while the displayed mask
 * slice has no voxel of non-zero alpha. Each override asks ShowsAnyVoxel, which pulls the mapped
 * slice through the pipeline and scans its alpha bytes up to the first hit. The answer is kept
 * with the slice's modification time and display extent, so the passes of one render can share one
 * scan.
 */
#include "MaskSliceActor.h"

#include <vtkAlgorithm.h>
#include <vtkImageData.h>
#include <vtkImageMapper3D.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>

#include <algorithm>

vtkStandardNewMacro(MaskSliceActor);

bool MaskSliceActor::ShowsAnyVoxel()
{
  vtkImageMapper3D* mapper = GetMapper();
  vtkAlgorithm* colours = mapper ? mapper->GetInputAlgorithm() : nullptr;
  const int* displayExtent = GetDisplayExtent();
  if (!colours || displayExtent[0] > displayExtent[1] || displayExtent[2] > displayExtent[3] ||
      displayExtent[4] > displayExtent[5])
  {
    // Answering true hands over to the stock actor, so a slice that cannot be judged is never
    // hidden.
    return true;
  }
  int extent[6];
  std::copy(displayExtent, displayExtent + 6, extent);
  // The same request the mapper makes when it draws with streaming on: the
  // filter does not run again for it.
  colours->UpdateExtent(extent);
  auto* slice = vtkImageData::SafeDownCast(colours->GetOutputDataObject(0));
  if (!slice || slice->GetScalarType() != VTK_UNSIGNED_CHAR || slice->GetNumberOfScalarComponents() != 4 ||
      !slice->GetPointData() || !slice->GetPointData()->GetScalars())
  {
    return true;
  }
  const vtkMTimeType time = slice->GetMTime();
  // Both must match: stepping changes the extent, changed data or colours change the time. The
  // first call cannot match, because the initial checked extent is empty and empty extents
  // returned above.
  if (time == mCheckedTime && std::equal(extent, extent + 6, mCheckedExtent))
  {
    return mShowsAnyVoxel;
  }
  // Only the part of the display extent the slice holds is drawn.
  const int* held = slice->GetExtent();
  for (int k = 0; k < 3; ++k)
  {
    extent[2 * k] = std::max(extent[2 * k], held[2 * k]);
    extent[2 * k + 1] = std::min(extent[2 * k + 1], held[2 * k + 1]);
  }
  bool shows = false;
  if (extent[0] <= extent[1] && extent[2] <= extent[3] && extent[4] <= extent[5])
  {
    vtkIdType increments[3];
    slice->GetIncrements(increments);
    const auto* first = static_cast<const unsigned char*>(slice->GetScalarPointerForExtent(extent));
    const int rowLength = extent[1] - extent[0] + 1;
    for (int z = extent[4]; z <= extent[5] && !shows; ++z)
    {
      for (int y = extent[2]; y <= extent[3] && !shows; ++y)
      {
        // Increments count components, here bytes: with 5 voxels per row in memory the next row
        // starts 20 bytes further on.
        const unsigned char* voxel = first + (z - extent[4]) * increments[2] + (y - extent[2]) * increments[1];
        for (int x = 0; x < rowLength; ++x, voxel += 4)
        {
          if (voxel[3] != 0)
          {
            shows = true;
            break;
          }
        }
      }
    }
  }
  mCheckedTime = time;
  // Keeps the extent as requested, not as clipped, because the comparison above sees the unclipped
  // one.
  std::copy(displayExtent, displayExtent + 6, mCheckedExtent);
  mShowsAnyVoxel = shows;
  return shows;
}

int MaskSliceActor::RenderOpaqueGeometry(vtkViewport* viewport)
{
  return ShowsAnyVoxel() ? vtkImageActor::RenderOpaqueGeometry(viewport) : 0;
}

int MaskSliceActor::RenderTranslucentPolygonalGeometry(vtkViewport* viewport)
{
  return ShowsAnyVoxel() ? vtkImageActor::RenderTranslucentPolygonalGeometry(viewport) : 0;
}

vtkTypeBool MaskSliceActor::HasTranslucentPolygonalGeometry()
{
  return ShowsAnyVoxel() ? vtkImageActor::HasTranslucentPolygonalGeometry() : 0;
}
