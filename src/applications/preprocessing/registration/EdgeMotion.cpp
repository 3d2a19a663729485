/*
 * Works out how a change of a transform's parameters shows in the moving image and in space.
 * EdgeMotion sums, over the points, how the intensity under each one reacts to the parameters;
 * WhiteningBasis turns such a matrix into directions of equal effect. PointDistance needs no image
 * and returns a function that gives the mean shift of the points.
 */
#include "EdgeMotion.h"

#include <itkLinearInterpolateImageFunction.h>
#include <vnl/algo/vnl_symmetric_eigensystem.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
// The smallest eigenvalue kept, as a share of the largest.
constexpr double kSmallestEigenvalue = 1e-9;
} // namespace

vnl_matrix<double> EdgeMotion(const itk::Image<float, 3>* image, const itk::Transform<double, 3, 3>* transform,
                              const std::vector<itk::Point<double, 3>>& points, double halfWidth, double ridge)
{
  auto interpolator = itk::LinearInterpolateImageFunction<itk::Image<float, 3>, double>::New();
  interpolator->SetInputImage(image);
  const unsigned int n = transform->GetNumberOfParameters();
  vnl_matrix<double> motion(n, n, 0.0);
  itk::Transform<double, 3, 3>::JacobianType jacobian;
  vnl_vector<double> row(n);
  std::size_t used = 0;
  for (const auto& point : points)
  {
    const auto landed = transform->TransformPoint(point);
    double gradient[3];
    bool inside = true;
    for (unsigned int axis = 0; axis < 3 && inside; ++axis)
    {
      auto ahead = landed;
      auto behind = landed;
      ahead[axis] += halfWidth;
      behind[axis] -= halfWidth;
      // Evaluate does not check bounds, so both samples must lie in the buffer; a miss on one axis
      // drops the whole point.
      inside = interpolator->IsInsideBuffer(ahead) && interpolator->IsInsideBuffer(behind);
      if (inside)
      {
        gradient[axis] = (interpolator->Evaluate(ahead) - interpolator->Evaluate(behind)) / (2 * halfWidth);
      }
    }
    if (!inside)
    {
      continue;
    }
    transform->ComputeJacobianWithRespectToParameters(point, jacobian);
    for (unsigned int i = 0; i < n; ++i)
    {
      row[i] = gradient[0] * jacobian(0, i) + gradient[1] * jacobian(1, i) + gradient[2] * jacobian(2, i);
    }
    // Summed over the points, v' * motion * v is the squared intensity change that a small
    // parameter change v causes, to first order.
    motion += outer_product(row, row);
    ++used;
  }
  if (used == 0)
  {
    throw std::invalid_argument("no point of the fixed image lands inside the moving image");
  }
  double largest = 0;
  for (unsigned int i = 0; i < n; ++i)
  {
    largest = std::max(largest, motion(i, i));
    // The ridge is relative: 0.01 lifts a diagonal entry of 200 to 202, and an entry of 0 stays 0.
    motion(i, i) *= 1 + ridge;
  }
  if (!(largest > 0))
  {
    throw std::invalid_argument("the moving image has no edges where the fixed image's points land");
  }
  return motion;
}

vnl_matrix<double> WhiteningBasis(const vnl_matrix<double>& motion)
{
  const unsigned int n = motion.rows();
  const vnl_symmetric_eigensystem<double> eigen(motion);
  double largest = 0;
  for (unsigned int k = 0; k < n; ++k)
  {
    largest = std::max(largest, eigen.D(k, k));
  }
  vnl_matrix<double> basis(n, motion.cols(), 0.0);
  for (unsigned int k = 0; k < n; ++k)
  {
    const double value = eigen.D(k, k);
    // An eigenvalue of 4 halves its eigenvector, so basis' * motion * basis has 1 on the diagonal
    // for a kept direction. Weaker directions stay zero columns, which avoids dividing by the root
    // of a tiny or negative value.
    if (value > kSmallestEigenvalue * largest)
    {
      basis.set_column(k, eigen.get_eigenvector(k) / std::sqrt(value));
    }
  }
  return basis;
}

PointDistanceMeasure PointDistance(const itk::Transform<double, 3, 3>* transform,
                                   const std::vector<itk::Point<double, 3>>& points)
{
  // A few thousand points give the mean to well under a percent.
  const std::size_t stride = std::max<std::size_t>(1, points.size() / 3000);
  std::vector<itk::Transform<double, 3, 3>::JacobianType> jacobians;
  // 10000 points give a stride of 3 and 3334 samples; below 6000 points the stride is 1 and each
  // point counts.
  for (std::size_t k = 0; k < points.size(); k += stride)
  {
    jacobians.emplace_back();
    transform->ComputeJacobianWithRespectToParameters(points[k], jacobians.back());
  }
  // The Jacobians are copied into the function, so it stays usable after the transform and the
  // points are gone and keeps the values from when it was made.
  return [jacobians](const itk::OptimizerParameters<double>& change)
  {
    double sum = 0;
    for (const auto& jacobian : jacobians)
    {
      double squared = 0;
      for (unsigned int axis = 0; axis < 3; ++axis)
      {
        double shift = 0;
        for (unsigned int i = 0; i < change.Size(); ++i)
        {
          shift += jacobian(axis, i) * change[i];
        }
        squared += shift * shift;
      }
      sum += std::sqrt(squared);
    }
    return jacobians.empty() ? 0.0 : sum / static_cast<double>(jacobians.size());
  };
}
