#include "fDeepMedicNormalizer.h"

#include "StandInDialogForm.h"

fDeepMedicNormalizer::fDeepMedicNormalizer()
{
  buildStandInDialogForm(*this, QStringLiteral("Z-Scoring Normalizer"));
}

fDeepMedicNormalizer::~fDeepMedicNormalizer() = default;
