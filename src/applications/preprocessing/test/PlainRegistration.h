#pragma once

#include <itkImage.h>
#include <itkTransform.h>

#include <array>
#include <string>
#include <vector>

namespace preprocessing_testing
{
// A registration written the way ITK's v4 framework is used with its own
// defaults, as a peer for the program's: the images' centres aligned first,
// the metric the name stands for ("MI": Mattes mutual information, "NMI":
// ITK's joint-histogram mutual information, the closest v4 metric, "SSD":
// mean squares, "NCC": the neighbourhood correlation with the radii),
// regular-step gradient descent with scales from physical shifts, every voxel
// of each level, the levels shrunk by 2^(levels-1), ..., 2, 1 and smoothed
// with levels-1, ..., 1, 0 voxels, and the given iterations per level. The
// transform maps fixed points to moving ones (Euler rigid or affine).
itk::Transform<double, 3, 3>::Pointer PlainItkRegistration(const itk::Image<float, 3>::Pointer& fixed,
                                                          const itk::Image<float, 3>::Pointer& moving,
                                                          const std::string& metric, bool affine,
                                                          const std::vector<unsigned int>& iterations,
                                                          const std::array<unsigned int, 3>& radii);
} // namespace preprocessing_testing
