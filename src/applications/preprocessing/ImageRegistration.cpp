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
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <algorithm>
#include <fstream>
#include <numeric>

namespace
{
using Image = itk::Image<float, 3>;
using Optimizer = itk::RegularStepGradientDescentOptimizerv4<double>;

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

// The metric the settings name, set up for sampling where it allows it.
itk::ImageToImageMetricv4<Image, Image>::Pointer MakeMetric(const RegistrationSettings& settings, bool& dense)
{
  dense = false;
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
    // The neighbourhood correlation walks every voxel of the level.
    dense = true;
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
                            const RegistrationSettings& settings, const std::function<void(double)>& progress)
{
  using Method = itk::ImageRegistrationMethodv4<Image, Image, TTransform>;
  auto transform = TTransform::New();
  auto initializer = itk::CenteredTransformInitializer<TTransform, Image, Image>::New();
  initializer->SetTransform(transform);
  initializer->SetFixedImage(fixed);
  initializer->SetMovingImage(moving);
  initializer->GeometryOn();
  initializer->InitializeTransform();

  bool dense = false;
  auto metric = MakeMetric(settings, dense);
  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<itk::ImageToImageMetricv4<Image, Image>>::New();
  scales->SetMetric(metric);
  auto optimizer = Optimizer::New();
  optimizer->SetScalesEstimator(scales);
  optimizer->SetDoEstimateLearningRateOnce(true);
  optimizer->SetLearningRate(1.0);
  optimizer->SetMinimumStepLength(1e-4);
  optimizer->SetRelaxationFactor(0.5);
  optimizer->SetGradientMagnitudeTolerance(1e-6);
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
  if (!dense)
  {
    // A fixed sampling of a fifth of the voxels (the seed keeps runs alike).
    method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyType::REGULAR);
    method->SetMetricSamplingPercentage(0.2);
    method->MetricSamplingReinitializeSeed(121212);
  }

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
                      });
  optimizer->AddObserver(itk::IterationEvent(),
                         [&](const itk::EventObject&)
                         {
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
  return Register<itk::AffineTransform<double, 3>>(fixed, moving, settings, progress);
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
