/*
 * Gives ITK's v4 registration framework a normalised mutual information metric whose value and
 * gradient come from a NormalizedMutualInformationObjective. SetHistogram stores the settings,
 * Initialize builds the objective from them and from the images and transform set by then, and
 * evaluations go through GetValueAndDerivative, so the calls must come in that order.
 */
#include "HistogramNormalizedMutualInformationMetric.h"

#include <itkShrinkImageFilter.h>

#include <cmath>
#include <stdexcept>

HistogramNormalizedMutualInformationMetric::HistogramNormalizedMutualInformationMetric()
{
  // The value is counted from the images alone: no gradient image as large
  // as the image is made.
  this->SetUseMovingImageGradientFilter(false);
  this->SetUseFixedImageGradientFilter(false);
}

void HistogramNormalizedMutualInformationMetric::SetHistogram(unsigned int bins, const double fixedRange[2],
                                                              const double movingRange[2], double mostVoxels)
{
  m_Bins = bins;
  m_FixedRange[0] = fixedRange[0];
  m_FixedRange[1] = fixedRange[1];
  m_MovingRange[0] = movingRange[0];
  m_MovingRange[1] = movingRange[1];
  m_MostVoxels = mostVoxels;
}

void HistogramNormalizedMutualInformationMetric::Initialize()
{
  // Comes first because it settles the virtual domain, whose spacing is read below.
  Superclass::Initialize();
  const Image* fixed = this->GetFixedImage();
  // The first axis decides for all three: a virtual spacing of 4 mm over fixed voxels of 1 mm
  // gives 4, and ratios that round to 0 are raised to 1.
  auto shrink =
    static_cast<unsigned int>(std::max(1L, std::lround(this->GetVirtualSpacing()[0] / fixed->GetSpacing()[0])));
  const auto voxels = static_cast<double>(fixed->GetLargestPossibleRegion().GetNumberOfPixels());
  // Doubles the factor until the estimated count fits: 8,000,000 voxels with a limit of 1,200,000
  // go from 1 to 2, which leaves 1,000,000. The limit must be above zero for the loop to end.
  while (voxels / std::pow(static_cast<double>(shrink), 3) > m_MostVoxels)
  {
    shrink *= 2;
  }
  Image::ConstPointer grid = fixed;
  if (shrink > 1)
  {
    auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
    shrinker->SetInput(fixed);
    shrinker->SetShrinkFactors(shrink);
    shrinker->Update();
    Image::Pointer shrunk = shrinker->GetOutput();
    shrunk->DisconnectPipeline();
    grid = shrunk;
  }
  try
  {
    m_Objective = std::make_shared<NormalizedMutualInformationObjective>(
      grid, this->GetMovingImage(), this->GetMovingTransform(), m_Bins, m_FixedRange, m_MovingRange,
      m_DifferenceSteps);
  }
  catch (const std::invalid_argument& error)
  {
    // Passed on as an ITK exception, the kind ITK's callers catch.
    itkExceptionMacro(<< error.what());
  }
}

// Costs as much as GetValueAndDerivative, since the gradient is computed and dropped.
HistogramNormalizedMutualInformationMetric::MeasureType HistogramNormalizedMutualInformationMetric::GetValue() const
{
  MeasureType value;
  DerivativeType derivative;
  GetValueAndDerivative(value, derivative);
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
    // Evaluated at the moving transform's current parameters; if this throws, the derivative and
    // the stored value stay as they were.
    value = (*m_Objective)(this->GetParameters(), gradient);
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
  // Kept for the base class, whose GetCurrentValue returns it without a new evaluation.
  this->m_Value = value;
}
