#include "fMolecularSubtypePredictor.h"

#include "StandInDialogForm.h"

fMolecularSubtypePredictor::fMolecularSubtypePredictor()
{
  buildStandInDialogForm(*this, QStringLiteral("Molecular Subtype Predictor"));
}

fMolecularSubtypePredictor::~fMolecularSubtypePredictor() = default;
