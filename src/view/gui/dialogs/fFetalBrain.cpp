#include "fFetalBrain.h"

#include "StandInDialogForm.h"

fFetalBrain::fFetalBrain()
{
  buildStandInDialogForm(*this, QStringLiteral("Fetal Ventricomegaly"));
}

fFetalBrain::~fFetalBrain() = default;
