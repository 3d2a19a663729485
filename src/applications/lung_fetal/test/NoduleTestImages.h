#pragma once

#include <itkImage.h>

#include <array>
#include <functional>
#include <string>

// Small synthetic PET/CT pairs for the lung nodule tests: float volumes whose
// voxels are given by a function of their position, and a lung scene with one
// bright PET nodule placed off the centre in y (so that a flip shows).
namespace NoduleTestImages
{
using ImageType = itk::Image<float, 3>;

ImageType::Pointer MakeImage(const std::array<int, 3>& size, const std::function<float(int, int, int)>& value,
                             const std::array<double, 3>& spacing = { { 1.0, 1.0, 1.0 } });

// Writes the image to folder + "/" + name and returns the path; throws when
// the file cannot be written.
std::string Write(const ImageType::Pointer& image, const std::string& folder, const std::string& name);

// The lung scene on a 32 x 28 x 20 grid of 1 mm voxels:
// - mask: 0 on the one-voxel frame of the grid, 2 (the lung) in the box
//   x 4..27, y 3..22, z 2..17, 3 (the body) elsewhere;
// - PET: 1 everywhere but the nodule, a ball of radius 3.5 voxels around
//   (12, 8, 9) whose values rise from 10 at its edge to 17 at its centre;
// - CT: -800 in the lung, 40 in the nodule, 50 elsewhere.
struct LungScene
{
  static constexpr std::array<int, 3> Size{ { 32, 28, 20 } };
  static constexpr std::array<int, 3> NoduleCentre{ { 12, 8, 9 } };
  static constexpr double NoduleRadius = 3.5;

  static float Mask(int x, int y, int z);
  static float Pet(int x, int y, int z);
  static float Ct(int x, int y, int z);
  // Distance in voxels from the nodule's centre.
  static double NoduleDistance(int x, int y, int z);
};

// Files of the lung scene written into a folder.
struct SceneFiles
{
  std::string pet;
  std::string ct;
  std::string mask;
};
// File names are given so that the main window guesses the modality from them
// where a test wants it to ("..._pet.nii.gz").
SceneFiles WriteLungScene(const std::string& folder, const std::string& petName = "scene_pet.nii.gz",
                          const std::string& ctName = "scene_ct.nii.gz",
                          const std::string& maskName = "scene_mask.nii.gz");
} // namespace NoduleTestImages
