/*
 * Presents the shared predictor dialog as the survival prediction index. The constructor gives the
 * base its texts and pretrained model and starts the form in training mode. The two overrides turn
 * a request or a download address into signals of this class.
 */
#include "fSurvivalPredictor.h"

namespace
{
const PredictorModelForm::Texts formTexts = { "fSurvivalPredictor",
                                              "Survival Prediction Index",
                                              "Use an existing survival prediction model",
                                              "Train a new survival prediction model",
                                              "Test Subjects:",
                                              "Dir containing Test subjects",
                                              "Selected Subjects:",
                                              "Dir containing Training subjects",
                                              "Output Folder:",
                                              true,
                                              false,
                                              false };
} // namespace

fSurvivalPredictor::fSurvivalPredictor() : PredictorModelDialog(formTexts, PretrainedModel::SurvivalAndMolecularSubtype)
{
  createModel->setChecked(true);
  // setChecked() never emits clicked(), and emits toggled() only when the state changes, so the
  // slot is called directly to bring the form in line with training mode.
  NewModelRadioButtonChecked();
}

fSurvivalPredictor::~fSurvivalPredictor() = default;

void fSurvivalPredictor::EmitRequest(const GlioblastomaRuns::PredictorParameters& request)
{
  emit RunSurvivalPrediction(request);
}

void fSurvivalPredictor::EmitDownloadRequest(const QUrl& url)
{
  emit DownloadUrl(url);
}
