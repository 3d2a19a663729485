#pragma once

#include <itkCommand.h>
#include <itkImage.h>
#include <itkMultiResolutionImageRegistrationMethod.h>
#include <itkRegularStepGradientDescentOptimizer.h>

#include <iostream>

// Observers of a multi-resolution rigid registration.

// Attached to the optimiser's iteration events; does nothing visible (kept
// so that the registration's observer set is complete).
class CommandIterationUpdateRegistration : public itk::Command
{
public:
  using Self = CommandIterationUpdateRegistration;
  using Superclass = itk::Command;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  void Execute(itk::Object* caller, const itk::EventObject& event) override
  {
    Execute(static_cast<const itk::Object*>(caller), event);
  }
  void Execute(const itk::Object*, const itk::EventObject& event) override
  {
    if (!itk::IterationEvent().CheckEvent(&event))
    {
      return;
    }
  }

protected:
  CommandIterationUpdateRegistration() = default;
};

// Attached to the registration method's iteration events, sent at the start
// of every resolution level: sets the regular-step optimiser's step lengths
// to 0.0525 / 0.00001 at level 0 and then divides them by 4 and 10 per level.
// Prints one empty line per level. A caller or optimiser of another type is
// left alone.
template <class TRegistration>
class RegistrationInterfaceCommand : public itk::Command
{
public:
  using Self = RegistrationInterfaceCommand;
  using Superclass = itk::Command;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  using OptimizerType = itk::RegularStepGradientDescentOptimizer;

  void Execute(itk::Object* caller, const itk::EventObject& event) override
  {
    if (!itk::IterationEvent().CheckEvent(&event))
    {
      return;
    }
    auto* registration = dynamic_cast<TRegistration*>(caller);
    if (!registration)
    {
      return;
    }
    auto* optimizer = dynamic_cast<OptimizerType*>(registration->GetModifiableOptimizer());
    if (!optimizer)
    {
      return;
    }
    std::cout << std::endl;
    if (registration->GetCurrentLevel() == 0)
    {
      optimizer->SetMaximumStepLength(0.0525);
      optimizer->SetMinimumStepLength(0.00001);
    }
    else
    {
      optimizer->SetMaximumStepLength(optimizer->GetMaximumStepLength() * 0.25);
      optimizer->SetMinimumStepLength(optimizer->GetMinimumStepLength() * 0.1);
    }
  }
  void Execute(const itk::Object*, const itk::EventObject&) override {}

protected:
  RegistrationInterfaceCommand() = default;
};

// The instance the rigid registration of loaded subjects uses.
using RigidRegistrationInterfaceCommand =
  RegistrationInterfaceCommand<itk::MultiResolutionImageRegistrationMethod<itk::Image<float, 3>, itk::Image<float, 3>>>;
