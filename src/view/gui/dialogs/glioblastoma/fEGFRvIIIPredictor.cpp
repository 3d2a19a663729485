/*
 * Sets up the shared predictor dialog for applying an existing model only. The constructor checks
 * that mode, then hides both mode buttons and the training row, so the Confirm of the base class
 * takes its existing-model branch. Requests and accepted downloads come back through the two Emit
 * methods and leave as signals of this class.
 */
#include "fEGFRvIIIPredictor.h"

#include "ApplicationDialogForm.h"
#include "ModelDownloadDisclaimer.h"

#include <QShowEvent>

namespace
{
// Filled by position in the order of Texts, so a field added or moved there shifts these values.
// The three flags at the end give the model offer, no subject-based mode and no busy note.
const PredictorModelForm::Texts formTexts = { "fEGFRvIIIDialog",
                                              "EGFRvIII Status Predictor",
                                              "Use existing model",
                                              "Train new model",
                                              "Test Directory:",
                                              "Directory containing Test subjects",
                                              "Selected Subjects:",
                                              nullptr,
                                              "Output Directory:",
                                              true,
                                              false,
                                              false };
} // namespace

fEGFRvIIIPredictor::fEGFRvIIIPredictor() : PredictorModelDialog(formTexts, PretrainedModel::EGFRvIII)
{
  // Hiding a radio button does not uncheck it, so isChecked still holds when Confirm asks for the
  // mode.
  existingClassification->setChecked(true);
  existingClassification->hide();
  ExistingClassificationRadioButtonChecked();
  setWidgetsEnabled({ existingMaskDirectoryName, existingMasksButton, createModel }, false);
  setWidgetsVisible({ existingMaskDirectoryName, existingMasksButton, createModel, trainingLabel }, false);
  // Training cannot be chosen here and no model ships: say what is needed.
  auto* modelNeeded = newFormLabel(classificationGroup, QString::fromUtf8(egfrviiiModelNeeded), Qt::AlignLeft);
  modelNeeded->setObjectName(QStringLiteral("modelNeededNote"));
  modelNeeded->setWordWrap(true);
  // rowCount is the first row below those in use, so the note goes under the last one without a
  // fixed number: with rows 0 to 5 filled it lands in row 6.
  classificationGridLayout->addWidget(modelNeeded, classificationGridLayout->rowCount(), 0, 1, 6);
}

fEGFRvIIIPredictor::~fEGFRvIIIPredictor() = default;

void fEGFRvIIIPredictor::showEvent(QShowEvent* event)
{
  // The links file is read after construction: the offer follows it here.
  setWidgetsVisible({ offerLabel, disclaimerButton }, modelLinkProvided(m_modelLink));
  // The visibility is settled before the base class handles the event, and is worked out again on
  // a later show.
  PredictorModelDialog::showEvent(event);
}

void fEGFRvIIIPredictor::EmitRequest(const GlioblastomaRuns::PredictorParameters& request)
{
  emit RunEGFRvIIIPrediction(request);
}

void fEGFRvIIIPredictor::EmitDownloadRequest(const QUrl& url)
{
  emit DownloadUrl(url);
}
