/*
 * Turns a radius and a choice of directions into the sets of voxel offsets a neighbourhood is made
 * of, and measures the physical size of a region. BuildOffsets is the entry point for the offsets:
 * it settles a radius for each axis, fills one set from direction texts or from the surrounding
 * box, and in 3-D adds that set's projections onto the three axis planes. GetRoiPhysicalDiagonal
 * stands apart and shares no data with them. The functions keep no state between calls.
 */
#include "FeatureOffsets.h"

#include "FeatureParameterRange.h"
#include "Text.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

// Example in 2-D with radius 2 and cap 9: position 8 has the base-3 digits 2 and 2, which become
// (2, 2); position 4 is the centre and is left out, so 8 offsets result. They are stored from the
// highest position down. A radius of 0 gives an empty set and a negative one throws.
template <unsigned int D>
OffsetVectorPointer<D> BuildNeighbourhoodOffsets(int radius, int cap)
{
  if (radius < 0)
  {
    throw std::invalid_argument("Radius cannot be negative: " + std::to_string(radius));
  }
  auto offsets = OffsetVector<D>::New();
  if (radius == 0)
  {
    return offsets;
  }
  // The directions are those of the 3^D box of radius 1, position p having
  // component k equal to ((p / 3^k) mod 3) - 1; a larger radius looks the
  // same way at that distance, so every radius sees every direction.
  long long positions = 1;
  for (unsigned int k = 0; k < D; ++k)
  {
    positions *= 3;
  }
  const long long centre = positions / 2;
  // The cap counts positions, the centre included. In 3-D, positions p and 26 - p point in
  // opposite directions, so a cap of 13 takes one of each pair, 14 adds just the skipped centre,
  // and 27 gives all 26. A negative cap counts as 0.
  const long long taken = std::min<long long>(std::max(cap, 0), positions);
  for (long long position = taken - 1; position >= 0; --position)
  {
    if (position == centre)
    {
      continue;
    }
    itk::Offset<D> offset;
    long long rest = position;
    for (unsigned int k = 0; k < D; ++k)
    {
      offset[k] = (static_cast<itk::OffsetValueType>(rest % 3) - 1) * radius;
      rest /= 3;
    }
    offsets->push_back(offset);
  }
  return offsets;
}

template <unsigned int D>
OffsetVectorPointer<D> ProjectOffsetsOntoPlane(const OffsetVector<D>* offsets, unsigned int axis)
{
  auto projected = OffsetVector<D>::New();
  if (offsets == nullptr)
  {
    return projected;
  }
  for (const itk::Offset<D>& source : *offsets)
  {
    itk::Offset<D> offset = source;
    offset[axis] = 0;
    bool zero = true;
    for (unsigned int k = 0; k < D; ++k)
    {
      zero = zero && offset[k] == 0;
    }
    // Projection can make offsets vanish or coincide. Along axis 2, (0, 0, 1) becomes zero and is
    // dropped, while (1, 1, 1) and (1, 1, -1) both become (1, 1, 0), which is kept once. Opposite
    // offsets both stay.
    if (zero || std::find(projected->begin(), projected->end(), offset) != projected->end())
    {
      continue;
    }
    projected->push_back(offset);
  }
  return projected;
}

// Scales each component of a direction by the radius of its own axis: 1x0x1 with radii 2, 2, 1
// gives (2, 0, 1). A text without exactly D pieces stops the loop with false, and the offsets
// appended before it remain in the set.
template <unsigned int D>
bool AppendDirectionOffsets(const std::vector<std::string>& directions, const std::array<int, D>& axisRadii,
                            OffsetVector<D>* offsets)
{
  for (const std::string& direction : directions)
  {
    const std::vector<std::string> pieces = orvel::stringSplit(direction, "x");
    if (pieces.size() != D)
    {
      return false;
    }
    itk::Offset<D> offset;
    for (unsigned int k = 0; k < D; ++k)
    {
      offset[k] = static_cast<itk::OffsetValueType>(LeadingInteger(pieces[k])) * axisRadii[k];
    }
    offsets->push_back(offset);
  }
  return true;
}

template <unsigned int D>
std::array<int, D> WorldRadiusInVoxels(float radius, const itk::Vector<double, D>& spacing)
{
  std::array<int, D> radii{};
  for (unsigned int k = 0; k < D; ++k)
  {
    const double quotient = static_cast<double>(radius) / spacing[k];
    // A quotient between 0 and 1 becomes 1, so a coarse axis keeps a neighbour: a radius of 1 mm
    // at a spacing of 5 mm gives 0.2, which would round to 0. A radius of 0 stays 0 and a negative
    // one is not raised here.
    radii[k] = (quotient > 0 && quotient < 1) ? 1 : static_cast<int>(std::lround(quotient));
  }
  return radii;
}

// The first set returned is the full one; in 3-D three more follow, one for each axis set to 0, in
// axis order. When a direction text does not match, directionsMatched is false and the sets hold
// just the directions read before it, so the caller must look at the flag.
template <unsigned int D>
std::vector<OffsetVectorPointer<D>> BuildOffsets(int radius, int cap, const std::vector<std::string>& directions,
                                                 float worldRadius, const itk::Vector<double, D>& spacing,
                                                 bool& directionsMatched)
{
  directionsMatched = true;
  if (radius < -1)
  {
    throw std::invalid_argument("Radius cannot be negative; only -1 (the radius in world units) is allowed: " +
                                std::to_string(radius));
  }
  std::array<int, D> axisRadii;
  axisRadii.fill(radius);
  if (radius == -1)
  {
    axisRadii = WorldRadiusInVoxels<D>(worldRadius, spacing);
    for (int& axisRadius : axisRadii)
    {
      // A negative world radius ends as 0, which gives an empty neighbourhood instead of the
      // exception BuildNeighbourhoodOffsets throws.
      axisRadius = std::max(axisRadius, 0);
    }
  }

  OffsetVectorPointer<D> whole;
  if (!directions.empty())
  {
    whole = OffsetVector<D>::New();
    directionsMatched = AppendDirectionOffsets<D>(directions, axisRadii, whole.GetPointer());
  }
  else
  {
    // The box has one radius for all axes, so the smallest is taken: radii 3, 3, 1 give a box of
    // radius 1. Only direction texts use the radii axis by axis.
    whole = BuildNeighbourhoodOffsets<D>(*std::min_element(axisRadii.begin(), axisRadii.end()), cap);
  }

  std::vector<OffsetVectorPointer<D>> sets{ whole };
  if (D == 3)
  {
    for (unsigned int axis = 0; axis < D; ++axis)
    {
      sets.push_back(ProjectOffsetsOntoPlane<D>(whole.GetPointer(), axis));
    }
  }
  return sets;
}

// Gives the diagonal of the physical box around the centres of the voxels whose mask value is
// exactly 1; other labels do not count. Positions come from the image and values from the mask. A
// single voxel, or none, gives 0.
template <class TImage>
float GetRoiPhysicalDiagonal(const TImage* image, const TImage* mask)
{
  constexpr unsigned int D = TImage::ImageDimension;
  std::array<double, D> lower;
  std::array<double, D> upper;
  lower.fill(0);
  upper.fill(0);
  bool found = false;
  const auto maskRegion = mask->GetBufferedRegion();
  auto take = [&](const typename TImage::IndexType& index)
  {
    itk::Point<float, D> point;
    image->TransformIndexToPhysicalPoint(index, point);
    for (unsigned int k = 0; k < D; ++k)
    {
      if (!found || point[k] < lower[k])
      {
        lower[k] = point[k];
      }
      if (!found || point[k] > upper[k])
      {
        upper[k] = point[k];
      }
    }
    found = true;
  };
  // With each physical axis along one grid axis, a point's coordinate grows
  // or shrinks with one index alone (the other terms add exact zeros), so
  // its extremes lie at the ends of the index box of the voxels on 1.
  bool axisAligned = image->GetLargestPossibleRegion() == maskRegion;
  for (unsigned int k = 0; k < D && axisAligned; ++k)
  {
    unsigned int nonZero = 0;
    for (unsigned int j = 0; j < D; ++j)
    {
      nonZero += image->GetDirection()[k][j] != 0;
    }
    axisAligned = nonZero == 1;
  }
  if (axisAligned)
  {
    typename TImage::IndexType low, high;
    low.Fill(itk::NumericTraits<itk::IndexValueType>::max());
    high.Fill(itk::NumericTraits<itk::IndexValueType>::NonpositiveMin());
    bool any = false;
    const float* values = mask->GetBufferPointer();
    // Row by row (x fastest): the row's first and last voxel on 1, found
    // from both ends, and the row's other coordinates.
    const long width = static_cast<long>(maskRegion.GetSize()[0]);
    const std::size_t rows = maskRegion.GetNumberOfPixels() / static_cast<std::size_t>(std::max(1L, width));
    for (std::size_t row = 0; row < rows; ++row)
    {
      const float* line = values + row * static_cast<std::size_t>(width);
      long first = 0;
      while (first < width && line[first] != 1.0f)
      {
        ++first;
      }
      if (first == width)
      {
        continue;
      }
      long last = width - 1;
      // Needs no bounds test: the search from the left has found a voxel on 1, and this one stops
      // there at the latest.
      while (line[last] != 1.0f)
      {
        --last;
      }
      any = true;
      typename TImage::IndexType index = maskRegion.GetIndex();
      std::size_t rest = row;
      for (unsigned int a = 1; a < D; ++a)
      {
        index[a] += static_cast<long>(rest % maskRegion.GetSize()[a]);
        rest /= maskRegion.GetSize()[a];
      }
      low[0] = std::min(low[0], index[0] + first);
      high[0] = std::max(high[0], index[0] + last);
      for (unsigned int a = 1; a < D; ++a)
      {
        low[a] = std::min(low[a], index[a]);
        high[a] = std::max(high[a], index[a]);
      }
    }
    // Without a voxel on 1, low and high still hold their extreme start values and must not be
    // turned into points.
    if (any)
    {
      take(low);
      take(high);
    }
  }
  else
  {
    itk::ImageRegionConstIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      const auto index = it.GetIndex();
      // The order matters: GetPixel does no bounds check, so the index must first be known to lie
      // inside the mask's buffer.
      if (maskRegion.IsInside(index) && mask->GetPixel(index) == 1.0f)
      {
        take(index);
      }
    }
  }
  double sum = 0;
  for (unsigned int k = 0; k < D; ++k)
  {
    sum += (lower[k] - upper[k]) * (lower[k] - upper[k]);
  }
  return static_cast<float>(std::sqrt(sum));
}

// The templates are defined in this .cpp file, so a function added here must also be listed in the
// macro before other source files can link to it.
#define TEVRA_FEATURE_OFFSETS_INSTANTIATE(D)                                                                           \
  template OffsetVectorPointer<D> BuildNeighbourhoodOffsets<D>(int, int);                                              \
  template OffsetVectorPointer<D> ProjectOffsetsOntoPlane<D>(const OffsetVector<D>*, unsigned int);                    \
  template bool AppendDirectionOffsets<D>(const std::vector<std::string>&, const std::array<int, D>&,                  \
                                          OffsetVector<D>*);                                                           \
  template std::array<int, D> WorldRadiusInVoxels<D>(float, const itk::Vector<double, D>&);                            \
  template std::vector<OffsetVectorPointer<D>> BuildOffsets<D>(int, int, const std::vector<std::string>&, float,       \
                                                               const itk::Vector<double, D>&, bool&);                  \
  template float GetRoiPhysicalDiagonal<itk::Image<float, D>>(const itk::Image<float, D>*, const itk::Image<float, D>*);
TEVRA_FEATURE_OFFSETS_INSTANTIATE(2)
TEVRA_FEATURE_OFFSETS_INSTANTIATE(3)
