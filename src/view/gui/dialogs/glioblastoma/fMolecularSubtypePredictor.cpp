/*
 * Sets up the shared predictor dialog with the model offer and the busy note, starts it in
 * training mode, and passes its requests on as signals of this class. The field check is the one
 * of the base class.
 */
#include "fMolecularSubtypePredictor.h"

namespace
{
// The values follow the field order of Texts; the nullptr means no tooltip on the training button.
const PredictorModelForm::Texts formTexts = { "fMolecularSubtypeDialog",
                                              "Molecular Subtype Predictor",
                                              "Use existing model",
                                              "Train new model",
                                              "Test Directory:",
                                              "Directory containing Test subjects",
                                              "Selected Subjects:",
                                              nullptr,
                                              "Output Directory:",
                                              true,
                                              false,
                                              true };
} // namespace

fMolecularSubtypePredictor::fMolecularSubtypePredictor()
  : PredictorModelDialog(formTexts, PretrainedModel::SurvivalAndMolecularSubtype)
{
  // Leaves the training row enabled and the model and test rows disabled until the user switches.
  createModel->setChecked(true);
  NewModelRadioButtonChecked();
}

fMolecularSubtypePredictor::~fMolecularSubtypePredictor() = default;

void fMolecularSubtypePredictor::EmitRequest(const GlioblastomaRuns::PredictorParameters& request)
{
  emit RunMolecularSubtypePrediction(request);
}

void fMolecularSubtypePredictor::EmitDownloadRequest(const QUrl& url)
{
  emit DownloadUrl(url);
}
