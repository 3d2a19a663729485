#pragma once

#include <itkImage.h>
#include <itkTransform.h>

#include <array>
#include <string>
#include <vector>

namespace preprocessing_testing
{
// A registration written the way ITK's v4 framework is tuned for a head,
// as a peer for the program's, set up here on its own: the images' centres
// aligned first, the metric the name stands for ("MI": Mattes mutual
// information, "NMI": ITK's joint-histogram mutual information, the closest
// metric ITK has, "SSD": mean squares, "NCC": the neighbourhood correlation
// with the radii), conjugate gradients with a golden-section line search,
// scales from physical shifts and the learning rate estimated from them at
// the start of each level, a fifth of each level's voxels drawn at random (NCC keeps
// ITK's regular-step descent, its windows around a regular sample of each
// level's voxels, see the source),
// the levels shrunk by 2^(levels-1), ..., 2, 1 and smoothed with levels-1,
// ..., 1, 0 voxels, and the given iterations per level. An affine run
// optimises all 12 parameters from the start. The transform maps fixed
// points to moving ones (Euler rigid or affine).
itk::Transform<double, 3, 3>::Pointer PlainItkRegistration(const itk::Image<float, 3>::Pointer& fixed,
                                                          const itk::Image<float, 3>::Pointer& moving,
                                                          const std::string& metric, bool affine,
                                                          const std::vector<unsigned int>& iterations,
                                                          const std::array<unsigned int, 3>& radii);
} // namespace preprocessing_testing
