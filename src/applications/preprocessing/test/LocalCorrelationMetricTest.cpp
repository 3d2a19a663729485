#include "LocalCorrelationMetric.h"
#include "BrainVolume.h"
#include "ImageRegistration.h"
#include "WhitenedTransform.h"

#include <gtest/gtest.h>

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkAffineTransform.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkEuler3DTransform.h>
#include <itkGradientRecursiveGaussianImageFilter.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkShrinkImageFilter.h>

#include <random>
#include <string>

namespace
{
using Image = itk::Image<float, 3>;
using Metric = itk::ImageToImageMetricv4<Image, Image>;
using ItkCorrelation = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>;
using GradientImage = itk::Image<itk::CovariantVector<double, 3>, 3>;
using GradientFilter = itk::GradientRecursiveGaussianImageFilter<Image, GradientImage>;
using Mask = itk::ImageMaskSpatialObject<3>;

// The registration's gradient of the moving image: a Gaussian derivative of
// the largest spacing, in physical space.
GradientFilter::Pointer MovingGradient(const Image* moving)
{
  auto gradient = GradientFilter::New();
  const auto& spacing = moving->GetSpacing();
  gradient->SetSigma(*std::max_element(spacing.Begin(), spacing.End()));
  gradient->SetNormalizeAcrossScale(true);
  gradient->SetUseImageDirection(true);
  return gradient;
}

// Window centres as the registration places them, on the grid's head voxels
// (above a tenth of the way from 0 to the mean), every k-th in scan order,
// moved at random by about a third of a voxel; and windows that the grid's
// faces and corners cut, one of them centred half a voxel and more beyond a
// corner (its nearest voxel lies outside the grid).
Metric::FixedSampledPointSetType::Pointer WindowCentres(const Image* grid, std::size_t every)
{
  double mean = 0;
  std::vector<Image::IndexType> head;
  itk::ImageRegionConstIteratorWithIndex<Image> voxel(grid, grid->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
    mean += voxel.Get();
  mean /= static_cast<double>(grid->GetLargestPossibleRegion().GetNumberOfPixels());
  for (voxel.GoToBegin(); !voxel.IsAtEnd(); ++voxel)
    if (voxel.Get() > 0.1 * mean)
      head.push_back(voxel.GetIndex());
  std::mt19937 random(17);
  std::normal_distribution<double> offset(0.0, 1.0 / 3.0);
  auto points = Metric::FixedSampledPointSetType::New();
  itk::IdentifierType id = 0;
  const auto add = [&](const itk::ContinuousIndex<double, 3>& index)
  {
    Metric::FixedSampledPointSetType::PointType point;
    grid->TransformContinuousIndexToPhysicalPoint(index, point);
    points->SetPoint(id++, point);
  };
  for (std::size_t k = 0; k < head.size(); k += every)
  {
    itk::ContinuousIndex<double, 3> index(head[k]);
    for (unsigned int a = 0; a < 3; ++a)
      index[a] += offset(random);
    add(index);
  }
  const auto& size = grid->GetLargestPossibleRegion().GetSize();
  for (const double fx : { 0.0, 0.5, 1.0 })
    for (const double fy : { 0.0, 0.5, 1.0 })
      for (const double fz : { 0.0, 0.5, 1.0 })
      {
        itk::ContinuousIndex<double, 3> index;
        index[0] = fx * (size[0] - 1.0);
        index[1] = fy * (size[1] - 1.0);
        index[2] = fz * (size[2] - 1.0);
        add(index);
      }
  itk::ContinuousIndex<double, 3> beyond;
  beyond.Fill(-0.7);
  add(beyond);
  beyond[2] = 0.2;
  add(beyond);
  return points;
}

// The voxels of the image above the share of its mean, as a mask.
Mask::Pointer HeadMask(const Image* image, double share)
{
  double mean = 0;
  itk::ImageRegionConstIteratorWithIndex<Image> voxel(image, image->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
    mean += voxel.Get();
  mean /= static_cast<double>(image->GetLargestPossibleRegion().GetNumberOfPixels());
  auto threshold = itk::BinaryThresholdImageFilter<Image, itk::Image<unsigned char, 3>>::New();
  threshold->SetInput(image);
  threshold->SetLowerThreshold(static_cast<float>(share * mean));
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  threshold->Update();
  auto mask = Mask::New();
  mask->SetImage(threshold->GetOutput());
  mask->Update();
  return mask;
}

Image::Pointer Shrunk(const Image* image, const std::array<unsigned int, 3>& factors)
{
  auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
  shrinker->SetInput(image);
  for (unsigned int a = 0; a < 3; ++a)
    shrinker->SetShrinkFactor(a, factors[a]);
  shrinker->Update();
  return shrinker->GetOutput();
}

struct Evaluation
{
  double value = 0;
  Metric::DerivativeType derivative;
  itk::SizeValueType windows = 0;
};

// The metric set up as a registration level sets it up, evaluated once.
Evaluation Evaluate(Metric* metric, const Image* fixed, const Image* moving, const Image* grid,
                    itk::Transform<double, 3, 3>* transform, const Mask* mask, bool nearestFixed,
                    std::size_t every = 37)
{
  metric->SetFixedImage(fixed);
  metric->SetMovingImage(moving);
  metric->SetVirtualDomainFromImage(grid);
  metric->SetMovingTransform(transform);
  metric->SetMovingImageGradientFilter(MovingGradient(moving));
  if (mask != nullptr)
    metric->SetFixedImageMask(mask);
  if (nearestFixed)
    metric->SetFixedInterpolator(itk::NearestNeighborInterpolateImageFunction<Image, double>::New());
  metric->SetFixedSampledPointSet(WindowCentres(grid, every));
  metric->SetUseSampledPointSet(true);
  metric->Initialize();
  Evaluation evaluation;
  metric->GetValueAndDerivative(evaluation.value, evaluation.derivative);
  evaluation.windows = metric->GetNumberOfValidPoints();
  return evaluation;
}
} // namespace

// The local correlation is ITK's ANTS neighbourhood correlation on the same
// windows: the same value, derivative and number of windows counted, on a
// head averaged onto 2 x 2 x 3 mm voxels (partial volume, noise of its own
// in each image) with windows of anisotropic radius 3 x 2 x 1, on the finest
// grid (the fixed image's voxels, read by their nearest voxel as the
// registration reads them) and on a coarser level's grid (shrunk by 2 x 2 x
// 1: fixed values interpolated between voxels), under a rigid, an affine and
// a whitened rigid transform that shift the head by a voxel or more, so that
// windows at the grid's faces lose voxels to the moving image's edge, with
// and without a fixed mask that cuts the windows at the head's outline.
//
// Tolerance: ITK multiplies the two float values of each voxel in float (a
// relative error of up to 6e-8 on each product; the metric here multiplies
// in double), and a window's centred sums (the sum of squares less the
// squared sum over the count) keep that error while losing the mean:
// relative to the spread it grows by mean^2 / variance, up to about 3,400 in
// white matter here (a value of about 700 with a noise of 12). With the
// products rounded to float as ITK rounds them, the two metrics agree to
// 1e-13 on these cases; as they stand, the value (about -0.2 to -0.8) within
// 1e-7 and the derivative within 7e-6 of its largest part. The value is
// compared to 1e-6, each derivative to 5e-5 of the largest part: a window
// more or less, a voxel read from the neighbouring row or a centre's term
// left out moves them by far more.
TEST(LocalCorrelationMetric, ValueAndDerivativeAreItksNeighbourhoodCorrelation)
{
  preprocessing_testing::BrainVolume head;
  head.scale = 0.6;
  const Image::Pointer fixed = head.Averaged({ { 2, 2, 3 } });
  preprocessing_testing::BrainVolume moved = head;
  moved.noiseSeed = 3;
  const Image::Pointer moving = moved.Averaged({ { 2, 2, 3 } }, preprocessing_testing::KnownHeadMotion(false));
  const Image::Pointer coarse = Shrunk(fixed, { { 2, 2, 1 } });
  const Mask::Pointer mask = HeadMask(fixed, 0.6);
  Metric::FixedSampledPointSetType::PointType centre;
  centre.Fill(0.0);

  auto rigid = itk::Euler3DTransform<double>::New();
  rigid->SetCenter(centre);
  rigid->SetRotation(0.03, -0.02, 0.04);
  itk::Vector<double, 3> shift;
  shift[0] = 2.6;
  shift[1] = -1.9;
  shift[2] = 3.4;
  rigid->SetTranslation(shift);
  auto affine = itk::AffineTransform<double, 3>::New();
  affine->SetCenter(centre);
  itk::OptimizerParameters<double> affineAt(12);
  const double matrix[9] = { 1.04, 0.03, -0.02, -0.01, 0.97, 0.05, 0.02, -0.04, 1.02 };
  for (unsigned int i = 0; i < 9; ++i)
    affineAt[i] = matrix[i];
  affineAt[9] = -2.3;
  affineAt[10] = 1.2;
  affineAt[11] = 3.1;
  affine->SetParameters(affineAt);
  auto inner = itk::Euler3DTransform<double>::New();
  inner->SetCenter(centre);
  inner->SetParameters(rigid->GetParameters());
  auto whitened = WhitenedTransform<itk::Euler3DTransform<double>>::New();
  vnl_matrix<double> basis(6, 6, 0.0);
  for (unsigned int i = 0; i < 6; ++i)
  {
    basis(i, i) = i < 3 ? 0.01 : 1.0;
    basis(i, (i + 1) % 6) = i < 3 ? 0.004 : 0.3;
  }
  whitened->SetInnerAndBasis(inner, basis);
  itk::OptimizerParameters<double> q(6);
  for (unsigned int k = 0; k < 6; ++k)
    q[k] = 0.4 * (static_cast<double>(k) - 2.5);
  whitened->SetParameters(q);

  itk::Size<3> radius;
  radius[0] = 3;
  radius[1] = 2;
  radius[2] = 1;
  const struct
  {
    const char* name;
    itk::Transform<double, 3, 3>* transform;
  } transforms[] = { { "rigid", rigid }, { "affine", affine }, { "whitened rigid", whitened } };
  // Every 37th head voxel a window's centre (each summed on its own), and,
  // on the finest grid, every head voxel (summed from box sums of the
  // planes).
  for (const auto& t : transforms)
    for (const std::size_t every : { 37, 1 })
      for (const bool finest : { true, false })
        for (const bool masked : { false, true })
        {
          if (every == 1 && !finest)
            continue;
          SCOPED_TRACE(std::string(t.name) + (finest ? ", finest grid" : ", coarser grid") +
                       (masked ? ", fixed mask" : ", no mask") + ", every " + std::to_string(every) +
                       " head voxels");
          const Image* grid = finest ? fixed.GetPointer() : coarse.GetPointer();
          const Mask* fixedMask = masked ? mask.GetPointer() : nullptr;
          auto reference = ItkCorrelation::New();
          reference->SetRadius(radius);
          const Evaluation expected = Evaluate(reference, fixed, moving, grid, t.transform, fixedMask, finest, every);
          auto ours = LocalCorrelationMetric::New();
          ours->SetRadius(radius);
          const Evaluation actual = Evaluate(ours, fixed, moving, grid, t.transform, fixedMask, finest, every);
          EXPECT_EQ(ours->GetSumsByBoxes(), every == 1);
          ASSERT_GT(expected.windows, 100u);
          EXPECT_EQ(actual.windows, expected.windows);
          EXPECT_LT(expected.value, -0.2);
          EXPECT_NEAR(actual.value, expected.value, 1e-6);
          ASSERT_EQ(actual.derivative.Size(), expected.derivative.Size());
          const double largest = expected.derivative.inf_norm();
          ASSERT_GT(largest, 0.0);
          for (unsigned int i = 0; i < expected.derivative.Size(); ++i)
            EXPECT_NEAR(actual.derivative[i], expected.derivative[i], 5e-5 * largest) << "parameter " << i;
          // The value alone is the same as with the derivative.
          EXPECT_DOUBLE_EQ(ours->GetValue(), actual.value);
        }
}

// Windows of one voxel have no spread to correlate: the metric refuses a
// radius of 0 along every axis, and a registration with NCC radii 0x0x0
// says so before it starts (a window's correlation is then 0 / 0, which
// ITK's metric gives as 1 or as the ratio of two rounding errors, and the
// registration ran on it). A moving image the transform takes away from
// every window's centre is refused in words, not given a value.
TEST(LocalCorrelationMetric, RefusesWindowsOfOneVoxelAndImagesThatDoNotMeet)
{
  preprocessing_testing::BrainVolume head;
  head.scale = 0.4;
  const Image::Pointer fixed = head.Averaged({ { 2, 2, 3 } });
  preprocessing_testing::BrainVolume moved = head;
  moved.noiseSeed = 3;
  const Image::Pointer moving = moved.Averaged({ { 2, 2, 3 } });
  auto transform = itk::Euler3DTransform<double>::New();
  itk::Size<3> radius;
  radius.Fill(0);
  auto metric = LocalCorrelationMetric::New();
  metric->SetRadius(radius);
  EXPECT_THROW(Evaluate(metric, fixed, moving, fixed, transform, nullptr, true), itk::ExceptionObject);

  RegistrationParameters settings;
  settings.metric = RegistrationMetric::NCC;
  settings.radii = { 0, 0, 0 };
  try
  {
    RegisterImages(fixed, moving, settings);
    ADD_FAILURE() << "no error";
  }
  catch (const RegistrationError& error)
  {
    EXPECT_NE(std::string(error.what()).find("'0x0x0'"), std::string::npos) << error.what();
  }
  // A radius along one axis only is a window along that axis.
  settings.radii = { 0, 0, 1 };
  settings.iterations = { 5, 2, 1 };
  EXPECT_NO_THROW(RegisterImages(fixed, moving, settings));

  radius.Fill(2);
  metric = LocalCorrelationMetric::New();
  metric->SetRadius(radius);
  itk::Vector<double, 3> away;
  away.Fill(0.0);
  away[0] = 400.0;
  transform->SetTranslation(away);
  try
  {
    Evaluate(metric, fixed, moving, fixed, transform, nullptr, true);
    ADD_FAILURE() << "no error";
  }
  catch (const itk::ExceptionObject& error)
  {
    EXPECT_NE(std::string(error.GetDescription()).find("no window"), std::string::npos) << error.GetDescription();
  }
}
