#include "fDirectionalityDialog.h"

#include "StandInDialogForm.h"

fDirectionalityDialog::fDirectionalityDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Directionality Estimator"));
}

fDirectionalityDialog::~fDirectionalityDialog() = default;
