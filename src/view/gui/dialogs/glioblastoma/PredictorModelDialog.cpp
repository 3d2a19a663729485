/*
 * Runs the part that the model-based predictor dialogs share, on top of the form that setupForm
 * builds. The radio buttons switch the enabled rows, the browse buttons fill the line edits, and
 * Confirm turns the checked mode and its fields into one request. That request passes FieldsGiven
 * and then EmitRequest, both virtual, so a derived dialog can change the check and supplies its
 * own signal. The texts and the pretrained model come in through the constructor, while
 * m_startPath and m_modelLink are public members set from outside.
 */
#include "PredictorModelDialog.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"

PredictorModelDialog::PredictorModelDialog(const Texts& texts, PretrainedModel model) : m_pretrainedModel(model)
{
  // Creates the widgets, so it has to come before the connects below, which would otherwise get
  // null senders.
  setupForm(this, texts);
  applyApplicationDialogFrame(*this);

  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(existingMasksButton, SIGNAL(clicked()), this, SLOT(OpenExistingMasksDirectory()));
  connect(svmModelButton, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenTestSubjectsDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  // toggled fires on unchecking as well as on checking, which is why the two mode slots test
  // isChecked before they change any row.
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(ExistingClassificationRadioButtonChecked()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(NewModelRadioButtonChecked()));
  // The button exists only when texts.modelOffer was set. The label text is given here because
  // retranslateForm leaves offerLabel alone.
  if (disclaimerButton != nullptr)
  {
    connect(disclaimerButton, SIGNAL(clicked()), this, SLOT(CheckForDisclaimer()));
    offerLabel->setText(QStringLiteral("You can find a pretrained model, based on a study at HOSK, "));
  }
}

PredictorModelDialog::~PredictorModelDialog() = default;

void PredictorModelDialog::CancelButtonPressed()
{
  close();
}

void PredictorModelDialog::ConfirmButtonPressed()
{
  using GlioblastomaRuns::ModelMode;
  GlioblastomaRuns::PredictorParameters request;
  if (existingClassification->isChecked())
  {
    // Sets the rows again from the checked button, so they match the mode even if the dialog stays
    // open after a refused Confirm.
    enableExistingModelMode();
    request.mode = ModelMode::ExistingModel;
    request.modelFolder = fieldText(svmModeFileName);
    request.inputFolder = fieldText(testSubjectsDirectoryName);
  }
  else
  {
    // modelFolder is not assigned in this mode; the input folder is the training folder.
    setWidgetsEnabled({ existingMaskDirectoryName, existingMasksButton }, true);
    request.mode = ModelMode::NewModel;
    request.inputFolder = fieldText(existingMaskDirectoryName);
  }
  request.outputFolder = fieldText(outputDirectoryName);
  // On a refusal the dialog stays open with its entries, so the user can fill in the named field
  // and confirm again.
  if (!FieldsGiven(request.mode))
  {
    return;
  }
  EmitRequest(request);
  close();
}

bool PredictorModelDialog::FieldsGiven(GlioblastomaRuns::ModelMode mode)
{
  if (mode == GlioblastomaRuns::ModelMode::ExistingModel)
  {
    return allFieldsGiven({ { svmModeFileName, "Please specify the directory of SVM model." },
                            { testSubjectsDirectoryName, "Please specify the directory of test subjects." },
                            { outputDirectoryName, "Please specify the output directory." } },
                          this);
  }
  return allFieldsGiven({ { existingMaskDirectoryName, "Please specify the directory of training subjects." },
                          { outputDirectoryName, "Please specify the output directory." } },
                        this);
}

void PredictorModelDialog::OpenSVMModelFile()
{
  pickFolderRemembered(this, m_startPath, svmModeFileName);
}

void PredictorModelDialog::OpenExistingMasksDirectory()
{
  pickFolderRemembered(this, m_startPath, existingMaskDirectoryName);
}

void PredictorModelDialog::SelectOutputDirectory()
{
  pickFolderInto(this, m_startPath, outputDirectoryName);
}

void PredictorModelDialog::ExistingClassificationRadioButtonChecked()
{
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
  }
}

void PredictorModelDialog::NewModelRadioButtonChecked()
{
  if (createModel->isChecked())
  {
    enableNewModelMode();
  }
}

void PredictorModelDialog::OpenTestSubjectsDirectory()
{
  pickFolderRemembered(this, m_startPath, testSubjectsDirectoryName);
}

void PredictorModelDialog::CheckForDisclaimer()
{
  QUrl url;
  // The url is passed on only if acceptModelDownload returns true; otherwise nothing is emitted
  // and the dialog stays as it was.
  if (acceptModelDownload(m_pretrainedModel, m_modelLink, url))
  {
    EmitDownloadRequest(url);
  }
}
