#pragma once

#include "NormalizedMutualInformationObjective.h"

#include <itkImage.h>
#include <itkMeanSquaresImageToImageMetricv4.h>

#include <memory>

// The normalised mutual information of NormalizedMutualInformationObjective
// (its value and exact derivative summed in one pass) as an ITK v4 image
// metric, so that ITK's registration method and optimisers run it. The
// histogram counts one point in each voxel of the method's virtual domain
// (the level's fixed grid, shrunk by the level's factors), every k-th voxel
// in scan order when there are more than the budget of points, or several in
// each voxel (up to a given most) when the budget allows, each point drawn
// at random within its voxel from a fixed seed, with the level's smoothed
// fixed image's value there; the moving image is the level's smoothed one.
// Only the value and the derivative are its own: the mean-squares base class
// supplies the v4 metric's set-up.
class HistogramNormalizedMutualInformationMetric
  : public itk::MeanSquaresImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>
{
public:
  using Self = HistogramNormalizedMutualInformationMetric;
  using Superclass = itk::MeanSquaresImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>;
  using Pointer = itk::SmartPointer<Self>;
  using Image = itk::Image<float, 3>;
  itkNewMacro(Self);
  itkTypeMacro(HistogramNormalizedMutualInformationMetric, MeanSquaresImageToImageMetricv4);

  // Bins per axis, the intensities each axis spans ([lowest, highest] of the
  // whole fixed, then moving image), the most points counted and the most
  // drawn within one voxel; before Initialize.
  void SetHistogram(unsigned int bins, const double fixedRange[2], const double movingRange[2], double mostPoints,
                    unsigned int mostPerVoxel = 1);

  // Throws itk::ExceptionObject when the transform is not linear.
  void Initialize() override;
  MeasureType GetValue() const override;
  void GetDerivative(DerivativeType& derivative) const override;
  // Throws itk::ExceptionObject when no voxel lands inside the moving image.
  void GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const override;

protected:
  HistogramNormalizedMutualInformationMetric();
  ~HistogramNormalizedMutualInformationMetric() override = default;

private:
  unsigned int m_Bins = 32;
  double m_FixedRange[2] = { 0, 1 };
  double m_MovingRange[2] = { 0, 1 };
  double m_MostVoxels = 1.2e6;
  unsigned int m_MostPerVoxel = 1;
  unsigned int m_Seed = 121212;
  std::shared_ptr<NormalizedMutualInformationObjective> m_Objective;
};
