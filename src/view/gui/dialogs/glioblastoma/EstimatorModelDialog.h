#pragma once

#include "EstimatorModelForm.h"
#include "ModelDownloadDisclaimer.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>
#include <string>

// What the infiltration and pseudo-progression dialogs do alike: the folder
// pickers, the loaded-subject, batch and training modes, Confirm that checks
// the output folder (creating it when missing) and the model folder before it
// hands the request on and closes, Cancel, and the pretrained-model offer.
// Each dialog names its form's texts and model files and emits its own
// signals.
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
  // The dialog's signals for the three modes and for an accepted download.
  virtual void EmitLoadedSubjectRequest(const std::string& outputFolder, const std::string& modelFolder) = 0;
  virtual void EmitBatchRequest(const std::string& modelFolder, const std::string& testFolder,
                                const std::string& outputFolder) = 0;
  virtual void EmitTrainingRequest(const std::string& trainingFolder, const std::string& outputFolder) = 0;
  virtual void EmitDownloadRequest(const QUrl& url) = 0;

private:
  // The model folder of a prediction mode: given and complete, else the
  // message has been shown.
  bool ModelFolderUsable(const std::string& folder);
  // Runs the emission (and with it the main window's application), then closes.
  void HandOn(const std::function<void()>& emission);

  PretrainedModel m_pretrainedModel;
  const char* m_noModeMessage;
  bool m_showsProgress;
};
