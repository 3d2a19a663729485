/*
 * Descends an objective along its negative gradient multiplied by a fixed matrix, with step
 * lengths taken from a distance function. EdgeMotionInverse builds that matrix and PointDistance
 * that function, both from a transform's Jacobians at the parameters it has when they are called;
 * neither is updated while Minimise runs. Minimise sees only the matrix, the distance and the
 * objective, so all three must use the same parameters in the same order.
 */
#include "PreconditionedDescent.h"

#include <itkLinearInterpolateImageFunction.h>
#include <vnl/algo/vnl_symmetric_eigensystem.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace
{
// The smallest eigenvalue kept, as a share of the matrix's largest diagonal
// element.
constexpr double kSmallestEigenvalue = 1e-9;
// The secant step is kept between these multiples of the last step.
constexpr double kShortestChange = 0.25;
// Also the ratio taken when the slope along the last step did not fall.
constexpr double kLongestChange = 2.0;
} // namespace

PreconditionedDescent::PreconditionedDescent(const vnl_matrix<double>& inverseEdgeMotion, Distance distance)
  : m_InverseEdgeMotion(inverseEdgeMotion)
  , m_Distance(std::move(distance))
{
}

// The objective's value is ignored, so the result is the last position reached, not the best one
// seen. With no evaluations allowed, the start comes back unchanged.
PreconditionedDescent::Parameters PreconditionedDescent::Minimise(const Parameters& start,
                                                                  const Objective& objective,
                                                                  const Settings& settings,
                                                                  const std::function<void()>& stepDone)
{
  const unsigned int n = start.Size();
  if (m_InverseEdgeMotion.rows() != n || m_InverseEdgeMotion.cols() != n)
  {
    throw std::invalid_argument("the preconditioner does not match the number of parameters");
  }
  Parameters position = start;
  vnl_vector<double> gradient(n, 0.0);
  vnl_vector<double> lastDescent;
  vnl_vector<double> lastStep;
  double multiplier = -1; // of the preconditioned direction; set by the first step
  m_Evaluations = 0;
  while (m_Evaluations < settings.evaluations)
  {
    objective(position, gradient);
    ++m_Evaluations;
    // The objective may resize the gradient, so its size is checked after each call, before the
    // matrix product relies on it.
    if (gradient.size() != n)
    {
      throw std::invalid_argument("the metric's gradient does not match the number of parameters");
    }
    const vnl_vector<double> descent = -gradient;
    // A matrix from EdgeMotionInverse is symmetric with no negative eigenvalues, so this direction
    // does not point uphill.
    const vnl_vector<double> direction = m_InverseEdgeMotion * descent;
    Parameters change(n);
    for (unsigned int i = 0; i < n; ++i)
    {
      change[i] = direction[i];
    }
    const double length = m_Distance(change);
    // Written as a negation so that NaN ends the descent too; the length is a divisor below.
    if (!(length > 0) || !std::isfinite(length))
    {
      break; // the gradient vanished: nothing left to descend
    }
    if (multiplier < 0)
    {
      // A direction that would move the points 4 mm gets the multiplier 0.25 for a first step of 1
      // mm.
      multiplier = settings.firstStep / length;
    }
    else
    {
      // Directional derivatives along the last step, before and after it:
      // they fall linearly to zero at the minimum along it when the metric is
      // close to quadratic there.
      const double before = dot_product(lastDescent, lastStep);
      const double after = dot_product(descent, lastStep);
      // A slope falling from 8 to 2 gives 8 / 6, a longer step; one that turned to -8 gives 0.5,
      // since the last step went twice as far as the minimum.
      const double ratio = before - after > 0 ? before / (before - after) : kLongestChange;
      // The bounds act on the multiplier; the step in millimetres also follows the length of the
      // new direction.
      multiplier *= std::clamp(ratio, kShortestChange, kLongestChange);
    }
    // The cap is stored in the multiplier, so the next ratio applies to the step really taken. It
    // limits the first step as well.
    multiplier = std::min(multiplier, settings.largestStep / length);
    if (multiplier * length < settings.smallestStep)
    {
      break;
    }
    // The next round's secant needs the descent from before this step together with the step
    // itself.
    lastDescent = descent;
    lastStep = multiplier * direction;
    for (unsigned int i = 0; i < n; ++i)
    {
      position[i] += lastStep[i];
    }
    if (stepDone)
    {
      stepDone();
    }
  }
  return position;
}

vnl_matrix<double> EdgeMotionInverse(const itk::Image<float, 3>* image, const itk::Transform<double, 3, 3>* transform,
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
    // Fixed-image coordinates go in, moving-image coordinates come out; the differences below are
    // taken in the moving image.
    const auto landed = transform->TransformPoint(point);
    double gradient[3];
    bool inside = true;
    for (unsigned int axis = 0; axis < 3 && inside; ++axis)
    {
      auto ahead = landed;
      auto behind = landed;
      ahead[axis] += halfWidth;
      behind[axis] -= halfWidth;
      // Evaluate does not check bounds itself, so both ends are tested first. The loop stops at
      // the first axis that fails, and the gradient is read only when all three are filled.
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
    // The Jacobian is taken at the point before the transform, not where it lands.
    transform->ComputeJacobianWithRespectToParameters(point, jacobian);
    for (unsigned int i = 0; i < n; ++i)
    {
      // By the chain rule, how much the intensity at the landing point changes per unit of
      // parameter i.
      row[i] = gradient[0] * jacobian(0, i) + gradient[1] * jacobian(1, i) + gradient[2] * jacobian(2, i);
    }
    // The sum is not divided by the number of points: this scales every direction alike, and the
    // first step's length cancels it.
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
    // The largest element is noted before its ridge is added. A ridge of 0.01 turns a diagonal
    // element of 200 into 202.
    largest = std::max(largest, motion(i, i));
    motion(i, i) *= 1 + ridge;
  }
  if (!(largest > 0))
  {
    throw std::invalid_argument("the moving image has no edges where the fixed image's points land");
  }
  const vnl_symmetric_eigensystem<double> eigen(motion);
  vnl_matrix<double> inverse(n, n, 0.0);
  for (unsigned int k = 0; k < n; ++k)
  {
    const double value = eigen.D(k, k);
    // With a largest element of 1e6, eigenvalues up to 1e-3 are dropped. Dividing by them would
    // give huge steps; left out, their combination of parameters gets no step at all.
    if (value > kSmallestEigenvalue * largest)
    {
      const vnl_vector<double> v = eigen.get_eigenvector(k);
      inverse += outer_product(v, v) / value;
    }
  }
  return inverse;
}

// The returned function holds its own copy of the Jacobians, so it may outlive the transform and
// the points.
PreconditionedDescent::Distance PointDistance(const itk::Transform<double, 3, 3>* transform,
                                              const std::vector<itk::Point<double, 3>>& points)
{
  // A few thousand points give the mean to well under a percent.
  const std::size_t stride = std::max<std::size_t>(1, points.size() / 3000);
  std::vector<itk::Transform<double, 3, 3>::JacobianType> jacobians;
  // With 10000 points the stride is 3 and 3334 of them are used; below 6000 points all are.
  for (std::size_t k = 0; k < points.size(); k += stride)
  {
    jacobians.emplace_back();
    transform->ComputeJacobianWithRespectToParameters(points[k], jacobians.back());
  }
  return [jacobians](const PreconditionedDescent::Parameters& change)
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
    // Without points the distance is zero, which makes Minimise stop at its start.
    return jacobians.empty() ? 0.0 : sum / static_cast<double>(jacobians.size());
  };
}
