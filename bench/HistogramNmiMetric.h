#pragma once

#include "NormalizedMutualInformationObjective.h"
#include "PreconditionedDescent.h"

#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkShrinkImageFilter.h>
#include <itkStatisticsImageFilter.h>

#include <cmath>
#include <memory>
#include <vector>

// The program's normalised mutual information (ITK's histogram metric over
// the voxels of the level's grid, at most a given number of them, its
// 2n + 1 central differences counted side by side) as an ITK v4 image
// metric, so that ITK's registration method and optimisers can run it: the
// grid is the method's virtual domain (the smoothed fixed image shrunk by
// the level's factor), thinned by 2, 4, ... to the voxel budget; each
// parameter's difference moves the fixed image's foreground by the share of
// the grid's spacing on average.
class HistogramNmiMetric : public itk::MeanSquaresImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>
{
public:
  using Self = HistogramNmiMetric;
  using Superclass = itk::MeanSquaresImageToImageMetricv4<itk::Image<float, 3>, itk::Image<float, 3>>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(HistogramNmiMetric, MeanSquaresImageToImageMetricv4);
  using Image = itk::Image<float, 3>;

  void SetBins(unsigned int bins) { m_Bins = bins; }
  void SetMostVoxels(double most) { m_MostVoxels = most; }
  void SetDifferenceShare(double share) { m_DifferenceShare = share; }
  // The intensities each histogram axis spans: the whole fixed and moving
  // images' [lowest, highest].
  void SetRanges(const double fixedRange[2], const double movingRange[2])
  {
    m_FixedRange[0] = fixedRange[0];
    m_FixedRange[1] = fixedRange[1];
    m_MovingRange[0] = movingRange[0];
    m_MovingRange[1] = movingRange[1];
  }

  void Initialize() override
  {
    this->SetUseMovingImageGradientFilter(false);
    this->SetUseFixedImageGradientFilter(false);
    Superclass::Initialize();
    const Image* fixed = this->GetFixedImage();
    const double factor = this->GetVirtualSpacing()[0] / fixed->GetSpacing()[0];
    unsigned int shrink = std::max(1u, static_cast<unsigned int>(std::lround(factor)));
    const double voxels = static_cast<double>(fixed->GetLargestPossibleRegion().GetNumberOfPixels());
    while (voxels / std::pow(static_cast<double>(shrink), 3) > m_MostVoxels)
      shrink *= 2;
    Image::Pointer grid = const_cast<Image*>(fixed);
    if (shrink > 1)
    {
      auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
      shrinker->SetInput(fixed);
      shrinker->SetShrinkFactors(shrink);
      shrinker->Update();
      grid = shrinker->GetOutput();
      grid->DisconnectPipeline();
    }
    m_Grid = grid;
    // The steps: a share of the level's spacing (the virtual domain's) over
    // the mean distance a unit of each parameter moves the foreground.
    auto statistics = itk::StatisticsImageFilter<Image>::New();
    statistics->SetInput(fixed);
    statistics->Update();
    const double mean = statistics->GetMean();
    std::vector<itk::Point<double, 3>> points;
    const auto region = fixed->GetLargestPossibleRegion();
    const auto stride = static_cast<itk::IndexValueType>(std::max(1.0, std::floor(std::cbrt(voxels / 20000.0))));
    Image::IndexType index;
    for (index[2] = 0; index[2] < static_cast<itk::IndexValueType>(region.GetSize()[2]); index[2] += stride)
      for (index[1] = 0; index[1] < static_cast<itk::IndexValueType>(region.GetSize()[1]); index[1] += stride)
        for (index[0] = 0; index[0] < static_cast<itk::IndexValueType>(region.GetSize()[0]); index[0] += stride)
          if (fixed->GetPixel(index) > mean)
          {
            itk::Point<double, 3> point;
            fixed->TransformIndexToPhysicalPoint(index, point);
            points.push_back(point);
          }
    const auto* transform = this->GetMovingTransform();
    const auto distance = PointDistance(transform, points);
    const unsigned int n = transform->GetNumberOfParameters();
    std::vector<double> steps(n);
    for (unsigned int i = 0; i < n; ++i)
    {
      PreconditionedDescent::Parameters unit(n, 0.0);
      unit[i] = 1.0;
      steps[i] = m_DifferenceShare * this->GetVirtualSpacing()[0] / distance(unit);
    }
    m_Objective = std::make_shared<NormalizedMutualInformationObjective>(m_Grid, this->GetMovingImage(), transform,
                                                                          m_Bins, m_FixedRange, m_MovingRange, steps);
  }

  MeasureType GetValue() const override
  {
    MeasureType value;
    DerivativeType derivative;
    GetValueAndDerivative(value, derivative);
    return value;
  }
  void GetDerivative(DerivativeType& derivative) const override
  {
    MeasureType value;
    GetValueAndDerivative(value, derivative);
  }
  void GetValueAndDerivative(MeasureType& value, DerivativeType& derivative) const override
  {
    vnl_vector<double> gradient;
    value = (*m_Objective)(this->GetParameters(), gradient);
    derivative.SetSize(gradient.size());
    // The v4 convention: the derivative points where the value falls.
    for (unsigned int i = 0; i < gradient.size(); ++i)
      derivative[i] = -gradient[i];
    this->m_Value = value;
  }

protected:
  HistogramNmiMetric() = default;
  ~HistogramNmiMetric() override = default;

private:
  unsigned int m_Bins = 32;
  double m_MostVoxels = 1.2e6;
  double m_DifferenceShare = 0.25;
  double m_FixedRange[2] = { 0, 1 };
  double m_MovingRange[2] = { 0, 1 };
  Image::Pointer m_Grid;
  std::shared_ptr<NormalizedMutualInformationObjective> m_Objective;
};
