/*
 * Passes this dialog and the text "Population atlases" to the shared form builder.
 */
#include "fPopulationAtlasDialog.h"

#include "StandInDialogForm.h"

fPopulationAtlasDialog::fPopulationAtlasDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("Population atlases"));
}

fPopulationAtlasDialog::~fPopulationAtlasDialog() = default;
