#pragma once

#include "ModelDownloadDisclaimer.h"
#include "PredictorModelForm.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// What the predictor dialogs that apply an existing model or train a new one
// (survival, molecular subtype, EGFRvIII status, imaging subtype) do alike:
// the folder pickers, the two modes, Confirm that hands the chosen mode's
// folders on and closes, Cancel, and the pretrained-model offer. Each dialog
// names its form's texts and emits its own signals.
class PredictorModelDialog : public QDialog, protected PredictorModelForm
{
  Q_OBJECT

public:
  ~PredictorModelDialog() override;

  // Start location of the dialog's pickers; the folder pickers but the output
  // picker store their result in it.
  QString m_startPath;
  // Download address of the pretrained model.
  std::string m_modelLink;

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenSVMModelFile();
  void OpenExistingMasksDirectory();
  void SelectOutputDirectory();
  void ExistingClassificationRadioButtonChecked();
  void NewModelRadioButtonChecked();
  void OpenTestSubjectsDirectory();
  void CheckForDisclaimer();

protected:
  PredictorModelDialog(const Texts& texts, PretrainedModel model);

  // The dialog's signals for the two modes and for an accepted download.
  virtual void EmitExistingModelRequest(const std::string& modelFolder, const std::string& testFolder,
                                        const std::string& outputFolder) = 0;
  virtual void EmitNewModelRequest(const std::string& trainingFolder, const std::string& outputFolder) = 0;
  virtual void EmitDownloadRequest(const QUrl& url) = 0;
  // True when the existing-model mode may go on; a dialog that checks its
  // fields reports the first one missing. The others check nothing.
  virtual bool ExistingModelFieldsGiven() { return true; }

private:
  PretrainedModel m_pretrainedModel;
};
