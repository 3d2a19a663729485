#include "NormalizedMutualInformationMetric.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <limits>

NormalizedMutualInformationMetric::NormalizedMutualInformationMetric()
{
  // The value is all that is read: the moving image's gradient is never
  // needed, so no gradient image as large as the image is made.
  this->SetUseMovingImageGradientFilter(false);
  this->SetUseFixedImageGradientFilter(false);
}

void NormalizedMutualInformationMetric::Initialize()
{
  Superclass::Initialize();
  // How far each parameter moves the virtual domain's corners per unit: the
  // steps move the farthest corner by the share of the smallest spacing.
  const auto region = this->GetVirtualRegion();
  const auto spacing = this->GetVirtualSpacing();
  const double smallest = *std::min_element(spacing.Begin(), spacing.End());
  const unsigned int n = this->GetNumberOfParameters();
  std::vector<double> reach(n, 0.0);
  itk::Transform<double, 3, 3>::JacobianType jacobian;
  for (unsigned int corner = 0; corner < 8; ++corner)
  {
    VirtualIndexType index = region.GetIndex();
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      if ((corner >> axis) & 1U)
      {
        index[axis] += static_cast<itk::IndexValueType>(region.GetSize()[axis]) - 1;
      }
    }
    VirtualPointType point;
    this->TransformVirtualIndexToPhysicalPoint(index, point);
    this->GetMovingTransform()->ComputeJacobianWithRespectToParameters(point, jacobian);
    for (unsigned int i = 0; i < n && i < jacobian.cols(); ++i)
    {
      reach[i] = std::max(reach[i], jacobian.get_column(i).two_norm());
    }
  }
  m_DifferenceSteps.assign(n, 0.0);
  for (unsigned int i = 0; i < n; ++i)
  {
    m_DifferenceSteps[i] = reach[i] > 0 ? m_DifferenceShare * smallest / reach[i] : 0.0;
  }
}

NormalizedMutualInformationMetric::MeasureType NormalizedMutualInformationMetric::GetValue() const
{
  const MeasureType unusable = std::numeric_limits<MeasureType>::max();
  // The superclass counts (and, when asked, smooths) the joint histogram of
  // the current parameters.
  if (Superclass::GetValue() == unusable)
  {
    return unusable;
  }
  const JointPDFType* joint = this->GetJointPDF();
  const auto size = joint->GetBufferedRegion().GetSize();
  std::vector<double> fixedMarginal(size[0], 0.0);
  std::vector<double> movingMarginal(size[1], 0.0);
  double total = 0;
  double jointSum = 0; // sum of p log p over the unnormalised bins
  for (itk::ImageRegionConstIteratorWithIndex<JointPDFType> bin(joint, joint->GetBufferedRegion()); !bin.IsAtEnd();
       ++bin)
  {
    const double p = bin.Get();
    if (p > 0)
    {
      fixedMarginal[bin.GetIndex()[0]] += p;
      movingMarginal[bin.GetIndex()[1]] += p;
      total += p;
      jointSum += p * std::log(p);
    }
  }
  if (!(total > 0))
  {
    this->m_Value = unusable;
    return unusable;
  }
  // H = log(total) - sum(p log p) / total for bins p that add up to total.
  const auto entropy = [total](const std::vector<double>& bins)
  {
    double sum = 0;
    for (const double p : bins)
    {
      if (p > 0)
      {
        sum += p * std::log(p);
      }
    }
    return std::log(total) - sum / total;
  };
  const double hJoint = std::log(total) - jointSum / total;
  const double hFixed = entropy(fixedMarginal);
  const double hMoving = entropy(movingMarginal);
  // One bin holds everything: both images are flat where they meet.
  this->m_Value = hJoint > 0 ? -(hFixed + hMoving) / hJoint : -1.0;
  return this->m_Value;
}

void NormalizedMutualInformationMetric::GetDerivative(DerivativeType& derivative) const
{
  MeasureType value;
  GetValueAndDerivative(value, derivative);
}

void NormalizedMutualInformationMetric::GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const
{
  const MeasureType unusable = std::numeric_limits<MeasureType>::max();
  auto* self = const_cast<Self*>(this);
  ParametersType base = this->GetParameters();
  const unsigned int n = this->GetNumberOfParameters();
  derivative.SetSize(n);
  derivative.Fill(0.0);
  for (unsigned int i = 0; i < n && i < m_DifferenceSteps.size(); ++i)
  {
    if (m_DifferenceSteps[i] <= 0)
    {
      continue;
    }
    ParametersType at = base;
    at[i] = base[i] + m_DifferenceSteps[i];
    self->SetParameters(at);
    const MeasureType up = GetValue();
    at[i] = base[i] - m_DifferenceSteps[i];
    self->SetParameters(at);
    const MeasureType down = GetValue();
    // The v4 convention: the derivative points where the value falls.
    if (up != unusable && down != unusable)
    {
      derivative[i] = -(up - down) / (2 * m_DifferenceSteps[i]);
    }
  }
  self->SetParameters(base);
  value = GetValue();
}
