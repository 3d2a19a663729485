/*
 * Offers prediction with an existing model or training of a new one, and reports the chosen
 * folders by signal. The mode buttons drive which fields are enabled, and Confirm reads the same
 * buttons to pick the signal. The form opens in training mode, and the folder pickers share one
 * start path.
 */
#include "fImagingSubtypePredictor.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"

fImagingSubtypePredictor::fImagingSubtypePredictor()
{
  // Comes first because the connections below need the widgets it creates.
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

  createModel->setChecked(true);
  // Applies the mode even if the button was already checked, in which case setChecked sends no
  // toggled signal.
  NewModelRadioButtonChecked();
}

fImagingSubtypePredictor::~fImagingSubtypePredictor() = default;

void fImagingSubtypePredictor::CancelButtonPressed()
{
  close();
}

void fImagingSubtypePredictor::ConfirmButtonPressed()
{
  // The button state is read afresh at each confirmation; no separate mode variable has to be kept
  // in step.
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
    // A field of blanks counts as given; the folders are not looked at.
    const std::pair<const QLineEdit*, const char*> required[] = {
      {svmModeFileName, "Please specify the directory of SVM model."},
      {testSubjectsDirectoryName, "Please specify the directory of test subjects."},
      {outputDirectoryName, "Please specify the output directory."}};
    for (const auto& field : required)
    {
      if (field.first->text().isEmpty())
      {
        showModalMessage(field.second, this, "Error");
        // Leaves before the emission and the close, so the user can complete the form. With only
        // the model folder given, the message about test subjects is the one shown.
        return;
      }
    }
    // Model, test subjects, output: the order matters, as all three have the same type.
    emit SurvivalPredictionOnExistingModel(fieldText(svmModeFileName), fieldText(testSubjectsDirectoryName),
                                           fieldText(outputDirectoryName));
  }
  else
  {
    setWidgetsEnabled({existingMaskDirectoryName, existingMasksButton}, true);
    emit PrepareNewSurvivalPredictionModel(fieldText(existingMaskDirectoryName), fieldText(outputDirectoryName));
  }
  close();
}

void fImagingSubtypePredictor::OpenSVMModelFile()
{
  // The model is given as a folder, despite the names of the slot and the field.
  pickFolderRemembered(this, m_startPath, svmModeFileName);
}

void fImagingSubtypePredictor::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void fImagingSubtypePredictor::SelectOutputDirectory()
{
  // Uses the other picker helper and drops its result, so no new start folder is assigned in this
  // slot.
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void fImagingSubtypePredictor::ExistingClassificationRadioButtonChecked()
{
  // Changing modes toggles both buttons, one off and one on; the slot of the one going off does
  // nothing.
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
  }
}

void fImagingSubtypePredictor::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableNewModelMode();
  }
}

void fImagingSubtypePredictor::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}
