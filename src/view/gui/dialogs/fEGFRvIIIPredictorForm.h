#pragma once

#include "PredictorModelForm.h"

// The EGFRvIII status predictor's form; the dialog hides its mode buttons and its
// training row.
class ui_fEGFRvIIIPredictor : public PredictorModelForm
{
public:
  void setupUi(QDialog* dialog) { setupForm(dialog, texts()); }
  void retranslateUi(QDialog* dialog) { retranslateForm(dialog, texts()); }

private:
  static Texts texts()
  {
    return {"fEGFRvIIIDialog", "EGFRvIII Status Predictor", "Use existing model", "Train new model",
            "Test Directory:", "Directory containing Test subjects", "Selected Subjects:", nullptr,
            "Output Directory:", true, false, false};
  }
};

namespace Ui
{
class fEGFRvIIIPredictor : public ui_fEGFRvIIIPredictor
{
};
} // namespace Ui
