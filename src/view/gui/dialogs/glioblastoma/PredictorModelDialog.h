#pragma once

#include "ModelDownloadDisclaimer.h"
#include "ModelRunParameters.h"
#include "PredictorModelForm.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// What the predictor dialogs that apply an existing model or train a new one
// (survival, molecular subtype, EGFRvIII status, imaging subtype) do alike:
// the folder pickers, the two modes, Confirm that refuses an empty folder
// field of the chosen mode (naming it) or hands the mode and its folders on
// and closes, Cancel, and the pretrained-model offer. Each dialog names its
// form's texts and emits its own signal.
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

  // The dialog's signal for a run and for an accepted download.
  virtual void EmitRequest(const GlioblastomaRuns::PredictorParameters& request) = 0;
  virtual void EmitDownloadRequest(const QUrl& url) = 0;
  // True when the mode may go on, else the first empty field of the mode has
  // been named in the "Error" box: the model, test subjects and output
  // folders of an existing model, the training and output folders of a new one.
  virtual bool FieldsGiven(GlioblastomaRuns::ModelMode mode);

private:
  PretrainedModel m_pretrainedModel;
};
