#pragma once

#include <itkImage.h>
#include <itkOptimizerParameters.h>
#include <itkPoint.h>
#include <itkTransform.h>
#include <vnl/vnl_matrix.h>

#include <functional>
#include <vector>

// The edge-motion matrix of a transform at its current parameters over the
// given points (physical coordinates of the fixed image): M = sum over the
// points of (g^T J)^T (g^T J), g the moving image's gradient where a point
// lands (central differences halfWidth millimetres either side; points whose
// differences leave the image are skipped), J the transform's Jacobian with
// respect to its parameters. M is the Gauss-Newton form of an image metric's
// curvature: plain gradient descent crawls along the combinations of
// parameters that barely move the image's strongest edges (a head's outline
// is close to an ellipsoid, and the rotations and shears that slide it along
// itself are held only by the weaker edges inside), and M says which those
// are. The diagonal is raised by the ridge (a share of each diagonal
// element): a small ridge keeps combinations that move no edge at all
// finite; a large one damps the combinations that a smoothed image barely
// determines. Throws std::invalid_argument when no point lands inside the
// image or the image has no edges where they land.
vnl_matrix<double> EdgeMotion(const itk::Image<float, 3>* image, const itk::Transform<double, 3, 3>* transform,
                              const std::vector<itk::Point<double, 3>>& points, double halfWidth, double ridge);

// The directions T = V D^(-1/2) of a symmetric positive semi-definite matrix
// M = V D V^T, as columns, so that T T^T is M's (pseudo-)inverse: the
// eigenvalues below a billionth of the largest are left out (their columns
// are zero).
vnl_matrix<double> WhiteningBasis(const vnl_matrix<double>& motion);

// The mean distance, in millimetres, by which a change of the parameters
// moves the points.
using PointDistanceMeasure = std::function<double(const itk::OptimizerParameters<double>& change)>;

// The distance measure of a transform's parameters over the points (to first
// order, with the Jacobians at the current parameters, computed once here).
PointDistanceMeasure PointDistance(const itk::Transform<double, 3, 3>* transform,
                                   const std::vector<itk::Point<double, 3>>& points);
