/*
 * Computes the synthetic chest voxel by voxel from its geometry. InBody and LungAt decide where a
 * position lies, Ct and Pet turn that answer into intensities, and Make runs such a function over
 * the grid. Tests can call LungAt themselves to compare a result with the true lungs.
 */
#include "LungTestImages.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <functional>

namespace LungTestImages
{
namespace
{
ImageType::Pointer Make(const std::function<float(int, int, int)>& value)
{
  auto image = ImageType::New();
  ImageType::RegionType region;
  region.SetSize({ { SizeX, SizeY, SizeZ } });
  image->SetRegions(region);
  image->Allocate();
  for (itk::ImageRegionIteratorWithIndex<ImageType> it(image, region); !it.IsAtEnd(); ++it)
  {
    const auto v = it.GetIndex();
    it.Set(value(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])));
  }
  return image;
}
} // namespace

bool InBody(int x, int y, int z)
{
  return x >= 4 && x < 44 && y >= 4 && y < 36 && z >= 2 && z < 30;
}

int LungAt(int x, int y, int z)
{
  if (y < 8 || y >= 26 || z < 6 || z >= 26)
  {
    return 0;
  }
  if (x >= 8 && x < 20)
  {
    return 1;
  }
  if (x >= 28 && x < 40)
  {
    return 2;
  }
  return 0;
}

ImageType::Pointer Ct()
{
  // The lungs are tested first because they lie inside the body box and InBody is true there as
  // well.
  return Make([](int x, int y, int z) { return LungAt(x, y, z) ? -850.0F : InBody(x, y, z) ? 40.0F : -1000.0F; });
}

ImageType::Pointer Pet()
{
  return Make([](int x, int y, int z) { return LungAt(x, y, z) ? 0.4F : InBody(x, y, z) ? 2.0F : 0.0F; });
}

ImageType::Pointer Filled(float value)
{
  return Make([value](int, int, int) { return value; });
}
} // namespace LungTestImages
