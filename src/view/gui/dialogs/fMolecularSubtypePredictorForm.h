#pragma once

#include "PredictorModelForm.h"

// The molecular subtype predictor's form: the survival form with shorter texts and
// the note that the application keeps the interface busy.
class ui_fMolecularSubtypePredictor : public PredictorModelForm
{
public:
  void setupUi(QDialog* dialog) { setupForm(dialog, texts()); }
  void retranslateUi(QDialog* dialog) { retranslateForm(dialog, texts()); }

private:
  static Texts texts()
  {
    return {"fMolecularSubtypeDialog", "Molecular Subtype Predictor", "Use existing model", "Train new model",
            "Test Directory:", "Directory containing Test subjects", "Selected Subjects:", nullptr,
            "Output Directory:", true, false, true};
  }
};

namespace Ui
{
class fMolecularSubtypePredictor : public ui_fMolecularSubtypePredictor
{
};
} // namespace Ui
