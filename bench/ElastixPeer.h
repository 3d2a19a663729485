#pragma once

#include <itkImage.h>
#include <itkTransform.h>

#include <string>

// Debian's elastix run as a registration peer of the benchmark: the images
// written as NIfTI into a private scratch folder (removed afterwards), one
// parameter file of an off-the-shelf set-up (three levels smoothed, not
// shrunk; adaptive stochastic gradient descent with 250 iterations a level
// on 4,096 random samples drawn anew each iteration; automatic scales; the
// images' centres aligned first), the program started with an argument list,
// and the transform read back from its parameter output. The metric follows
// the program's names: "MI" Mattes mutual information, "NMI" normalised
// mutual information, "SSD" mean squares, "NCC" elastix's (global)
// normalised correlation. The transform maps fixed points to moving ones, as
// ITK's do. Throws std::runtime_error with elastix's output when it fails.
itk::Transform<double, 3, 3>::Pointer ElastixRegistration(const itk::Image<float, 3>::Pointer& fixed,
                                                          const itk::Image<float, 3>::Pointer& moving,
                                                          const std::string& metric, bool affine, int threads);
