#include "fPseudoProgressionDialog.h"

#include "StandInDialogForm.h"

fPseudoProgressionDialog::fPseudoProgressionDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Glioblastoma Pseudo-Progression Estimator"));
}

fPseudoProgressionDialog::~fPseudoProgressionDialog() = default;
