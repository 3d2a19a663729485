/*
 * Passes this dialog and the text "Perfusion Derivatives" to the shared form builder.
 */
#include "fPerfusionEstimator.h"

#include "StandInDialogForm.h"

fPerfusionEstimator::fPerfusionEstimator()
{
  buildStandInDialogForm(*this, QStringLiteral("Perfusion Derivatives"));
}

fPerfusionEstimator::~fPerfusionEstimator() = default;
