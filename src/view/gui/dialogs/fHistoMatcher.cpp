#include "fHistoMatcher.h"

#include "StandInDialogForm.h"

fHistoMatcher::fHistoMatcher()
{
  buildStandInDialogForm(*this, QStringLiteral("Histogram Matching"));
}

fHistoMatcher::~fHistoMatcher() = default;
