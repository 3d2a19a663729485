/*
 * Hands the dialog to the shared form builder with "Perfusion Alignment".
 */
#include "fPerfusionAligner.h"

#include "StandInDialogForm.h"

fPerfusionAligner::fPerfusionAligner()
{
  buildStandInDialogForm(*this, QStringLiteral("Perfusion Alignment"));
}

fPerfusionAligner::~fPerfusionAligner() = default;
