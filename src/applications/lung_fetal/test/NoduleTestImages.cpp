/*
 * Makes volumes by evaluating a function at each voxel position and writes them as image files.
 * The static functions of LungScene define mask, PET and CT over the same grid, so the three
 * images agree on where lung and nodule are. WriteLungScene passes them through MakeImage and
 * Write and returns the three paths; a failed write throws.
 */
#include "NoduleTestImages.h"

#include "ImageWriting.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <stdexcept>

namespace NoduleTestImages
{
ImageType::Pointer MakeImage(const std::array<int, 3>& size, const std::function<float(int, int, int)>& value,
                             const std::array<double, 3>& spacing)
{
  auto image = ImageType::New();
  ImageType::SizeType extent;
  ImageType::SpacingType voxel;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    extent[axis] = static_cast<itk::SizeValueType>(size[axis]);
    voxel[axis] = spacing[axis];
  }
  image->SetRegions(extent);
  image->SetSpacing(voxel);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    // This loop sets each voxel of the grid, so the buffer needs no filling after Allocate.
    it.Set(value(static_cast<int>(index[0]), static_cast<int>(index[1]), static_cast<int>(index[2])));
  }
  return image;
}

std::string Write(const ImageType::Pointer& image, const std::string& folder, const std::string& name)
{
  const std::string file = folder + "/" + name;
  if (!WriteImageFile<ImageType>(image, file))
  {
    throw std::runtime_error("test image '" + file + "' not written");
  }
  return file;
}

double LungScene::NoduleDistance(int x, int y, int z)
{
  const double dx = x - NoduleCentre[0];
  const double dy = y - NoduleCentre[1];
  const double dz = z - NoduleCentre[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float LungScene::Mask(int x, int y, int z)
{
  if (x == 0 || y == 0 || z == 0 || x == Size[0] - 1 || y == Size[1] - 1 || z == Size[2] - 1)
  {
    return 0.0F;
  }
  const bool lung = x >= 4 && x <= 27 && y >= 3 && y <= 22 && z >= 2 && z <= 17;
  return lung ? 2.0F : 3.0F;
}

float LungScene::Pet(int x, int y, int z)
{
  const double distance = NoduleDistance(x, y, z);
  // At the centre this is 10 + 2 * 3.5 = 17, at distance 3 it is 11; the jump from 10 to 1 at the
  // radius gives the nodule a sharp edge.
  return distance <= NoduleRadius ? static_cast<float>(10.0 + 2.0 * (NoduleRadius - distance)) : 1.0F;
}

float LungScene::Ct(int x, int y, int z)
{
  // The nodule must be tested before the mask: the ball lies wholly inside the lung box, where
  // Mask returns 2, and would otherwise get the lung's -800.
  if (NoduleDistance(x, y, z) <= NoduleRadius)
  {
    return 40.0F;
  }
  return Mask(x, y, z) == 2.0F ? -800.0F : 50.0F;
}

SceneFiles WriteLungScene(const std::string& folder, const std::string& petName, const std::string& ctName,
                          const std::string& maskName)
{
  SceneFiles files;
  files.pet = Write(MakeImage(LungScene::Size, LungScene::Pet), folder, petName);
  files.ct = Write(MakeImage(LungScene::Size, LungScene::Ct), folder, ctName);
  files.mask = Write(MakeImage(LungScene::Size, LungScene::Mask), folder, maskName);
  return files;
}
} // namespace NoduleTestImages
