#pragma once

#include <itkImage.h>
#include <itkJointHistogramMutualInformationImageToImageMetricv4.h>

#include <vector>

// Normalised mutual information, (H(F) + H(M)) / H(F, M), as an ITK v4 image
// metric, so that ITK's registration method and optimisers can use it: ITK's
// joint-histogram metric counts the joint histogram over the metric's points
// (every voxel of the virtual domain, or the sampled point set the
// registration method gives), optionally smoothed; the value here is the
// negated ratio of the entropies of that histogram (lower is better, as the
// v4 optimisers expect). ITK has no derivative of it, so the derivative is
// taken by central differences: each parameter is moved so that the virtual
// domain's corners move by at most a share of its smallest spacing.
class NormalizedMutualInformationMetric
  : public itk::JointHistogramMutualInformationImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>
{
public:
  using Self = NormalizedMutualInformationMetric;
  using Superclass = itk::JointHistogramMutualInformationImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(NormalizedMutualInformationMetric, JointHistogramMutualInformationImageToImageMetricv4);

  // The share of the virtual domain's smallest spacing by which a central
  // difference moves the domain's corners (0.25 unless set).
  itkSetMacro(DifferenceShare, double);
  itkGetConstMacro(DifferenceShare, double);

  void Initialize() override;
  // The largest value of MeasureType when no point lands in both images.
  MeasureType GetValue() const override;
  void GetDerivative(DerivativeType& derivative) const override;
  void GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const override;

protected:
  NormalizedMutualInformationMetric();
  ~NormalizedMutualInformationMetric() override = default;

private:
  double m_DifferenceShare = 0.25;
  std::vector<double> m_DifferenceSteps; // one per parameter, set by Initialize
};
