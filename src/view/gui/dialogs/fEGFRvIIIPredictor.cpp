#include "fEGFRvIIIPredictor.h"

#include "StandInDialogForm.h"

fEGFRvIIIPredictor::fEGFRvIIIPredictor()
{
  buildStandInDialogForm(*this, QStringLiteral("EGFRvIII Status Predictor"));
}

fEGFRvIIIPredictor::~fEGFRvIIIPredictor() = default;
