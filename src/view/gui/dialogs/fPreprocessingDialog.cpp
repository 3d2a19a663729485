/*
 * Passes this dialog and the text "Glioblastoma Infiltration Index" to the shared form builder.
 */
#include "fPreprocessingDialog.h"

#include "StandInDialogForm.h"

fPreprocessingDialog::fPreprocessingDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Glioblastoma Infiltration Index"));
}

fPreprocessingDialog::~fPreprocessingDialog() = default;
