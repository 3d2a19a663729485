/*
 * Supplies the infiltration estimator's wording to the shared estimator form, which builds and
 * retranslates the widgets from it.
 */
#pragma once

#include "EstimatorModelForm.h"

// The infiltration estimator's form.
class ui_fRecurrenceDialog : public EstimatorModelForm
{
public:
  void setupUi(QDialog* dialog) { setupForm(dialog, texts()); }
  void retranslateUi(QDialog* dialog) { retranslateForm(dialog, texts()); }

private:
  static Texts texts()
  {
    // The closing false omits the busy-interface note that the pseudo-progression form requests.
    return {"fRecurrenceDialog", "Glioblastoma Infiltration Index", "Infiltration modeling",
            "Infiltration prediction on loaded subject", "Infiltration prediction on a batch of subjects", false};
  }
};

namespace Ui
{
class fRecurrenceDialog : public ui_fRecurrenceDialog
{
};
} // namespace Ui
