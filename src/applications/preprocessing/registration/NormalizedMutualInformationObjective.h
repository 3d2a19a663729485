#pragma once

#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkOptimizerParameters.h>
#include <itkPoint.h>
#include <itkTransform.h>
#include <vnl/vnl_vector.h>

#include <vector>

// The normalised mutual information (H(F) + H(M)) / H(F, M) over a joint
// histogram of the fixed image's values at a set of points and the moving
// image's linearly interpolated values where the transform takes them, as an
// objective of the transform's parameters: the value is the negated
// normalised mutual information, the gradient comes from central
// differences, the 2n + 1 evaluations of one gradient at once on ITK's
// threads, each with a transform of its own. Points that land outside the
// moving image are not counted. Along the moving axis a value is shared
// between the two bins whose centres it lies between, in proportion to its
// distance from them (a value at a bin's centre counts in that bin alone), so
// that the value changes smoothly with the parameters.
//
// The points may lie anywhere in the fixed image (its value there is
// interpolated linearly): points spread off the voxel centres keep the
// measure free of the grid's imprint, which on points at the centres of
// voxels as large as the moving image's favours the shifts that put them on
// the moving image's centres (there interpolation blurs nothing), by as much
// as half a voxel on thick slices.
class NormalizedMutualInformationObjective
{
public:
  using Image = itk::Image<float, 3>;
  using Transform = itk::Transform<double, 3, 3>;
  using Points = std::vector<itk::Point<double, 3>>;

  // fixed: the image whose values the histogram counts at the points (every
  // voxel centre when the points are not given; points outside it are
  // dropped); moving: the image sampled where they land; transform: of the
  // kind being optimised (cloned for each evaluation); bins: per axis; the
  // ranges: the intensities each histogram axis spans ([lowest, highest] of
  // the fixed, then the moving image); differenceSteps: the half-width of
  // each parameter's central difference. Throws std::invalid_argument when
  // the steps do not match the transform or no point lies in the fixed image.
  NormalizedMutualInformationObjective(const Image* fixed, const Image* moving, const Transform* transform,
                                       unsigned int bins, const double fixedRange[2], const double movingRange[2],
                                       const std::vector<double>& differenceSteps, const Points& points = {});

  // Throws std::runtime_error when no point lands inside the moving image.
  double operator()(const itk::OptimizerParameters<double>& parameters, vnl_vector<double>& gradient) const;

private:
  // Counts points begin to end where the transform takes them into the
  // joint histogram (bins x bins, fixed bin by row); returns how many landed
  // inside the moving image.
  double Count(const Transform* transform, std::size_t begin, std::size_t end, std::vector<double>& joint) const;
  // The negated normalised mutual information of the joint histogram of
  // total points; false when no point landed.
  bool Value(const std::vector<double>& joint, double total, double& value) const;

  using Interpolator = itk::LinearInterpolateImageFunction<Image, double>;
  Interpolator::Pointer m_Moving;
  Points m_Points;
  std::vector<unsigned int> m_FixedBins; // the fixed value's bin at each point
  unsigned int m_Bins;
  double m_MovingLowest;
  double m_MovingBinWidth;
  std::vector<Transform::Pointer> m_Transforms; // one per evaluation of a gradient
  std::vector<double> m_DifferenceSteps;
};
