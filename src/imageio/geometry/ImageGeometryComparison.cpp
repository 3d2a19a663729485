/*
 * Decides whether two images lie on the same voxel grid. File headers or in-memory images are
 * first turned into an ImageGeometry, a plain value the comparisons read, and DisplayGridOf can
 * rearrange such a grid into display order. CompareDisplayedGeometry evens out the origin rounding
 * and single-slice differences it accepts, then hands over to the ImageGeometry overload of
 * CompareImageGeometry, which the file overload calls with the grids as stored. PlaceSingleSliceOn
 * moves an image instead of comparing it. No state is kept between calls.
 */
#include "ImageGeometryComparison.hxx"

#include "ImageInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Spacings and directions that differ by p up to this many percent count as equal.
constexpr float kFileTolerance = 0.0001f;
// Relative rounding of an origin held in single precision (2^-23 is about
// 1.2e-7), with room for the sums of a reversed axis.
constexpr double kOriginRounding = 1e-6;
} // namespace

float GeometryPercentageDifference(double first, double second)
{
  // Narrowing comes before subtracting, so two doubles that differ but round to the same float
  // give 0.
  const float a = static_cast<float>(first);
  const float b = static_cast<float>(second);
  const float difference = std::fabs(a - b);
  if (a != 0 && b != 0)
  {
    // Scaled but not relative: 1.0 against 1.000001 gives about 0.000095, so a limit of 0.0001
    // accepts absolute differences up to roughly 0.000001.
    return 100 * difference;
  }
  if (a == 0 && b == 0)
  {
    return 0;
  }
  if (difference <= 0.0001f)
  {
    return 0;
  }
  // Exactly one value is zero here, and the divisor is the other one, so it cannot be zero. 0
  // against 0.5 gives 100 * 0.5 / 0.5 = 100, while 0 against 0.00005 has already returned 0.
  return 100 * difference / std::fabs(a == 0 ? b : a);
}

ImageGeometry ImageGeometryOfFile(const std::string& file)
{
  orvel::ImageInfo info(file);
  ImageGeometry geometry;
  geometry.dimensions = info.GetImageDimensions();
  geometry.size = info.GetImageSize();
  geometry.spacing = info.GetImageSpacings();
  geometry.origin = info.GetImageOrigins();
  geometry.directions = info.GetImageDirections();
  return geometry;
}

ImageGeometry ImageGeometryOfImage(const itk::Image<float, 3>& image)
{
  ImageGeometry geometry;
  geometry.dimensions = 3;
  const auto size = image.GetLargestPossibleRegion().GetSize();
  const auto& direction = image.GetDirection();
  for (unsigned int i = 0; i < 3; ++i)
  {
    geometry.size.push_back(size[i]);
    geometry.spacing.push_back(image.GetSpacing()[i]);
    geometry.origin.push_back(image.GetOrigin()[i]);
    // Takes column i of the matrix, the physical direction of image axis i; the row index runs
    // over the physical components.
    geometry.directions.push_back({ direction[0][i], direction[1][i], direction[2][i] });
  }
  return geometry;
}

ImageGeometry DisplayGridOf(const ImageGeometry& stored)
{
  // The code below indexes three entries of each vector, so a two-dimensional or incomplete grid
  // leaves here unchanged.
  if (stored.dimensions < 3 || stored.size.size() < 3 || stored.spacing.size() < 3 || stored.origin.size() < 3 ||
      stored.directions.size() < 3)
  {
    return stored;
  }
  // For each file axis the display axis it points along most, and its sense.
  int target[3];
  bool reversed[3];
  bool taken[3] = { false, false, false };
  for (int axis = 0; axis < 3; ++axis)
  {
    const std::vector<double>& direction = stored.directions[static_cast<std::size_t>(axis)];
    if (direction.size() < 3)
    {
      return stored;
    }
    int best = 0;
    for (int component = 1; component < 3; ++component)
    {
      // The strict comparison keeps the lower component on a tie: (0.7, 0.7, 0) goes to display
      // axis 0.
      if (std::fabs(direction[static_cast<std::size_t>(component)]) > std::fabs(direction[static_cast<std::size_t>(best)]))
      {
        best = component;
      }
    }
    // Two file axes claiming one display axis would overwrite each other's entries below. With
    // (0.7, 0.7, 0) and (-0.7, 0.7, 0) both pick axis 0, and the grid is returned as stored.
    if (taken[best])
    {
      return stored;
    }
    taken[best] = true;
    target[axis] = best;
    reversed[axis] = direction[static_cast<std::size_t>(best)] < 0;
  }
  // Starting from a copy keeps the dimension count and the axes after the third. The targets are a
  // permutation of 0 to 2, so each of the first three slots is written once.
  ImageGeometry shown = stored;
  for (std::size_t axis = 0; axis < 3; ++axis)
  {
    const auto to = static_cast<std::size_t>(target[axis]);
    shown.size[to] = stored.size[axis];
    shown.spacing[to] = stored.spacing[axis];
    std::vector<double> direction = stored.directions[axis];
    // The length spans size - 1 steps, from first voxel centre to last. A size of zero subtracts
    // nothing, since the unsigned count would wrap round.
    if (reversed[axis])
    {
      // The last voxel along this axis becomes the first.
      const double length = static_cast<double>(stored.size[axis] - (stored.size[axis] > 0 ? 1 : 0)) *
                            stored.spacing[axis];
      // Uses the direction before its sign is changed. With size 181, spacing 1, direction (-1, 0,
      // 0) and origin x = 90, the origin moves by 180 * -1 to x = -90 and the direction becomes
      // (1, 0, 0). Shifts from several reversed axes add up in the same origin.
      for (std::size_t component = 0; component < 3; ++component)
      {
        shown.origin[component] += length * direction[component];
      }
      for (double& element : direction)
      {
        element = -element;
      }
    }
    shown.directions[to] = direction;
  }
  return shown;
}

bool CompareDisplayedGeometry(const ImageGeometry& first, const std::string& firstName, const ImageGeometry& second,
                              const std::string& secondName, bool firstThreeDimensionsOnly)
{
  const ImageGeometry shownFirst = DisplayGridOf(first);
  ImageGeometry shownSecond = DisplayGridOf(second);
  // A first voxel found at the far corner of a reversed axis carries the
  // rounding of the sum, and files keep their origins in single precision:
  // origins within that rounding count as the same.
  const std::size_t axes = std::min(shownFirst.origin.size(), shownSecond.origin.size());
  for (std::size_t axis = 0; axis < axes; ++axis)
  {
    const double a = shownFirst.origin[axis];
    const double b = shownSecond.origin[axis];
    // The limit grows with the coordinate: 0.000126 at 126, but never below 0.000001, so origins
    // near zero still have some room.
    if (std::fabs(a - b) <= kOriginRounding * std::max({ 1.0, std::fabs(a), std::fabs(b) }))
    {
      // CompareImageGeometry accepts no origin difference at all, so an origin within rounding is
      // replaced by the first image's value in this local copy.
      shownSecond.origin[axis] = a;
    }
  }
  // Two single-slice images are shown as one plane each: a slice has no
  // thickness to compare, and a file stored as two-dimensional keeps no slice
  // position, so only the in-plane grid counts (the slice is then placed on
  // the first image's, see PlaceSingleSliceOn).
  if (SingleSliceAlongThirdAxis(shownFirst) && SingleSliceAlongThirdAxis(shownSecond))
  {
    // Only spacing and origin are made equal; the slice direction is still compared, so planes
    // facing different ways do not match.
    shownSecond.spacing[2] = shownFirst.spacing[2];
    shownSecond.origin[2] = shownFirst.origin[2];
  }
  return CompareImageGeometry(shownFirst, firstName, shownSecond, secondName, firstThreeDimensionsOnly);
}

bool SingleSliceAlongThirdAxis(const ImageGeometry& geometry)
{
  // The length checks let callers index spacing[2] and origin[2] without testing again.
  return geometry.dimensions >= 3 && geometry.size.size() >= 3 && geometry.size[2] == 1 &&
         geometry.spacing.size() >= 3 && geometry.origin.size() >= 3;
}

void PlaceSingleSliceOn(itk::Image<float, 3>& image, const ImageGeometry& reference)
{
  if (!SingleSliceAlongThirdAxis(reference) || reference.directions.size() < 3 ||
      reference.directions[2].size() < 3 || image.GetLargestPossibleRegion().GetSize()[2] != 1)
  {
    return;
  }
  // Only a slice whose plane faces the same way is moved, along its normal.
  const auto& direction = image.GetDirection();
  double along = 0.0;
  for (unsigned int i = 0; i < 3; ++i)
  {
    if (std::fabs(direction[i][2] - reference.directions[2][i]) > 1e-6)
    {
      return;
    }
    // Projects the offset between the origins onto the slice normal, giving a signed distance.
    // With normal (0, 0, 1), image origin (10, 20, 0) and reference origin (12, 20, 35), it is 35.
    // The image is changed only after all three components have passed the check above.
    along += (reference.origin[i] - image.GetOrigin()[i]) * direction[i][2];
  }
  auto origin = image.GetOrigin();
  for (unsigned int i = 0; i < 3; ++i)
  {
    // Moves along the normal alone, so the example ends at (10, 20, 35) and the in-plane offset of
    // 2 remains for a later comparison to find.
    origin[i] += along * direction[i][2];
  }
  image.SetOrigin(origin);
  auto spacing = image.GetSpacing();
  spacing[2] = reference.spacing[2];
  image.SetSpacing(spacing);
}

bool CompareImageGeometry(const std::string& firstFile, const std::string& secondFile, bool firstThreeDimensionsOnly)
{
  const ImageGeometry first = ImageGeometryOfFile(firstFile);
  const ImageGeometry second = ImageGeometryOfFile(secondFile);
  return CompareImageGeometry(first, firstFile, second, secondFile, firstThreeDimensionsOnly);
}

bool CompareImageGeometry(const ImageGeometry& firstInfo, const std::string& firstFile, const ImageGeometry& secondInfo,
                          const std::string& secondFile, bool firstThreeDimensionsOnly)
{
  const std::string pair = " of the image_1 (" + firstFile + ") and image_2 (" + secondFile + ") doesn't match.\n";

  // Taking the first grid's count is enough: without the three-axis limit, the branch below
  // returns false unless both counts agree.
  std::size_t dimensions = firstInfo.dimensions;
  if (firstThreeDimensionsOnly)
  {
    dimensions = 3;
    // A file with fewer dimensions fails on the first dimension it lacks.
    const std::size_t present = std::min(firstInfo.dimensions, secondInfo.dimensions);
    // Must come before the loop, which would index past the shorter grid. A 2-D file against a 3-D
    // one gives present = 2 and is reported as a size mismatch in dimension 2.
    if (present < dimensions)
    {
      std::cout << "The size in dimension[" << present << "]" << pair;
      return false;
    }
  }
  else if (firstInfo.dimensions != secondInfo.dimensions)
  {
    std::cout << "The dimensions of the image_1 (" << firstFile << ") and image_2 (" << secondFile
              << ") doesn't match.\n";
    return false;
  }

  const auto& firstSize = firstInfo.size;
  const auto& secondSize = secondInfo.size;
  const auto& firstSpacing = firstInfo.spacing;
  const auto& secondSpacing = secondInfo.spacing;
  const auto& firstOrigin = firstInfo.origin;
  const auto& secondOrigin = secondInfo.origin;
  const auto& firstDirections = firstInfo.directions;
  const auto& secondDirections = secondInfo.directions;

  // All checks of one axis finish before the next axis starts, so the reported mismatch is the
  // first in that order. Each vector must hold at least as many entries as dimensions.
  for (std::size_t i = 0; i < dimensions; ++i)
  {
    if (firstSize[i] != secondSize[i])
    {
      std::cout << "The size in dimension[" << i << "]" << pair;
      return false;
    }

    if (firstSpacing[i] != secondSpacing[i])
    {
      const float p = GeometryPercentageDifference(firstSpacing[i], secondSpacing[i]);
      if (p > kFileTolerance)
      {
        std::cerr << "Spacing mismatch at dimension '" << i << "'\n";
        return false;
      }
      std::cout << "Ignoring spacing difference of '" << p << "%' in dimension '" << i << "'\n";
    }

    // Exact comparison; a caller that accepts rounding must even out the origins beforehand, as
    // CompareDisplayedGeometry does.
    if (firstOrigin[i] != secondOrigin[i])
    {
      std::cout << "The origin in dimension[" << i << "]" << pair;
      return false;
    }

    // Copies, because they may be shortened below while the grids passed in stay as they are.
    std::vector<double> firstDirection = firstDirections[i];
    std::vector<double> secondDirection = secondDirections[i];
    if (firstThreeDimensionsOnly)
    {
      // A 4-D file's axes have four components; only the spatial ones count.
      firstDirection.resize(std::min<std::size_t>(firstDirection.size(), 3));
      secondDirection.resize(std::min<std::size_t>(secondDirection.size(), 3));
    }
    // Without the shortening above, a 4-D and a 3-D file would always fail here with four elements
    // against three.
    if (firstDirection.size() != secondDirection.size())
    {
      std::cout << "The direction in dimension[" << i << "]" << pair;
      return false;
    }
    for (std::size_t e = 0; e < firstDirection.size(); ++e)
    {
      if (firstDirection[e] == secondDirection[e])
      {
        continue;
      }
      const float p = GeometryPercentageDifference(firstDirection[e], secondDirection[e]);
      if (p > kFileTolerance)
      {
        std::cerr << "Direction mismatch at dimension '" << i << "'\n";
        return false;
      }
      // p is 0 when the values differ only beyond single precision or lie within 0.0001 of a zero;
      // that is accepted without a message.
      if (p > 0)
      {
        std::cout << "Ignoring direction difference of '" << p << "%' in dimension '" << i << "'\n";
      }
    }
  }
  return true;
}

// The header declares these two instances extern, so code including only the header links against
// the ones made here. Another image type needs its own pair of lines, or the .hxx.
template bool CompareImageGeometry<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&,
                                                         const itk::SmartPointer<itk::Image<float, 3>>&, float, float,
                                                         float);
template bool CompareImageGeometry<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&,
                                                         const itk::SmartPointer<itk::Image<float, 2>>&, float, float,
                                                         float);
