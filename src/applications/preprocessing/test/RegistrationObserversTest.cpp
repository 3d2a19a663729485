/*
 * Checks two observers attached to an ITK multi-resolution registration: one resets the
 * optimiser's step lengths as each level begins, the other listens to the optimiser's own
 * iterations. The first test runs a real three-level registration of two blobs, with a recorder
 * reading the step lengths back at each level. The second calls the commands directly, without
 * running a registration, and expects no output and untouched step lengths.
 */
#include "RegistrationObservers.h"

#include <gtest/gtest.h>

#include <itkLinearInterpolateImageFunction.h>
#include <itkMeanSquaresImageToImageMetric.h>
#include <itkRecursiveMultiResolutionPyramidImageFilter.h>
#include <itkTranslationTransform.h>

#include <cmath>
#include <vector>

namespace
{
using ImageType = itk::Image<float, 3>;
using Registration = itk::MultiResolutionImageRegistrationMethod<ImageType, ImageType>;
using Optimizer = itk::RegularStepGradientDescentOptimizer;

// A Gaussian of peak 100 centred at (cx, 8, 8) in a 16-voxel cube. The divisor 18 is 2 x 3 x 3, a
// standard deviation of 3 voxels, so a voxel 3 away from the centre holds about 60.7.
ImageType::Pointer Blob(double cx)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::SizeType{ { 16, 16, 16 } });
  image->Allocate();
  itk::ImageRegionIterator<ImageType> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    const double d2 = std::pow(i[0] - cx, 2) + std::pow(i[1] - 8.0, 2) + std::pow(i[2] - 8.0, 2);
    it.Set(static_cast<float>(100 * std::exp(-d2 / 18)));
  }
  return image;
}

// Records the optimiser's step lengths after the command under test has run.
class StepRecorder : public itk::Command
{
public:
  using Pointer = itk::SmartPointer<StepRecorder>;
  itkNewMacro(StepRecorder);
  void Execute(itk::Object* caller, const itk::EventObject& event) override
  {
    if (!itk::IterationEvent().CheckEvent(&event))
    {
      return;
    }
    // The casts are unchecked, so this recorder may only be attached to a Registration whose
    // optimiser is an Optimizer.
    auto* optimizer = static_cast<Optimizer*>(static_cast<Registration*>(caller)->GetModifiableOptimizer());
    steps.push_back({ optimizer->GetMaximumStepLength(), optimizer->GetMinimumStepLength() });
  }
  // itk::Command declares both overloads pure virtual, so the class needs this one to be
  // instantiable.
  void Execute(const itk::Object*, const itk::EventObject&) override {}
  std::vector<std::pair<double, double>> steps;
};
} // namespace

TEST(RegistrationObservers, StepLengthsShrinkPerLevel)
{
  auto registration = Registration::New();
  auto optimizer = Optimizer::New();
  optimizer->SetMaximumStepLength(7.0); // overwritten at level 0
  optimizer->SetNumberOfIterations(2);
  registration->SetOptimizer(optimizer);
  registration->SetTransform(itk::TranslationTransform<double, 3>::New());
  registration->SetInterpolator(itk::LinearInterpolateImageFunction<ImageType, double>::New());
  registration->SetMetric(itk::MeanSquaresImageToImageMetric<ImageType, ImageType>::New());
  registration->SetFixedImagePyramid(itk::RecursiveMultiResolutionPyramidImageFilter<ImageType, ImageType>::New());
  registration->SetMovingImagePyramid(itk::RecursiveMultiResolutionPyramidImageFilter<ImageType, ImageType>::New());
  const auto fixed = Blob(8);
  registration->SetFixedImage(fixed);
  registration->SetMovingImage(Blob(9));
  registration->SetFixedImageRegion(fixed->GetBufferedRegion());
  registration->SetInitialTransformParameters(Registration::ParametersType(3, 0.0));
  registration->SetNumberOfLevels(3);
  // ITK calls observers in the order they were added, so this command must be added before the
  // recorder, which would otherwise read the previous level's lengths.
  registration->AddObserver(itk::IterationEvent(), RigidRegistrationInterfaceCommand::New());
  auto recorder = StepRecorder::New();
  registration->AddObserver(itk::IterationEvent(), recorder);
  optimizer->AddObserver(itk::IterationEvent(), CommandIterationUpdateRegistration::New());

  testing::internal::CaptureStdout();
  registration->Update();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "\n\n\n");
  // Stops the test on a wrong count, since the loop below indexes steps by level.
  ASSERT_EQ(recorder->steps.size(), 3u);
  // The maximum falls to a quarter per level (0.0525 / 4 = 0.013125) and the minimum to a tenth.
  // The starting 7.0 has no influence on them.
  const double expected[3][2] = { { 0.0525, 0.00001 }, { 0.013125, 0.000001 }, { 0.00328125, 0.0000001 } };
  for (int level = 0; level < 3; ++level)
  {
    EXPECT_NEAR(recorder->steps[level].first, expected[level][0], 1e-15) << level;
    EXPECT_NEAR(recorder->steps[level].second, expected[level][1], 1e-18) << level;
  }
}

TEST(RegistrationObservers, OtherEventsAndCallersChangeNothing)
{
  auto registration = Registration::New();
  auto optimizer = Optimizer::New();
  // Neither 3.0 nor 0.5 is a length expected at some level above, so an unwanted reset would show.
  optimizer->SetMaximumStepLength(3.0);
  optimizer->SetMinimumStepLength(0.5);
  registration->SetOptimizer(optimizer);
  auto command = RigidRegistrationInterfaceCommand::New();
  testing::internal::CaptureStdout();
  command->Execute(registration.GetPointer(), itk::StartEvent());
  command->Execute(registration.GetPointer(), itk::EndEvent());
  command->Execute(registration.GetPointer(), itk::ModifiedEvent());
  command->Execute(optimizer.GetPointer(), itk::IterationEvent()); // not a registration
  // The cast selects the const overload, which must do nothing even for a registration and an
  // iteration event.
  command->Execute(static_cast<const itk::Object*>(registration.GetPointer()), itk::IterationEvent());
  CommandIterationUpdateRegistration::New()->Execute(optimizer.GetPointer(), itk::IterationEvent());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(optimizer->GetMaximumStepLength(), 3.0);
  EXPECT_EQ(optimizer->GetMinimumStepLength(), 0.5);
}
