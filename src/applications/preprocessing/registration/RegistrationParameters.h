#pragma once

#include <string>
#include <vector>

// What the registration dialog asks for: one fixed image, the moving images
// registered onto it (each with its output image and transformation matrix),
// the mode and the metric with its numbers. The same settings reach the
// in-process registration (RegisterImages), the outside program's arguments
// and the run record, which write them as text only at that edge. The
// application's entry (RegistrationRun.h) checks the numbers against the road
// it takes.
struct RegistrationParameters
{
  enum class Mode
  {
    Rigid,      // rotation and translation: 6 degrees of freedom
    Affine,     // full 3x3 matrix and translation: the degrees of freedom below
    Deformable  // by the outside program only
  };
  enum class Metric
  {
    NMI, // normalised mutual information, (H(F) + H(M)) / H(F, M) over a joint histogram
    MI,  // Mattes' mutual information
    NCC, // local normalised cross-correlation within the radii
    SSD  // mean squared difference
  };
  // How the moving image's values are carried onto the fixed image's grid:
  // intensities linearly; a label image (a mask, an atlas) by the nearest
  // voxel, so that every voxel holds one of its labels and none a blend.
  enum class Interpolation
  {
    Linear,
    NearestNeighbour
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
  // The NCC window's radius along each axis, in the fixed image's voxels (on
  // every level the windows cover the same millimetres).
  std::vector<unsigned int> radii{ 5, 5, 5 };
  // Iterations per resolution level, coarse to fine; the levels shrink the
  // images by 2^(levels-1), ..., 2, 1.
  std::vector<unsigned int> iterations{ 100, 50, 5 };
  // Of an affine registration: 12, or 6 for a rigid one.
  unsigned int degreesOfFreedom = 12;
  Interpolation interpolation = Interpolation::Linear;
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

// The metric a short name (RegistrationMetricName) stands for, as a run record
// holds it; false for a text that names none.
inline bool RegistrationMetricNamed(const std::string& name, RegistrationParameters::Metric& metric)
{
  using Metric = RegistrationParameters::Metric;
  for (const Metric known : { Metric::NMI, Metric::MI, Metric::NCC, Metric::SSD })
  {
    if (name == RegistrationMetricName(known))
    {
      metric = known;
      return true;
    }
  }
  return false;
}

// The mode as the run record writes it: "Rigid", "Affine" or "Deformable".
inline const char* RegistrationModeName(RegistrationParameters::Mode mode)
{
  switch (mode)
  {
    case RegistrationParameters::Mode::Rigid:
      return "Rigid";
    case RegistrationParameters::Mode::Deformable:
      return "Deformable";
    case RegistrationParameters::Mode::Affine:
      break;
  }
  return "Affine";
}

// The mode a run record's word (RegistrationModeName) stands for; false for a
// text that names none.
inline bool RegistrationModeNamed(const std::string& name, RegistrationParameters::Mode& mode)
{
  using Mode = RegistrationParameters::Mode;
  for (const Mode known : { Mode::Rigid, Mode::Affine, Mode::Deformable })
  {
    if (name == RegistrationModeName(known))
    {
      mode = known;
      return true;
    }
  }
  return false;
}

// Numbers of the settings (radii, iterations) as the dialog, the outside
// program and the run record write them: joined by "x", e.g. "100x50x5".
inline std::string RegistrationNumbersText(const std::vector<unsigned int>& numbers)
{
  std::string text;
  for (const unsigned int number : numbers)
  {
    text += (text.empty() ? "" : "x") + std::to_string(number);
  }
  return text;
}
