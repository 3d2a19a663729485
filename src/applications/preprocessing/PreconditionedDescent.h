#pragma once

#include <itkImage.h>
#include <itkOptimizerParameters.h>
#include <itkPoint.h>
#include <itkTransform.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <functional>
#include <vector>

// Minimises an image metric over the parameters of a rigid or affine
// transform by descent along preconditioned directions.
//
// Plain gradient descent crawls along the combinations of parameters that
// barely move the image's strongest edges: a head's outline is close to an
// ellipsoid, and the rotations and shears that slide an ellipsoid along itself
// are held only by the weaker edges inside, so an affine registration spends
// hundreds of iterations on them. Here every direction is the metric's
// gradient times the inverse of the edge-motion matrix M = sum over points of
// (g^T J)^T (g^T J) (g: the moving image's gradient where a point lands, J:
// the transform's Jacobian there), the Gauss-Newton form of the metric's
// curvature: each combination of parameters then converges alike.
//
// Step lengths are measured in millimetres (the mean distance a change moves
// the points of interest). The first step has a given length; after that the
// step follows the curvature seen along the last one (where the directional
// derivative would vanish, from its values at both ends), between a quarter
// and twice the last step and never beyond the largest length. The descent
// uses no metric values, so the small roughness that sampling and
// interpolation give them does not stall it; it ends when a step would be
// shorter than the smallest length or the evaluations run out.
class PreconditionedDescent
{
public:
  using Parameters = itk::OptimizerParameters<double>;
  // The value at the parameters (smaller is better) and, into gradient, its
  // derivative with respect to each parameter.
  using Objective = std::function<double(const Parameters&, vnl_vector<double>& gradient)>;
  // The mean distance, in millimetres, by which a change of the parameters
  // moves the points of interest.
  using Distance = std::function<double(const Parameters& change)>;

  struct Settings
  {
    unsigned int evaluations = 100; // of the objective, at most
    double firstStep = 1.0;         // mm
    double largestStep = 4.0;       // mm
    double smallestStep = 0.004;    // mm
  };

  // The inverse of the edge-motion matrix (see EdgeMotionInverse) and the
  // distance measure of the parameters being optimised.
  PreconditionedDescent(const vnl_matrix<double>& inverseEdgeMotion, Distance distance);

  // Descends from start and returns where it ended; stepDone is called after
  // each step. Throws std::invalid_argument when the start, the matrix and the
  // gradient disagree in size.
  Parameters Minimise(const Parameters& start, const Objective& objective, const Settings& settings,
                      const std::function<void()>& stepDone = {});

  // Evaluations of the objective by the last Minimise.
  unsigned int Evaluations() const { return m_Evaluations; }

private:
  vnl_matrix<double> m_InverseEdgeMotion;
  Distance m_Distance;
  unsigned int m_Evaluations = 0;
};

// The inverse of the edge-motion matrix of a transform at its current
// parameters over the given points (physical coordinates of the fixed
// image): the image's gradient is taken by central differences halfWidth
// millimetres either side of each transformed point (points whose
// differences leave the image are skipped). The diagonal is raised by the
// ridge (a share of each diagonal element): a small ridge keeps combinations
// that move no edge at all finite; a large one damps the combinations that the
// image barely determines (a smoothed image of a head whose outline maps onto
// itself under a shear), which would otherwise drift on the metric's sampling
// noise. The pseudo-inverse leaves out what remains singular. Throws
// std::invalid_argument when no point lands inside the image.
vnl_matrix<double> EdgeMotionInverse(const itk::Image<float, 3>* image, const itk::Transform<double, 3, 3>* transform,
                                     const std::vector<itk::Point<double, 3>>& points, double halfWidth,
                                     double ridge);

// The mean distance, over the points, by which a change of a transform's
// parameters moves them (to first order, with the Jacobians at the current
// parameters, computed once here).
PreconditionedDescent::Distance PointDistance(const itk::Transform<double, 3, 3>* transform,
                                              const std::vector<itk::Point<double, 3>>& points);
