/*
 * Turns the numeric codes for classifiers and feature selections into newly made strategy objects,
 * returned through their interface pointers. Each call builds its own object, so two callers share
 * state only if they share the pointer.
 */
#include "StrategyFactory.h"

#include "BackwardFeatureSelectionStrategy.h"
#include "EffectSizeFeatureSelectionStrategy.h"
#include "ForwardFeatureSelectionStrategy.h"
#include "OpenCVBoostedTreesStrategy.h"
#include "OpenCVRandomForestStrategy.h"
#include "OpenCVSGDSVMStrategy.h"
#include "OpenCVSVMClassifierStrategy.h"
#include "RandomForestFeatureSelectionStrategy.h"
#include "ReliefFFeatureSelectionStrategy.h"

#include <stdexcept>

std::shared_ptr<IClassifierStrategy> MakeClassifierStrategy(int classifierType)
{
  // The object is built without the code, so types 1 to 6 are indistinguishable here and the
  // caller must still supply the type for the kernel choice.
  if (classifierType >= 1 && classifierType <= 6)
  {
    return std::make_shared<OpenCVSVMClassifierStrategy>();
  }
  switch (classifierType)
  {
    case 7:
      return std::make_shared<OpenCVRandomForestStrategy>();
    case 8:
      return std::make_shared<OpenCVSGDSVMStrategy>();
    case 9:
      return std::make_shared<OpenCVBoostedTreesStrategy>();
    default:
      break;
  }
  // Codes such as 0 or 10 end here, so a caller never receives a null pointer.
  throw std::logic_error("Requested an unsupported classifier.");
}

std::shared_ptr<IFeatureSelectionStrategy> MakeFeatureSelectionStrategy(int featureSelectionType)
{
  switch (featureSelectionType)
  {
    case 1:
      return std::make_shared<EffectSizeFeatureSelectionStrategy>();
    case 2:
      return std::make_shared<ForwardFeatureSelectionStrategy>();
    case 3:
      return std::make_shared<BackwardFeatureSelectionStrategy>();
    case 4:
      return std::make_shared<RandomForestFeatureSelectionStrategy>();
    case 5:
      return std::make_shared<ReliefFFeatureSelectionStrategy>();
    default:
      break;
  }
  // Code 0 is refused like 6: "no selection" has no strategy here.
  throw std::logic_error("Requested an unsupported Feature Selection strategy.");
}
