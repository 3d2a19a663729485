#pragma once

#include <itkIntTypes.h>
#include <itkSize.h>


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

// The eight voxels around a continuous index into a buffer of the size, as
// ITK's linear interpolation reads them: the offset in the buffer of the
// voxel at or below the index, the step to the next voxel along each axis (0
// beyond the outer voxels' centres) and the fraction along it.
struct LinearInterpolationCorner
{
  itk::OffsetValueType offset;
  itk::OffsetValueType steps[3];
  double fractions[3];
};

inline LinearInterpolationCorner LinearInterpolationCornerOf(const double index[3], const itk::Size<3>& size)
{
  const itk::OffsetValueType strides[3] = { 1, static_cast<itk::OffsetValueType>(size[0]),
                                            static_cast<itk::OffsetValueType>(size[0] * size[1]) };
  LinearInterpolationCorner corner{ 0, { 0, 0, 0 }, { 0, 0, 0 } };
  for (unsigned int a = 0; a < 3; ++a)
  {
    const LinearInterpolationCell cell = LinearInterpolationCellOf(index[a], size[a]);
    corner.offset += cell.voxel * strides[a];
    corner.steps[a] = cell.inner ? strides[a] : 0;
    corner.fractions[a] = cell.fraction;
  }
  return corner;
}

// The trilinear blend of the eight values around a corner (read(offset) gives
// the value at an offset in the buffer) and the differences it blends, from
// which the blend's gradient by the index follows: along x between the four
// pairs (y, z) = (0, 0), (1, 0), (0, 1), (1, 1), along y between the two
// blends along x at z = 0 and 1, along z between the two blends along y.
struct LinearInterpolationBlend
{
  double value;
  double alongX[4];
  double alongY[2];
  double alongZ;
};

template <class Read>
LinearInterpolationBlend LinearInterpolationBlendOf(const LinearInterpolationCorner& corner, const Read& read)
{
  const itk::OffsetValueType o = corner.offset;
  const itk::OffsetValueType dx = corner.steps[0];
  const itk::OffsetValueType dy = corner.steps[1];
  const itk::OffsetValueType dz = corner.steps[2];
  const double v000 = read(o), v100 = read(o + dx), v010 = read(o + dy), v110 = read(o + dx + dy);
  const double v001 = read(o + dz), v101 = read(o + dx + dz), v011 = read(o + dy + dz), v111 = read(o + dx + dy + dz);
  LinearInterpolationBlend blend;
  blend.alongX[0] = v100 - v000;
  blend.alongX[1] = v110 - v010;
  blend.alongX[2] = v101 - v001;
  blend.alongX[3] = v111 - v011;
  const double c00 = v000 + corner.fractions[0] * blend.alongX[0];
  const double c10 = v010 + corner.fractions[0] * blend.alongX[1];
  const double c01 = v001 + corner.fractions[0] * blend.alongX[2];
  const double c11 = v011 + corner.fractions[0] * blend.alongX[3];
  blend.alongY[0] = c10 - c00;
  blend.alongY[1] = c11 - c01;
  const double c0 = c00 + corner.fractions[1] * blend.alongY[0];
  const double c1 = c01 + corner.fractions[1] * blend.alongY[1];
  blend.alongZ = c1 - c0;
  blend.value = c0 + corner.fractions[2] * blend.alongZ;
  return blend;
}
