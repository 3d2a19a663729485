#include "PredictorModelDialog.h"

#include "ApplicationDialogForm.h"

PredictorModelDialog::PredictorModelDialog(const Texts& texts, PretrainedModel model) : m_pretrainedModel(model)
{
  setupForm(this, texts);
  applyApplicationDialogFrame(*this);

  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(existingMasksButton, SIGNAL(clicked()), this, SLOT(OpenExistingMasksDirectory()));
  connect(svmModelButton, SIGNAL(clicked()), this, SLOT(OpenSVMModelFile()));
  connect(testSubjectsDirectoryButton, SIGNAL(clicked()), this, SLOT(OpenTestSubjectsDirectory()));
  connect(outputDirectoryButton, SIGNAL(clicked()), this, SLOT(SelectOutputDirectory()));
  connect(existingClassification, SIGNAL(toggled(bool)), this, SLOT(ExistingClassificationRadioButtonChecked()));
  connect(createModel, SIGNAL(toggled(bool)), this, SLOT(NewModelRadioButtonChecked()));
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
  if (existingClassification->isChecked())
  {
    enableExistingModelMode();
    if (!ExistingModelFieldsGiven())
    {
      return;
    }
    EmitExistingModelRequest(fieldText(svmModeFileName), fieldText(testSubjectsDirectoryName),
                             fieldText(outputDirectoryName));
  }
  else
  {
    setWidgetsEnabled({ existingMaskDirectoryName, existingMasksButton }, true);
    EmitNewModelRequest(fieldText(existingMaskDirectoryName), fieldText(outputDirectoryName));
  }
  close();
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
  if (acceptModelDownload(m_pretrainedModel, m_modelLink, url))
  {
    EmitDownloadRequest(url);
  }
}
