// The fill tool: region growing in one slice of the mask. Kept apart from the
// other tools because it needs ITK's region-growing filter.
#include "MaskDrawingTools.h"

#include <itkConfidenceConnectedImageFilter.h>
#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>

#include <vtkImageData.h>

#include <algorithm>
#include <cmath>

namespace
{
using SliceImage = itk::Image<unsigned char, 2>;

// A mask value as an 8-bit voxel: clamped to 0 ... 255 and truncated.
unsigned char ToByte(double value)
{
  if (!(value > 0.0))
  {
    return 0;
  }
  return value >= 255.0 ? 255 : static_cast<unsigned char>(value);
}
} // namespace

std::vector<PointVal> MaskDrawingTools::FillRegion(const VoxelIndex& voxel, int label, vtkImageData* mask,
                                                   int orientation, int slice)
{
  std::vector<PointVal> records;
  // An empty or missing mask has no voxel 0.
  if (!IsInsideMask(mask, 0, 0, 0))
  {
    return records;
  }
  const int* dimensions = mask->GetDimensions();
  const int* extent = mask->GetExtent();
  const int o = std::clamp(orientation, 0, 2);
  const int uAxis = o == 0 ? 1 : 0;
  const int vAxis = o == 2 ? 1 : 2;
  if (slice < 0 || slice >= dimensions[o])
  {
    return records;
  }
  const PlanePoint seed = ProjectToSlicePlane(voxel, o);
  if (seed[0] < 0 || seed[0] >= dimensions[uAxis] || seed[1] < 0 || seed[1] >= dimensions[vAxis])
  {
    return records;
  }

  // The labels are scaled to 0 ... 255 over the whole mask's 8-bit range (as
  // a rescale of the 8-bit mask would), so the growing sees the same contrast
  // whichever slice it runs on.
  double range[2];
  mask->GetScalarRange(range);
  const double minimum = ToByte(range[0]);
  const double maximum = ToByte(range[1]);
  double scale = 0.0;
  if (minimum != maximum)
  {
    scale = 255.0 / (maximum - minimum);
  }
  else if (maximum != 0.0)
  {
    scale = 255.0 / maximum;
  }
  const double shift = -minimum * scale;

  auto image = SliceImage::New();
  SliceImage::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(dimensions[uAxis]);
  size[1] = static_cast<itk::SizeValueType>(dimensions[vAxis]);
  image->SetRegions(size);
  image->Allocate();
  for (int v = 0; v < dimensions[vAxis]; ++v)
  {
    for (int u = 0; u < dimensions[uAxis]; ++u)
    {
      const VoxelIndex index = IndexFromSlicePlane({ u, v }, o, slice);
      const double byte =
        ToByte(mask->GetScalarComponentAsDouble(extent[0] + index[0], extent[2] + index[1], extent[4] + index[2], 0));
      image->SetPixel({ { u, v } }, ToByte(byte * scale + shift));
    }
  }

  using Grower = itk::ConfidenceConnectedImageFilter<SliceImage, SliceImage>;
  auto grower = Grower::New();
  grower->SetInput(image);
  grower->AddSeed({ { seed[0], seed[1] } });
  grower->SetInitialNeighborhoodRadius(1);
  grower->SetNumberOfIterations(0);
  grower->SetMultiplier(2.5);
  const auto replace = static_cast<unsigned char>(std::clamp(label, 0, 255));
  grower->SetReplaceValue(replace);
  grower->Update();

  itk::ImageRegionConstIteratorWithIndex<SliceImage> it(grower->GetOutput(),
                                                        grower->GetOutput()->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() != replace || replace == 0)
    {
      continue;
    }
    const SliceImage::IndexType& index = it.GetIndex();
    const VoxelIndex target = IndexFromSlicePlane({ static_cast<int>(index[0]), static_cast<int>(index[1]) }, o, slice);
    const PointVal record = SetMaskVoxel(mask, target[0], target[1], target[2], label);
    if (IsInsideRecord(record))
    {
      records.push_back(record);
    }
  }
  return records;
}
