#include "HistogramNormalizedMutualInformationMetric.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

HistogramNormalizedMutualInformationMetric::HistogramNormalizedMutualInformationMetric()
{
  // The value is counted from the images alone: no gradient image as large
  // as the image is made.
  this->SetUseMovingImageGradientFilter(false);
  this->SetUseFixedImageGradientFilter(false);
}

void HistogramNormalizedMutualInformationMetric::SetHistogram(unsigned int bins, const double fixedRange[2],
                                                              const double movingRange[2], double mostPoints,
                                                              unsigned int mostPerVoxel)
{
  m_Bins = bins;
  m_FixedRange[0] = fixedRange[0];
  m_FixedRange[1] = fixedRange[1];
  m_MovingRange[0] = movingRange[0];
  m_MovingRange[1] = movingRange[1];
  m_MostVoxels = mostPoints;
  m_MostPerVoxel = mostPerVoxel;
}

void HistogramNormalizedMutualInformationMetric::Initialize()
{
  Superclass::Initialize();
  // Every k-th voxel of the virtual domain in scan order, k the least that
  // keeps to the budget of points, or, on a grid of fewer voxels than the
  // budget, every voxel with as many points as the budget allows up to the
  // most per voxel; each point drawn at random within its voxel (a fixed
  // seed keeps runs alike).
  const auto region = this->GetVirtualRegion();
  const auto voxels = static_cast<double>(region.GetNumberOfPixels());
  const auto every = static_cast<itk::SizeValueType>(std::max(1.0, std::ceil(voxels / m_MostVoxels)));
  const auto perVoxel = static_cast<unsigned int>(
    std::clamp(std::floor(m_MostVoxels / voxels), 1.0, static_cast<double>(std::max(1u, m_MostPerVoxel))));
  const auto spacing = this->GetVirtualSpacing();
  std::mt19937 random(m_Seed);
  std::uniform_real_distribution<double> within(-0.5, 0.5);
  NormalizedMutualInformationObjective::Points points;
  points.reserve(static_cast<std::size_t>(voxels / static_cast<double>(every)) + 1);
  const auto& size = region.GetSize();
  const auto& start = region.GetIndex();
  for (itk::SizeValueType k = 0; k < region.GetNumberOfPixels(); k += every)
  {
    VirtualIndexType index;
    itk::SizeValueType rest = k;
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      index[axis] = start[axis] + static_cast<itk::IndexValueType>(rest % size[axis]);
      rest /= size[axis];
    }
    VirtualPointType point;
    this->TransformVirtualIndexToPhysicalPoint(index, point);
    // The virtual domain's direction is the identity only in general; the
    // offset goes along its axes.
    for (unsigned int copy = 0; copy < perVoxel; ++copy)
    {
      itk::Vector<double, 3> offset;
      for (unsigned int axis = 0; axis < 3; ++axis)
      {
        offset[axis] = within(random) * spacing[axis];
      }
      points.push_back(point + this->GetVirtualDirection() * offset);
    }
  }
  try
  {
    m_Objective = std::make_shared<NormalizedMutualInformationObjective>(
      this->GetFixedImage(), this->GetMovingImage(), this->GetMovingTransform(), m_Bins, m_FixedRange, m_MovingRange,
      points);
  }
  catch (const std::invalid_argument& error)
  {
    itkExceptionMacro(<< error.what());
  }
}

HistogramNormalizedMutualInformationMetric::MeasureType HistogramNormalizedMutualInformationMetric::GetValue() const
{
  MeasureType value;
  try
  {
    value = (*m_Objective)(this->GetParameters(), nullptr);
  }
  catch (const std::runtime_error& error)
  {
    itkExceptionMacro(<< error.what());
  }
  this->m_Value = value;
  return value;
}

void HistogramNormalizedMutualInformationMetric::GetDerivative(DerivativeType& derivative) const
{
  MeasureType value;
  GetValueAndDerivative(value, derivative);
}

void HistogramNormalizedMutualInformationMetric::GetValueAndDerivative(MeasureType& value,
                                                                       DerivativeType& derivative) const
{
  vnl_vector<double> gradient;
  try
  {
    value = (*m_Objective)(this->GetParameters(), &gradient);
  }
  catch (const std::runtime_error& error)
  {
    itkExceptionMacro(<< error.what());
  }
  derivative.SetSize(static_cast<unsigned int>(gradient.size()));
  // The v4 convention: the derivative points where the value falls.
  for (unsigned int i = 0; i < gradient.size(); ++i)
  {
    derivative[i] = -gradient[i];
  }
  this->m_Value = value;
}
