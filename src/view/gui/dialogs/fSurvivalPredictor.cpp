/*
 * Gathers folders for survival prediction and sends them on as typed, either to apply an existing
 * model or to train a new one. The radio buttons decide which fields are enabled and which signal
 * Confirm emits. The input browse slots share one remembered start folder, and the dialog closes
 * after each request.
 */
#include "fSurvivalPredictor.h"

#include "ApplicationDialogForm.h"
#include "ModelDownloadDisclaimer.h"

fSurvivalPredictor::fSurvivalPredictor()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);

  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(existingMasksButton, SIGNAL(clicked()), this, SLOT(OpenExistingMasksDirectory()));
  connect(svmModelButton, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenTestSubjectsDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(ExistingClassificationRadioButtonChecked()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(NewModelRadioButtonChecked()));
  connect(disclaimerButton, SIGNAL(clicked()), this, SLOT(CheckForDisclaimer()));

  createModel->setChecked(true);
  // Called directly because toggled is sent only on a change: if the form had already checked
  // createModel, the line above would not run the slot and the fields would not match the mode.
  NewModelRadioButtonChecked();
  offerLabel->setText(QStringLiteral("You can find a pretrained model, based on a study at HOSK, "));
}

fSurvivalPredictor::~fSurvivalPredictor() = default;

void fSurvivalPredictor::CancelButtonPressed()
{
  close();
}

// Nothing is checked here: the main window's handler reports what is missing.
void fSurvivalPredictor::ConfirmButtonPressed()
{
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
    emit SurvivalPredictionOnExistingModel(fieldText(svmModeFileName), fieldText(testSubjectsDirectoryName), fieldText(outputDirectoryName));
  }
  else
  {
    // Training is the fallback for every state other than a checked existing-model button, which
    // agrees with the mode set in the constructor.
    setWidgetsEnabled({existingMaskDirectoryName, existingMasksButton}, true);
    emit TrainNewSurvivalPredictionModel(fieldText(existingMaskDirectoryName), fieldText(outputDirectoryName));
  }
  close();
}

void fSurvivalPredictor::OpenSVMModelFile()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName);
}

void fSurvivalPredictor::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void fSurvivalPredictor::SelectOutputDirectory()
{
  // The chosen output folder is not remembered, so the input pickers keep their own start
  // location.
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void fSurvivalPredictor::ExistingClassificationRadioButtonChecked()
{
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
  }
}

void fSurvivalPredictor::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableNewModelMode();
  }
}

void fSurvivalPredictor::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void fSurvivalPredictor::CheckForDisclaimer()
{
  // The survival and molecular subtype models share one disclaimer; the download request follows
  // only if it is accepted.
  if (acceptModelDownloadDisclaimer(PretrainedModel::SurvivalAndMolecularSubtype))
  {
    emit DownloadUrl(modelDownloadUrl(m_modelLink));
  }
}
