/*
 * Supplies the survival predictor's wording and switches to the shared predictor form, which
 * builds and retranslates the widgets.
 */
#pragma once

#include "PredictorModelForm.h"

// The survival predictor's form.
class ui_fSurvivalPredictor : public PredictorModelForm
{
public:
  void setupUi(QDialog* dialog) { setupForm(dialog, texts()); }
  void retranslateUi(QDialog* dialog) { retranslateForm(dialog, texts()); }

private:
  static Texts texts()
  {
    // The values are matched by position, so their order must follow Texts in the base form.
    return {"fSurvivalPredictor", "Survival Prediction Index", "Use an existing survival prediction model",
            "Train a new survival prediction model", "Test Subjects:", "Dir containing Test subjects",
            "Selected Subjects:", "Dir containing Training subjects", "Output Folder:", true, false, false};
  }
};

namespace Ui
{
class fSurvivalPredictor : public ui_fSurvivalPredictor
{
};
} // namespace Ui
