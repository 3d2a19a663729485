#pragma once

#include <itkImage.h>
#include <itkOptimizerParameters.h>
#include <itkPoint.h>
#include <itkTransform.h>
#include <vnl/vnl_vector.h>

#include <array>
#include <vector>

// The normalised mutual information (H(F) + H(M)) / H(F, M) over a joint
// histogram of the fixed image's values at a set of points and the moving
// image's linearly interpolated values where the transform takes them, as an
// objective of a linear transform's parameters (rigid, affine or the
// whitened form of either): the value is the negated normalised mutual
// information, its exact derivative is summed in the same pass over the
// points. Points that land outside the moving image are not counted. Along
// the moving axis a value is shared between the two bins whose centres it
// lies between, in proportion to its distance from them (a value at a bin's
// centre counts in that bin alone), so that the histogram, and with it the
// value, changes continuously with the parameters: a point's share moves
// between its two bins at the rate its interpolated value changes, which is
// the interpolated cell's gradient times the transform's Jacobian at the
// point. The fixed marginal does not change with the parameters (a point's
// fixed bin is its own), and the points counted are taken as fixed while the
// derivative is summed, as ITK's histogram metrics take them.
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
  // kind being optimised (cloned; its Jacobian by the parameters must be
  // affine in the point, as a linear transform's is); bins: per axis; the
  // ranges: the intensities each histogram axis spans ([lowest, highest] of
  // the fixed, then the moving image). Throws std::invalid_argument when the
  // transform is not linear or no point lies in the fixed image.
  NormalizedMutualInformationObjective(const Image* fixed, const Image* moving, const Transform* transform,
                                       unsigned int bins, const double fixedRange[2], const double movingRange[2],
                                       const Points& points = {});

  // The value at the parameters and, when gradient is given, its derivative
  // by them. Throws std::runtime_error when no point lands inside the moving
  // image.
  double operator()(const itk::OptimizerParameters<double>& parameters, vnl_vector<double>* gradient) const;

private:
  // One part of the points' sums: the joint histogram (bins x bins, fixed
  // bin by row), how many points landed and, per pair of a fixed bin and the
  // lower of a moving value's two bins, the sum over those points of the
  // moving image's index gradient times (1, x, y, z) of the point (12
  // numbers: gradient axis by row), from which the histogram's derivative by
  // the parameters follows.
  struct Sums
  {
    std::vector<double> joint;
    std::vector<double> motion;
    double total = 0;
  };
  void Count(std::size_t begin, std::size_t end, const double base[3], const double columns[3][3], bool derivative,
             Sums& sums) const;

  Image::ConstPointer m_Moving;
  Points m_Points;
  std::vector<unsigned int> m_FixedBins; // the fixed value's bin at each point
  unsigned int m_Bins;
  double m_MovingLowest;
  double m_MovingBinWidth;
  Transform::Pointer m_Transform;
};
