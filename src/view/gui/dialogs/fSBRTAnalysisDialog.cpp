/*
 * Passes this dialog and the text "Prognostic Modeling" to the shared form builder.
 */
#include "fSBRTAnalysisDialog.h"

#include "StandInDialogForm.h"

fSBRTAnalysisDialog::fSBRTAnalysisDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Prognostic Modeling"));
}

fSBRTAnalysisDialog::~fSBRTAnalysisDialog() = default;
