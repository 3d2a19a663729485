#pragma once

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
  enum class Metric
  {
    NMI, // normalised mutual information
    MI,  // Mattes' mutual information
    NCC, // local normalised cross-correlation within the radii
    SSD  // mean squared difference
  };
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

// The metric's short name, as the log, the outside program and the run record
// write it.
inline const char* RegistrationMetricName(RegistrationParameters::Metric metric)
{
  switch (metric)
  {
    case RegistrationParameters::Metric::MI:
      return "MI";
    case RegistrationParameters::Metric::NCC:
      return "NCC";
    case RegistrationParameters::Metric::SSD:
      return "SSD";
    case RegistrationParameters::Metric::NMI:
      break;
  }
  return "NMI";
}
