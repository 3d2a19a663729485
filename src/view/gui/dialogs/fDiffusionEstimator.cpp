#include "fDiffusionEstimator.h"

#include "StandInDialogForm.h"

fDiffusionEstimator::fDiffusionEstimator()
{
  buildStandInDialogForm(*this, QStringLiteral("Diffusion Derivatives"));
}

fDiffusionEstimator::~fDiffusionEstimator() = default;
