/*
 * Hands the dialog to the shared form builder with "Register".
 */
#include "fRegistrationDialog.h"

#include "StandInDialogForm.h"

fRegistrationDialog::fRegistrationDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Register"));
}

fRegistrationDialog::~fRegistrationDialog() = default;
