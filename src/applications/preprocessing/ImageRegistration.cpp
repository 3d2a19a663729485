#include "ImageRegistration.h"

#include "NormalizedMutualInformationMetric.h"

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkAffineTransform.h>
#include <itkCenteredTransformInitializer.h>
#include <itkConjugateGradientLineSearchOptimizerv4.h>
#include <itkEuler3DTransform.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkQuasiNewtonOptimizerv4.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkResampleImageFilter.h>
#include <itkShrinkImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>

namespace
{
using Image = itk::Image<float, 3>;
using Metric = itk::ImageToImageMetricv4<Image, Image>;
using Rigid = itk::Euler3DTransform<double>;

// Bins per axis of the joint histograms: Mattes' mutual information smooths
// its histogram with B-spline windows and needs fewer; the normalised mutual
// information's histogram is counted in whole bins, and with 32 of them its
// best affine fit on a head lies 0.2 mm from the true one, with 64 well
// under 0.1 mm.
constexpr unsigned int kMutualInformationBins = 32;
constexpr unsigned int kNormalisedMutualInformationBins = 64;
// MI, NMI and SSD compare every voxel of the coarser levels and a fifth of
// the finest level's (over a million on a 1 mm head), on ITK's regular
// sampling with a fixed seed so that runs alike give alike results.
constexpr double kFinestShare = 0.2;
constexpr unsigned int kSamplingSeed = 121212;
// Each sampled point of the local correlation reads its whole window in both
// images; the points are spread over the head so that one evaluation reads
// about this many voxels.
constexpr double kCorrelationReads = 3e7;
// The largest step of each level, as a share of the level's voxel. The
// coarsest level runs conjugate gradients with a line search, which find
// the rough alignment from far away; each finer level starts close to its
// optimum and runs ITK's quasi-Newton descent, whose estimate of the
// curvature follows the directions a gradient alone descends slowly (the
// shear and scaling of an affine fit), with short steps so that its first
// steps, taken before it knows the curvature, do not undo the coarser
// level's work: shorter for the twelve affine parameters than for the six
// rigid ones, and shortest on the finest level, which runs only a few
// iterations.
constexpr double kCoarsestStep = 1.0;
constexpr double kFinerRigidStep = 0.25;
constexpr double kFinerAffineStep = 0.1;
constexpr double kFinestStep = 0.05;
// A level ends when the metric's value has changed by less than this share
// over the last ten iterations.
constexpr double kConvergence = 1e-6;
constexpr unsigned int kConvergenceWindow = 10;

const char* const kLostOverlap = "the images do not overlap enough to be aligned: during the registration the moving "
                                 "image left the fixed image's view; check that both images show the same part of the "
                                 "body";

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

// Every k-th voxel of the image shrunk by the factor (in scan order) among
// those above the image's lowest value plus a tenth of the way to its mean
// (the head, not the air around it), with k chosen for at most the given
// number of points, each moved at random (a fixed seed keeps runs alike) by
// about a third of a voxel so that the points do not all sit where the
// grids' voxels coincide.
Metric::FixedSampledPointSetType::Pointer PointsOverTheHead(const Image::Pointer& image, unsigned int shrink,
                                                           double most)
{
  Image::Pointer grid = image;
  if (shrink > 1)
  {
    auto shrinker = itk::ShrinkImageFilter<Image, Image>::New();
    shrinker->SetInput(image);
    shrinker->SetShrinkFactors(shrink);
    shrinker->Update();
    grid = shrinker->GetOutput();
  }
  auto statistics = itk::StatisticsImageFilter<Image>::New();
  statistics->SetInput(grid);
  statistics->Update();
  const double threshold = statistics->GetMinimum() + 0.1 * (statistics->GetMean() - statistics->GetMinimum());
  std::vector<Image::IndexType> candidates;
  itk::ImageRegionConstIteratorWithIndex<Image> voxel(grid, grid->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    if (voxel.Get() > threshold)
    {
      candidates.push_back(voxel.GetIndex());
    }
  }
  const double wanted = std::max(1.0, std::min(static_cast<double>(candidates.size()), most));
  const auto every =
    static_cast<std::size_t>(std::max(1.0, std::ceil(static_cast<double>(candidates.size()) / wanted)));
  std::mt19937 random(kSamplingSeed);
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
  if (settings.metric == "NMI")
  {
    auto metric = NormalizedMutualInformationMetric::New();
    metric->SetNumberOfHistogramBins(kNormalisedMutualInformationBins);
    return metric.GetPointer();
  }
  if (settings.metric == "MI")
  {
    auto metric = itk::MattesMutualInformationImageToImageMetricv4<Image, Image>::New();
    metric->SetNumberOfHistogramBins(kMutualInformationBins);
    return metric.GetPointer();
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

// One level of the schedule.
struct LevelPlan
{
  unsigned int shrink = 1;
  double sigma = 0; // voxels
  unsigned int iterations = 1;
  bool coarsest = true;
  bool finest = true;
  double largestStep = 1; // mm
};

// The optimiser of a level (see kCoarsestStep): its parameters scaled by
// how far they move the image, its learning rate estimated from those
// scales at the level's start for at most the level's largest step.
itk::GradientDescentOptimizerv4Template<double>::Pointer MakeOptimizer(const Metric::Pointer& metric,
                                                                      const LevelPlan& level)
{
  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>::New();
  scales->SetMetric(metric);
  itk::GradientDescentOptimizerv4Template<double>::Pointer optimizer;
  if (level.coarsest)
  {
    auto descent = itk::ConjugateGradientLineSearchOptimizerv4Template<double>::New();
    descent->SetLowerLimit(0);
    descent->SetUpperLimit(2.0);
    descent->SetEpsilon(0.2);
    descent->SetMaximumLineSearchIterations(20);
    optimizer = descent.GetPointer();
  }
  else
  {
    auto newton = itk::QuasiNewtonOptimizerv4Template<double>::New();
    newton->SetMaximumNewtonStepSizeInPhysicalUnits(level.largestStep);
    optimizer = newton.GetPointer();
  }
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(true);
  optimizer->SetDoEstimateLearningRateAtEachIteration(false);
  optimizer->SetMaximumStepSizeInPhysicalUnits(level.largestStep);
  optimizer->SetMinimumConvergenceValue(kConvergence);
  optimizer->SetConvergenceWindowSize(kConvergenceWindow);
  optimizer->SetNumberOfIterations(level.iterations);
  return optimizer;
}

// One level on ITK's registration method: the images shrunk by the level's
// factor and smoothed with its width, the transform moved in place. Each
// iteration done calls stepDone.
template <class TTransform>
void RegisterLevel(const Image::Pointer& fixed, const Image::Pointer& moving, TTransform* transform,
                   const RegistrationSettings& settings, const LevelPlan& level,
                   const std::function<void()>& stepDone)
{
  const Metric::Pointer metric = MakeMetric(settings);
  const auto optimizer = MakeOptimizer(metric, level);
  using Method = itk::ImageRegistrationMethodv4<Image, Image, TTransform>;
  auto method = Method::New();
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInitialTransform(transform);
  method->InPlaceOn();
  method->SetNumberOfLevels(1);
  typename Method::ShrinkFactorsArrayType shrink(1);
  shrink[0] = level.shrink;
  typename Method::SmoothingSigmasArrayType sigma(1);
  sigma[0] = level.sigma;
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigma);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(false);
  if (settings.metric == "NCC")
  {
    // The windows are placed over the head (a window in air holds no
    // structure to correlate), as many as the reading budget allows.
    const double window =
      (2.0 * settings.radii[0] + 1) * (2.0 * settings.radii[1] + 1) * (2.0 * settings.radii[2] + 1);
    metric->SetFixedSampledPointSet(PointsOverTheHead(fixed, level.shrink, kCorrelationReads / window));
    metric->SetUseSampledPointSet(true);
  }
  else if (level.finest)
  {
    method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyEnum::REGULAR);
    method->SetMetricSamplingPercentage(kFinestShare);
    method->MetricSamplingReinitializeSeed(kSamplingSeed);
  }
  bool lostOverlap = false;
  optimizer->AddObserver(itk::IterationEvent(),
                         [&](const itk::EventObject&)
                         {
                           if (metric->GetNumberOfValidPoints() == 0 ||
                               optimizer->GetCurrentMetricValue() == std::numeric_limits<double>::max())
                           {
                             lostOverlap = true;
                             optimizer->StopOptimization();
                             return;
                           }
                           stepDone();
                         });
  try
  {
    method->Update();
  }
  catch (const std::exception&)
  {
    throw RegistrationError(kLostOverlap);
  }
  if (lostOverlap)
  {
    throw RegistrationError(kLostOverlap);
  }
}

// All levels of the settings' schedule, coarse to fine: the levels shrink
// the images by 2^(levels-1), ..., 2, 1 and smooth them with levels-1, ...,
// 1, 0 voxels.
template <class TTransform>
void RegisterLevels(const Image::Pointer& fixed, const Image::Pointer& moving, TTransform* transform,
                    const RegistrationSettings& settings, double finerStep,
                    const std::function<void(double)>& progress)
{
  const auto levels = static_cast<unsigned int>(settings.iterations.size());
  const double total = std::accumulate(settings.iterations.begin(), settings.iterations.end(), 0.0);
  const auto& spacing = fixed->GetSpacing();
  const double voxel = *std::min_element(spacing.Begin(), spacing.End());
  double done = 0;
  for (unsigned int index = 0; index < levels; ++index)
  {
    LevelPlan level;
    level.shrink = 1u << (levels - 1 - index);
    level.sigma = static_cast<double>(levels - 1 - index);
    level.iterations = settings.iterations[index];
    level.coarsest = index == 0;
    level.finest = index + 1 == levels;
    const double share = level.coarsest ? kCoarsestStep : level.finest ? kFinestStep : finerStep;
    level.largestStep = share * level.shrink * voxel;
    double steps = 0;
    RegisterLevel(fixed, moving, transform, settings, level,
                  [&]
                  {
                    steps = std::min(steps + 1, static_cast<double>(level.iterations));
                    if (progress && total > 0)
                    {
                      progress(std::min(1.0, (done + steps) / total));
                    }
                  });
    done += level.iterations;
  }
}

RegistrationResult Resampled(const Image::Pointer& fixed, const Image::Pointer& moving,
                             const itk::Transform<double, 3, 3>::Pointer& transform,
                             const RegistrationSettings& settings)
{
  RegistrationResult result;
  result.transform = transform;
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
  auto rigid = Rigid::New();
  auto initializer = itk::CenteredTransformInitializer<Rigid, Image, Image>::New();
  initializer->SetTransform(rigid);
  initializer->SetFixedImage(fixed);
  initializer->SetMovingImage(moving);
  initializer->GeometryOn();
  initializer->InitializeTransform();
  const bool affine = settings.mode == RegistrationSettings::Mode::Affine;
  // An affine registration starts from the rigid one: scaling and shear are
  // the slow directions of a gradient descent (a head's outline barely
  // changes under a small shear), and they converge far better once the
  // rotation and the shift are in place. Each stage is half of the progress.
  RegisterLevels(fixed, moving, rigid.GetPointer(), settings, kFinerRigidStep,
                 !progress  ? std::function<void(double)>()
                 : !affine ? progress
                           : [&progress](double share) { progress(0.5 * share); });
  itk::Transform<double, 3, 3>::Pointer found = rigid.GetPointer();
  if (affine)
  {
    auto transform = itk::AffineTransform<double, 3>::New();
    transform->SetCenter(rigid->GetCenter());
    transform->SetMatrix(rigid->GetMatrix());
    transform->SetTranslation(rigid->GetTranslation());
    RegisterLevels(fixed, moving, transform.GetPointer(), settings, kFinerAffineStep,
                   progress ? [&progress](double share) { progress(0.5 + 0.5 * share); }
                            : std::function<void(double)>());
    found = transform.GetPointer();
  }
  RegistrationResult result = Resampled(fixed, moving, found, settings);
  if (progress)
  {
    progress(1.0);
  }
  return result;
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
