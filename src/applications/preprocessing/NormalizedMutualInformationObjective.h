#pragma once

#include <itkOptimizerParameters.h>
#include <vnl/vnl_vector.h>

#include <itkImage.h>
#include <itkNormalizedMutualInformationHistogramImageToImageMetric.h>
#include <itkTransform.h>

#include <vector>

// ITK's normalised mutual information, (H(F) + H(M)) / H(F, M) over a joint
// histogram of every voxel of the fixed image and the moving image's linearly
// interpolated value where it lands, as an objective of a transform's
// parameters: the value is the negated normalised mutual
// information, the gradient comes from central differences. ITK's histogram
// metric is single-threaded and takes its differences one after another; here
// the 2n + 1 evaluations of one gradient run at once on ITK's threads, each
// with a metric and a transform of its own.
class NormalizedMutualInformationObjective
{
public:
  using Image = itk::Image<float, 3>;
  using Transform = itk::Transform<double, 3, 3>;

  // fixed: the voxels the histogram counts; moving: the image sampled where
  // they land; transform: of the kind being optimised (cloned for each
  // evaluation); bins: per axis; the ranges: the intensities each histogram
  // axis spans ([lowest, highest] of the fixed, then the moving image);
  // differenceSteps: the half-width of each parameter's central difference.
  NormalizedMutualInformationObjective(const Image* fixed, const Image* moving, const Transform* transform,
                                       unsigned int bins, const double fixedRange[2], const double movingRange[2],
                                       const std::vector<double>& differenceSteps);

  // Throws std::runtime_error when no voxel of the fixed image lands inside
  // the moving image.
  double operator()(const itk::OptimizerParameters<double>& parameters, vnl_vector<double>& gradient) const;

private:
  using Metric = itk::NormalizedMutualInformationHistogramImageToImageMetric<Image, Image>;
  std::vector<Metric::Pointer> m_Metrics; // one per evaluation of a gradient
  std::vector<double> m_DifferenceSteps;
};
