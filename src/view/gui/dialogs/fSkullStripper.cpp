/*
 * Hands the dialog to the shared form builder with "Skull Stripping".
 */
#include "fSkullStripper.h"

#include "StandInDialogForm.h"

fSkullStripper::fSkullStripper()
{
  buildStandInDialogForm(*this, QStringLiteral("Skull Stripping"));
}

fSkullStripper::~fSkullStripper() = default;
