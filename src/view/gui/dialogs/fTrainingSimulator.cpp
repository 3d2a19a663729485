/*
 * Hands the dialog to the shared form builder with "Training Module".
 */
#include "fTrainingSimulator.h"

#include "StandInDialogForm.h"

fTrainingSimulator::fTrainingSimulator()
{
  buildStandInDialogForm(*this, QStringLiteral("Training Module"));
}

fTrainingSimulator::~fTrainingSimulator() = default;
