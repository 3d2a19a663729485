/*
 * Hands the dialog to the shared form builder with "SBRT Nodule".
 */
#include "fSBRTNoduleDialog.h"

#include "StandInDialogForm.h"

fSBRTNoduleDialog::fSBRTNoduleDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("SBRT Nodule"));
}

fSBRTNoduleDialog::~fSBRTNoduleDialog() = default;
