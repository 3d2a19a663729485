/*
 * Runs one multi-level ITK registration per call and returns the transform it finds. The entry
 * point builds the metric from its name and chooses the transform type, and the template does the
 * rest: it aligns the images, sets up an optimizer, fills in the levels and the sampling, and runs
 * the method. Whether the metric is the neighbourhood correlation decides both the optimizer and
 * the sampling. An observer called at each level adjusts the optimizer for that level, so the
 * settings made before the run are only its starting state.
 */
#include "PlainRegistration.h"

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkAffineTransform.h>
#include <itkCenteredTransformInitializer.h>
#include <itkEuler3DTransform.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkJointHistogramMutualInformationImageToImageMetricv4.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkConjugateGradientLineSearchOptimizerv4.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace preprocessing_testing
{
namespace
{
using Image = itk::Image<float, 3>;
using Metric = itk::ImageToImageMetricv4<Image, Image>;

// The names are matched exactly, and any other name throws. Only "NCC" reads the radii. Each
// metric is handed over as a raw pointer that the returned smart pointer takes hold of before the
// local one lets go.
Metric::Pointer NewMetric(const std::string& name, const std::array<unsigned int, 3>& radii)
{
  if (name == "MI")
    return itk::MattesMutualInformationImageToImageMetricv4<Image, Image>::New().GetPointer();
  if (name == "NMI")
    return itk::JointHistogramMutualInformationImageToImageMetricv4<Image, Image>::New().GetPointer();
  if (name == "SSD")
    return itk::MeanSquaresImageToImageMetricv4<Image, Image>::New().GetPointer();
  if (name == "NCC")
  {
    auto metric = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>::New();
    itk::Size<3> radius;
    for (unsigned int a = 0; a < 3; ++a)
      radius[a] = radii[a];
    metric->SetRadius(radius);
    return metric.GetPointer();
  }
  throw std::invalid_argument("no metric " + name);
}

// The iterations need at least one entry: their number sets the number of levels, and the first
// entry is read before the run. The metric is changed by the run, so each call is given a new one.
template <class TTransform>
itk::Transform<double, 3, 3>::Pointer Register(const Image::Pointer& fixed, const Image::Pointer& moving,
                                               const Metric::Pointer& metric,
                                               const std::vector<unsigned int>& iterations)
{
  using Method = itk::ImageRegistrationMethodv4<Image, Image, TTransform>;
  auto transform = TTransform::New();
  auto initializer = itk::CenteredTransformInitializer<TTransform, Image, Image>::New();
  initializer->SetTransform(transform);
  initializer->SetFixedImage(fixed);
  initializer->SetMovingImage(moving);
  // Geometry mode lines up the centres of the two grids, not their centres of mass, so the
  // intensities play no part in the start. The rotation or matrix stays the identity.
  initializer->GeometryOn();
  initializer->InitializeTransform();

  auto scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>::New();
  // The estimator reads the images and the transform through the metric, so it has to be the same
  // metric object the method is given below.
  scales->SetMetric(metric);
  // The local correlation keeps regular steps: a sampled correlation maps
  // and reads every voxel of every window, and a line search evaluates it
  // several times per step.
  const bool correlation =
    dynamic_cast<const itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>*>(metric.GetPointer()) !=
    nullptr;
  // This pointer owns the optimizer. The two raw pointers below only look at the same object by
  // its real type, exactly one of them gets set, and the observer uses them to tell which settings
  // apply.
  typename itk::GradientDescentOptimizerBasev4Template<double>::Pointer optimizer;
  itk::ConjugateGradientLineSearchOptimizerv4Template<double>* tuned = nullptr;
  itk::RegularStepGradientDescentOptimizerv4<double>* regular = nullptr;
  if (correlation)
  {
    auto descent = itk::RegularStepGradientDescentOptimizerv4<double>::New();
    // The mean squared correlation's gradient is small beside ITK's default
    // tolerance (1e-4), which would stop the descent before its first step.
    descent->SetGradientMagnitudeTolerance(1e-8);
    descent->SetRelaxationFactor(0.5);
    optimizer = descent.GetPointer();
    regular = descent.GetPointer();
  }
  else
  {
    auto descent = itk::ConjugateGradientLineSearchOptimizerv4Template<double>::New();
    descent->SetDoEstimateLearningRateOnce(true);
    descent->SetDoEstimateLearningRateAtEachIteration(false);
    // The line search looks between 0 and 2 times the learning rate, so a step may be shortened to
    // almost nothing or at most doubled.
    descent->SetLowerLimit(0);
    descent->SetUpperLimit(2);
    descent->SetEpsilon(0.2);
    descent->SetMinimumConvergenceValue(1e-6);
    // Convergence is judged over the last 10 metric values, so a level can end before its
    // iterations are used up.
    descent->SetConvergenceWindowSize(10);
    optimizer = descent.GetPointer();
    tuned = descent.GetPointer();
  }
  optimizer->SetScalesEstimator(scales);
  optimizer->SetNumberOfIterations(iterations.front());

  auto method = Method::New();
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInitialTransform(transform);
  method->InPlaceOn();
  const auto levels = static_cast<unsigned int>(iterations.size());
  typename Method::ShrinkFactorsArrayType shrink(levels);
  typename Method::SmoothingSigmasArrayType sigmas(levels);
  for (unsigned int level = 0; level < levels; ++level)
  {
    // Three levels give shrink factors 4, 2, 1 and smoothing of 2, 1, 0 voxels, so the last level
    // reads the images at full resolution and unsmoothed.
    shrink[level] = 1u << (levels - 1 - level);
    sigmas[level] = static_cast<double>(levels - 1 - level);
  }
  method->SetNumberOfLevels(levels);
  method->SetShrinkFactorsPerLevel(shrink);
  method->SetSmoothingSigmasPerLevel(sigmas);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(false);
  if (!correlation)
  {
    method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyEnum::RANDOM);
    method->SetMetricSamplingPercentage(0.2);
    // A fixed seed makes the random sampling draw the same points in each run.
    method->MetricSamplingReinitializeSeed(76543);
  }
  else
  {
    // Every voxel's window costs many minutes on a real-sized head: each
    // level reads windows around ITK's regular sampling (every k-th voxel,
    // moved at random within it) of about 3e7 / window voxels per
    // evaluation, the reading budget the program's correlation has.
    const auto* correlationMetric =
      dynamic_cast<const itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>*>(metric.GetPointer());
    // A window spans 2r + 1 voxels along each axis, so radii of 3 x 3 x 3 give 7 * 7 * 7 = 343
    // voxels.
    double window = 1;
    for (unsigned int a = 0; a < 3; ++a)
      window *= 2.0 * correlationMetric->GetRadius()[a] + 1;
    const double voxels = static_cast<double>(fixed->GetLargestPossibleRegion().GetNumberOfPixels());
    typename Method::MetricSamplingPercentageArrayType shares(levels);
    for (unsigned int level = 0; level < levels; ++level)
    {
      // Each halving of the grid leaves an eighth of the voxels. For 256^3 voxels, three levels
      // and a window of 343, the budget is about 87,000 windows: a share of about 0.33 of the
      // 262,144 voxels on the first level and 0.005 on the last. The cap at 1 covers levels with
      // fewer voxels than the budget.
      const double levelVoxels = voxels / std::pow(8.0, levels - 1 - level);
      shares[level] = std::min(1.0, 3e7 / window / levelVoxels);
    }
    method->SetMetricSamplingStrategy(Method::MetricSamplingStrategyEnum::REGULAR);
    method->SetMetricSamplingPercentagePerLevel(shares);
    method->MetricSamplingReinitializeSeed(76543);
  }
  // The lambda holds references to locals of this function, which is sound because the events it
  // listens for are raised inside Update below.
  method->AddObserver(itk::MultiResolutionIterationEvent(),
                      [&](const itk::EventObject&)
                      {
                        // The optimizer is one object shared by all levels, so whatever is not set
                        // again here carries over. A maximum step of 0 makes the conjugate
                        // gradients ask the scales estimator for a new one when the level starts;
                        // otherwise the first level's larger step would stay in force.
                        optimizer->SetNumberOfIterations(iterations[method->GetCurrentLevel()]);
                        // Each level's largest step: one of its voxels.
                        if (tuned != nullptr)
                          tuned->SetMaximumStepSizeInPhysicalUnits(0);
                        // Regular steps start at one of the level's voxels
                        // (a unit of a translation under ITK's physical-shift
                        // scales is a millimetre) and end at a hundredth.
                        if (regular != nullptr)
                        {
                          // With a smallest spacing of 1 mm and three levels, the steps start at
                          // 4, 2 and 1 and end at 0.04, 0.02 and 0.01.
                          const double voxel =
                            (1u << (levels - 1 - method->GetCurrentLevel())) *
                            *std::min_element(fixed->GetSpacing().Begin(), fixed->GetSpacing().End());
                          regular->SetLearningRate(voxel);
                          regular->SetMinimumStepLength(0.01 * voxel);
                        }
                      });
  method->Update();
  typename TTransform::Pointer found = TTransform::New();
  // The fixed parameters hold the centre of rotation and go in first, because the offset that
  // follows from the parameters is worked out about that centre.
  found->SetFixedParameters(method->GetTransform()->GetFixedParameters());
  found->SetParameters(method->GetTransform()->GetParameters());
  return found.GetPointer();
}
} // namespace

itk::Transform<double, 3, 3>::Pointer PlainItkRegistration(const Image::Pointer& fixed, const Image::Pointer& moving,
                                                          const std::string& metric, bool affine,
                                                          const std::vector<unsigned int>& iterations,
                                                          const std::array<unsigned int, 3>& radii)
{
  if (affine)
    return Register<itk::AffineTransform<double, 3>>(fixed, moving, NewMetric(metric, radii), iterations);
  return Register<itk::Euler3DTransform<double>>(fixed, moving, NewMetric(metric, radii), iterations);
}
} // namespace preprocessing_testing
