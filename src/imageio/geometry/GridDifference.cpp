/*
 * Puts into words how two image grids differ, for a message to the user. Both grids are first
 * brought to their display form, and flags for size, spacing, origin and direction are collected
 * over the axes they share. Each flagged property becomes one part of the text, the second image's
 * values before "vs" and the first's after. The origin is the exception: it may be quoted from the
 * grids as stored, and is left out when those agree. The result is empty when no part was added.
 */
#include "GridDifference.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

namespace
{
// Spacings and direction elements that differ by p up to this many percent
// count as equal, as in the comparison.
constexpr float kTolerance = 0.0001f;
// A fraction of the coordinate's size, not a percentage as above.
constexpr double kOriginRounding = 1e-6;

std::string number(double value)
{
  std::ostringstream text;
  // The program's global locale could write a decimal comma or group the digits.
  text.imbue(std::locale::classic());
  // Rounded to what a header shows; -0 is written as 0.
  text.precision(6);
  text << (value == 0 ? 0.0 : value);
  return text.str();
}

// Stops at the end of the values when count is larger, so a short vector is printed as far as it
// goes.
template <typename T>
std::string joined(const std::vector<T>& values, std::size_t count, const char* separator)
{
  std::string text;
  for (std::size_t i = 0; i < count && i < values.size(); ++i)
  {
    text += (i > 0 ? separator : "") + number(static_cast<double>(values[i]));
  }
  return text;
}

std::string directions(const ImageGeometry& grid, std::size_t axes)
{
  std::string text;
  for (std::size_t axis = 0; axis < axes && axis < grid.directions.size(); ++axis)
  {
    text += "(" + joined(grid.directions[axis], grid.directions[axis].size(), ", ") + ")";
  }
  return text;
}

// Also used for direction elements. Equal values, such as the zeros of an axis-aligned direction,
// are settled before the percentage is worked out.
bool spacingDiffers(double a, double b)
{
  return a != b && GeometryPercentageDifference(a, b) > kTolerance;
}

// The grid's first three axes, each direction with its first three components.
ImageGeometry spatialPart(ImageGeometry grid)
{
  // The minimum matters here and below: a plain resize to 3 would pad a 2-D grid with zeros and
  // invent an axis.
  grid.dimensions = std::min<std::size_t>(grid.dimensions, 3);
  for (auto* values : { &grid.spacing, &grid.origin })
  {
    values->resize(std::min<std::size_t>(values->size(), 3));
  }
  grid.size.resize(std::min<std::size_t>(grid.size.size(), 3));
  grid.directions.resize(std::min<std::size_t>(grid.directions.size(), 3));
  for (std::vector<double>& direction : grid.directions)
  {
    direction.resize(std::min<std::size_t>(direction.size(), 3));
  }
  return grid;
}

// The slack is 0.000001 up to a coordinate of 1 and relative beyond it, so noise around zero does
// not count. At -250 it is 0.00025: -250.0001 agrees with -250, -250.001 does not.
bool originDiffers(double a, double b)
{
  return std::fabs(a - b) > kOriginRounding * std::max({ 1.0, std::fabs(a), std::fabs(b) });
}
} // namespace

std::string DescribeDisplayedGridDifference(const ImageGeometry& secondStored, const ImageGeometry& firstStored,
                                            bool firstThreeDimensionsOnly)
{
  ImageGeometry second = DisplayGridOf(secondStored);
  ImageGeometry first = DisplayGridOf(firstStored);
  ImageGeometry secondFile = secondStored;
  ImageGeometry firstFile = firstStored;
  // Cut down only after the display grids are made, so that DisplayGridOf still gets the whole
  // stored grids.
  if (firstThreeDimensionsOnly)
  {
    second = spatialPart(second);
    first = spatialPart(first);
    secondFile = spatialPart(secondFile);
    firstFile = spatialPart(firstFile);
  }
  std::vector<std::string> parts;
  if (second.dimensions != first.dimensions)
  {
    parts.push_back(number(static_cast<double>(second.dimensions)) + " dimensions vs " +
                    number(static_cast<double>(first.dimensions)));
  }
  // The smallest of all these lengths keeps every index in the loop below within range, also for
  // grids of different dimensions, whose shared axes are still compared.
  const std::size_t axes = std::min({ second.dimensions, first.dimensions, second.size.size(), first.size.size(),
                                      second.spacing.size(), first.spacing.size(), second.origin.size(),
                                      first.origin.size(), second.directions.size(), first.directions.size() });
  bool size = false, spacing = false, origin = false, direction = false;
  for (std::size_t axis = 0; axis < axes; ++axis)
  {
    size = size || second.size[axis] != first.size[axis];
    spacing = spacing || spacingDiffers(second.spacing[axis], first.spacing[axis]);
    origin = origin || originDiffers(second.origin[axis], first.origin[axis]);
    const std::vector<double>& a = second.directions[axis];
    const std::vector<double>& b = first.directions[axis];
    // Directions of unequal length count as different, and only their common elements are then
    // compared.
    direction = direction || a.size() != b.size();
    for (std::size_t e = 0; e < std::min(a.size(), b.size()); ++e)
    {
      direction = direction || spacingDiffers(a[e], b[e]);
    }
  }
  if (size)
  {
    parts.push_back("size " + joined(second.size, axes, " x ") + " vs " + joined(first.size, axes, " x ") +
                    " voxels");
  }
  if (spacing)
  {
    parts.push_back("spacing " + joined(second.spacing, axes, " x ") + " vs " + joined(first.spacing, axes, " x ") +
                    " mm");
  }
  // Files stored in one voxel order: their origins as stored, which the
  // information strip and other viewers show (the display grid's first voxel
  // may be another corner); equal stored origins on grids that differ leave
  // the other properties to tell them apart. Files stored in different voxel
  // orders have stored origins at different corners: the display grids'
  // first voxels are what compares.
  bool sameVoxelOrder = secondFile.directions.size() == firstFile.directions.size();
  // Ends at the first mismatch. An axis stored the other way round, (1, 0, 0) against (-1, 0, 0),
  // is enough to make the orders differ.
  for (std::size_t axis = 0; sameVoxelOrder && axis < secondFile.directions.size(); ++axis)
  {
    const std::vector<double>& a = secondFile.directions[axis];
    const std::vector<double>& b = firstFile.directions[axis];
    sameVoxelOrder = a.size() == b.size();
    for (std::size_t e = 0; sameVoxelOrder && e < a.size(); ++e)
    {
      sameVoxelOrder = !spacingDiffers(a[e], b[e]);
    }
  }
  const ImageGeometry& secondOrigin = sameVoxelOrder ? secondFile : second;
  const ImageGeometry& firstOrigin = sameVoxelOrder ? firstFile : first;
  bool originShown = false;
  for (std::size_t axis = 0; axis < axes && axis < secondOrigin.origin.size() && axis < firstOrigin.origin.size();
       ++axis)
  {
    originShown = originShown || originDiffers(secondOrigin.origin[axis], firstOrigin.origin[axis]);
  }
  // Both must hold, or the text would quote two equal origins. Take stored origins of 0, sizes of
  // 100 and 120 voxels and steps of 1 mm: where display starts at the far end, the first voxels
  // lie at 99 and 119, yet only the size is reported.
  if (origin && originShown)
  {
    parts.push_back("origin (" + joined(secondOrigin.origin, axes, ", ") + ") vs (" +
                    joined(firstOrigin.origin, axes, ", ") + ") mm");
  }
  if (direction)
  {
    // Quoted from the display grids, on which the direction flag was decided.
    parts.push_back("axis directions " + directions(second, axes) + " vs " + directions(first, axes));
  }
  std::string text;
  for (const std::string& part : parts)
  {
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}
