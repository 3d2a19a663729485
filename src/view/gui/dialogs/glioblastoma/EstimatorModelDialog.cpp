/*
 * Runs the estimator dialog from mode choice to the request handed to the main window. The
 * constructor builds the form and wires its widgets; from then on the radio buttons decide which
 * fields can be edited and Confirm reads the fields of the chosen mode into one request. The
 * derived dialog supplies the model file test and the two emitting methods, which are reached from
 * slots and not during construction. The pickers for model, test and training folders share
 * m_startPath, so each opens where the last one ended.
 */
#include "EstimatorModelDialog.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"

// noModeMessage is kept as a bare pointer, so its text must outlive the dialog; a string literal
// does.
EstimatorModelDialog::EstimatorModelDialog(const Texts& texts, PretrainedModel model, const char* noModeMessage,
                                           bool showsProgress)
  : m_pretrainedModel(model), m_noModeMessage(noModeMessage), m_showsProgress(showsProgress)
{
  // Creates every widget used below, so it has to run before the connections.
  setupForm(this, texts);
  applyApplicationDialogFrame(*this);

  // These connections are matched by name at run time. Renaming a slot without changing its string
  // still compiles, but the button then does nothing and Qt only logs a warning.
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

  existingClassification->setChecked(false);
  // The estimators always use every data kind; the choice is not offered.
  setWidgetsVisible({ cbT1Data, cbDTIData, cbPerfData, cbDistanceData }, false);
  // Set here because retranslateForm leaves this label alone.
  offerLabel->setText(QStringLiteral("You can find a pretrained model, based on our study at HOSK, "));
}

EstimatorModelDialog::~EstimatorModelDialog() = default;

void EstimatorModelDialog::CancelButtonPressed()
{
  close();
}

// Checks run from cheap to specific: output text, mode, output folder, then the fields of the
// mode. The first failure shows one message and returns with the dialog still open, so the user
// can correct the entry and press Confirm again.
void EstimatorModelDialog::ConfirmButtonPressed()
{
  const std::string output = fieldText(outputDirectoryName);
  if (output.empty())
  {
    showModalMessage("Please specify the output directory.", nullptr, "Error");
    return;
  }
  // Refused before the output folder is made: without a mode there is nothing
  // to run.
  if (!loadedClassification->isChecked() && !existingClassification->isChecked() && !createModel->isChecked())
  {
    showModalMessage(m_noModeMessage, nullptr, "Error");
    return;
  }
  // The folder stays, even when a later check fails.
  std::string folderReason;
  if (!folderExistsOrCreated(output, folderReason))
  {
    showModalMessage(folderReason, nullptr, "Error");
    return;
  }
  using GlioblastomaRuns::EstimatorMode;
  GlioblastomaRuns::EstimatorParameters request;
  request.outputFolder = output;
  // A loaded subject needs no input folder, so request.inputFolder keeps its default.
  if (loadedClassification->isChecked())
  {
    request.mode = EstimatorMode::LoadedSubject;
    request.modelFolder = fieldText(svmModeFileName1);
    if (ModelFolderUsable(request.modelFolder))
    {
      HandOn(request);
    }
    return;
  }
  // A mode is known to be chosen and it is not the loaded subject, so without the batch mode this
  // must be training. Training sets no model folder.
  if (!existingClassification->isChecked())
  {
    // The training folder's subjects are the main window's to check.
    request.mode = EstimatorMode::NewModel;
    request.inputFolder = fieldText(existingMaskDirectoryName);
    if (request.inputFolder.empty())
    {
      showModalMessage("Please specify the directory of training subjects.", nullptr, "Error");
      return;
    }
    HandOn(request);
    return;
  }
  // Batch mode needs two folders and asks for the test subjects first: with both fields empty, the
  // message is about the test subjects and the model folder is not looked at.
  request.mode = EstimatorMode::ExistingModel;
  request.inputFolder = fieldText(testSubjectsDirectoryName);
  if (request.inputFolder.empty())
  {
    showModalMessage("Please specify the directory of test subjects.", nullptr, "Error");
    return;
  }
  request.modelFolder = fieldText(svmModeFileName2);
  if (ModelFolderUsable(request.modelFolder))
  {
    HandOn(request);
  }
}

// The empty case is tested first so that a forgotten field gets its own message instead of the one
// about missing model files.
bool EstimatorModelDialog::ModelFolderUsable(const std::string& folder)
{
  if (folder.empty())
  {
    showModalMessage("Please specify the directory of SVM model.", nullptr, "Error");
    return false;
  }
  if (!IsModelFolder(folder))
  {
    showModalMessage("The specified directory does not have model files.", nullptr, "Error");
    return false;
  }
  return true;
}

// The order matters: the request is emitted while the dialog is still open, the button text is put
// back once the emission returns, and closing comes last.
void EstimatorModelDialog::HandOn(const GlioblastomaRuns::EstimatorParameters& request)
{
  if (m_showsProgress)
  {
    confirm->setText(QStringLiteral("In Progress..."));
    // The receiver runs on this thread, so the new text must be drawn now.
    confirm->repaint();
  }
  EmitRequest(request);
  if (m_showsProgress)
  {
    confirm->setText(QStringLiteral("Confirm"));
  }
  close();
}

void EstimatorModelDialog::OpenSVMModelFile1()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName1);
}

void EstimatorModelDialog::OpenSVMModelFile2()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName2);
}

void EstimatorModelDialog::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void EstimatorModelDialog::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void EstimatorModelDialog::SelectOutputDirectory()
{
  // Uses the start folder without changing it. After a model is picked in /data/model, this picker
  // opens there, and the next input picker still does too, wherever the output went.
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

// toggled fires for the button switched off as well as for the one switched on. Going from loaded
// subject to batch calls this slot with the button unchecked, and the test keeps it from enabling
// its fields again; the same holds for the two slots below.
void EstimatorModelDialog::LoadedClassificationRadioButtonChecked()
{
  if (loadedClassification->isChecked())
  {
    enableLoadedSubjectMode();
  }
}

void EstimatorModelDialog::ExistingClassificationRadioButtonChecked()
{
  if (existingClassification->isChecked())
  {
    enableBatchMode();
  }
}

void EstimatorModelDialog::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableTrainingMode();
  }
}

// Kept for the dialogs' slot tables; no widget is connected to it.
void EstimatorModelDialog::CurrentSubjectRadioButtonChecked() {}

// m_modelLink is read at the moment of the press, so it has to be set before the user can press
// the link. url is used only after a true result, because it stays empty otherwise.
void EstimatorModelDialog::CheckForDisclaimer()
{
  QUrl url;
  if (acceptModelDownload(m_pretrainedModel, m_modelLink, url))
  {
    EmitDownloadRequest(url);
  }
}
