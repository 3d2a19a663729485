// ITK registration set-ups tried on the brain-like head moved by the known
// rigid or affine motion, each level run on ITK's registration method of its
// own (shrunk by 4, 2, 1 and smoothed with 2, 1, 0 voxels), printing after
// each level the mean distance over the brain voxels between the true and
// the recovered mapping, the iterations and the time. Arguments key=value:
//   head=0.4 (scale; 1 is real size)  seed=7 (noise of the moved head)
//   metric=MI|NMI|TNMI|HNMI|SSD|NCC (NMI: ITK's joint-histogram MI; TNMI: the
//     normalised MI of NormalizedMutualInformationMetric; HNMI: the program's
//     histogram NMI, HistogramNormalizedMutualInformationMetric) bins=32 pdfvar
//   affine=1 staged=1 (rigid first, then affine)  iters=100x50x5 affiters
//   opt=cg|rsgd|qn|gd|lbfgs for the coarsest level, midopt, finalopt
//   maxstep=1 (largest step in voxels of the level) finerstep finalstep
//   sampling=random|regular|none pct=0.2 finalsampling finalpct
//   scales=shift|jacobian|edge smallshift init=geometry|moments why=1
//     (edge: each parameter's scale is the diagonal of the edge-motion
//     matrix, the sum over the fixed head's points of (g^T J_i)^2 with g the
//     smoothed moving image's gradient where a point lands)
//   sseed=76543 (seed of the sampled points' jitter)  relax minstep conv
//   nccsampled=1 nccreads=3e7 ncccoarse=1 (NCC's windows over the head)
//   whiten=1 (each level optimises WhitenedTransform's parameters, from the
//     edge-motion matrix with the ridge, ridge=3 on the coarser levels and
//     fineridge=1e-3 on the finest, scaled so that a unit moves the points
//     qmm=1 mm; unit scales)  lr=mm (regular steps: the learning rate is the
//     largest step in mm, no estimate)  coarseminstep (smallest step of the
//     coarser levels)  gdonce=1 (gd: the learning rate estimated once)
//   any key prefixed "r." or "a." applies to the rigid or the affine stage.
// The set-up the program now runs (fourth attempt, bench/README.md):
//   whiten=1 opt=rsgd lr=mm relax=0.5 ridge=0.1 coarseminstep=0.01
//   finerstep=0.25 finalstep=0.15 sampling=none finalsampling=regular
//   (metric=HNMI for the program's NMI)
// The best set-up of the earlier attempts:
//   opt=cg sampling=none finalsampling=regular midopt=qn finalopt=qn
//   finerstep=0.25 finalstep=0.05 a.finerstep=0.1 (and bins=64 for TNMI)
// Closest for one metric each (the set-up that suits one fails another):
//   affine MI alike for every sseed: the above with scales=edge a.opt=qn
//     (affine SSD then ends far off)
//   rigid NCC: opt=rsgd relax=0.5 scales=edge finerstep=0.25 finalstep=0.2
#include "BrainVolume.h"
#include "HistogramNormalizedMutualInformationMetric.h"
#include "NormalizedMutualInformationMetric.h"
#include "EdgeMotion.h"
#include "WhitenedTransform.h"

#include <itkAffineTransform.h>
#include <itkCenteredTransformInitializer.h>
#include <itkConjugateGradientLineSearchOptimizerv4.h>
#include <itkEuler3DTransform.h>
#include <itkGradientDescentOptimizerv4.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkJointHistogramMutualInformationImageToImageMetricv4.h>
#include <itkLBFGSOptimizerv4.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkQuasiNewtonOptimizerv4.h>
#include <itkRegistrationParameterScalesFromJacobian.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>

#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkShrinkImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace preprocessing_testing;
using Image = itk::Image<float, 3>;
using Metric = itk::ImageToImageMetricv4<Image, Image>;
std::map<std::string, std::string> allopt;
std::map<std::string, std::string> opt;
std::string O(const std::string& k, const std::string& d)
{
  return opt.count(k) ? opt[k] : d;
}
double D(const std::string& k, double d)
{
  return opt.count(k) ? std::atof(opt[k].c_str()) : d;
}
double Seconds(const std::chrono::steady_clock::time_point& start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double gFixedRange[2];
double gMovingRange[2];

Metric::Pointer NewMetric(const std::string& name)
{
  if (name == "HNMI")
  {
    auto m = HistogramNormalizedMutualInformationMetric::New();
    m->SetHistogram(static_cast<unsigned>(D("bins", 32)), gFixedRange, gMovingRange, D("hvoxels", 1.2e6));
    return m.GetPointer();
  }
  if (name == "MI")
  {
    auto m = itk::MattesMutualInformationImageToImageMetricv4<Image, Image>::New();
    m->SetNumberOfHistogramBins(static_cast<unsigned>(D("bins", 32)));
    return m.GetPointer();
  }
  if (name == "NMI")
    return itk::JointHistogramMutualInformationImageToImageMetricv4<Image, Image>::New().GetPointer();
  if (name == "TNMI")
  {
    auto m = NormalizedMutualInformationMetric::New();
    m->SetNumberOfHistogramBins(static_cast<unsigned>(D("bins", 32)));
    m->SetDifferenceShare(D("diffshare", 0.25));
    if (opt.count("pdfvar"))
      m->SetVarianceForJointPDFSmoothing(D("pdfvar", 1.5));
    return m.GetPointer();
  }
  if (name == "SSD")
    return itk::MeanSquaresImageToImageMetricv4<Image, Image>::New().GetPointer();
  auto metric = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Image, Image>::New();
  itk::Size<3> radius;
  radius.Fill(5);
  metric->SetRadius(radius);
  return metric.GetPointer();
}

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
    if (voxel.Get() > threshold)
      candidates.push_back(voxel.GetIndex());
  const double wanted = std::max(1.0, std::min(static_cast<double>(candidates.size()), most));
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
      point[axis] += offset(random) * grid->GetSpacing()[axis];
    points->SetPoint(id++, point);
  }
  return points;
}

itk::AffineTransform<double, 3>::Pointer gTruth;
Image::Pointer gBrain;

// The edge-motion matrix over the fixed image's foreground (about twenty
// thousand voxels brighter than its mean), the moving image smoothed with
// the level's sigma and differenced half a level voxel either side of each
// landed point (EdgeMotion, no ridge); the points used are put into points
// when given.
template <class T>
vnl_matrix<double> EdgeMotionOver(const Image::Pointer& fixed, const Image::Pointer& moving, T* transform, double sigma,
                                  double halfWidth, std::vector<itk::Point<double, 3>>* points = nullptr)
{
  Image::Pointer smoothed = moving;
  if (sigma > 0)
  {
    auto filter = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>::New();
    filter->SetSigma(sigma * moving->GetSpacing()[0]);
    filter->SetInput(moving);
    filter->Update();
    smoothed = filter->GetOutput();
  }
  auto statistics = itk::StatisticsImageFilter<Image>::New();
  statistics->SetInput(fixed);
  statistics->Update();
  const double mean = statistics->GetMean();
  std::vector<itk::Point<double, 3>> foreground;
  const auto region = fixed->GetLargestPossibleRegion();
  const auto stride = static_cast<itk::IndexValueType>(
    std::max(1.0, std::floor(std::cbrt(static_cast<double>(region.GetNumberOfPixels()) / 20000.0))));
  Image::IndexType index;
  const auto& size = region.GetSize();
  for (index[2] = 0; index[2] < static_cast<itk::IndexValueType>(size[2]); index[2] += stride)
    for (index[1] = 0; index[1] < static_cast<itk::IndexValueType>(size[1]); index[1] += stride)
      for (index[0] = 0; index[0] < static_cast<itk::IndexValueType>(size[0]); index[0] += stride)
        if (fixed->GetPixel(index) > mean)
        {
          itk::Point<double, 3> point;
          fixed->TransformIndexToPhysicalPoint(index, point);
          foreground.push_back(point);
        }
  if (points)
    *points = foreground;
  return EdgeMotion(smoothed, transform, foreground, halfWidth, 0.0);
}

// Each parameter's scale: the diagonal of the edge-motion matrix.
template <class T>
itk::OptimizerParameters<double> EdgeScales(const Image::Pointer& fixed, const Image::Pointer& moving, T* transform,
                                            double sigma, double halfWidth)
{
  const vnl_matrix<double> motion = EdgeMotionOver(fixed, moving, transform, sigma, halfWidth);
  const unsigned n = motion.rows();
  itk::OptimizerParameters<double> scales(n, 0.0);
  double largest = 0;
  for (unsigned i = 0; i < n; ++i)
    largest = std::max(largest, motion(i, i));
  for (unsigned i = 0; i < n; ++i)
    scales[i] = std::max(motion(i, i) / largest, 1e-12);
  return scales;
}

// The whitening basis of the transform at its current parameters on one
// level: T = c V D^(-1/2) from the edge-motion matrix with the ridge, c such
// that a unit change of q along each column moves the foreground points by
// qmm millimetres on average.
template <class T>
vnl_matrix<double> LevelBasis(const Image::Pointer& fixed, const Image::Pointer& moving, T* transform, double sigma,
                              double halfWidth, double ridge)
{
  std::vector<itk::Point<double, 3>> points;
  vnl_matrix<double> motion = EdgeMotionOver(fixed, moving, transform, sigma, halfWidth, &points);
  for (unsigned i = 0; i < motion.rows(); ++i)
    motion(i, i) *= 1 + ridge;
  vnl_matrix<double> basis = WhiteningBasis(motion);
  const auto distance = PointDistance(transform, points);
  const unsigned n = basis.cols();
  double sum = 0;
  for (unsigned k = 0; k < n; ++k)
  {
    itk::OptimizerParameters<double> column(n);
    for (unsigned i = 0; i < n; ++i)
      column[i] = basis(i, k);
    sum += distance(column);
  }
  basis *= D("qmm", 1.0) * n / sum;
  return basis;
}

template <class T>
void RunLevel(const Image::Pointer& fixed, const Image::Pointer& moving, T* transform, const std::string& metricName,
              unsigned shrink, double sigma, unsigned iterations, bool finest, bool coarsest)
{
  using Method = itk::ImageRegistrationMethodv4<Image, Image, T>;
  auto metric = NewMetric(metricName);
  if (D("fixednn", 0) != 0)
    metric->SetFixedInterpolator(itk::NearestNeighborInterpolateImageFunction<Image, double>::New());
  const std::string scalesName = O("scales", "shift");
  itk::OptimizerParameterScalesEstimatorTemplate<double>::Pointer scales;
  if (scalesName == "jacobian")
  {
    auto s = itk::RegistrationParameterScalesFromJacobian<Metric>::New();
    s->SetMetric(metric);
    scales = s.GetPointer();
  }
  else
  {
    auto s = itk::RegistrationParameterScalesFromPhysicalShift<Metric>::New();
    s->SetMetric(metric);
    if (opt.count("smallshift"))
      s->SetSmallParameterVariation(D("smallshift", 0.01));
    scales = s.GetPointer();
  }
  const double stepFactor = coarsest ? 1.0 : (finest && opt.count("finalstep")) ? D("finalstep", 1) : D("finerstep", 1.0);
  std::string name = O("opt", "cg");
  if (finest && opt.count("finalopt"))
    name = opt["finalopt"];
  if (!finest && !coarsest && opt.count("midopt"))
    name = opt["midopt"];
  itk::ObjectToObjectOptimizerBaseTemplate<double>::Pointer optimizer;
  if (name == "cg")
  {
    auto o = itk::ConjugateGradientLineSearchOptimizerv4Template<double>::New();
    o->SetScalesEstimator(scales);
    o->SetDoEstimateLearningRateOnce(true);
    o->SetDoEstimateLearningRateAtEachIteration(false);
    o->SetLowerLimit(0);
    o->SetUpperLimit(D("upper", 2));
    o->SetEpsilon(D("eps", 0.2));
    o->SetMaximumLineSearchIterations(20);
    o->SetMinimumConvergenceValue(D("conv", 1e-6));
    o->SetConvergenceWindowSize(10);
    o->SetNumberOfIterations(iterations);
    o->SetMaximumStepSizeInPhysicalUnits(D("maxstep", 1.0) * shrink * fixed->GetSpacing()[0] * stepFactor);
    optimizer = o.GetPointer();
  }
  else if (name == "rsgd")
  {
    auto o = itk::RegularStepGradientDescentOptimizerv4<double>::New();
    const double largest = D("maxstep", 1.0) * shrink * fixed->GetSpacing()[0] * stepFactor;
    if (O("lr", "estimate") == "mm")
    {
      // A unit of the whitened parameters moves the points about a
      // millimetre: the step lengths are given in millimetres directly.
      o->SetDoEstimateLearningRateOnce(false);
      o->SetDoEstimateLearningRateAtEachIteration(false);
      o->SetLearningRate(largest);
      o->SetMinimumStepLength((finest ? D("minstep", 1e-3) : D("coarseminstep", D("minstep", 1e-3))) * shrink *
                              fixed->GetSpacing()[0]);
    }
    else
    {
      o->SetScalesEstimator(scales);
      o->SetDoEstimateLearningRateOnce(true);
      o->SetDoEstimateLearningRateAtEachIteration(false);
      o->SetMaximumStepSizeInPhysicalUnits(largest);
      o->SetLearningRate(1.0);
      o->SetMinimumStepLength(D("minstep", 1e-3));
    }
    o->SetRelaxationFactor(D("relax", 0.5));
    o->SetGradientMagnitudeTolerance(1e-8);
    o->SetMinimumConvergenceValue(D("conv", 1e-6));
    o->SetConvergenceWindowSize(10);
    o->SetNumberOfIterations(iterations);
    optimizer = o.GetPointer();
  }
  else if (name == "qn")
  {
    auto o = itk::QuasiNewtonOptimizerv4Template<double>::New();
    o->SetScalesEstimator(scales);
    o->SetDoEstimateLearningRateOnce(true);
    o->SetDoEstimateLearningRateAtEachIteration(false);
    o->SetMaximumNewtonStepSizeInPhysicalUnits(D("maxstep", 1.0) * shrink * fixed->GetSpacing()[0] * stepFactor);
    o->SetMaximumStepSizeInPhysicalUnits(D("maxstep", 1.0) * shrink * fixed->GetSpacing()[0] * stepFactor);
    o->SetMinimumConvergenceValue(D("conv", 1e-6));
    o->SetConvergenceWindowSize(10);
    o->SetNumberOfIterations(iterations);
    optimizer = o.GetPointer();
  }
  else if (name == "gd")
  {
    auto o = itk::GradientDescentOptimizerv4Template<double>::New();
    o->SetScalesEstimator(scales);
    o->SetDoEstimateLearningRateOnce(D("gdonce", 0) != 0);
    o->SetDoEstimateLearningRateAtEachIteration(D("gdonce", 0) == 0);
    o->SetMaximumStepSizeInPhysicalUnits(D("maxstep", 1.0) * shrink * fixed->GetSpacing()[0] * stepFactor);
    o->SetMinimumConvergenceValue(D("conv", 1e-6));
    o->SetConvergenceWindowSize(10);
    o->SetNumberOfIterations(iterations);
    optimizer = o.GetPointer();
  }
  else if (name == "lbfgs")
  {
    auto o = itk::LBFGSOptimizerv4::New();
    o->SetScalesEstimator(scales);
    o->SetDoEstimateScales(true);
    o->SetNumberOfIterations(iterations);
    o->SetMaximumNumberOfFunctionEvaluations(static_cast<unsigned>(D("evals", 2 * iterations + 5)));
    o->SetGradientConvergenceTolerance(D("gtol", 1e-6));
    o->SetLineSearchAccuracy(D("lsacc", 0.9));
    o->SetDefaultStepLength(D("steplen", 1.0));
    o->TraceOff();
    optimizer = o.GetPointer();
  }
  if (std::string(transform->GetNameOfClass()) == "WhitenedTransform")
  {
    optimizer->SetDoEstimateScales(false);
    optimizer->SetScales(itk::OptimizerParameters<double>(transform->GetNumberOfParameters(), 1.0));
  }
  else if (scalesName == "edge")
  {
    optimizer->SetDoEstimateScales(false);
    optimizer->SetScales(EdgeScales(fixed, moving, transform, sigma, 0.5 * shrink * fixed->GetSpacing()[0]));
  }
  auto method = Method::New();
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetInitialTransform(transform);
  method->InPlaceOn();
  typename Method::ShrinkFactorsArrayType s(1);
  s[0] = shrink;
  typename Method::SmoothingSigmasArrayType sg(1);
  sg[0] = sigma;
  method->SetNumberOfLevels(1);
  method->SetShrinkFactorsPerLevel(s);
  method->SetSmoothingSigmasPerLevel(sg);
  method->SetSmoothingSigmasAreSpecifiedInPhysicalUnits(false);
  const std::string sampling = (finest && opt.count("finalsampling")) ? opt["finalsampling"] : O("sampling", "random");
  const double pct = (finest && opt.count("finalpct")) ? D("finalpct", 0.2) : D("pct", 0.2);
  if (sampling != "none" && metricName != "NCC" && metricName != "HNMI")
  {
    method->SetMetricSamplingStrategy(sampling == "regular" ? Method::MetricSamplingStrategyEnum::REGULAR
                                                            : Method::MetricSamplingStrategyEnum::RANDOM);
    method->SetMetricSamplingPercentage(pct);
    method->MetricSamplingReinitializeSeed(static_cast<int>(D("sseed", 76543)));
  }
  if (metricName == "NCC" && O("nccsampled", "1") == "1")
  {
    metric->SetFixedSampledPointSet(PointsOverTheHead(fixed, shrink, D("nccreads", 3e7) * (coarsest ? D("ncccoarse", 1) : 1.0) / (11.0 * 11 * 11)));
    metric->SetUseSampledPointSet(true);
  }
  int its = 0;
  optimizer->AddObserver(itk::IterationEvent(), [&](const itk::EventObject&) { ++its; });
  const auto t = std::chrono::steady_clock::now();
  method->Update();
  std::printf("   level shrink %u %-5s %3d its  %.3f mm  %.1f s  value %.5f\n", shrink, name.c_str(), its,
              MeanDistanceOverMask(transform, gTruth, gBrain), Seconds(t), optimizer->GetValue());
  if (opt.count("why"))
    std::printf("      %s\n", optimizer->GetStopConditionDescription().c_str());
  std::fflush(stdout);
}

template <class T>
void RunAll(const Image::Pointer& fixed, const Image::Pointer& moving, T* transform, const std::string& metric,
            const std::vector<unsigned>& its)
{
  const unsigned levels = its.size();
  for (unsigned l = 0; l < levels; ++l)
  {
    const unsigned shrink = 1u << (levels - 1 - l);
    const double sigma = double(levels - 1 - l);
    const bool finest = l + 1 == levels;
    if (D("whiten", 0) != 0)
    {
      auto whitened = WhitenedTransform<T>::New();
      whitened->SetInnerAndBasis(transform, LevelBasis(fixed, moving, transform, sigma, 0.5 * shrink * fixed->GetSpacing()[0],
                                                       finest ? D("fineridge", 1e-3) : D("ridge", 3.0)));
      RunLevel(fixed, moving, whitened.GetPointer(), metric, shrink, sigma, its[l], finest, l == 0);
    }
    else
      RunLevel(fixed, moving, transform, metric, shrink, sigma, its[l], finest, l == 0);
  }
}

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    std::string a = argv[i];
    const auto eq = a.find('=');
    allopt[a.substr(0, eq)] = eq == std::string::npos ? "1" : a.substr(eq + 1);
  }
  const auto stage = [](const char* prefix)
  {
    opt.clear();
    for (const auto& [k, v] : allopt)
      if (k.rfind("r.", 0) != 0 && k.rfind("a.", 0) != 0)
        opt[k] = v;
    for (const auto& [k, v] : allopt)
      if (k.rfind(prefix, 0) == 0)
        opt[k.substr(2)] = v;
  };
  stage("r.");
  BrainVolume head;
  head.scale = D("head", 0.4);
  const auto fixed = head.Intensities();
  gBrain = head.BrainMask();
  const bool affine = D("affine", 1) != 0;
  gTruth = KnownHeadMotion(affine);
  BrainVolume moved = head;
  moved.noiseSeed = static_cast<std::uint64_t>(D("seed", 7));
  const auto moving = moved.Intensities(gTruth);
  for (const auto& [image, range] : { std::make_pair(fixed, gFixedRange), std::make_pair(moving, gMovingRange) })
  {
    auto statistics = itk::StatisticsImageFilter<Image>::New();
    statistics->SetInput(image);
    statistics->Update();
    range[0] = statistics->GetMinimum();
    range[1] = statistics->GetMaximum();
  }
  const std::string metric = O("metric", "MI");
  std::vector<unsigned> its;
  {
    std::string s = O("iters", "100x50x5");
    size_t p = 0;
    while (p <= s.size())
    {
      size_t e = std::min(s.find('x', p), s.size());
      its.push_back(std::stoul(s.substr(p, e - p)));
      p = e + 1;
    }
  }
  const auto t = std::chrono::steady_clock::now();
  auto rigid = itk::Euler3DTransform<double>::New();
  auto init = itk::CenteredTransformInitializer<itk::Euler3DTransform<double>, Image, Image>::New();
  init->SetTransform(rigid);
  init->SetFixedImage(fixed);
  init->SetMovingImage(moving);
  if (O("init", "geometry") == "moments")
    init->MomentsOn();
  else
    init->GeometryOn();
  init->InitializeTransform();
  std::printf("start %.3f mm\n", MeanDistanceOverMask(rigid, gTruth, gBrain));
  const bool staged = D("staged", 1) != 0;
  if (!affine || staged)
  {
    RunAll(fixed, moving, rigid.GetPointer(), metric, its);
  }
  if (affine)
  {
    auto a = itk::AffineTransform<double, 3>::New();
    a->SetCenter(rigid->GetCenter());
    a->SetMatrix(rigid->GetMatrix());
    a->SetTranslation(rigid->GetTranslation());
    std::vector<unsigned> affineIts = its;
    if (opt.count("affiters"))
    {
      affineIts.clear();
      std::string s = opt["affiters"];
      size_t p = 0;
      while (p <= s.size())
      {
        size_t e = std::min(s.find('x', p), s.size());
        affineIts.push_back(std::stoul(s.substr(p, e - p)));
        p = e + 1;
      }
    }
    std::printf("  affine stage\n");
    stage("a.");
    RunAll(fixed, moving, a.GetPointer(), metric, affineIts);
    std::printf("RESULT %s affine %.3f mm in %.1f s\n", metric.c_str(), MeanDistanceOverMask(a, gTruth, gBrain),
                Seconds(t));
  }
  else
    std::printf("RESULT %s rigid %.3f mm in %.1f s\n", metric.c_str(), MeanDistanceOverMask(rigid, gTruth, gBrain),
                Seconds(t));
  return 0;
}
