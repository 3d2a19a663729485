#include "fBiasCorrectionDialog.h"

#include "StandInDialogForm.h"

fBiasCorrectionDialog::fBiasCorrectionDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Bias Correction"));
}

fBiasCorrectionDialog::~fBiasCorrectionDialog() = default;
