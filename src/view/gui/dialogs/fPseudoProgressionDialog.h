#pragma once

#include "fPseudoProgressionDialogForm.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the glioblastoma pseudo-progression estimator: prediction on a
// folder of subjects with a stored model, or training a new model from a
// folder of subjects. It checks the folders, creates a missing output folder
// and hands the request to the main window by one of its signals; while the
// main window runs it, Confirm reads "In Progress...". It also offers the
// pretrained model for download.
class fPseudoProgressionDialog : public QDialog, private Ui::fPseudoProgressionDialog
{
  Q_OBJECT

public:
  fPseudoProgressionDialog();
  ~fPseudoProgressionDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;
  // Download address of the pretrained model.
  std::string m_modelLink;

signals:
  void SubjectBasedRecurrenceEstimate(std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void SubjectBasedExistingPseudoprogressionEstimate(std::string outputdirectory, std::string modeldirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void ExistingModelBasedPseudoprogressionEstimate(const std::string& modeldirectory, const std::string& inputdirectory, const std::string& outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void TrainNewPseudoModel(std::string directory, std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void DownloadUrl(QUrl url);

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

private:
  // Confirm reads "In Progress..." while the main window runs the request.
  void showInProgress(bool running);
};
