#include "fSurvivalPredictor.h"

#include "StandInDialogForm.h"

fSurvivalPredictor::fSurvivalPredictor()
{
  buildStandInDialogForm(*this, QStringLiteral("Survival Prediction Index"));
}

fSurvivalPredictor::~fSurvivalPredictor() = default;
