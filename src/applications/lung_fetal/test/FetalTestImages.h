#pragma once

#include "FetalBrain.h"

#include <string>

// Small synthetic fetal images for the tests: float volumes with unit spacing,
// boxes of constant value and straight lines drawn in one axial slice.
namespace FetalTestImages
{
using ImageType = FetalBrain::ImageType;

ImageType::Pointer MakeImage(int sizeX, int sizeY, int sizeZ, float value = 0.0f);

// Sets the box x0..x1, y0..y1, z0..z1 (inclusive) to the value.
void FillBox(ImageType* image, int x0, int x1, int y0, int y1, int z0, int z1, float value);

// Draws a straight line of the value from (x0, y0) to (x1, y1) in slice z,
// both ends included.
void DrawLine(ImageType* image, float value, int x0, int y0, int x1, int y1, int z);

// A training subject folder trainingFolder/name holding name + "_mask.nii.gz"
// (lines in slice 5: 2 and 4 of lengths lateral, 3 of length 40, 5 of length
// atrium) and "ventri.nii" with a ventricle box of the given half width in x
// (z 3..7) and a subarachnoid box. Returns the subject folder.
std::string WriteSubject(const std::string& trainingFolder, const std::string& name, int lateral, int atrium,
                         int ventricleHalfWidth);
} // namespace FetalTestImages
