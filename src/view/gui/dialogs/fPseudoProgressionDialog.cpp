/*
 * Turns the folders typed or picked in the form into one request, either estimation on a batch of
 * subjects or training of a new model. The constructor builds the widgets, wires them to the slots
 * and hides the loaded-subject option. The mode slots enable the matching part of the form, and
 * the browse slots fill the fields from a shared start folder. Confirm checks the input step by
 * step, stops at the first problem with a message, and otherwise emits a signal and closes.
 */
#include "fPseudoProgressionDialog.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"
#include "ModelDownloadDisclaimer.h"

namespace
{
// The files a model folder holds as the estimator's training writes them: the
// two classifiers, the feature scaling, the two feature selections and the
// perfusion and whole-modality reductions.
bool isPseudoProgressionModelFolder(const std::string& folder)
{
  // Each name starts with a slash because it is appended to the folder as it stands: "/models/a"
  // gives "/models/a/PCA_PERF.csv". All ten files must be there, and a single absent one rejects
  // the folder; their contents are not looked at.
  return folderHoldsFiles(folder, {"/REC_SVM_Model.xml", "/PSU_SVM_Model.xml", "/PSU_ZScore_Mean.csv",
                                   "/PSU_ZScore_Std.csv", "/PSP_SelectedFeatures_PSU.csv",
                                   "/PSP_SelectedFeatures_REC.csv", "/Mean_Others.csv", "/Mean_PERF.csv",
                                   "/PCA_Others.csv", "/PCA_PERF.csv"});
}
} // namespace

fPseudoProgressionDialog::fPseudoProgressionDialog()
{
  setWindowTitle(QStringLiteral("Pseudo-Progression Estimator"));
  // The form's widgets must exist before the connections below can use them.
  setupUi(this);
  applyApplicationDialogFrame(*this);

  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(svmModelButton1, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile1()));
  connect(svmModelButton2, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile2()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenTestSubjectsDirectory()));
  connect(existingMasksButton, SIGNAL(clicked()), this, SLOT(OpenExistingMasksDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  // Radio buttons send toggled both when they are switched on and when they are switched off, so
  // changing the mode calls two of these slots. Each slot therefore tests its own button first,
  // and only the newly checked one acts.
  connect(loadedClassification, SIGNAL(toggled(bool)), this, SLOT(LoadedClassificationRadioButtonChecked()));
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(ExistingClassificationRadioButtonChecked()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(NewModelRadioButtonChecked()));
  connect(disclaimerButton, SIGNAL(clicked()), this, SLOT(CheckForDisclaimer()));

  // Only the batch and training modes are offered.
  setWidgetsVisible({loadedClassification, loadedModelLabel, svmModeFileName1, svmModelButton1}, false);
  setWidgetsVisible({cbT1Data, cbDTIData, cbPerfData, cbDistanceData}, false);
  offerLabel->setText(QStringLiteral("You can find a pretrained model, based on our study at HOSK, "));
}

fPseudoProgressionDialog::~fPseudoProgressionDialog() = default;

void fPseudoProgressionDialog::CancelButtonPressed()
{
  close();
}

void fPseudoProgressionDialog::ConfirmButtonPressed()
{
  const std::string output = fieldText(outputDirectoryName);
  if (output.empty())
  {
    showModalMessage("Please specify the output directory.", nullptr, "Error");
    return;
  }
  // The loaded-subject button is hidden, so just the two offered modes count as a choice here.
  if (!existingClassification->isChecked() && !createModel->isChecked())
  {
    showModalMessage("Please select one of the given options: pseudo-progression estimation on a batch of subjects, "
                     "or training a new model.",
                     nullptr, "Error");
    return;
  }
  // The folder is created once a mode is known but before the batch checks, so a refusal further
  // down can come after it has been made.
  if (!folderExistsOrCreated(output))
  {
    showModalMessage("The output directory can not be created.", nullptr, "Error");
    return;
  }
  // The mode check above leaves training as the only possibility when the batch button is not
  // checked.
  if (!existingClassification->isChecked())
  {
    showInProgress(true);
    // The four true values request every data kind, since the hidden checkboxes are not read. The
    // handler has finished when emit returns, so the button text is restored and the dialog closed
    // after the run.
    emit TrainNewPseudoModel(fieldText(existingMaskDirectoryName), output, true, true, true, true);
    showInProgress(false);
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
  if (!isPseudoProgressionModelFolder(model))
  {
    showModalMessage("The specified directory does not have model files.", nullptr, "Error");
    return;
  }
  showInProgress(true);
  emit ExistingModelBasedPseudoprogressionEstimate(model, testSubjects, output, true, true, true, true);
  showInProgress(false);
  close();
}

void fPseudoProgressionDialog::showInProgress(bool running)
{
  confirm->setText(running ? QStringLiteral("In Progress...") : QStringLiteral("Confirm"));
  // The receiver runs on this thread, so the new text must be drawn now.
  confirm->repaint();
}

void fPseudoProgressionDialog::OpenSVMModelFile1()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName1);
}

void fPseudoProgressionDialog::OpenSVMModelFile2()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName2);
}

void fPseudoProgressionDialog::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void fPseudoProgressionDialog::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void fPseudoProgressionDialog::SelectOutputDirectory()
{
  // Unlike the other browse slots, this one leaves m_startPath alone, so choosing an output folder
  // does not move the place where the input pickers open.
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void fPseudoProgressionDialog::LoadedClassificationRadioButtonChecked()
{
  if (loadedClassification->isChecked())
  {
    enableLoadedSubjectMode();
  }
}

void fPseudoProgressionDialog::ExistingClassificationRadioButtonChecked()
{
  if (existingClassification->isChecked())
  {
    enableBatchMode();
  }
}

void fPseudoProgressionDialog::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableTrainingMode();
  }
}

void fPseudoProgressionDialog::CurrentSubjectRadioButtonChecked()
{
}

void fPseudoProgressionDialog::CheckForDisclaimer()
{
  // The link is read at this moment, so m_modelLink may be filled at any time before the button is
  // pressed. Declining the disclaimer emits nothing.
  if (acceptModelDownloadDisclaimer(PretrainedModel::PseudoProgression))
  {
    emit DownloadUrl(modelDownloadUrl(m_modelLink));
  }
}
