#include "fRecurrenceDialog.h"

#include "StandInDialogForm.h"

fRecurrenceDialog::fRecurrenceDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Glioblastoma Infiltration Index"));
}

fRecurrenceDialog::~fRecurrenceDialog() = default;
