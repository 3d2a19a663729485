#pragma once

#include <itkCovariantVector.h>
#include <itkImage.h>
#include <itkImageToImageFilter.h>

// The gradient of a 3-D float image as ITK's v4 image metrics read the moving
// image's gradient: each component ITK's recursive Gaussian first derivative
// of sigma millimetres along its axis (normalised across scale), smoothed by
// ITK's recursive Gaussian of the same sigma along the two other axes, divided
// by the spacing along its axis and turned onto the physical axes by the
// image's direction. The values are itk::GradientRecursiveGaussianImageFilter's
// (same coefficients, same arithmetic and roundings, line by line), computed
// by RecursiveGaussianLines in every work unit: ITK's filter runs one line at
// a time and copies each component into the output on one thread: on a 1 mm
// head this takes about half of ITK's time (0.35 s against 0.67 s on four
// threads, tevra_recursive_gaussian_bench).
class RecursiveGaussianGradientFilter
  : public itk::ImageToImageFilter<itk::Image<float, 3>, itk::Image<itk::CovariantVector<double, 3>, 3>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(RecursiveGaussianGradientFilter);

  using Self = RecursiveGaussianGradientFilter;
  using Superclass = itk::ImageToImageFilter<itk::Image<float, 3>, itk::Image<itk::CovariantVector<double, 3>, 3>>;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(RecursiveGaussianGradientFilter, ImageToImageFilter);

  // The Gaussian's sigma in millimetres along every axis.
  itkSetMacro(Sigma, double);
  itkGetConstMacro(Sigma, double);

protected:
  RecursiveGaussianGradientFilter() = default;
  ~RecursiveGaussianGradientFilter() override = default;

  // Every line of the input along every axis is filtered whole.
  void GenerateInputRequestedRegion() override;
  void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
  void GenerateData() override;

private:
  double m_Sigma = 1.0;
};
