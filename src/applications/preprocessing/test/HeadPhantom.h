#pragma once

#include "SkullStripping.h"

#include <itkImage.h>

#include <array>

namespace preprocessing_testing
{
using Image = itk::Image<float, 3>;

// A head phantom in physical millimetres: a bright brain ellipsoid (radii
// 16, 19, 13 mm times the scale, around the centre), a dark CSF rim, a skull
// shell and air; the brain and skull carry a small position-dependent
// texture. An atlas is the same generator shifted and scaled.
struct HeadPhantom
{
  std::array<double, 3> centre{ { 0.0, 0.0, 0.0 } };
  double scale = 1.0;

  // The head's intensities and its true brain mask (1 brain, 0 elsewhere; or
  // brainValue) on a grid of the given size and isotropic spacing centred on
  // the physical origin.
  Image::Pointer Intensities(const std::array<int, 3>& size, double spacing) const;
  Image::Pointer BrainMask(const std::array<int, 3>& size, double spacing, float brainValue = 1.0F) const;
};

// Dice overlap of the non-zero voxels of two images on one grid.
double Dice(const Image::Pointer& a, const Image::Pointer& b);

// A quick brain-mask computation that still strips the phantom well.
SkullStrippingSettings QuickSkullStripping();
} // namespace preprocessing_testing
