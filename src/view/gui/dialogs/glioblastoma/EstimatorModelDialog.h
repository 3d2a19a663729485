#pragma once

#include "EstimatorModelForm.h"
#include "ModelDownloadDisclaimer.h"
#include "ModelRunParameters.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// What the infiltration and pseudo-progression dialogs do alike: the folder
// pickers, the loaded-subject, batch and training modes, Confirm that checks
// the output folder (creating it when missing) and the model folder before it
// hands the request on and closes, Cancel, and the pretrained-model offer.
// Each dialog names its form's texts and model files and emits its own
// signal.
class EstimatorModelDialog : public QDialog, protected EstimatorModelForm
{
  Q_OBJECT

public:
  ~EstimatorModelDialog() override;

  // Start location of the dialog's pickers; the folder pickers but the output
  // picker store their result in it.
  QString m_startPath;
  // Download address of the pretrained model.
  std::string m_modelLink;

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenSVMModelFile1();
  void OpenSVMModelFile2();
  void OpenTestSubjectsDirectory();
  void OpenExistingMasksDirectory();
  void SelectOutputDirectory();
  void LoadedClassificationRadioButtonChecked();
  void ExistingClassificationRadioButtonChecked();
  void NewModelRadioButtonChecked();
  void CurrentSubjectRadioButtonChecked();
  void CheckForDisclaimer();

protected:
  // noModeMessage: what Confirm says when no mode is chosen. showsProgress:
  // Confirm reads "In Progress..." while the main window runs the request.
  EstimatorModelDialog(const Texts& texts, PretrainedModel model, const char* noModeMessage, bool showsProgress);

  // True when every file a model folder needs opens for reading.
  virtual bool IsModelFolder(const std::string& folder) const = 0;
  // The dialog's signal for a run (every feature group on) and for an
  // accepted download.
  virtual void EmitRequest(const GlioblastomaRuns::EstimatorParameters& request) = 0;
  virtual void EmitDownloadRequest(const QUrl& url) = 0;

private:
  // The model folder of a prediction mode: given and complete, else the
  // message has been shown.
  bool ModelFolderUsable(const std::string& folder);
  // Emits the request (and with it runs the main window's application), then closes.
  void HandOn(const GlioblastomaRuns::EstimatorParameters& request);

  PretrainedModel m_pretrainedModel;
  const char* m_noModeMessage;
  bool m_showsProgress;
};
