#pragma once

#include <itkIntTypes.h>


// One axis of a continuous index into a line of size voxels, as ITK's linear
// interpolation reads it: the voxel at or below the index and the step to the
// next one, 0 where the index lies beyond the outer voxels' centres (there the
// value is the outer voxel's and does not change along the axis).
struct LinearInterpolationCell
{
  itk::OffsetValueType voxel;
  double fraction;
  bool inner;
};

inline LinearInterpolationCell LinearInterpolationCellOf(double index, itk::SizeValueType size)
{
  if (!(index >= 0))
  {
    return { 0, 0.0, false };
  }
  if (index >= static_cast<double>(size) - 1)
  {
    return { static_cast<itk::OffsetValueType>(size) - 1, 0.0, false };
  }
  // Within the line the whole part is the floor.
  const auto voxel = static_cast<itk::OffsetValueType>(index);
  return { voxel, index - static_cast<double>(voxel), true };
}
