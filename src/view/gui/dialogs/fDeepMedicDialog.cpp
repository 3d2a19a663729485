#include "fDeepMedicDialog.h"

#include "StandInDialogForm.h"

fDeepMedicDialog::fDeepMedicDialog()
{
  buildStandInDialogForm(*this, QStringLiteral("DeepLearning-based Segmentation"));
}

fDeepMedicDialog::~fDeepMedicDialog() = default;
