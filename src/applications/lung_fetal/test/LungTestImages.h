#pragma once

#include <itkImage.h>

#include <string>

// A small synthetic chest for the lung applications: a box of soft tissue
// (CT 40, PET 2) in air (CT -1000, PET 0) holding two box-shaped lungs (CT
// -850, PET 0.4), left and right of the middle. The lungs lie off-centre in y,
// so a result flipped along y misses them. 1 mm voxels, origin 0.
namespace LungTestImages
{
using ImageType = itk::Image<float, 3>;

constexpr int SizeX = 48;
constexpr int SizeY = 40;
constexpr int SizeZ = 32;

bool InBody(int x, int y, int z);
// 1 for the left lung (smaller x), 2 for the right one, 0 elsewhere.
int LungAt(int x, int y, int z);

ImageType::Pointer Ct();
ImageType::Pointer Pet();

// A blank image of the phantom's grid filled with the value.
ImageType::Pointer Filled(float value);
} // namespace LungTestImages
