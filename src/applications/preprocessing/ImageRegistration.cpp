#include "ImageRegistration.h"

#include "NormalizedMutualInformationObjective.h"
#include "PreconditionedDescent.h"

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkAffineTransform.h>
#include <itkCenteredTransformInitializer.h>
#include <itkEuler3DTransform.h>
#include <itkIdentityTransform.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkResampleImageFilter.h>
#include <itkShrinkImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

namespace
{
using Image = itk::Image<float, 3>;
using Metric = itk::ImageToImageMetricv4<Image, Image>;
using Points = std::vector<itk::Point<double, 3>>;
using Parameters = PreconditionedDescent::Parameters;

// Bins per axis of the joint histograms (MI and NMI).
constexpr unsigned int kHistogramBins = 32;
// MI and SSD compare every voxel of the coarser grids and a fifth of the
// finest grid's voxels (over a million on a 1 mm head).
constexpr double kFinestShare = 0.2;
// Each sampled point of the local correlation reads its whole window in both
// images; the points are spread over the head so that one evaluation reads
// about this many voxels.
constexpr double kCorrelationReads = 3e7;
// The normalised mutual information has no derivative: each of its steps
// counts 2n + 1 histograms (n parameters), so its histograms count at most
// this many voxels of a level's grid (on a 1 mm head, every eighth voxel of
// the finest level, every voxel of the coarser ones).
constexpr double kHistogramVoxels = 1.2e6;
// The normalised mutual information's central differences move the head by
// this share of the level's voxel on average.
constexpr double kDifferenceShare = 0.25;
// The first step of the coarsest level and of each finer level, the largest
// step and the shortest step worth taking, as shares of the level's voxel:
// each finer level starts where the coarser one converged, so it starts
// small.
constexpr double kFirstCoarseStep = 0.25;
constexpr double kFirstFineStep = 0.1;
constexpr double kLargestStep = 1.0;
constexpr double kSmallestStep = 0.001;
// The preconditioner's ridge on the coarser levels and on the finest one (see
// EdgeMotionInverse): smoothing hides the fine structure that pins the
// combinations a head's outline leaves free, so the coarser levels damp them
// strongly and leave them to the finest level, which sees that structure.
constexpr double kCoarseRidge = 3.0;
constexpr double kFineRidge = 1e-3;

// Whole numbers joined by "x" ("100x50x5"); empty when the text is not that.
std::vector<unsigned int> WholeNumbersJoinedByX(const std::string& text)
{
  std::vector<unsigned int> numbers;
  std::size_t start = 0;
  while (start <= text.size())
  {
    const std::size_t end = std::min(text.find('x', start), text.size());
    const std::string part = text.substr(start, end - start);
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
    {
      return {};
    }
    numbers.push_back(static_cast<unsigned int>(std::stoul(part)));
    start = end + 1;
  }
  return numbers;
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

// One resolution level: both images smoothed with a Gaussian of the level's
// width, and the grid of voxels the metric compares (the smoothed fixed
// image shrunk by the level's factor).
struct Level
{
  Image::Pointer fixed;
  Image::Pointer moving;
  Image::Pointer grid;
  double voxel = 1; // mm, the grid's smallest spacing
};

Image::Pointer Smoothed(const Image::Pointer& image, double sigmaInVoxels)
{
  if (sigmaInVoxels <= 0)
  {
    return image;
  }
  using Filter = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>;
  auto filter = Filter::New();
  Filter::SigmaArrayType sigma;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    sigma[axis] = sigmaInVoxels * image->GetSpacing()[axis];
  }
  filter->SetSigmaArray(sigma);
  filter->SetInput(image);
  filter->Update();
  Image::Pointer smoothed = filter->GetOutput();
  smoothed->DisconnectPipeline();
  return smoothed;
}

Level MakeLevel(const Image::Pointer& fixed, const Image::Pointer& moving, unsigned int shrink, double sigmaInVoxels)
{
  Level level;
  level.fixed = Smoothed(fixed, sigmaInVoxels);
  level.moving = Smoothed(moving, sigmaInVoxels);
  level.grid = level.fixed;
  if (shrink > 1)
  {
    auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
    shrinker->SetInput(level.fixed);
    shrinker->SetShrinkFactors(shrink);
    shrinker->Update();
    level.grid = shrinker->GetOutput();
    level.grid->DisconnectPipeline();
  }
  level.voxel = *std::min_element(level.grid->GetSpacing().Begin(), level.grid->GetSpacing().End());
  return level;
}

// The grid shrunk by 2, 4, ... along every axis until it holds at most the
// given number of voxels (the grid itself when it already does).
Image::Pointer Thinned(const Image::Pointer& grid, double most)
{
  unsigned int factor = 1;
  while (static_cast<double>(grid->GetLargestPossibleRegion().GetNumberOfPixels()) / std::pow(factor, 3) > most)
  {
    factor *= 2;
  }
  if (factor == 1)
  {
    return grid;
  }
  auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
  shrinker->SetInput(grid);
  shrinker->SetShrinkFactors(factor);
  shrinker->Update();
  Image::Pointer thinned = shrinker->GetOutput();
  thinned->DisconnectPipeline();
  return thinned;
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

// The ITK v4 metric the settings name.
Metric::Pointer MakeMetric(const RegistrationSettings& settings)
{
  if (settings.metric == "MI")
  {
    auto metric = itk::MattesMutualInformationImageToImageMetricv4<Image, Image>::New();
    metric->SetNumberOfHistogramBins(kHistogramBins);
    return metric;
  }
  if (settings.metric == "SSD")
  {
    return itk::MeanSquaresImageToImageMetricv4<Image, Image>::New().GetPointer();
  }
  if (settings.metric == "NCC")
  {
    auto metric = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>::New();
    itk::Size<3> radius;
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      radius[axis] = settings.radii[axis];
    }
    metric->SetRadius(radius);
    return metric.GetPointer();
  }
  throw RegistrationError("the metric '" + settings.metric + "' is not one of NMI, MI, NCC and SSD");
}

// The settings' metric on one level, as an objective of the transform's
// parameters. The normalised mutual information is ITK's histogram metric
// (its framework has no derivative of it, so the objective differences it);
// the others are ITK v4 metrics with their own derivatives.
class LevelObjective
{
public:
  LevelObjective(const RegistrationSettings& settings, const Level& level, itk::Transform<double, 3, 3>* transform,
                 const PreconditionedDescent::Distance& distance, const double fixedRange[2],
                 const double movingRange[2])
    : m_Transform(transform)
  {
    const unsigned int n = transform->GetNumberOfParameters();
    if (settings.metric == "NMI")
    {
      std::vector<double> steps(n);
      for (unsigned int i = 0; i < n; ++i)
      {
        Parameters unit(n, 0.0);
        unit[i] = 1.0;
        steps[i] = kDifferenceShare * level.voxel / distance(unit);
      }
      m_Histogram = std::make_unique<NormalizedMutualInformationObjective>(
        Thinned(level.grid, kHistogramVoxels), level.moving, transform, kHistogramBins, fixedRange, movingRange,
        steps);
      return;
    }
    m_Metric = MakeMetric(settings);
    m_Metric->SetFixedImage(level.fixed);
    m_Metric->SetMovingImage(level.moving);
    m_Metric->SetVirtualDomainFromImage(level.grid);
    m_Metric->SetFixedTransform(itk::IdentityTransform<double, 3>::New());
    m_Metric->SetMovingTransform(transform);
    const bool finest = level.grid->GetLargestPossibleRegion() == level.fixed->GetLargestPossibleRegion();
    if (settings.metric == "NCC")
    {
      // The windows are placed over the head (a window in air holds no
      // structure to correlate), as many as the reading budget allows.
      const double window =
        (2.0 * settings.radii[0] + 1) * (2.0 * settings.radii[1] + 1) * (2.0 * settings.radii[2] + 1);
      m_Metric->SetFixedSampledPointSet(
        SampledPoints(level.grid, 1.0, fixedRange[0] + 0.1 * (Mean(level.grid) - fixedRange[0]),
                      kCorrelationReads / window));
      m_Metric->SetUseSampledPointSet(true);
    }
    else if (finest)
    {
      m_Metric->SetFixedSampledPointSet(
        SampledPoints(level.grid, kFinestShare, -std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::infinity()));
      m_Metric->SetUseSampledPointSet(true);
    }
    m_Metric->Initialize();
  }

  double operator()(const Parameters& parameters, vnl_vector<double>& gradient) const
  {
    if (m_Histogram)
    {
      return (*m_Histogram)(parameters, gradient);
    }
    m_Transform->SetParameters(parameters);
    Metric::MeasureType value = 0;
    Metric::DerivativeType derivative;
    m_Metric->GetValueAndDerivative(value, derivative);
    // ITK's v4 metrics give the direction that lowers the value.
    gradient.set_size(derivative.Size());
    for (unsigned int i = 0; i < derivative.Size(); ++i)
    {
      gradient[i] = -derivative[i];
    }
    return value;
  }

private:
  itk::Transform<double, 3, 3>* m_Transform;
  Metric::Pointer m_Metric;
  std::unique_ptr<NormalizedMutualInformationObjective> m_Histogram;
};

// The lowest and highest value of an image.
void Range(const Image* image, double range[2])
{
  auto calculator = itk::MinimumMaximumImageCalculator<Image>::New();
  calculator->SetImage(image);
  calculator->Compute();
  range[0] = calculator->GetMinimum();
  range[1] = calculator->GetMaximum();
}

template <class TTransform>
RegistrationResult Register(const Image::Pointer& fixed, const Image::Pointer& moving,
                            const RegistrationSettings& settings, const std::function<void(double)>& progress,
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
  // The objective moves a transform of its own; the one here holds each
  // level's result.
  auto moved = TTransform::New();
  moved->SetFixedParameters(transform->GetFixedParameters());

  const Points points = ForegroundPoints(fixed);
  double fixedRange[2];
  double movingRange[2];
  Range(fixed, fixedRange);
  Range(moving, movingRange);
  const auto levels = static_cast<unsigned int>(settings.iterations.size());
  const double total = std::accumulate(settings.iterations.begin(), settings.iterations.end(), 0.0);
  double doneBefore = 0;
  for (unsigned int index = 0; index < levels; ++index)
  {
    // The levels shrink the images by 2^(levels-1), ..., 2, 1 and smooth
    // them with levels-1, ..., 1, 0 voxels.
    const unsigned int shrink = 1u << (levels - 1 - index);
    const Level level = MakeLevel(fixed, moving, shrink, static_cast<double>(levels - 1 - index));
    const PreconditionedDescent::Distance distance = PointDistance(transform, points);
    moved->SetParameters(transform->GetParameters());
    double steps = 0;
    try
    {
      const LevelObjective objective(settings, level, moved, distance, fixedRange, movingRange);
      const bool finest = index + 1 == levels;
      PreconditionedDescent descent(
        EdgeMotionInverse(level.moving, transform, points, 0.5 * level.voxel, finest ? kFineRidge : kCoarseRidge),
        distance);
      PreconditionedDescent::Settings stepping;
      stepping.evaluations = settings.iterations[index];
      stepping.firstStep = (index == 0 ? kFirstCoarseStep : kFirstFineStep) * level.voxel;
      stepping.largestStep = kLargestStep * level.voxel;
      stepping.smallestStep = kSmallestStep * level.voxel;
      const Parameters found = descent.Minimise(
        transform->GetParameters(), std::cref(objective), stepping,
        [&]
        {
          steps += 1;
          if (progress && total > 0)
          {
            progress(std::min(1.0, (doneBefore + steps) / total));
          }
        });
      transform->SetParameters(found);
    }
    catch (const RegistrationError&)
    {
      throw;
    }
    catch (const std::exception&)
    {
      throw RegistrationError("the images do not overlap enough to be aligned: during the registration the moving "
                              "image left the fixed image's view; check that both images show the same part of the "
                              "body");
    }
    doneBefore += settings.iterations[index];
  }

  RegistrationResult result;
  result.transform = transform.GetPointer();
  auto resampler = itk::ResampleImageFilter<Image, Image>::New();
  resampler->SetInput(moving);
  resampler->SetTransform(transform);
  if (settings.interpolation == RegistrationSettings::Interpolation::NearestNeighbour)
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
  result.registered = resampler->GetOutput();
  result.registered->DisconnectPipeline();
  if (progress)
  {
    progress(1.0);
  }
  return result;
}
} // namespace

RegistrationSettings ReadRegistrationSettings(const std::string& metric, const std::string& radii,
                                              const std::string& iterations, bool rigid, bool affine,
                                              const std::string& degreesOfFreedom)
{
  RegistrationSettings settings;
  if (!rigid && !affine)
  {
    throw RegistrationError("a deformable registration is done only by the outside registration program, which is "
                            "not installed; choose a rigid or an affine registration");
  }
  settings.mode = rigid ? RegistrationSettings::Mode::Rigid : RegistrationSettings::Mode::Affine;
  if (affine && !rigid)
  {
    if (degreesOfFreedom == "6")
    {
      settings.mode = RegistrationSettings::Mode::Rigid;
    }
    else if (degreesOfFreedom != "12")
    {
      throw RegistrationError("the degrees of freedom '" + degreesOfFreedom +
                              "' cannot be registered here: give 12 (affine) or 6 (rigid)");
    }
  }
  if (metric != "NMI" && metric != "MI" && metric != "NCC" && metric != "SSD")
  {
    throw RegistrationError("the metric '" + metric + "' is not one of NMI, MI, NCC and SSD");
  }
  settings.metric = metric;
  if (metric == "NCC")
  {
    const std::vector<unsigned int> numbers = WholeNumbersJoinedByX(radii);
    if (numbers.size() != 3 || *std::max_element(numbers.begin(), numbers.end()) > 100)
    {
      throw RegistrationError("the radii '" + radii + "' are not three whole numbers from 0 to 100 joined by 'x'");
    }
    settings.radii = { { numbers[0], numbers[1], numbers[2] } };
  }
  settings.iterations = WholeNumbersJoinedByX(iterations);
  if (settings.iterations.empty() || settings.iterations.size() > 6 ||
      std::any_of(settings.iterations.begin(), settings.iterations.end(),
                  [](unsigned int n) { return n == 0 || n > 100000; }))
  {
    throw RegistrationError("the iterations '" + iterations +
                            "' are not one to six whole numbers from 1 to 100000 joined by 'x' (e.g. 100x50x5)");
  }
  return settings;
}

RegistrationResult RegisterImages(const Image::Pointer& fixed, const Image::Pointer& moving,
                                  const RegistrationSettings& settings, const std::function<void(double)>& progress)
{
  RefuseUnusable(fixed, "fixed");
  RefuseUnusable(moving, "moving");
  if (settings.iterations.empty())
  {
    throw RegistrationError("no iterations were given");
  }
  if (settings.mode == RegistrationSettings::Mode::Rigid)
  {
    return Register<itk::Euler3DTransform<double>>(fixed, moving, settings, progress);
  }
  // An affine registration starts from the rigid one: scaling and shear are
  // the slow directions of a gradient descent (a head's outline barely
  // changes under a small shear), and they converge far better once the
  // rotation and the shift are in place. Each stage is half of the progress.
  const RegistrationResult rigid = Register<itk::Euler3DTransform<double>>(
    fixed, moving, settings, progress ? [&progress](double share) { progress(0.5 * share); }
                                      : std::function<void(double)>());
  return Register<itk::AffineTransform<double, 3>>(
    fixed, moving, settings,
    progress ? [&progress](double share) { progress(0.5 + 0.5 * share); } : std::function<void(double)>(),
    static_cast<const itk::Euler3DTransform<double>*>(rigid.transform.GetPointer()));
}

std::string RegistrationMetricNote(const std::string&)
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

itk::Transform<double, 3, 3>::Pointer ReadTransformFile(const std::string& file)
{
  if (!std::ifstream(file).good())
  {
    throw RegistrationError("the transform file '" + file + "' does not exist or cannot be read");
  }
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(file);
  try
  {
    reader->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    throw RegistrationError("the transform file '" + file + "' could not be read (" + error.GetDescription() + ")");
  }
  const auto* list = reader->GetTransformList();
  auto* transform = list->empty() ? nullptr : dynamic_cast<itk::Transform<double, 3, 3>*>(list->front().GetPointer());
  if (transform == nullptr)
  {
    throw RegistrationError("the transform file '" + file + "' holds no three-dimensional transform");
  }
  return transform;
}
