/*
 * Collects the folders for an infiltration estimate and emits one of three requests: prediction on
 * the loaded subject, prediction on a batch of subjects, or training of a new model. The
 * constructor builds the form, wires the buttons to the slots and hides the data-kind checkboxes.
 * Checking a mode enables its part of the form, and Confirm later reads the radio buttons again to
 * decide which fields matter. A failed check shows a message and leaves the dialog open for
 * correction; a sent request closes it.
 */
#include "fRecurrenceDialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"
#include "MessageBoxes.h"
#include "ModelDownloadDisclaimer.h"

namespace
{
// A model folder holds the perfusion reduction, the classifier (as trained, or
// as a support-vector table) and the feature scaling.
bool isRecurrenceModelFolder(const std::string& folder)
{
  // Four tables are required, while the classifier may come in either format. A folder with the
  // four tables and only Recurrence_SVM_Model.csv passes; one with neither classifier file fails.
  return folderHoldsFiles(folder, {"/Recurrence_COEF.csv", "/Recurrence_MR.csv"}) &&
         (orvel::isFile(folder + "/Recurrence_SVM_Model.xml") || orvel::isFile(folder + "/Recurrence_SVM_Model.csv")) &&
         folderHoldsFiles(folder, {"/Recurrence_ZScore_Mean.csv", "/Recurrence_ZScore_Std.csv"});
}
} // namespace

fRecurrenceDialog::fRecurrenceDialog()
{
  setWindowTitle(QStringLiteral("Glioblastoma Infiltration Index"));
  setupUi(this);
  applyApplicationDialogFrame(*this);

  // These connections are matched by text at run time. A renamed slot still compiles here, but its
  // connection then fails with a runtime warning and the button does nothing.
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(svmModelButton1, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile1()));
  connect(svmModelButton2, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile2()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenTestSubjectsDirectory()));
  connect(existingMasksButton, SIGNAL(clicked()), this, SLOT(OpenExistingMasksDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  connect(loadedClassification, SIGNAL(toggled(bool)), this, SLOT(LoadedClassificationRadioButtonChecked()));
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(ExistingClassificationRadioButtonChecked()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(NewModelRadioButtonChecked()));
  connect(disclaimerButton, SIGNAL(clicked()), this, SLOT(CheckForDisclaimer()));

  // This triggers no mode switch, because the connected slot acts only when its button is checked.
  existingClassification->setChecked(false);
  // The estimator always uses every data kind; the choice is not offered.
  setWidgetsVisible({cbT1Data, cbDTIData, cbPerfData, cbDistanceData}, false);
  offerLabel->setText(QStringLiteral("You can find a pretrained model, based on our study at HOSK, "));
}

fRecurrenceDialog::~fRecurrenceDialog() = default;

void fRecurrenceDialog::CancelButtonPressed()
{
  close();
}

void fRecurrenceDialog::ConfirmButtonPressed()
{
  const std::string output = fieldText(outputDirectoryName);
  if (output.empty())
  {
    showModalMessage("Please specify the output directory.", nullptr, "Error");
    return;
  }
  // This has to precede the branches below: the training branch is reached by ruling out the other
  // two modes, so without it a dialog with no choice made would start a training.
  if (!loadedClassification->isChecked() && !existingClassification->isChecked() && !createModel->isChecked())
  {
    showModalMessage("Please select one of the given options: infiltration prediction on the loaded subject, on a "
                     "batch of subjects, or training a new model.",
                     nullptr, "Error");
    return;
  }
  // Nothing is created on disk until both an output path and a mode have been given.
  if (!folderExistsOrCreated(output))
  {
    showModalMessage("The output directory can not be created.", nullptr, "Error");
    return;
  }
  if (loadedClassification->isChecked())
  {
    // The loaded-subject mode has its own model field, svmModeFileName1; the batch mode reads
    // svmModeFileName2.
    const std::string model = fieldText(svmModeFileName1);
    if (model.empty())
    {
      showModalMessage("Please specify the directory of SVM model.", nullptr, "Error");
      return;
    }
    if (!isRecurrenceModelFolder(model))
    {
      showModalMessage("The specified directory does not have model files.", nullptr, "Error");
      return;
    }
    // The argument order differs between the requests: output then model here, training folder
    // then output for training, and model, subjects, output for a batch. All of them are strings,
    // so a swapped pair would still compile.
    emit SubjectBasedExistingRecurrenceEstimate(output, model, true, true, true, true);
    close();
    return;
  }
  // Neither prediction mode is checked at this point, which leaves training.
  if (!existingClassification->isChecked())
  {
    emit TrainNewModel(fieldText(existingMaskDirectoryName), output, true, true, true, true);
    close();
    return;
  }
  const std::string testSubjects = fieldText(testSubjectsDirectoryName);
  if (testSubjects.empty())
  {
    showModalMessage("Please specify the directory of test subjects.", nullptr, "Error");
    return;
  }
  const std::string model = fieldText(svmModeFileName2);
  if (model.empty())
  {
    showModalMessage("Please specify the directory of SVM model.", nullptr, "Error");
    return;
  }
  // The model is examined last, after both batch fields are known to be filled, so an empty field
  // gets its own message instead of the one about absent model files.
  if (!isRecurrenceModelFolder(model))
  {
    showModalMessage("The specified directory does not have model files.", nullptr, "Error");
    return;
  }
  emit ExistingModelBasedRecurrenceEstimate(model, testSubjects, output, true, true, true, true);
  close();
}

void fRecurrenceDialog::OpenSVMModelFile1()
{
  // The picked folder also becomes the start of the next picker, which saves walking the tree
  // again for folders that lie close together.
  pickFolderRemembered(this, m_startPath, svmModeFileName1);
}

void fRecurrenceDialog::OpenSVMModelFile2()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName2);
}

void fRecurrenceDialog::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void fRecurrenceDialog::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void fRecurrenceDialog::SelectOutputDirectory()
{
  // The output pick fills the field but does not change the remembered start folder.
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void fRecurrenceDialog::LoadedClassificationRadioButtonChecked()
{
  // The slot is also called when the button is switched off, and must then do nothing, or it would
  // undo the mode just chosen.
  if (loadedClassification->isChecked())
  {
    enableLoadedSubjectMode();
  }
}

void fRecurrenceDialog::ExistingClassificationRadioButtonChecked()
{
  if (existingClassification->isChecked())
  {
    enableBatchMode();
  }
}

void fRecurrenceDialog::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableTrainingMode();
  }
}

void fRecurrenceDialog::CurrentSubjectRadioButtonChecked()
{
}

void fRecurrenceDialog::CheckForDisclaimer()
{
  // DownloadUrl is sent only after the user accepts the infiltration model's disclaimer.
  if (acceptModelDownloadDisclaimer(PretrainedModel::Infiltration))
  {
    emit DownloadUrl(modelDownloadUrl(m_modelLink));
  }
}
