#pragma once

// Diffusion-weighted signals of known tensors, S = S0 exp(-b g^T D g), for the
// tensor-fit tests of NIfTI and DICOM input.

#include <itkDiffusionTensor3D.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>

#include <vector>

namespace diffusion_testing
{
using Direction = vnl_vector_fixed<double, 3>;
using Tensor = vnl_matrix_fixed<double, 3, 3>;

// Eigenvalues (largest first, mm^2/s) turned by a fixed rotation.
Tensor RotatedTensor(double l1, double l2, double l3);

// Unit directions spread over the half sphere (more than the six a fit needs).
std::vector<Direction> GradientDirections(unsigned int count);

// The signal of one volume: S0 for a zero direction.
double Signal(double s0, double bValue, const Tensor& tensor, const Direction& direction);

struct Scalars
{
  double fa, trace, radial, axial;
};
Scalars ExpectedScalars(double l1, double l2, double l3);
} // namespace diffusion_testing
