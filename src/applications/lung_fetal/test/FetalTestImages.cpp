/*
 * Builds float volumes in memory from boxes and lines and writes a small training subject to disk.
 * MakeImage supplies the filled grid that FillBox and DrawLine then paint through SetPixel, which
 * checks no bounds, so callers must keep their coordinates inside the grid. WriteSubject combines
 * the three and throws when either of its two files cannot be written.
 */
#include "FetalTestImages.h"

#include "ImageWriting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace FetalTestImages
{
ImageType::Pointer MakeImage(int sizeX, int sizeY, int sizeZ, float value)
{
  auto image = ImageType::New();
  ImageType::SizeType size;
  size[0] = sizeX;
  size[1] = sizeY;
  size[2] = sizeZ;
  image->SetRegions(size);
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

void FillBox(ImageType* image, int x0, int x1, int y0, int y1, int z0, int z1, float value)
{
  for (int z = z0; z <= z1; ++z)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
      {
        image->SetPixel({ { x, y, z } }, value);
      }
}

// Steps along the longer axis, one voxel per step, so the line has no gaps. From (10, 10) to (13,
// 14) there are 4 steps and 5 voxels; at step 2 x is 11.5 and rounds to 12.
void DrawLine(ImageType* image, float value, int x0, int y0, int x1, int y1, int z)
{
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int step = 0; step <= steps; ++step)
  {
    // A line whose ends coincide has 0 steps and is drawn as one voxel; t is set to 0 there to
    // avoid 0 / 0.
    const double t = steps == 0 ? 0.0 : static_cast<double>(step) / steps;
    const int x = static_cast<int>(std::lround(x0 + t * (x1 - x0)));
    const int y = static_cast<int>(std::lround(y0 + t * (y1 - y0)));
    image->SetPixel({ { x, y, z } }, value);
  }
}

std::string WriteSubject(const std::string& trainingFolder, const std::string& name, int lateral, int atrium,
                         int ventricleHalfWidth)
{
  const std::string folder = trainingFolder + "/" + name;
  ::mkdir(folder.c_str(), 0700);
  const ImageType::Pointer drawing = MakeImage(48, 48, 10);
  DrawLine(drawing, 2, 2, 2, 2 + lateral, 2, 5);
  DrawLine(drawing, 3, 2, 4, 42, 4, 5);
  DrawLine(drawing, 4, 2, 6, 2 + lateral, 6, 5);
  DrawLine(drawing, 5, 2, 8, 2 + atrium, 8, 5);
  const ImageType::Pointer ventricles = MakeImage(48, 48, 10);
  // A half width of 3 gives 7 x 9 x 5 = 315 voxels.
  FillBox(ventricles, 24 - ventricleHalfWidth, 24 + ventricleHalfWidth, 20, 28, 3, 7, 1);
  FillBox(ventricles, 40, 44, 40, 44, 4, 6, 2);
  if (!WriteImageFile(drawing, folder + "/" + name + "_mask.nii.gz") ||
      !WriteImageFile(ventricles, folder + "/ventri.nii"))
  {
    throw std::runtime_error("could not write the test subject " + folder);
  }
  return folder;
}
} // namespace FetalTestImages
