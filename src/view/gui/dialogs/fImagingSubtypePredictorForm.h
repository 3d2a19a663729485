#pragma once

#include "PredictorModelForm.h"

// The imaging subtype predictor's form: a third, subject-based mode and four
// data-kind boxes, and no pretrained-model offer.
class ui_fImagingSubtypePredictor : public PredictorModelForm
{
public:
  void setupUi(QDialog* dialog) { setupForm(dialog, texts()); }
  void retranslateUi(QDialog* dialog) { retranslateForm(dialog, texts()); }

private:
  static Texts texts()
  {
    return {"fImagingSubtypeDialog", "Glioblastoma Infiltration Index", "Use existing model", "Train new model",
            "Test Directory:", "Directory containing Test subjects", "Training Directory:", nullptr,
            "Output Directory:", false, true, false};
  }
};

namespace Ui
{
class fImagingSubtypePredictor : public ui_fImagingSubtypePredictor
{
};
} // namespace Ui
