/*
 * Makes the synthetic data for a tensor fit: a tensor with known eigenvalues, directions to
 * measure along, the signal for each direction and the scalars the fit should give back.
 * RotatedTensor and ExpectedScalars are meant to get the same three eigenvalues, since the
 * rotation changes neither trace nor anisotropy.
 */
#include "DiffusionTestData.h"

#include <cmath>

namespace diffusion_testing
{
Tensor RotatedTensor(double l1, double l2, double l3)
{
  // Rotation by 30 degrees about z, then 40 degrees about x.
  const double a = 30.0 * M_PI / 180.0, b = 40.0 * M_PI / 180.0;
  Tensor rz, rx, diagonal;
  rz.set_identity();
  rz(0, 0) = std::cos(a);
  rz(0, 1) = -std::sin(a);
  rz(1, 0) = std::sin(a);
  rz(1, 1) = std::cos(a);
  rx.set_identity();
  rx(1, 1) = std::cos(b);
  rx(1, 2) = -std::sin(b);
  rx(2, 1) = std::sin(b);
  rx(2, 2) = std::cos(b);
  diagonal.fill(0);
  diagonal(0, 0) = l1;
  diagonal(1, 1) = l2;
  diagonal(2, 2) = l3;
  const Tensor rotation = rx * rz;
  // The rotation is orthogonal, so its transpose is its inverse and the eigenvalues stay l1, l2
  // and l3.
  return rotation * diagonal * rotation.transpose();
}

std::vector<Direction> GradientDirections(unsigned int count)
{
  // A spiral over the upper half sphere.
  std::vector<Direction> directions;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int i = 0; i < count; ++i)
  {
    // The half step keeps z strictly between 0 and 1: a count of 4 gives 0.875, 0.625, 0.375 and
    // 0.125.
    const double z = 1.0 - (i + 0.5) / count;
    const double radius = std::sqrt(1.0 - z * z);
    directions.emplace_back(radius * std::cos(golden * i), radius * std::sin(golden * i), z);
  }
  return directions;
}

double Signal(double s0, double bValue, const Tensor& tensor, const Direction& direction)
{
  return s0 * std::exp(-bValue * dot_product(direction, tensor * direction));
}

Scalars ExpectedScalars(double l1, double l2, double l3)
{
  const double mean = (l1 + l2 + l3) / 3;
  const double spread = (l1 - mean) * (l1 - mean) + (l2 - mean) * (l2 - mean) + (l3 - mean) * (l3 - mean);
  const double fa = std::sqrt(1.5 * spread / (l1 * l1 + l2 * l2 + l3 * l3));
  return { fa, l1 + l2 + l3, (l2 + l3) / 2, l1 };
}
} // namespace diffusion_testing
