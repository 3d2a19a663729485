/*
 * Hands the dialog to the shared form builder with "Narvo Pipeline".
 */
#include "fNarvoSegmentation.h"

#include "StandInDialogForm.h"

fNarvoSegmentation::fNarvoSegmentation()
{
  buildStandInDialogForm(*this, QStringLiteral("Narvo Pipeline"));
}

fNarvoSegmentation::~fNarvoSegmentation() = default;
