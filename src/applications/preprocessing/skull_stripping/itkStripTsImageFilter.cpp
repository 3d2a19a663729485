/*
 * Turns a head image into a 0/1 brain mask by fitting an atlas to it and then moving the atlas
 * mask to the brain's edge with a level set. GenerateData runs the steps in a fixed order, and
 * they hand work on through three shared members: the working image, the atlas image and the atlas
 * mask. Each step reads what the previous one left there and swaps in its own detached result, so
 * reordering steps changes what they work on. The mask left at the end is grafted as the output.
 * Toolkit errors inside guarded work are recorded and the run goes on.
 */
#include "itkStripTsImageFilter.h"

#include "ImageToolkitReason.h"
#include "RegistrationObservers.h"

#include <itkAffineTransform.h>
#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkCenteredTransformInitializer.h>
#include <itkGeodesicActiveContourLevelSetImageFilter.h>
#include <itkGradientAnisotropicDiffusionImageFilter.h>
#include <itkGradientMagnitudeRecursiveGaussianImageFilter.h>
#include <itkIdentityTransform.h>
#include <itkImageDuplicator.h>
#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetric.h>
#include <itkMultiResolutionImageRegistrationMethod.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkRegularStepGradientDescentOptimizer.h>
#include <itkResampleImageFilter.h>
#include <itkRescaleIntensityImageFilter.h>
#include <itkSigmoidImageFilter.h>
#include <itkVersorRigid3DTransform.h>
#include <itkVersorRigid3DTransformOptimizer.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace itk
{
namespace
{
using FloatImage = Image<float, 3>;

// The grid a resampling writes: size, spacing, origin and direction.
struct Grid
{
  // GridOf fills this struct with a plain brace list, so the order of the fields is part of its
  // contract.
  FloatImage::SizeType size;
  FloatImage::SpacingType spacing;
  FloatImage::PointType origin;
  FloatImage::DirectionType direction;
};

// The image's physical extent on an isotropic grid of the given spacing
// (size per axis truncated), with the image's origin and direction.
Grid IsotropicGrid(const FloatImage* image, double spacing)
{
  Grid grid;
  const auto size = image->GetLargestPossibleRegion().GetSize();
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    // Voxel count times spacing gives the extent in mm, and the cast drops the fraction. An axis
    // of 256 voxels at 0.9 mm spans 230.4 mm, which gives 230 voxels on a 1 mm grid and 115 on a 2
    // mm grid.
    grid.size[axis] = static_cast<SizeValueType>(static_cast<double>(size[axis]) * image->GetSpacing()[axis] / spacing);
    grid.spacing[axis] = spacing;
  }
  grid.origin = image->GetOrigin();
  grid.direction = image->GetDirection();
  return grid;
}

// Takes the size of the largest possible region but not its start index. A resampling onto this
// grid therefore covers the same physical space only for images whose region starts at index 0.
Grid GridOf(const FloatImage* image)
{
  return { image->GetLargestPossibleRegion().GetSize(), image->GetSpacing(), image->GetOrigin(),
           image->GetDirection() };
}

// Linear suits intensities. Masks need Nearest, because blending a 0 and a 1 at the border would
// create values such as 0.5 that are neither brain nor background.
enum class Interpolation
{
  Linear,
  Nearest
};

// A resampler of the image onto the grid through the transform (identity
// when none), default value 0; not yet updated.
ResampleImageFilter<FloatImage, FloatImage>::Pointer MakeResampler(const FloatImage* image, const Grid& grid,
                                                                   Interpolation interpolation,
                                                                   const Transform<double, 3, 3>* transform = nullptr)
{
  auto resampler = ResampleImageFilter<FloatImage, FloatImage>::New();
  resampler->SetInput(image);
  if (transform)
  {
    // ITK's resampler maps points of the output grid to points of the input image. A registration
    // transform maps fixed points to moving points, which is the same direction, so it goes in
    // without being inverted.
    resampler->SetTransform(transform);
  }
  else
  {
    resampler->SetTransform(IdentityTransform<double, 3>::New());
  }
  if (interpolation == Interpolation::Linear)
  {
    resampler->SetInterpolator(LinearInterpolateImageFunction<FloatImage, double>::New());
  }
  else
  {
    resampler->SetInterpolator(NearestNeighborInterpolateImageFunction<FloatImage, double>::New());
  }
  resampler->SetSize(grid.size);
  resampler->SetOutputSpacing(grid.spacing);
  resampler->SetOutputOrigin(grid.origin);
  resampler->SetOutputDirection(grid.direction);
  // Grid points that fall outside the source image get 0, which reads as background in a mask.
  resampler->SetDefaultPixelValue(0);
  return resampler;
}

// The filter's output, updated elsewhere, cut loose from its pipeline.
template <class TFilter>
FloatImage::Pointer Detached(TFilter* filter)
{
  // Call this only after Update has succeeded. The smart pointer keeps the image alive once the
  // filter goes out of scope, and disconnecting means that a later update of the image cannot
  // rerun the filter that made it.
  FloatImage::Pointer output = filter->GetOutput();
  output->DisconnectPipeline();
  return output;
}

using Registration = MultiResolutionImageRegistrationMethod<FloatImage, FloatImage>;
using Metric = MattesMutualInformationImageToImageMetric<FloatImage, FloatImage>;

// The parts both registrations share: metric, interpolator, schedules
// (shrink 4 then 2 on every axis, no full-resolution level), the fixed
// region, and the observers.
void ConfigureRegistration(Registration* registration, const FloatImage* fixed, const FloatImage* moving,
                           unsigned int samples)
{
  // The caller still has to set the transform, the optimizer and the initial parameters before
  // updating the registration.
  auto metric = Metric::New();
  metric->SetNumberOfHistogramBins(64);
  metric->SetNumberOfSpatialSamples(samples);
  registration->SetMetric(metric);
  registration->SetInterpolator(LinearInterpolateImageFunction<FloatImage, double>::New());
  registration->SetFixedImage(fixed);
  registration->SetMovingImage(moving);
  // The buffered region is read right here, so the fixed image must already hold its pixels when
  // this is called.
  registration->SetFixedImageRegion(fixed->GetBufferedRegion());
  // Rows are levels and columns are axes. On a 1 mm working image, level 0 therefore compares
  // voxels of 4 mm and level 1 voxels of 2 mm. The same schedule serves both the fixed and the
  // moving image.
  Registration::ScheduleType schedule(2, 3);
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    schedule[0][axis] = 4;
    schedule[1][axis] = 2;
  }
  registration->SetSchedules(schedule, schedule);
  registration->AddObserver(IterationEvent(), RigidRegistrationInterfaceCommand::New());
}

// A registration method tells its progress only when it ends; a 1 mm head
// takes minutes per registration. Each optimiser iteration reports the
// share of the levels done, the current level counted by its iterations
// against the optimiser's limit (a level that converges early jumps ahead).
template <class TOptimizer>
void ReportIterations(Registration* registration, TOptimizer* optimizer)
{
  // The lambda holds raw pointers on purpose: the registration owns the optimizer and the
  // optimizer owns this observer, so a smart pointer to the registration would close a cycle and
  // keep all of them alive. Both objects must outlive the Update call, which they do as locals of
  // the registration steps.
  optimizer->AddObserver(IterationEvent(),
                         [registration, optimizer](const EventObject&)
                         {
                           // The lower bound of 1 avoids a division by zero when the iteration
                           // limit is 0. With a limit of 250, iteration 124 of the second of two
                           // levels gives 125 / 250 = 0.5 for the level and (1 + 0.5) / 2 = 0.75
                           // for the whole registration.
                           const double limit = std::max(1.0, static_cast<double>(optimizer->GetNumberOfIterations()));
                           const double level =
                             std::min(1.0, static_cast<double>(optimizer->GetCurrentIteration() + 1) / limit);
                           registration->UpdateProgress(static_cast<float>(
                             (registration->GetCurrentLevel() + level) / registration->GetNumberOfLevels()));
                         });
}

// The parameters the registration found, as an array of the transform's own
// length. A registration that stopped before its first level holds a
// placeholder array of another length (one element); handing that to the
// transform would read past its end, so it is refused instead.
TransformBase::ParametersType FoundParameters(const Registration* registration, const TransformBase* transform)
{
  const auto& found = registration->GetLastTransformParameters();
  const unsigned int expected = transform->GetNumberOfParameters();
  // The rigid transform expects 6 parameters and the affine one 12. Callers run this inside
  // Guarded, so the exception becomes a recorded failure of the step rather than the end of the
  // run.
  if (found.Size() != expected)
  {
    throw std::runtime_error("the registration found no transform (" + std::to_string(found.Size()) +
                             " parameters for a transform of " + std::to_string(expected) + ")");
  }
  TransformBase::ParametersType parameters(expected);
  for (unsigned int i = 0; i < expected; ++i)
  {
    parameters[i] = found[i];
  }
  return parameters;
}
} // namespace

// The atlas members start as empty images rather than null pointers, so later steps can call
// methods on them even when no atlas was set; BinaryErosion tests for a missing pixel buffer for
// this reason.
template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::StripTsImageFilter()
  : m_WorkingImage(ImageType::New()), m_AtlasImage(AtlasImageType::New()), m_AtlasMask(AtlasLabelType::New()),
    m_Progress(ProgressAccumulator::New())
{
  static_assert(std::is_same<TImageType, FloatImage>::value && std::is_same<TAtlasImageType, FloatImage>::value &&
                  std::is_same<TAtlasLabelType, FloatImage>::value,
                "the filter works on three-dimensional float images");
  // Only the head image is a pipeline input. The atlas image and mask come in through plain
  // setters, so ITK's check for missing inputs does not cover them.
  this->SetNumberOfRequiredInputs(1);
}

// Keeps a reference to the given object, not a copy. The const is cast away because the steps
// later store their own results in the same member. Since the filter is not marked modified,
// setting another atlas does not by itself make the next Update run again.
template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::SetAtlasImage(const AtlasImageType* image)
{
  m_AtlasImage = const_cast<AtlasImageType*>(image);
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::SetAtlasMask(const AtlasLabelType* mask)
{
  m_AtlasMask = const_cast<AtlasLabelType*>(mask);
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::PrintSelf(std::ostream& os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "end of PrintSelf." << std::endl;
}

// Registration and resampling need the entire head, so a smaller region asked for downstream must
// not reach the input.
template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto* input = const_cast<ImageType*>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}

// The finished mask is grafted as a whole, so a request for part of the output is widened to all
// of it.
template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::EnlargeOutputRequestedRegion(DataObject* output)
{
  Superclass::EnlargeOutputRequestedRegion(output);
  output->SetRequestedRegionToLargestPossibleRegion();
}

// Runs the step at once on the calling thread, so lambdas may capture locals by reference. Steps
// assign their member after Update, so a throw leaves the previous image in place for the steps
// that follow. One label may be used for several guarded calls and can then appear more than once
// among the failed steps. Exceptions not derived from std::exception pass through.
template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
template <class TStep>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::Guarded(const char* label, const char* message,
                                                                               TStep step)
{
  try
  {
    step();
  }
  catch (const ExceptionObject& error)
  {
    // ITK's exception class derives from std::exception, so this handler has to come before the
    // general one, or the reason would be taken from what() instead of ImageToolkitReason.
    std::cerr << message << std::endl << error << std::endl;
    m_FailedSteps.push_back(std::string(label) + ": " + ImageToolkitReason(error));
  }
  catch (const std::exception& error)
  {
    std::cerr << message << std::endl << error.what() << std::endl;
    m_FailedSteps.push_back(std::string(label) + ": " + error.what());
  }
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::GenerateData()
{
  // The accumulator passes progress on to the filter named here, so this must happen before any
  // step registers an internal filter. The weights given at those registrations add up to about 1
  // over the run; raising one means lowering another.
  m_Progress->ResetProgress();
  m_Progress->SetMiniPipelineFilter(this);
  // The accumulator holds this filter and its inner filters by smart pointer
  // while this filter holds the accumulator: the cycle is broken when the run
  // ends, however it ends, or the filter and every image of the run would live
  // on after the caller lets go.
  struct ProgressRelease
  {
    // A raw pointer is enough, as the filter's member keeps the accumulator alive longer than this
    // local object. The destructor also runs when an exception leaves GenerateData.
    ProgressAccumulator* progress;
    ~ProgressRelease()
    {
      progress->UnregisterAllFilters();
      progress->SetMiniPipelineFilter(nullptr);
    }
  } release{ m_Progress.GetPointer() };
  // Failures and timings from an earlier run are dropped, so the lists describe this run alone.
  m_FailedSteps.clear();
  m_TimeProbes.Clear();

  // The label must be identical in Start and Stop for the probe to close. The leading digit keeps
  // the steps in run order where the probes are sorted by label.
  const auto timed = [this](const char* label, auto step)
  {
    m_TimeProbes.Start(label);
    step();
    m_TimeProbes.Stop(label);
  };
  timed("1 DownsampleImage", [this] { DownsampleImage(); });
  timed("2 RescaleImages", [this] { RescaleImages(); });
  timed("3 RigidRegistration", [this] { RigidRegistration(); });
  timed("4 AffineRegistration", [this] { AffineRegistration(); });
  timed("5 BinaryErosion", [this] { BinaryErosion(); });
  timed("6 LevelSet",
        [this]
        {
          // The 2 mm pass moves the contour most of the way cheaply, and its mask becomes the
          // starting contour of the 1 mm pass. Each LevelSet needs the ResampleImages of the same
          // level just before it, which puts image and mask on one grid.
          ResampleImages(2);
          LevelSet(2);
          ResampleImages(1);
          LevelSet(1);
        });
  timed("7 UpsampleLabels", [this] { UpsampleLabels(); });

  std::ostringstream report;
  m_TimeProbes.Report(report, true, true, false);
  m_TimeReport = report.str();
  // Shares the mask's pixels and grid with the output instead of copying them. This happens even
  // when steps have failed, so a caller has to look at GetFailedSteps before using the mask.
  this->GraftOutput(m_AtlasMask);
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::DownsampleImage()
{
  // The working image starts as a deep copy, separate from the pipeline's input. This copy is made
  // outside Guarded, so a failure here ends the run with an exception instead of being recorded.
  auto duplicator = ImageDuplicator<ImageType>::New();
  duplicator->SetInputImage(this->GetInput());
  duplicator->Update();
  m_WorkingImage = duplicator->GetOutput();
  // The 1 mm grid can also be finer than the input: 50 slices of 3 mm become 150. If the
  // resampling fails, the working image stays the copy on the input's own grid.
  auto resampler = MakeResampler(m_WorkingImage, IsotropicGrid(m_WorkingImage, 1.0), Interpolation::Linear);
  m_Progress->RegisterInternalFilter(resampler, 0.004f);
  Guarded("1 DownsampleImage", "ExceptionObject caught !",
          [&]
          {
            resampler->Update();
            m_WorkingImage = Detached(resampler.GetPointer());
          });
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::RescaleImages()
{
  using Rescaler = RescaleIntensityImageFilter<FloatImage, FloatImage>;
  // Brings head and atlas to the same 0 to 255 range for the two registrations. The level set does
  // not see these values, because ResampleImages builds its image afresh from the input.
  auto working = Rescaler::New();
  working->SetInput(m_WorkingImage);
  working->SetOutputMinimum(0);
  working->SetOutputMaximum(255);
  auto atlas = Rescaler::New();
  atlas->SetInput(m_AtlasImage);
  atlas->SetOutputMinimum(0);
  atlas->SetOutputMaximum(255);
  m_Progress->RegisterInternalFilter(atlas, 0.001f);
  // Two separate guards, so that a failure on the head image does not keep the atlas from being
  // rescaled.
  Guarded("2 RescaleImages", "Exception caught",
          [&]
          {
            working->Update();
            m_WorkingImage = Detached(working.GetPointer());
          });
  Guarded("2 RescaleImages", "Exception caught",
          [&]
          {
            atlas->Update();
            m_AtlasImage = Detached(atlas.GetPointer());
          });
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::RigidRegistration()
{
  using TransformType = VersorRigid3DTransform<double>;
  using OptimizerType = VersorRigid3DTransformOptimizer;
  auto registration = Registration::New();
  auto transform = TransformType::New();
  auto optimizer = OptimizerType::New();
  registration->SetTransform(transform);
  registration->SetOptimizer(optimizer);
  ConfigureRegistration(registration, m_WorkingImage, m_AtlasImage, m_NumberOfSpatialSamples);
  optimizer->AddObserver(IterationEvent(), CommandIterationUpdateRegistration::New());

  Guarded("3 RigidRegistration", "Exception caught ! ",
          [&]
          {
            // Centres of the two image grids, not intensity moments.
            auto initializer = CenteredTransformInitializer<TransformType, FloatImage, FloatImage>::New();
            // Sets the rotation centre to the centre of the fixed grid and the translation to
            // moving centre minus fixed centre. With centres at 128 and 90 mm on an axis, the
            // start translation there is -38 mm. The atlas may lie far from the head in space, and
            // without this start the two might not overlap.
            initializer->SetTransform(transform);
            initializer->SetFixedImage(m_WorkingImage);
            initializer->SetMovingImage(m_AtlasImage);
            initializer->GeometryOn();
            initializer->InitializeTransform();
          });
  // Has to follow the initializer, since it copies the parameters as they are now. If the
  // initializer failed, the search starts from the identity.
  registration->SetInitialTransformParameters(transform->GetParameters());

  OptimizerType::ScalesType scales(transform->GetNumberOfParameters());
  // The first three parameters are the versor (rotation) and the last three the translation in mm.
  // The optimizer divides each gradient component by its scale, so a translation component counts
  // 1 / 0.0004 = 2500 times as much as it would with scale 1.
  scales[0] = scales[1] = scales[2] = 1.0;
  scales[3] = scales[4] = scales[5] = 0.0004;
  optimizer->SetScales(scales);
  // The step length shrinks when the search direction turns back, by half with ITK's default.
  // Starting at 0.05, the sixth halving gives about 0.00078, which is below the minimum and ends
  // the level even if iterations remain.
  optimizer->SetMaximumStepLength(0.05);
  optimizer->SetMinimumStepLength(0.001);
  optimizer->SetNumberOfIterations(m_RigidIterations);
  // ITK's Mattes metric returns the negated mutual information, so a better match is a smaller
  // value.
  optimizer->MinimizeOn();
  ReportIterations(registration.GetPointer(), optimizer.GetPointer());
  m_Progress->RegisterInternalFilter(registration, 0.09f);
  Guarded("3 RigidRegistration", "ExceptionObject caught !", [&] { registration->Update(); });

  auto registered = TransformType::New();
  // The rotation centre is not among the six parameters. The same numbers about another centre
  // would describe a different movement, so it must be copied as well.
  registered->SetCenter(transform->GetCenter());
  // If no usable parameters were found, this transform stays the identity. The atlas is then still
  // resampled onto the working grid, unaligned, and the failure is on record.
  Guarded("3 RigidRegistration", "ExceptionObject caught !",
          [&] { registered->SetParameters(FoundParameters(registration, registered)); });
  ResampleAtlas(registered, 0.01f, "3 RigidRegistration");
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::AffineRegistration()
{
  using TransformType = AffineTransform<double, 3>;
  using OptimizerType = RegularStepGradientDescentOptimizer;
  auto registration = Registration::New();
  auto transform = TransformType::New();
  // The rigid step has already moved the atlas onto the head, so the affine search begins with no
  // movement and only has to find the remaining scaling, shear and shift.
  transform->SetIdentity();
  auto optimizer = OptimizerType::New();
  registration->SetTransform(transform);
  registration->SetOptimizer(optimizer);
  ConfigureRegistration(registration, m_WorkingImage, m_AtlasImage, m_NumberOfSpatialSamples);
  optimizer->AddObserver(IterationEvent(), CommandIterationUpdateRegistration::New());
  registration->SetInitialTransformParameters(transform->GetParameters());

  OptimizerType::ScalesType scales(transform->GetNumberOfParameters());
  // The first nine parameters are the matrix entries and the last three the translation. At a
  // scale of 0.005 a translation component counts 200 times as much as a matrix entry.
  for (unsigned int i = 0; i < 9; ++i)
  {
    scales[i] = 1.0;
  }
  scales[9] = scales[10] = scales[11] = 0.005;
  optimizer->SetScales(scales);
  optimizer->SetMaximumStepLength(0.05);
  optimizer->SetMinimumStepLength(0.001);
  optimizer->SetNumberOfIterations(m_AffineIterations);
  optimizer->MinimizeOn();
  ReportIterations(registration.GetPointer(), optimizer.GetPointer());
  m_Progress->RegisterInternalFilter(registration, 0.09f);
  Guarded("4 AffineRegistration", "ExceptionObject caught !", [&] { registration->Update(); });

  auto registered = TransformType::New();
  registered->SetCenter(transform->GetCenter());
  Guarded("4 AffineRegistration", "ExceptionObject caught !",
          [&] { registered->SetParameters(FoundParameters(registration, registered)); });
  ResampleAtlas(registered, 0.01f, "4 AffineRegistration");
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::ResampleAtlas(
  const Transform<double, 3, 3>* transform, float imageWeight, const char* label)
{
  // Image and mask go through the same transform onto the same grid, which keeps them aligned
  // voxel by voxel. Afterwards the atlas shares the working image's grid, and the next step builds
  // on that.
  const Grid grid = GridOf(m_WorkingImage);
  auto image = MakeResampler(m_AtlasImage, grid, Interpolation::Linear, transform);
  auto mask = MakeResampler(m_AtlasMask, grid, Interpolation::Nearest, transform);
  m_Progress->RegisterInternalFilter(image, imageWeight);
  m_Progress->RegisterInternalFilter(mask, 0.01f);
  Guarded(label, "ExceptionObject caught !",
          [&]
          {
            image->Update();
            m_AtlasImage = Detached(image.GetPointer());
          });
  Guarded(label, "ExceptionObject caught !",
          [&]
          {
            mask->Update();
            m_AtlasMask = Detached(mask.GetPointer());
          });
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::BinaryErosion()
{
  // A mask that was never set has no pixel buffer, and there is nothing to iterate over.
  if (m_AtlasMask->GetBufferPointer())
  {
    ImageRegionIterator<FloatImage> it(m_AtlasMask, m_AtlasMask->GetBufferedRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      // The erosion below acts on voxels equal to exactly 1. A mask that marks brain with 255 or
      // with several labels would otherwise be left without any foreground.
      if (it.Get() != 0.0F)
      {
        it.Set(1.0F);
      }
    }
  }
  using Element = BinaryBallStructuringElement<float, 3>;
  Element ball;
  // The radius counts voxels, so 3 means 3 mm because the mask is on the 1 mm working grid here.
  // The shrunken mask puts the starting contour inside the brain, from where the level set moves
  // it outwards. The radius must be set before the element is created.
  ball.SetRadius(3);
  ball.CreateStructuringElement();
  auto erode = BinaryErodeImageFilter<FloatImage, FloatImage, Element>::New();
  erode->SetInput(m_AtlasMask);
  erode->SetKernel(ball);
  erode->SetForegroundValue(1.0F);
  erode->SetBackgroundValue(0.0F);
  m_Progress->RegisterInternalFilter(erode, 0.01f);
  Guarded("5 BinaryErosion", "ExceptionObject caught while dilating mask!",
          [&]
          {
            erode->Update();
            m_AtlasMask = Detached(erode.GetPointer());
          });
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::ResampleImages(unsigned int level)
{
  // The stage's grid comes from the input image, not the working copy.
  const Grid grid = IsotropicGrid(this->GetInput(), static_cast<double>(level));
  // The level is also the grid spacing in mm. Reading the input again avoids a second
  // interpolation and replaces the rescaled registration copy, whereas the mask continues from the
  // previous stage.
  auto image = MakeResampler(this->GetInput(), grid, Interpolation::Linear);
  auto mask = MakeResampler(m_AtlasMask, grid, Interpolation::Nearest);
  m_Progress->RegisterInternalFilter(image, 0.01f);
  m_Progress->RegisterInternalFilter(mask, 0.01f);
  Guarded("6 LevelSet", "ExceptionObject caught !",
          [&]
          {
            image->Update();
            m_WorkingImage = Detached(image.GetPointer());
          });
  Guarded("6 LevelSet", "ExceptionObject caught !",
          [&]
          {
            mask->Update();
            m_AtlasMask = Detached(mask.GetPointer());
          });
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::LevelSet(unsigned int level)
{
  const char* const failure = "Exception caught while doing GeodesicActiveContours !";
  using Caster = CastImageFilter<FloatImage, FloatImage>;
  auto imageCaster = Caster::New();
  imageCaster->SetInput(m_WorkingImage);
  auto labelCaster = Caster::New();
  labelCaster->SetInput(m_AtlasMask);
  // These stay null if a cast fails. The chain below then has no input, its update fails too, and
  // the atlas mask keeps its value from before this pass.
  FloatImage::Pointer image;
  FloatImage::Pointer initial;
  Guarded("6 LevelSet", failure,
          [&]
          {
            imageCaster->Update();
            image = Detached(imageCaster.GetPointer());
            labelCaster->Update();
            initial = Detached(labelCaster.GetPointer());
          });

  // Speed: near 1 in flat regions, near 0 on strong edges.
  auto diffusion = GradientAnisotropicDiffusionImageFilter<FloatImage, FloatImage>::New();
  // Smooths noise while keeping edges, so that the gradient reflects tissue borders. The time step
  // 0.0625 is 1 / 2^4, ITK's stability limit for three dimensions at a spacing of 1; a larger one
  // can make the diffusion unstable on the 1 mm grid.
  diffusion->SetInput(image);
  diffusion->SetNumberOfIterations(5);
  diffusion->SetTimeStep(0.0625);
  diffusion->SetConductanceParameter(2.0);
  auto gradient = GradientMagnitudeRecursiveGaussianImageFilter<FloatImage, FloatImage>::New();
  gradient->SetInput(diffusion->GetOutput());
  // Sigma is in physical units, so edges are measured at a 1 mm scale on both grids.
  gradient->SetSigma(1.0);
  auto rescaler = RescaleIntensityImageFilter<FloatImage, FloatImage>::New();
  rescaler->SetInput(gradient->GetOutput());
  // A fixed gradient range lets the sigmoid's constants below work whatever the intensity units of
  // the input are.
  rescaler->SetOutputMinimum(0);
  rescaler->SetOutputMaximum(255);
  auto sigmoid = SigmoidImageFilter<FloatImage, FloatImage>::New();
  sigmoid->SetInput(rescaler->GetOutput());
  sigmoid->SetOutputMinimum(0.0);
  sigmoid->SetOutputMaximum(1.0);
  // The negative alpha turns the curve around, and beta is the gradient that gives one half. A
  // rescaled gradient of 0 gives a speed of about 0.998, 12 gives 0.5 and 24 about 0.002.
  sigmoid->SetAlpha(-2.0);
  sigmoid->SetBeta(12.0);

  // The contour starts at the 0.5 level of the eroded mask; its inside
  // (below the level) is the background, which the negative propagation
  // shrinks onto the brain boundary.
  auto contour = GeodesicActiveContourLevelSetImageFilter<FloatImage, FloatImage, float>::New();
  contour->SetInput(initial);
  contour->SetFeatureImage(sigmoid->GetOutput());
  contour->SetIsoSurfaceValue(0.5);
  contour->SetUseImageSpacing(true);
  // The coarse pass pushes harder relative to smoothing (2 to 10) than the fine pass (1 to 20),
  // which also pulls more strongly towards edges. Either pass ends at its iteration limit or when
  // the RMS change drops below its bound, which is ten times stricter in the fine pass.
  if (level == 2)
  {
    contour->SetPropagationScaling(-2.0);
    contour->SetCurvatureScaling(10.0);
    contour->SetAdvectionScaling(2.0);
    contour->SetMaximumRMSError(0.01);
    contour->SetNumberOfIterations(m_CoarseLevelSetIterations);
  }
  else
  {
    contour->SetPropagationScaling(-1.0);
    contour->SetCurvatureScaling(20.0);
    contour->SetAdvectionScaling(5.0);
    contour->SetMaximumRMSError(0.001);
    contour->SetNumberOfIterations(m_FineLevelSetIterations);
  }
  auto thresholder = BinaryThresholdImageFilter<FloatImage, FloatImage>::New();
  thresholder->SetInput(contour->GetOutput());
  // The level set is negative in the background and positive in the brain, so the range up to 0
  // maps to 0 and the rest to 1. A voxel at -0.7 becomes 0 and one at 0.3 becomes 1.
  thresholder->SetLowerThreshold(-1000.0F);
  thresholder->SetUpperThreshold(0.0F);
  thresholder->SetInsideValue(0.0F);
  thresholder->SetOutsideValue(1.0F);
  // Shares of the run measured on a 1 mm head: each registration about a
  // tenth, the level set (1 mm level eight times the voxels of the 2 mm one)
  // about four fifths, nearly all of it the contour's iterations.
  const float share = level == 2 ? 0.08f : 0.62f;
  // The 2 mm pass gives 0.008 to the diffusion and 0.072 to the contour, the 1 mm pass 0.062 and
  // 0.558. The gradient, rescaling and sigmoid filters are not registered, so they report no
  // progress of their own.
  m_Progress->RegisterInternalFilter(diffusion, share * 0.1f);
  m_Progress->RegisterInternalFilter(contour, share * 0.9f);
  m_Progress->RegisterInternalFilter(thresholder, 0.01f);
  FloatImage::Pointer thresholded;
  Guarded("6 LevelSet", failure,
          [&]
          {
            // Updating the last filter pulls the whole chain from the diffusion onwards, so an
            // error in any of those filters surfaces here.
            thresholder->Update();
            thresholded = Detached(thresholder.GetPointer());
          });

  // The member is replaced only after this cast succeeds. If the chain above failed, the input is
  // null, this update fails as well, and a second entry is recorded for the same pass.
  auto finalCaster = Caster::New();
  finalCaster->SetInput(thresholded);
  Guarded("6 LevelSet", failure,
          [&]
          {
            finalCaster->Update();
            m_AtlasMask = Detached(finalCaster.GetPointer());
          });
}

template <class TImageType, class TAtlasImageType, class TAtlasLabelType>
void StripTsImageFilter<TImageType, TAtlasImageType, TAtlasLabelType>::UpsampleLabels()
{
  // Nearest neighbour keeps the mask at 0 and 1. The target is the grid of the original input, so
  // that the mask can be applied to it voxel by voxel.
  auto resampler = MakeResampler(m_AtlasMask, GridOf(this->GetInput()), Interpolation::Nearest);
  m_Progress->RegisterInternalFilter(resampler, 0.01f);
  Guarded("7 UpsampleLabels", "ExceptionObject caught !",
          [&]
          {
            resampler->Update();
            m_AtlasMask = Detached(resampler.GetPointer());
          });
}

// The member definitions live in this source file, so other sources can link only against this
// instantiation, which the header announces as extern. Another pixel type would need its own line
// in both places and a wider static_assert in the constructor.
template class StripTsImageFilter<Image<float, 3>, Image<float, 3>, Image<float, 3>>;
} // namespace itk
