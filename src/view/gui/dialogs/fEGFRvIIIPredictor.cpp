/*
 * Collects a model folder, a test folder and an output folder and sends them to the main window by
 * signal. The constructor builds the form, connects it and then fixes the mode to the existing
 * model, which Confirm reads to choose its signal. The pickers share one start path, and the
 * download button emits an address once the disclaimer is accepted.
 */
#include "fEGFRvIIIPredictor.h"

#include "ApplicationDialogForm.h"
#include "ModelDownloadDisclaimer.h"

fEGFRvIIIPredictor::fEGFRvIIIPredictor()
{
  // Creates the widgets, so it has to come before the connections and settings below.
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

  offerLabel->setText(QStringLiteral("You can find a pretrained model, based on a study at HOSK, "));
  existingClassification->setChecked(true);
  existingClassification->hide();
  // Called directly because toggled fires only on a change: were the button already checked, the
  // line above would not set up the mode.
  ExistingClassificationRadioButtonChecked();
  // Comes after the mode setup so that these widgets end up disabled whatever the mode switch did
  // to them.
  setWidgetsEnabled({existingMaskDirectoryName, existingMasksButton, createModel}, false);
  setWidgetsVisible({existingMaskDirectoryName, existingMasksButton, createModel, trainingLabel}, false);
}

fEGFRvIIIPredictor::~fEGFRvIIIPredictor() = default;

void fEGFRvIIIPredictor::CancelButtonPressed()
{
  close();
}

// Nothing is checked here: the main window's handler reports what is missing.
void fEGFRvIIIPredictor::ConfirmButtonPressed()
{
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
    // The three arguments are all strings, so a swapped order would still compile; it is model,
    // test subjects, output.
    emit EGFRvIIIPredictionOnExistingModel(fieldText(svmModeFileName), fieldText(testSubjectsDirectoryName), fieldText(outputDirectoryName));
  }
  else
  {
    setWidgetsEnabled({existingMaskDirectoryName, existingMasksButton}, true);
    emit PrepareNewEGFRvIIIPredictionModel(fieldText(existingMaskDirectoryName), fieldText(outputDirectoryName));
  }
  close();
}

void fEGFRvIIIPredictor::OpenSVMModelFile()
{
  // Picks a folder, although the slot and the field are named after a file.
  pickFolderRemembered(this, m_startPath, svmModeFileName);
}

void fEGFRvIIIPredictor::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void fEGFRvIIIPredictor::SelectOutputDirectory()
{
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void fEGFRvIIIPredictor::ExistingClassificationRadioButtonChecked()
{
  // The toggled signal also fires when the button is unchecked; the test lets only the newly
  // chosen mode act.
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
  }
}

void fEGFRvIIIPredictor::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableNewModelMode();
  }
}

void fEGFRvIIIPredictor::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void fEGFRvIIIPredictor::CheckForDisclaimer()
{
  if (acceptModelDownloadDisclaimer(PretrainedModel::EGFRvIII))
  {
    // The link is read at the click, so the latest value set by the main window is used.
    emit DownloadUrl(modelDownloadUrl(m_modelLink));
  }
}
