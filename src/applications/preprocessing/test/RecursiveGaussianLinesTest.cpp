#include "RecursiveGaussianLines.h"
#include "BrainVolume.h"
#include "RecursiveGaussianGradientFilter.h"

#include <gtest/gtest.h>

#include <itkEuler3DTransform.h>
#include <itkGradientRecursiveGaussianImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace
{
using Image = itk::Image<float, 3>;
using GradientImage = itk::Image<itk::CovariantVector<double, 3>, 3>;

// ITK's gradient as its v4 image metrics make it from the moving image.
GradientImage::Pointer ItkGradient(const Image::Pointer& image, double sigma)
{
  auto filter = itk::GradientRecursiveGaussianImageFilter<Image, GradientImage>::New();
  filter->SetSigma(sigma);
  filter->SetNormalizeAcrossScale(true);
  filter->SetUseImageDirection(true);
  filter->SetInput(image);
  filter->Update();
  return filter->GetOutput();
}

GradientImage::Pointer Gradient(const Image::Pointer& image, double sigma, unsigned int workUnits)
{
  auto filter = RecursiveGaussianGradientFilter::New();
  filter->SetSigma(sigma);
  filter->SetNumberOfWorkUnits(workUnits);
  filter->SetInput(image);
  filter->Update();
  return filter->GetOutput();
}

// Voxels whose gradient differs in any component between the two images
// (both must cover the same grid), with the first one named.
template <class TImage>
std::size_t Differing(const TImage* found, const TImage* expected, std::string& first)
{
  EXPECT_EQ(found->GetBufferedRegion(), expected->GetBufferedRegion());
  EXPECT_EQ(found->GetSpacing(), expected->GetSpacing());
  EXPECT_EQ(found->GetOrigin(), expected->GetOrigin());
  EXPECT_EQ(found->GetDirection(), expected->GetDirection());
  std::size_t count = 0;
  itk::ImageRegionConstIteratorWithIndex<TImage> a(found, expected->GetBufferedRegion());
  itk::ImageRegionConstIteratorWithIndex<TImage> b(expected, expected->GetBufferedRegion());
  for (; !b.IsAtEnd(); ++a, ++b)
  {
    if (a.Get() != b.Get())
    {
      if (count++ == 0)
      {
        std::ostringstream text;
        text.precision(17);
        text << "at " << b.GetIndex() << ": " << a.Get() << " where ITK has " << b.Get();
        first = text.str();
      }
    }
  }
  return count;
}

Image::Pointer ItkSmoothed(const Image::Pointer& image, double sigma)
{
  auto filter = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>::New();
  filter->SetSigma(sigma);
  filter->SetInput(image);
  filter->Update();
  return filter->GetOutput();
}

// Noise over a ramp on a grid of the given size and spacing, with a tilted
// direction and an origin away from 0 (the gradient's components are turned
// by the direction): values differ along every axis and slice by slice.
Image::Pointer NoisyRamp(const Image::SizeType& size, const Image::SpacingType& spacing)
{
  auto image = Image::New();
  image->SetRegions(size);
  image->SetSpacing(spacing);
  const double origin[3] = { -31.5, 12.25, 7.0 };
  image->SetOrigin(origin);
  auto tilt = itk::Euler3DTransform<double>::New();
  tilt->SetRotation(0.1, -0.2, 0.3);
  image->SetDirection(tilt->GetMatrix());
  image->Allocate();
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0F, 20.0F);
  for (itk::ImageRegionIteratorWithIndex<Image> voxel(image, image->GetLargestPossibleRegion()); !voxel.IsAtEnd();
       ++voxel)
  {
    const auto& index = voxel.GetIndex();
    voxel.Set(static_cast<float>(3 * index[0] - 2 * index[1] + 5 * index[2]) + noise(random));
  }
  return image;
}

// A brain-like head averaged onto 2 x 2 x 3 mm voxels at the metric's sigma
// (the largest spacing) and a smaller one, and small tilted grids whose line
// counts leave part-filled blocks of lines (4 voxels, the fewest the
// recursion takes, along one axis).
struct Case
{
  std::string name;
  Image::Pointer image;
  double sigma;
};

std::vector<Case> Cases()
{
  preprocessing_testing::BrainVolume head;
  head.scale = 0.5;
  const Image::Pointer brain = head.Averaged({ { 2, 2, 3 } });
  EXPECT_NE(brain->GetSpacing()[2], brain->GetSpacing()[0]);

  Image::SpacingType anisotropic;
  anisotropic[0] = 0.9;
  anisotropic[1] = 1.1;
  anisotropic[2] = 3.0;
  Image::SpacingType isotropic;
  isotropic.Fill(1.0);
  return {
    { "brain 2x2x3 mm, sigma 3 mm", brain, 3.0 },
    { "brain 2x2x3 mm, sigma 1.3 mm", brain, 1.3 },
    { "13 x 9 x 4, 0.9 x 1.1 x 3 mm", NoisyRamp(Image::SizeType{ { 13, 9, 4 } }, anisotropic), 3.0 },
    { "4 x 17 x 11, 1 mm", NoisyRamp(Image::SizeType{ { 4, 17, 11 } }, isotropic), 1.0 },
    { "23 x 4 x 6, 1 mm, sigma 2.5 mm", NoisyRamp(Image::SizeType{ { 23, 4, 6 } }, isotropic), 2.5 },
  };
}
} // namespace

// The gradient equals ITK's GradientRecursiveGaussianImageFilter (normalised
// across scale, along the image's direction), the registration's reference,
// in every component of every voxel, to the bit, on one work unit and on
// several.
TEST(RecursiveGaussianGradientFilter, EqualsItksGradientEverywhere)
{
  for (const Case& c : Cases())
  {
    const GradientImage::Pointer expected = ItkGradient(c.image, c.sigma);
    for (unsigned int workUnits : { 1u, 5u })
    {
      SCOPED_TRACE(c.name + ", " + std::to_string(workUnits) + " work units");
      std::string first;
      EXPECT_EQ(Differing(Gradient(c.image, c.sigma, workUnits).GetPointer(), expected.GetPointer(), first), 0u)
        << first;
    }
  }
}

// The smoothed image equals ITK's SmoothingRecursiveGaussianImageFilter's,
// voxel by voxel to the bit, with the input's grid.
TEST(RecursiveGaussianLines, SmoothsAsItksSmoothingFilter)
{
  for (const Case& c : Cases())
  {
    SCOPED_TRACE(c.name);
    std::string first;
    EXPECT_EQ(Differing(RecursiveGaussianSmoothed(c.image, c.sigma).GetPointer(),
                        ItkSmoothed(c.image, c.sigma).GetPointer(), first),
              0u)
      << first;
  }
}

// A grid with fewer than 4 voxels along an axis is refused with ITK's kind of
// error (the registration turns it into its "do not overlap" reason), as
// ITK's filters refuse it.
TEST(RecursiveGaussianLines, RefusesAnAxisTooShortForTheRecursion)
{
  Image::SpacingType spacing;
  spacing.Fill(1.0);
  const Image::Pointer thin = NoisyRamp(Image::SizeType{ { 12, 3, 10 } }, spacing);
  EXPECT_THROW(ItkGradient(thin, 1.0), itk::ExceptionObject);
  EXPECT_THROW(Gradient(thin, 1.0, 2), itk::ExceptionObject);
  EXPECT_THROW(ItkSmoothed(thin, 1.0), itk::ExceptionObject);
  EXPECT_THROW(RecursiveGaussianSmoothed(thin, 1.0), itk::ExceptionObject);
}
