#include "ImageRegistration.h"

#include "EdgeMotion.h"
#include "HistogramNormalizedMutualInformationMetric.h"
#include "LocalCorrelationMetric.h"
#include "RecursiveGaussianGradientFilter.h"
#include "RecursiveGaussianLines.h"
#include "WhitenedTransform.h"

#include <itkAffineTransform.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkCenteredTransformInitializer.h>
#include <itkEuler3DTransform.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkGradientDescentOptimizerv4.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>
#include <itkShrinkImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <itkTransformFileWriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <type_traits>

namespace
{
using Image = itk::Image<float, 3>;
using Metric = itk::ImageToImageMetricv4<Image, Image>;
using Points = std::vector<itk::Point<double, 3>>;
using ShrinkFactors = std::array<unsigned int, 3>;

using GradientFilter = RecursiveGaussianGradientFilter;

// One resolution level's grid: the fixed image shrunk by whole factors along
// each axis so that the level's voxels come as near as whole factors allow to
// cubes of the level's voxel size (a thick slice is shrunk less, or not at
// all, where the slices are already that thick), and both images smoothed by
// a Gaussian of sigma millimetres along every axis.
struct LevelGrid
{
  ShrinkFactors shrink{ { 1, 1, 1 } };
  double voxel = 1; // mm
  double sigma = 0; // mm
};

// Level index of levels (0 the coarsest) of the fixed image: its voxel
// 2^(levels-1-index) times the image's finest spacing, the smoothing
// levels-1-index times that spacing.
LevelGrid LevelOf(const Image* fixed, unsigned int index, unsigned int levels)
{
  const auto& spacing = fixed->GetSpacing();
  const double finest = *std::min_element(spacing.Begin(), spacing.End());
  const unsigned int factor = 1u << (levels - 1 - index);
  LevelGrid level;
  level.voxel = factor * finest;
  level.sigma = (levels - 1 - index) * finest;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    level.shrink[axis] = static_cast<unsigned int>(std::max(1L, std::lround(level.voxel / spacing[axis])));
  }
  return level;
}

// Bins per axis of NMI's joint histogram and of Mattes' mutual information
// (whose Parzen windows spread each value over several bins: with 32 bins it
// ended 0.014 mm off a rigid motion of a 1 mm head and 0.053 mm off one on
// 1 x 1 x 3 mm voxels, with 20 bins 0.008 and 0.044 mm, with 48 bins 0.017
// and 0.091 mm).
constexpr unsigned int kHistogramBins = 32;
constexpr unsigned int kMutualInformationBins = 20;
// MI and SSD compare every voxel of the coarser grids and, on the finest
// grid, a fifth of its voxels (1.4 million on a 1 mm head) but at least 1.2
// million of them (every voxel of a clinical grid of 2 x 2 x 3 mm: a fifth of
// its half million leaves the affine fit 0.2 mm off), drawn by ITK's regular
// sampling (every k-th voxel, moved at random within it) from a fixed seed, so
// that runs are alike.
constexpr double kFinestShare = 0.2;
constexpr double kFinestLeast = 1.2e6;
constexpr int kSamplingSeed = 121212;
// An affine MI or SSD registration compares the head only (on every level,
// within the same points as above): the voxels where the fixed image smoothed
// as the coarsest level smooths it is above its lowest value by this share of
// the way to its mean, 41 to 52 % of the grid on the benchmark's heads. The
// air around a head holds nothing that pins the motion (the squared
// difference of two dark voxels is their noise), so this halves the work
// without moving the result beyond the spread of the points' draw: SSD 1 mm
// 0.032 -> 0.024 mm, 1 x 1 x 3 mm 0.067 -> 0.072 mm. Mutual information reads
// the head's outline against the air through its histogram and keeps a rim
// of air (at a share of 0.1, affine MI on the 1 mm head ended 0.021 mm off,
// at 0.03 0.009 mm as with every voxel).
constexpr double kSquaresHeadShare = 0.1;
constexpr double kMutualInformationHeadShare = 0.03;
// The local correlation's windows lie over the head. On the finest level
// every head voxel is a window's centre, or every k-th in scan order when
// there are more than this many (a 1 mm head has 2.5 million: every third);
// the metric sums them from box sums, each voxel read once per evaluation.
// Windows around a sample of 3e7 voxel reads per evaluation (22,500 windows
// of 11 x 11 x 11 voxels) left the result 0.02 to 0.05 mm further off than
// every head voxel does (1 mm head: rigid 0.029 against 0.009 mm, affine
// 0.061 against 0.013 mm), and where it settled moved with the sample by 0.01
// to 0.03 mm; a million windows (every third voxel) ended 0.016 and 0.014 mm
// off on the 1 mm head in about two thirds of the time. On a coarser level, which
// only brings the head near for the finer ones, the windows are spread over
// the head so that one evaluation would read about this many voxels window
// by window.
constexpr double kCorrelationWindows = 1e6;
constexpr double kCoarseCorrelationReads = 1e7;
// The normalised mutual information's histogram counts at most this many
// points, one within each voxel of a level's grid (on a 1 mm head, one in
// every sixth voxel of the finest level, one in every voxel of the coarser
// ones).
constexpr double kHistogramVoxels = 1.2e6;
// The affine stage's finest level, whose 5 steps (the dialog's) settle the
// scaling and shear, counts up to this many points, several within each
// voxel of a clinical grid (up to the most per voxel): where the points lie
// within their voxels moves the affine result by as much as 0.07 mm with 1.2
// million of them (2 x 2 x 3 mm: 0.028 to 0.101 mm over four seeds), 0.02 mm
// with 4.8 million (0.054 to 0.075 mm). Its steps count the histogram and its
// derivative in one pass, so the finest level takes a fraction of the time.
constexpr double kAffineFinestHistogramPoints = 4.8e6;
constexpr unsigned int kMostHistogramPointsPerVoxel = 8;
// ITK's regular-step descent on each level, in the whitened parameters (a
// unit moves the foreground by about a millimetre): the first and largest
// step of the coarsest level, of the finer ones and of the finest, and the
// shortest step worth taking on the coarser levels and on the finest, as
// shares of the level's voxel; the step shrinks by the relaxation each time
// the gradient turns back. Each finer level starts where the coarser one
// converged, so it starts small; a coarser level need not converge as finely
// as the finest.
constexpr double kCoarsestStep = 1.0;
constexpr double kFinerStep = 0.25;
constexpr double kFinestStep = 0.15;
// The local correlation's first step on the finest level, as a share of its
// voxel: its coarser levels end within a few tenths of a millimetre of the
// finest level's optimum, and in five steps (the dialog's default) starting
// at 0.15 of a voxel the finest level overshoots it (0.13 mm off a rigid
// motion on 2 x 2 x 2 mm voxels, 0.06 mm starting at 0.1); starting at 0.05
// its steps are too short to finish an affine motion of a small head (0.19 mm
// off, 0.07 mm starting at 0.1).
constexpr double kCorrelationFinestStep = 0.1;
// On its finest level the local correlation steps in proportion to its
// gradient instead, at the rate of a Newton step along the first gradient:
// the curvature comes from the gradient's change over a probe of this share
// of the voxel along it, and the first step is at most this share of the
// voxel. The regular steps above walk strides of 0.1, 0.05, 0.025 ... of a
// voxel and end, after the dialog's five, up to a last stride away from the
// sampled correlation's optimum (1 x 1 x 3 mm rigid 0.060 mm where forty
// steps reach 0.050); steps in proportion to the gradient shrink as it does
// and settle there (0.049 mm in five).
constexpr double kCorrelationProbe = 0.1;
constexpr double kCorrelationLongestFirst = 0.5;
constexpr double kCoarseSmallestStep = 0.01;
constexpr double kFinestSmallestStep = 0.001;
constexpr double kRelaxation = 0.5;
// The edge-motion matrix's ridge on the coarser levels and on the finest one
// (see EdgeMotion): smoothing hides the fine structure that pins the
// combinations a head's outline leaves free, so the coarser levels damp them
// and leave them to the finest level, which sees that structure.
constexpr double kCoarseRidge = 0.1;
constexpr double kFineRidge = 1e-3;

// What ITK's failure on a level tells the user: the moving image left the
// fixed image's view (or was too small for a level's grid).
RegistrationError NoOverlap()
{
  return RegistrationError("the images do not overlap enough to be aligned: during the registration the moving "
                           "image left the fixed image's view; check that both images show the same part of the "
                           "body");
}

void RefuseUnusable(const Image* image, const char* name)
{
  if (image == nullptr || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    throw RegistrationError(std::string("the ") + name + " image has no pixels");
  }
  auto range = itk::MinimumMaximumImageCalculator<Image>::New();
  range->SetImage(image);
  range->Compute();
  if (!(range->GetMinimum() < range->GetMaximum()))
  {
    throw RegistrationError(std::string("the ") + name +
                            " image holds one value in every voxel, so there is nothing to align");
  }
}

double Mean(const Image* image)
{
  auto statistics = itk::StatisticsImageFilter<Image>::New();
  statistics->SetInput(image);
  statistics->Update();
  return statistics->GetMean();
}

// Points of the fixed image's foreground (voxels brighter than the image's
// mean), about twenty thousand on a regular stride, in physical
// coordinates: where step lengths are measured and the edge motion summed.
Points ForegroundPoints(const Image* image)
{
  const double mean = Mean(image);
  const auto region = image->GetLargestPossibleRegion();
  const auto voxels = static_cast<double>(region.GetNumberOfPixels());
  const auto stride = static_cast<itk::IndexValueType>(std::max(1.0, std::floor(std::cbrt(voxels / 20000.0))));
  Points points;
  const auto& size = region.GetSize();
  const auto& start = region.GetIndex();
  Image::IndexType index;
  for (index[2] = start[2]; index[2] < start[2] + static_cast<itk::IndexValueType>(size[2]); index[2] += stride)
    for (index[1] = start[1]; index[1] < start[1] + static_cast<itk::IndexValueType>(size[1]); index[1] += stride)
      for (index[0] = start[0]; index[0] < start[0] + static_cast<itk::IndexValueType>(size[0]); index[0] += stride)
      {
        if (image->GetPixel(index) > mean)
        {
          itk::Point<double, 3> point;
          image->TransformIndexToPhysicalPoint(index, point);
          points.push_back(point);
        }
      }
  return points;
}

// Smoothed by a Gaussian of sigma millimetres along every axis (ITK's
// recursive Gaussian smoothing to the bit, in about half of its time).
Image::Pointer Smoothed(const Image::Pointer& image, double sigma)
{
  if (sigma <= 0)
  {
    return image;
  }
  return RecursiveGaussianSmoothed(image, sigma);
}

// Every k-th voxel of the grid (in scan order) among those above the
// threshold, with k chosen for the share and for at most the given number of
// points, each moved at random (a fixed seed keeps runs alike) by about a
// third of a voxel so that the points do not all sit where the grids'
// voxels coincide.
Metric::FixedSampledPointSetType::Pointer SampledPoints(const Image* grid, double share, double threshold,
                                                        double most)
{
  std::vector<Image::IndexType> candidates;
  itk::ImageRegionConstIteratorWithIndex<Image> voxel(grid, grid->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    if (voxel.Get() > threshold)
    {
      candidates.push_back(voxel.GetIndex());
    }
  }
  const double wanted = std::max(1.0, std::min(share * static_cast<double>(candidates.size()), most));
  const auto every =
    static_cast<std::size_t>(std::max(1.0, std::ceil(static_cast<double>(candidates.size()) / wanted)));
  std::mt19937 random(121212);
  std::normal_distribution<double> offset(0.0, 1.0 / 3.0);
  auto points = Metric::FixedSampledPointSetType::New();
  itk::IdentifierType id = 0;
  for (std::size_t k = 0; k < candidates.size(); k += every)
  {
    Metric::FixedSampledPointSetType::PointType point;
    grid->TransformIndexToPhysicalPoint(candidates[k], point);
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      point[axis] += offset(random) * grid->GetSpacing()[axis];
    }
    points->SetPoint(id++, point);
  }
  return points;
}

// The local correlation's window radius along each axis on a level's grid:
// the dialog's radii count the image's own voxels, and a level's windows cover
// the same millimetres (at least a voxel each way along an axis whose radius
// is not 0). Windows of the level's own voxels would be 2 and 4 times as wide
// on the coarser levels and, on a thick-sliced grid that the levels shrink
// less along the slices, wider across the slices than along them; their
// optimum lies farther from the finest level's.
itk::Size<3> LevelRadius(const std::vector<unsigned int>& radii, const Image* image, const Image* grid)
{
  itk::Size<3> radius;
  radius.Fill(0);
  if (radii.size() != 3)
  {
    throw RegistrationError("The NCC radii must be three numbers, one per axis.");
  }
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const double millimetres = radii[axis] * image->GetSpacing()[axis];
    radius[axis] = radii[axis] == 0 ? 0 : std::max(1L, std::lround(millimetres / grid->GetSpacing()[axis]));
  }
  return radius;
}

// The v4 metric of MI, SSD (ITK's) or NCC (the local correlation; NMI is the
// histogram metric, made by LevelMetric).
Metric::Pointer MakeMetric(const RegistrationParameters& settings)
{
  switch (settings.metric)
  {
    case RegistrationMetric::MI:
    {
      auto metric = itk::MattesMutualInformationImageToImageMetricv4<Image, Image>::New();
      metric->SetNumberOfHistogramBins(kMutualInformationBins);
      return metric;
    }
    case RegistrationMetric::SSD:
      return itk::MeanSquaresImageToImageMetricv4<Image, Image>::New().GetPointer();
    case RegistrationMetric::NCC:
    {
      auto metric = LocalCorrelationMetric::New();
      itk::Size<3> radius;
      for (unsigned int axis = 0; axis < 3; ++axis)
      {
        radius[axis] = settings.radii[axis];
      }
      metric->SetRadius(radius);
      return metric.GetPointer();
    }
    case RegistrationMetric::NMI:
      break;
  }
  throw RegistrationError("the metric " + std::to_string(static_cast<int>(settings.metric)) +
                          " is not one of NMI, MI, NCC and SSD");
}

// The lowest and highest value of an image.
void Range(const Image* image, double range[2])
{
  auto calculator = itk::MinimumMaximumImageCalculator<Image>::New();
  calculator->SetImage(image);
  calculator->Compute();
  range[0] = calculator->GetMinimum();
  range[1] = calculator->GetMaximum();
}

// The voxels of the smoothed fixed image above its lowest value by the
// share of the way to its mean, as a mask in physical space.
itk::ImageMaskSpatialObject<3>::Pointer HeadMask(const Image::Pointer& smoothedFixed, double share)
{
  using Mask = itk::Image<unsigned char, 3>;
  double range[2];
  Range(smoothedFixed, range);
  auto threshold = itk::BinaryThresholdImageFilter<Image, Mask>::New();
  threshold->SetInput(smoothedFixed);
  threshold->SetLowerThreshold(static_cast<float>(range[0] + share * (Mean(smoothedFixed) - range[0])));
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  threshold->Update();
  auto mask = itk::ImageMaskSpatialObject<3>::New();
  mask->SetImage(threshold->GetOutput());
  mask->Update();
  return mask;
}

// Shrunk by the factor along each axis (the image itself for 1, 1, 1).
Image::Pointer Shrunk(const Image::Pointer& image, const ShrinkFactors& factors)
{
  if (*std::max_element(factors.begin(), factors.end()) <= 1)
  {
    return image;
  }
  auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
  shrinker->SetInput(image);
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    shrinker->SetShrinkFactor(axis, factors[axis]);
  }
  shrinker->Update();
  Image::Pointer shrunk = shrinker->GetOutput();
  shrunk->DisconnectPipeline();
  return shrunk;
}

// The basis of the whitened parameters on one level: the edge-motion
// matrix's directions (WhiteningBasis) scaled by one number so that a unit
// along each of them moves the foreground points by a millimetre on
// average.
vnl_matrix<double> LevelBasis(const Image* smoothedMoving, const itk::Transform<double, 3, 3>* transform,
                              const Points& points, double halfWidth, double ridge)
{
  vnl_matrix<double> basis = WhiteningBasis(EdgeMotion(smoothedMoving, transform, points, halfWidth, ridge));
  const PointDistanceMeasure distance = PointDistance(transform, points);
  const unsigned int n = basis.cols();
  double sum = 0;
  for (unsigned int k = 0; k < n; ++k)
  {
    itk::OptimizerParameters<double> column(n);
    for (unsigned int i = 0; i < n; ++i)
    {
      column[i] = basis(i, k);
    }
    sum += distance(column);
  }
  if (!(sum > 0))
  {
    throw std::invalid_argument("no combination of the parameters moves the fixed image's foreground");
  }
  basis *= n / sum;
  return basis;
}

// The settings' metric on one level of the whitened transform (affine: of
// the affine stage): NMI the histogram metric over the level's grid, with
// more points on the affine stage's finest level; MI and SSD ITK's v4
// metrics; NCC the local correlation on windows over the head.
Metric::Pointer LevelMetric(const RegistrationParameters& settings, const Image::Pointer& smoothedFixed,
                            const ShrinkFactors& shrink, bool affine, const double fixedRange[2],
                            const double movingRange[2])
{
  if (settings.metric == RegistrationMetric::NMI)
  {
    auto metric = HistogramNormalizedMutualInformationMetric::New();
    const bool finest = *std::max_element(shrink.begin(), shrink.end()) <= 1;
    if (finest && affine)
    {
      metric->SetHistogram(kHistogramBins, fixedRange, movingRange, kAffineFinestHistogramPoints,
                           kMostHistogramPointsPerVoxel);
    }
    else
    {
      metric->SetHistogram(kHistogramBins, fixedRange, movingRange, kHistogramVoxels);
    }
    return metric.GetPointer();
  }
  Metric::Pointer metric = MakeMetric(settings);
  if (settings.metric == RegistrationMetric::NCC)
  {
    // The windows are placed over the head (a window in air holds no
    // structure to correlate), as many as the level's reading budget allows.
    const Image::Pointer grid = Shrunk(smoothedFixed, shrink);
    const itk::Size<3> radius = LevelRadius(settings.radii, smoothedFixed, grid);
    dynamic_cast<LocalCorrelationMetric&>(*metric).SetRadius(radius);
    const double window = (2.0 * radius[0] + 1) * (2.0 * radius[1] + 1) * (2.0 * radius[2] + 1);
    const bool finest = grid == smoothedFixed;
    metric->SetFixedSampledPointSet(SampledPoints(grid, 1.0, fixedRange[0] + 0.1 * (Mean(grid) - fixedRange[0]),
                                                  finest ? kCorrelationWindows : kCoarseCorrelationReads / window));
    metric->SetUseSampledPointSet(true);
    if (finest)
    {
      // The finest level's windows lie on the fixed image's own voxels, whose
      // values its nearest voxel gives as they are, in a fraction of the time
      // of a linear interpolation.
      metric->SetFixedInterpolator(itk::NearestNeighborInterpolateImageFunction<Image, double>::New());
    }
  }
  return metric;
}

// The learning rate of a Newton step of the metric along its gradient at the
// whitened transform's current parameters (left there): the curvature along
// the gradient from the change of the gradient over a probe of the given
// length along it, so that the first step ends where the gradient along it
// would vanish, at most longest millimetres away. Six rigid parameters,
// whitened by the edge motion, have about one curvature in every direction,
// so the change's component along the gradient is the curvature; the twelve
// of an affine transform do not (a small head's shears and scalings are held
// more weakly than its shifts), and a rate from the curvature along the first
// gradient alone overshoots along the stiffer directions and diverges (a
// 0.4-sized head's affine motion 0.30 mm off), so there the curvature is the
// length of the whole change, at least the largest curvature it meets (0.10
// mm off).
// 0 where the gradient vanishes or the metric curves the wrong way. here is
// the metric's derivative at the current parameters, from which the level's
// first step is taken.
double NewtonRate(Metric* metric, itk::Transform<double, 3, 3>* whitened, double probe, double longest,
                  Metric::DerivativeType& here)
{
  const unsigned int n = whitened->GetNumberOfParameters();
  const itk::OptimizerParameters<double> start = whitened->GetParameters();
  Metric::MeasureType value = 0;
  metric->GetValueAndDerivative(value, here);
  const double norm = here.magnitude();
  if (!(norm > 0))
  {
    return 0;
  }
  // ITK's v4 metrics give the direction that lowers the value.
  itk::OptimizerParameters<double> ahead = start;
  for (unsigned int i = 0; i < n; ++i)
  {
    ahead[i] += here[i] * probe / norm;
  }
  whitened->SetParameters(ahead);
  Metric::DerivativeType there;
  metric->GetValueAndDerivative(value, there);
  whitened->SetParameters(start);
  double along = 0;
  double change = 0;
  for (unsigned int i = 0; i < n; ++i)
  {
    along += there[i] * here[i] / norm;
    change += (here[i] - there[i]) * (here[i] - there[i]);
  }
  const double curvature = (n <= 6 ? norm - along : std::sqrt(change)) / probe;
  if (!(curvature > 0))
  {
    return 0;
  }
  return std::min(1.0 / curvature, longest / norm);
}

// One level's smoothed images and the moving image's gradient filter (MI,
// SSD and NCC, whose finest level reads it for its probe and again for its
// steps), kept from the rigid stage of an affine registration for its
// affine stage, which reads the same levels: the gradient image is the
// largest part of a level's set-up (0.3 s of a 1 mm head's 4 s). An
// affine registration holds every level's gradient image (24 bytes a voxel
// of the fixed image's grid) until it ends; a rigid one, one level's.
struct LevelImages
{
  // Where MI and SSD compare the images (none: everywhere).
  itk::ImageMaskSpatialObject<3>::Pointer headMask;
  Image::Pointer fixed;
  Image::Pointer moving;
  GradientFilter::Pointer gradient;
};

// One level on ITK's registration method: the images shrunk and smoothed as
// the level's grid says, ITK's regular-step descent with unit
// scales on the whitened parameters, whose basis comes from the level's
// smoothed moving image at the transform's current parameters. The
// transform ends at the level's result; stepDone is called after each step.
template <class TTransform>
void RegisterLevel(const Image::Pointer& fixed, const Image::Pointer& moving, const RegistrationParameters& settings,
                   TTransform* transform, const Points& points, const double fixedRange[2], const double movingRange[2],
                   const LevelGrid& level, unsigned int iterations, bool coarsest, bool finest, LevelImages& images,
                   const std::function<void()>& stepDone)
{
  using Whitened = WhitenedTransform<TTransform>;
  using Method = itk::ImageRegistrationMethodv4<Image, Image, Whitened>;
  const double voxel = level.voxel;
  const ShrinkFactors& shrink = level.shrink;
  const double sigma = level.sigma;
  // Both images are smoothed here once (the method would smooth them again
  // with the same filter) and handed to the method as they are.
  if (images.fixed.IsNull())
  {
    images.fixed = Smoothed(fixed, sigma);
    images.moving = Smoothed(moving, sigma);
  }
  const Image::Pointer smoothedFixed = images.fixed;
  const Image::Pointer smoothedMoving = images.moving;
  auto whitened = Whitened::New();
  whitened->SetInnerAndBasis(transform, LevelBasis(smoothedMoving, transform, points, 0.5 * voxel,
                                                   finest ? kFineRidge : kCoarseRidge));
  const Metric::Pointer metric =
    LevelMetric(settings, smoothedFixed, shrink, std::is_same_v<TTransform, itk::AffineTransform<double, 3>>,
                fixedRange, movingRange);
  if (settings.metric != RegistrationMetric::NMI)
  {
    // ITK's default gradient of the moving image (a Gaussian derivative of
    // the largest spacing), to the bit, in half the time of ITK's filter
    // (RecursiveGaussianGradientFilter), from a filter kept with the level's
    // images: on the same input it is not run again.
    if (images.gradient.IsNull())
    {
      const auto& spacing = smoothedMoving->GetSpacing();
      images.gradient = GradientFilter::New();
      images.gradient->SetSigma(*std::max_element(spacing.Begin(), spacing.End()));
    }
    images.gradient->SetNumberOfWorkUnits(metric->GetMaximumNumberOfWorkUnits());
    metric->SetMovingImageGradientFilter(images.gradient);
    if (images.headMask)
    {
      metric->SetFixedImageMask(images.headMask);
    }
  }

  double newtonRate = 0;
  if (finest && settings.metric == RegistrationMetric::NCC)
  {
    metric->SetFixedImage(smoothedFixed);
    metric->SetMovingImage(smoothedMoving);
    metric->SetVirtualDomainFromImage(smoothedFixed);
    metric->SetMovingTransform(whitened);
    metric->Initialize();
    Metric::DerivativeType here;
    newtonRate = NewtonRate(metric, whitened, kCorrelationProbe * voxel, kCorrelationLongestFirst * voxel, here);
    if (newtonRate > 0)
    {
      // The level's first step is the one ITK's gradient descent would take
      // from the derivative the probe has just taken at the same parameters
      // (the learning rate times the derivative, the scales being 1), so
      // that the descent does not evaluate the correlation there once more:
      // the finest level's evaluations are most of the correlation's time.
      here *= newtonRate;
      whitened->UpdateTransformParameters(here);
      stepDone();
      iterations -= 1;
      if (iterations == 0)
      {
        return;
      }
    }
  }
  itk::GradientDescentOptimizerv4Template<double>::Pointer optimizer;
  if (newtonRate > 0)
  {
    auto descent = itk::GradientDescentOptimizerv4Template<double>::New();
    descent->SetLearningRate(newtonRate);
    descent->SetMinimumConvergenceValue(1e-9);
    descent->SetConvergenceWindowSize(10);
    optimizer = descent;
  }
  else
  {
    auto regular = itk::RegularStepGradientDescentOptimizerv4<double>::New();
    const double finestStep = settings.metric == RegistrationMetric::NCC ? kCorrelationFinestStep : kFinestStep;
    regular->SetLearningRate((coarsest ? kCoarsestStep : finest ? finestStep : kFinerStep) * voxel);
    regular->SetMinimumStepLength((finest ? kFinestSmallestStep : kCoarseSmallestStep) * voxel);
    regular->SetRelaxationFactor(kRelaxation);
    regular->SetGradientMagnitudeTolerance(1e-8);
    regular->SetMinimumConvergenceValue(1e-6);
    regular->SetConvergenceWindowSize(10);
    optimizer = regular;
  }
  // A unit of the whitened parameters moves the points about a millimetre,
  // so the steps are given in millimetres and every parameter's scale is 1.
  optimizer->SetDoEstimateScales(false);
  optimizer->SetScales(itk::OptimizerParameters<double>(whitened->GetNumberOfParameters(), 1.0));
  optimizer->SetDoEstimateLearningRateOnce(false);
  optimizer->SetDoEstimateLearningRateAtEachIteration(false);
  optimizer->SetNumberOfIterations(iterations);
  optimizer->AddObserver(itk::IterationEvent(), [&stepDone](const itk::EventObject&) { stepDone(); });

  auto method = Method::New();
  method->SetFixedImage(smoothedFixed);
  method->SetMovingImage(smoothedMoving);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInitialTransform(whitened);
  method->InPlaceOn();
  method->SetNumberOfLevels(1);
  typename Method::ShrinkFactorsPerDimensionContainerType shrinkFactors;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    shrinkFactors[axis] = shrink[axis];
  }
  method->SetShrinkFactorsPerDimension(0, shrinkFactors);
  typename Method::SmoothingSigmasArrayType sigmas(1);
  sigmas[0] = 0;
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(true);
  if (finest && (settings.metric == RegistrationMetric::MI || settings.metric == RegistrationMetric::SSD))
  {
    method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyEnum::REGULAR);
    const double voxels = static_cast<double>(fixed->GetLargestPossibleRegion().GetNumberOfPixels());
    method->SetMetricSamplingPercentage(std::min(1.0, std::max(kFinestShare, kFinestLeast / voxels)));
    method->MetricSamplingReinitializeSeed(kSamplingSeed);
  }
  method->Update();
}

// The transform that maps the fixed image's points onto the moving image's,
// found level by level from the coarsest: the first levelsRun of the
// settings' levels (each level's grid is the same whatever levelsRun is).
template <class TTransform>
typename TTransform::Pointer Register(const Image::Pointer& fixed, const Image::Pointer& moving,
                                      const RegistrationParameters& settings, unsigned int levelsRun,
                                      const std::function<void(double)>& progress,
                                      std::vector<LevelImages>* keptLevels,
                                      const itk::Euler3DTransform<double>* start = nullptr)
{
  auto transform = TTransform::New();
  if (start != nullptr)
  {
    transform->SetCenter(start->GetCenter());
    transform->SetMatrix(start->GetMatrix());
    transform->SetTranslation(start->GetTranslation());
  }
  else
  {
    auto initializer = itk::CenteredTransformInitializer<TTransform, Image, Image>::New();
    initializer->SetTransform(transform);
    initializer->SetFixedImage(fixed);
    initializer->SetMovingImage(moving);
    initializer->GeometryOn();
    initializer->InitializeTransform();
  }

  const Points points = ForegroundPoints(fixed);
  double fixedRange[2];
  double movingRange[2];
  Range(fixed, fixedRange);
  Range(moving, movingRange);
  const auto levels = static_cast<unsigned int>(settings.iterations.size());
  // Each level's images are released after the level unless kept for a
  // later stage.
  std::vector<LevelImages> ownLevels;
  std::vector<LevelImages>& levelImages = keptLevels != nullptr ? *keptLevels : ownLevels;
  levelImages.resize(levels);
  levelsRun = std::min(levelsRun, levels);
  const double total = std::accumulate(settings.iterations.begin(), settings.iterations.begin() + levelsRun, 0.0);
  double doneBefore = 0;
  for (unsigned int index = 0; index < levelsRun; ++index)
  {
    double steps = 0;
    try
    {
      RegisterLevel(fixed, moving, settings, transform.GetPointer(), points, fixedRange, movingRange,
                    LevelOf(fixed, index, levels), settings.iterations[index], index == 0, index + 1 == levels,
                    levelImages[index], [&]
                    {
                      steps += 1;
                      if (progress && total > 0)
                      {
                        progress(std::min(1.0, (doneBefore + steps) / total));
                      }
                    });
    }
    catch (const RegistrationError&)
    {
      throw;
    }
    catch (const std::exception&)
    {
      throw NoOverlap();
    }
    doneBefore += settings.iterations[index];
    if (keptLevels == nullptr)
    {
      levelImages[index] = LevelImages();
    }
  }

  return transform;
}

// The moving image on the fixed image's grid under the transform, by the
// settings' interpolation (0 outside the moving image).
Image::Pointer Resampled(const Image::Pointer& fixed, const Image::Pointer& moving,
                         const itk::Transform<double, 3, 3>* transform, const RegistrationParameters& settings)
{
  auto resampler = itk::ResampleImageFilter<Image, Image>::New();
  resampler->SetInput(moving);
  resampler->SetTransform(transform);
  if (settings.interpolation == RegistrationParameters::Interpolation::NearestNeighbour)
  {
    resampler->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<Image, double>::New());
  }
  else
  {
    resampler->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
  }
  resampler->SetReferenceImage(fixed);
  resampler->UseReferenceImageOn();
  resampler->SetDefaultPixelValue(0);
  resampler->Update();
  Image::Pointer registered = resampler->GetOutput();
  registered->DisconnectPipeline();
  return registered;
}
} // namespace

RegistrationParameters::Mode InProcessRegistrationMode(const RegistrationParameters& settings)
{
  using Mode = RegistrationParameters::Mode;
  if (settings.mode == Mode::Deformable)
  {
    throw RegistrationError("a deformable registration is done only by the outside registration program, which is "
                            "not installed; choose a rigid or an affine registration");
  }
  if (settings.metric == RegistrationMetric::NCC &&
      (settings.radii.size() != 3 ||
       std::any_of(settings.radii.begin(), settings.radii.end(), [](unsigned int radius) { return radius > 100; })))
  {
    throw RegistrationError("the radii '" + RegistrationNumbersText(settings.radii) +
                            "' are not three whole numbers from 0 to 100 joined by 'x'");
  }
  if (settings.metric == RegistrationMetric::NCC &&
      std::all_of(settings.radii.begin(), settings.radii.end(), [](unsigned int radius) { return radius == 0; }))
  {
    throw RegistrationError("the radii '" + RegistrationNumbersText(settings.radii) +
                            "' make windows of one voxel, which have no spread to correlate: give a radius of at "
                            "least 1 along one axis (e.g. 5x5x5)");
  }
  if (settings.iterations.empty() || settings.iterations.size() > 6 ||
      std::any_of(settings.iterations.begin(), settings.iterations.end(),
                  [](unsigned int count) { return count < 1 || count > 100000; }))
  {
    throw RegistrationError("the iterations '" + RegistrationNumbersText(settings.iterations) +
                            "' are not one to six whole numbers from 1 to 100000 joined by 'x' (e.g. 100x50x5)");
  }
  if (settings.mode == Mode::Rigid)
  {
    return Mode::Rigid;
  }
  if (settings.degreesOfFreedom != 12 && settings.degreesOfFreedom != 6)
  {
    throw RegistrationError("the degrees of freedom '" + std::to_string(settings.degreesOfFreedom) +
                            "' cannot be registered here: give 12 (affine) or 6 (rigid)");
  }
  return settings.degreesOfFreedom == 12 ? Mode::Affine : Mode::Rigid;
}

RegistrationResult RegisterImages(const Image::Pointer& fixed, const Image::Pointer& moving,
                                  const RegistrationParameters& settings, const std::function<void(double)>& progress)
{
  const RegistrationParameters::Mode mode = InProcessRegistrationMode(settings);
  RefuseUnusable(fixed, "fixed");
  RefuseUnusable(moving, "moving");
  const auto levels = static_cast<unsigned int>(settings.iterations.size());
  RegistrationResult result;
  if (mode == RegistrationParameters::Mode::Rigid)
  {
    result.transform = Register<itk::Euler3DTransform<double>>(fixed, moving, settings, levels, progress, nullptr);
  }
  else
  {
    // An affine registration starts from the rigid one: scaling and shear
    // are the slow directions of a gradient descent (a head's outline barely
    // changes under a small shear), and they converge far better once the
    // rotation and the shift are in place. Both stages read the same levels'
    // images. For MI and SSD the rigid stage runs the coarsest level only:
    // the affine stage's finer levels move the rotation and the shift as
    // well, and its result was no further off without the rigid stage's finer
    // levels (1 mm head 0.008 mm MI, 0.019 mm SSD; 2 x 2 x 3 mm 0.041, 0.062
    // mm), which took half of the whole run's time. NCC's rigid stage leaves
    // out the finest level only, whose windows take most of the
    // correlation's time (a quarter of an affine registration's): the affine
    // stage's own coarser levels start from where the rigid stage's coarser
    // ones end and its finest level settles the whole motion, ending where it
    // did after the rigid stage's finest level to a thousandth of a
    // millimetre on a real-sized head on 1 mm, 2 x 2 x 2, 2 x 2 x 3 and
    // 1 x 1 x 3 mm voxels. NMI runs every level in both stages.
    const bool coarsestRigid = settings.metric == RegistrationMetric::MI || settings.metric == RegistrationMetric::SSD;
    const bool allButFinestRigid = settings.metric == RegistrationMetric::NCC && levels >= 2;
    const unsigned int rigidLevels = coarsestRigid ? 1u : allButFinestRigid ? levels - 1 : levels;
    // Each stage's part of the progress is its part of the iterations (half
    // each where both run every level).
    const double rigidIterations =
      std::accumulate(settings.iterations.begin(), settings.iterations.begin() + rigidLevels, 0.0);
    const double rigidShare =
      rigidIterations / (rigidIterations + std::accumulate(settings.iterations.begin(), settings.iterations.end(), 0.0));
    std::vector<LevelImages> kept(levels);
    if (coarsestRigid)
    {
      // The coarsest level's smoothed images, made here for the head mask.
      itk::ImageMaskSpatialObject<3>::Pointer mask;
      try
      {
        const double sigma = LevelOf(fixed, 0, levels).sigma;
        kept[0].fixed = Smoothed(fixed, sigma);
        kept[0].moving = Smoothed(moving, sigma);
        mask = HeadMask(kept[0].fixed, settings.metric == RegistrationMetric::SSD ? kSquaresHeadShare
                                                                                  : kMutualInformationHeadShare);
      }
      catch (const itk::ExceptionObject&)
      {
        throw NoOverlap();
      }
      for (LevelImages& level : kept)
      {
        level.headMask = mask;
      }
    }
    const auto rigid = Register<itk::Euler3DTransform<double>>(
      fixed, moving, settings, rigidLevels,
      progress ? [&](double share) { progress(rigidShare * share); } : std::function<void(double)>(), &kept);
    result.transform = Register<itk::AffineTransform<double, 3>>(
      fixed, moving, settings, levels,
      progress ? [&](double share) { progress(rigidShare + (1 - rigidShare) * share); }
               : std::function<void(double)>(),
      &kept, rigid.GetPointer());
  }
  result.registered = Resampled(fixed, moving, result.transform, settings);
  if (progress)
  {
    progress(1.0);
  }
  return result;
}

std::string RegistrationMetricNote(RegistrationMetric)
{
  return std::string();
}

void WriteTransformFile(const itk::Transform<double, 3, 3>* transform, const std::string& file)
{
  auto writer = itk::TransformFileWriterTemplate<double>::New();
  writer->SetInput(transform);
  writer->SetFileName(file);
  try
  {
    writer->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    throw RegistrationError("the transform could not be written to '" + file + "' (" + error.GetDescription() + ")");
  }
}
