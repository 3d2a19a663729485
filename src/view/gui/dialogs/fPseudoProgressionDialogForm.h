#pragma once

#include "EstimatorModelForm.h"

// The pseudo-progression estimator's form: the infiltration form with its own
// texts and the note that the application keeps the interface busy.
class ui_fPseudoProgressionDialog : public EstimatorModelForm
{
public:
  void setupUi(QDialog* dialog) { setupForm(dialog, texts()); }
  void retranslateUi(QDialog* dialog) { retranslateForm(dialog, texts()); }

private:
  static Texts texts()
  {
    return {"fPseudoProgressionDialog", "Glioblastoma Pseudo-Progression Estimator",
            "Pseudo-Progression Estimation Modeling", "Pseudo-Progression estimation on loaded subject",
            "Pseudo-Progression estimation on a batch of subjects", true};
  }
};

namespace Ui
{
class fPseudoProgressionDialog : public ui_fPseudoProgressionDialog
{
};
} // namespace Ui
