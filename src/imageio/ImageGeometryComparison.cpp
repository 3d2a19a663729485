/*
 * Decides whether two images lie on the same voxel grid, using what ImageInfo reports of the two
 * files, and instantiates the image-based comparison for float images. The file comparison first
 * settles how many dimensions count, then checks size, spacing, origin and direction one dimension
 * at a time and stops at the first mismatch. Sizes and origins must be equal; spacings and
 * directions may differ within a tolerance. Mismatches and ignored differences are printed.
 */
#include "ImageGeometryComparison.hxx"

#include "ImageInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Spacings and directions that differ by p up to this many percent count as equal.
constexpr float kFileTolerance = 0.0001f;
} // namespace

// Two nonzero values give 100 times their absolute difference, so 2.0 and 2.5 give 50. The value
// is not divided by either input in that case.
float GeometryPercentageDifference(double first, double second)
{
  // Doubles that differ only beyond float precision become equal here, so unequal arguments can
  // still give 0.
  const float a = static_cast<float>(first);
  const float b = static_cast<float>(second);
  const float difference = std::fabs(a - b);
  if (a != 0 && b != 0)
  {
    return 100 * difference;
  }
  if (a == 0 && b == 0)
  {
    return 0;
  }
  // Exactly one value is zero from here on. A partner of up to 0.0001 counts as zero too; a larger
  // one is divided by itself, so 0 and 0.5 give 100.
  if (difference <= 0.0001f)
  {
    return 0;
  }
  return 100 * difference / std::fabs(a == 0 ? b : a);
}

bool CompareImageGeometry(const std::string& firstFile, const std::string& secondFile, bool firstThreeDimensionsOnly)
{
  orvel::ImageInfo firstInfo(firstFile);
  orvel::ImageInfo secondInfo(secondFile);
  const std::string pair = " of the image_1 (" + firstFile + ") and image_2 (" + secondFile + ") doesn't match.\n";

  std::size_t dimensions = firstInfo.GetImageDimensions();
  if (firstThreeDimensionsOnly)
  {
    dimensions = 3;
    // A file with fewer dimensions fails on the first dimension it lacks.
    const std::size_t present = std::min(firstInfo.GetImageDimensions(), secondInfo.GetImageDimensions());
    // For a 2-D and a 3-D file the smaller count is 2, so the message names dimension[2], the
    // third axis. Stopping here also keeps the loop from indexing past the shorter file's vectors.
    if (present < dimensions)
    {
      std::cout << "The size in dimension[" << present << "]" << pair;
      return false;
    }
  }
  else if (firstInfo.GetImageDimensions() != secondInfo.GetImageDimensions())
  {
    std::cout << "The dimensions of the image_1 (" << firstFile << ") and image_2 (" << secondFile
              << ") doesn't match.\n";
    return false;
  }

  const auto firstSize = firstInfo.GetImageSize();
  const auto secondSize = secondInfo.GetImageSize();
  const auto firstSpacing = firstInfo.GetImageSpacings();
  const auto secondSpacing = secondInfo.GetImageSpacings();
  const auto firstOrigin = firstInfo.GetImageOrigins();
  const auto secondOrigin = secondInfo.GetImageOrigins();
  const auto firstDirections = firstInfo.GetImageDirections();
  const auto secondDirections = secondInfo.GetImageDirections();

  for (std::size_t i = 0; i < dimensions; ++i)
  {
    if (firstSize[i] != secondSize[i])
    {
      std::cout << "The size in dimension[" << i << "]" << pair;
      return false;
    }

    if (firstSpacing[i] != secondSpacing[i])
    {
      // For nonzero spacings the tolerance amounts to an absolute difference of 0.000001: 1.0
      // against 1.00001 gives about 0.001 and is a mismatch.
      const float p = GeometryPercentageDifference(firstSpacing[i], secondSpacing[i]);
      if (p > kFileTolerance)
      {
        std::cerr << "Spacing mismatch at dimension '" << i << "'\n";
        return false;
      }
      std::cout << "Ignoring spacing difference of '" << p << "%' in dimension '" << i << "'\n";
    }

    // The origin has no tolerance; a difference in the last digit of the double is a mismatch.
    if (firstOrigin[i] != secondOrigin[i])
    {
      std::cout << "The origin in dimension[" << i << "]" << pair;
      return false;
    }

    std::vector<double> firstDirection = firstDirections[i];
    std::vector<double> secondDirection = secondDirections[i];
    if (firstThreeDimensionsOnly)
    {
      // A 4-D file's axes have four components; only the spatial ones count.
      firstDirection.resize(std::min<std::size_t>(firstDirection.size(), 3));
      secondDirection.resize(std::min<std::size_t>(secondDirection.size(), 3));
    }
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
      // A difference that vanishes in float is passed over silently here, whereas the spacing
      // check reports it as 0%.
      if (p > 0)
      {
        std::cout << "Ignoring direction difference of '" << p << "%' in dimension '" << i << "'\n";
      }
    }
  }
  return true;
}

template bool CompareImageGeometry<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&,
                                                         const itk::SmartPointer<itk::Image<float, 3>>&, float, float,
                                                         float);
template bool CompareImageGeometry<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&,
                                                         const itk::SmartPointer<itk::Image<float, 2>>&, float, float,
                                                         float);
