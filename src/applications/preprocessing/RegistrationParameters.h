#pragma once

#include "RegistrationMetric.h"

#include <string>
#include <vector>

// What the registration dialog asks for: one fixed image, the moving images
// registered onto it (each with its output image and transformation matrix),
// the mode and the metric with its numbers. The application's entry
// (RegistrationRun.h) checks the numbers against the road it takes.
struct RegistrationParameters
{
  enum class Mode
  {
    Rigid,
    Affine,
    Deformable
  };
  using Metric = RegistrationMetric;
  struct MovingImage
  {
    std::string image;
    std::string output;
    std::string matrix;
  };

  std::string fixedImage;
  std::vector<MovingImage> movingImages;
  Mode mode = Mode::Affine;
  Metric metric = Metric::NMI;
  // The NCC window's radius along each axis, in voxels.
  std::vector<unsigned int> radii{ 5, 5, 5 };
  // Iterations per resolution level, coarse to fine.
  std::vector<unsigned int> iterations{ 100, 50, 5 };
  // Of an affine registration: 12, or 6 for a rigid one.
  unsigned int degreesOfFreedom = 12;
};
