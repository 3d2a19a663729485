/*
 * Hands the dialog to the shared form builder with "PCA Parameter Extractor".
 */
#include "fPCADialog.h"

#include "StandInDialogForm.h"

fPCADialog::fPCADialog()
{
  buildStandInDialogForm(*this, QStringLiteral("PCA Parameter Extractor"));
}

fPCADialog::~fPCADialog() = default;
