/*
 * Passes this dialog and the text "Breast Texture Feature Pipeline" to the shared form builder.
 */
#include "fTexturePipelineDialog.h"

#include "StandInDialogForm.h"

fTexturePipelineDialog::fTexturePipelineDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Breast Texture Feature Pipeline"));
}

fTexturePipelineDialog::~fTexturePipelineDialog() = default;
