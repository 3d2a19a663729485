/*
 * Hands the dialog to the shared form builder with "WhiteStripe Normalization".
 */
#include "fWhiteStripeObj.h"

#include "StandInDialogForm.h"

fWhiteStripeObj::fWhiteStripeObj()
{
  buildStandInDialogForm(*this, QStringLiteral("WhiteStripe Normalization"));
}

fWhiteStripeObj::~fWhiteStripeObj() = default;
