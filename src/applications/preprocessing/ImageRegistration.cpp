#include "ImageRegistration.h"

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkAffineTransform.h>
#include <itkCenteredTransformInitializer.h>
#include <itkCommand.h>
#include <itkEuler3DTransform.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkJointHistogramMutualInformationImageToImageMetricv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkRegistrationParameterScalesFromJacobian.h>
#include <itkStatisticsImageFilter.h>
#include <itkGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <numeric>

namespace
{
using Image = itk::Image<float, 3>;
using Optimizer = itk::GradientDescentOptimizerv4Template<double>;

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

// Points of the fixed image's foreground (voxels brighter than the image's
// mean), a few thousand on a regular stride, in physical coordinates.
itk::ImageToImageMetricv4<Image, Image>::VirtualPointSetType::Pointer ForegroundPoints(const Image* image)
{
  using PointSet = itk::ImageToImageMetricv4<Image, Image>::VirtualPointSetType;
  auto statistics = itk::StatisticsImageFilter<Image>::New();
  statistics->SetInput(image);
  statistics->Update();
  const double mean = statistics->GetMean();
  const auto region = image->GetLargestPossibleRegion();
  const auto voxels = static_cast<double>(region.GetNumberOfPixels());
  const auto stride = static_cast<itk::IndexValueType>(std::max(1.0, std::floor(std::cbrt(voxels / 20000.0))));
  auto points = PointSet::New();
  itk::IdentifierType id = 0;
  const auto& size = region.GetSize();
  const auto& start = region.GetIndex();
  Image::IndexType index;
  for (index[2] = start[2]; index[2] < start[2] + static_cast<itk::IndexValueType>(size[2]); index[2] += stride)
    for (index[1] = start[1]; index[1] < start[1] + static_cast<itk::IndexValueType>(size[1]); index[1] += stride)
      for (index[0] = start[0]; index[0] < start[0] + static_cast<itk::IndexValueType>(size[0]); index[0] += stride)
      {
        if (image->GetPixel(index) > mean)
        {
          PointSet::PointType point;
          image->TransformIndexToPhysicalPoint(index, point);
          points->SetPoint(id++, point);
        }
      }
  return points;
}

// The metric the settings name, set up for sampling where it allows it.
itk::ImageToImageMetricv4<Image, Image>::Pointer MakeMetric(const RegistrationSettings& settings, double& share)
{
  // A fifth of the voxels, sampled on a fixed grid.
  share = 0.2;
  if (settings.metric == "MI")
  {
    auto metric = itk::MattesMutualInformationImageToImageMetricv4<Image, Image>::New();
    metric->SetNumberOfHistogramBins(32);
    return metric;
  }
  if (settings.metric == "NMI")
  {
    auto metric = itk::JointHistogramMutualInformationImageToImageMetricv4<Image, Image>::New();
    metric->SetNumberOfHistogramBins(32);
    return metric;
  }
  if (settings.metric == "SSD")
  {
    return itk::MeanSquaresImageToImageMetricv4<Image, Image>::New().GetPointer();
  }
  if (settings.metric == "NCC")
  {
    // Each sampled point of the neighbourhood correlation reads its whole
    // window in both images, so it is sampled more sparsely: a fifth of the
    // voxels times 50 over the window's size (a few times the voxel reads of
    // the other metrics per iteration, which keeps its accuracy), never fewer
    // than 1 point in 2000.
    const double window = (2.0 * settings.radii[0] + 1) * (2.0 * settings.radii[1] + 1) * (2.0 * settings.radii[2] + 1);
    share = std::max(0.0005, std::min(0.2, 0.2 * 50.0 / window));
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

template <class TTransform>
RegistrationResult Register(const Image::Pointer& fixed, const Image::Pointer& moving,
                            const RegistrationSettings& settings, const std::function<void(double)>& progress,
                            const itk::Euler3DTransform<double>* start = nullptr)
{
  using Method = itk::ImageRegistrationMethodv4<Image, Image, TTransform>;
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

  double share = 0;
  auto metric = MakeMetric(settings, share);
  // Parameter scales and step lengths are measured over the head: the mean
  // squared shift of its points per unit of each parameter (a rotation moves
  // the head's points by their distance from the centre, not by that of the
  // image's far corners, which would slow every rotation down).
  auto scales = itk::RegistrationParameterScalesFromJacobian<itk::ImageToImageMetricv4<Image, Image>>::New();
  scales->SetMetric(metric);
  scales->SetVirtualDomainPointSet(ForegroundPoints(fixed));
  // Plain gradient descent whose every step is sized in millimetres: the
  // learning rate is estimated at each iteration so that the step moves no
  // point of the image by more than the current step length, whatever the
  // metric's gradient magnitude or the mix of rotation, scaling and shift in
  // it. The step length halves whenever the gradient turns back.
  auto optimizer = Optimizer::New();
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(false);
  optimizer->SetDoEstimateLearningRateAtEachIteration(true);
  optimizer->SetNumberOfIterations(settings.iterations.front());

  auto method = Method::New();
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInitialTransform(transform);
  method->InPlaceOn();
  const auto levels = static_cast<unsigned int>(settings.iterations.size());
  typename Method::ShrinkFactorsArrayType shrink(levels);
  typename Method::SmoothingSigmasArrayType sigmas(levels);
  for (unsigned int level = 0; level < levels; ++level)
  {
    shrink[level] = 1u << (levels - 1 - level);
    sigmas[level] = static_cast<double>(levels - 1 - level);
  }
  method->SetNumberOfLevels(levels);
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(false);
  // A fixed sampling on a regular grid (the seed keeps runs alike).
  method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyType::REGULAR);
  typename Method::MetricSamplingPercentageArrayType shares(levels);
  shares.Fill(share);
  method->SetMetricSamplingPercentagePerLevel(shares);
  method->MetricSamplingReinitializeSeed(121212);
  const double spacing = *std::min_element(fixed->GetSpacing().Begin(), fixed->GetSpacing().End());
  // Step lengths in millimetres: each level starts at a quarter of its voxel
  // (1 mm on a 1 mm image shrunk by 4, 0.25 mm at full resolution, so the
  // few iterations of the finest level refine rather than jump about); a
  // step that made the metric worse halves the length, one that improved it
  // lengthens it by a quarter, never beyond one voxel of the level.
  double step = 0;
  double largest = 0;
  double previousValue = 0;
  bool first = true;

  // Each level gets its own iteration count; the progress is the share of
  // all iterations done.
  const double total = std::accumulate(settings.iterations.begin(), settings.iterations.end(), 0.0);
  double doneBefore = 0;
  method->AddObserver(itk::MultiResolutionIterationEvent(),
                      [&](const itk::EventObject&)
                      {
                        const unsigned int level = method->GetCurrentLevel();
                        doneBefore =
                          std::accumulate(settings.iterations.begin(), settings.iterations.begin() + level, 0.0);
                        optimizer->SetNumberOfIterations(settings.iterations[level]);
                        step = 0.25 * shrink[level] * spacing;
                        largest = 4 * step;
                        optimizer->SetMaximumStepSizeInPhysicalUnits(step);
                        first = true;
                      });
  optimizer->AddObserver(itk::IterationEvent(),
                         [&](const itk::EventObject&)
                         {
                           const double value = optimizer->GetValue();
                           if (!first)
                           {
                             step = value > previousValue ? 0.5 * step : std::min(1.25 * step, largest);
                             optimizer->SetMaximumStepSizeInPhysicalUnits(step);
                           }
                           first = false;
                           previousValue = value;
                           if (progress && total > 0)
                           {
                             const double done = doneBefore + static_cast<double>(optimizer->GetCurrentIteration()) + 1;
                             progress(std::min(1.0, done / total));
                           }
                         });
  try
  {
    method->Update();
  }
  catch (const itk::ExceptionObject& error)
  {
    throw RegistrationError(std::string("the optimisation failed (") + error.GetDescription() + ")");
  }

  RegistrationResult result;
  typename TTransform::Pointer found = TTransform::New();
  found->SetFixedParameters(method->GetTransform()->GetFixedParameters());
  found->SetParameters(method->GetTransform()->GetParameters());
  result.transform = found.GetPointer();
  auto resampler = itk::ResampleImageFilter<Image, Image>::New();
  resampler->SetInput(moving);
  resampler->SetTransform(found);
  resampler->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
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

std::string RegistrationMetricNote(const std::string& metric)
{
  return metric == "NMI" ? "NMI is not built in; joint-histogram mutual information was run" : std::string();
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
