/*
 * Lets the user apply a subtype model or train one, and passes the chosen folders on by signal.
 * The two mode buttons decide which fields are enabled and which signal Confirm emits; training is
 * the mode at the start. A separate button offers a pretrained model, whose address is emitted
 * only after the disclaimer is accepted.
 */
#include "fMolecularSubtypePredictor.h"

#include "ApplicationDialogForm.h"
#include "ModelDownloadDisclaimer.h"

fMolecularSubtypePredictor::fMolecularSubtypePredictor()
{
  // The form's widgets exist only after this call, so connections and texts follow it.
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
  createModel->setChecked(true);
  // Sets the enabled fields directly, since setChecked is silent when the button is already
  // checked.
  NewModelRadioButtonChecked();
}

fMolecularSubtypePredictor::~fMolecularSubtypePredictor() = default;

void fMolecularSubtypePredictor::CancelButtonPressed()
{
  close();
}

// Nothing is checked here: the main window's handler reports what is missing.
void fMolecularSubtypePredictor::ConfirmButtonPressed()
{
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
    // Passed by position as model, test subjects, output; the signal takes three strings, so the
    // compiler cannot catch a mix-up.
    emit MolecularSubtypePredictionOnExistingModel(fieldText(svmModeFileName), fieldText(testSubjectsDirectoryName), fieldText(outputDirectoryName));
  }
  else
  {
    setWidgetsEnabled({existingMaskDirectoryName, existingMasksButton}, true);
    // The training folder goes out as the input directory, and the output field is the same one
    // the other mode uses.
    emit PrepareNewMolecularSubtypePredictionModel(fieldText(existingMaskDirectoryName), fieldText(outputDirectoryName));
  }
  close();
}

void fMolecularSubtypePredictor::OpenSVMModelFile()
{
  // Despite its name, the field holds a folder.
  pickFolderRemembered(this, m_startPath, svmModeFileName);
}

void fMolecularSubtypePredictor::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void fMolecularSubtypePredictor::SelectOutputDirectory()
{
  // The returned folder is not used, so this slot sets no new start path itself.
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void fMolecularSubtypePredictor::ExistingClassificationRadioButtonChecked()
{
  // Unchecking fires toggled too; without this test, leaving the mode would switch its fields back
  // on.
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
  }
}

void fMolecularSubtypePredictor::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableNewModelMode();
  }
}

void fMolecularSubtypePredictor::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void fMolecularSubtypePredictor::CheckForDisclaimer()
{
  // Declining ends here with no signal, and the dialog stays open either way.
  if (acceptModelDownloadDisclaimer(PretrainedModel::SurvivalAndMolecularSubtype))
  {
    emit DownloadUrl(modelDownloadUrl(m_modelLink));
  }
}
