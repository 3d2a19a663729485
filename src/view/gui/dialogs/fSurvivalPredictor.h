#pragma once

#include "fSurvivalPredictorForm.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the survival prediction index: applies an existing survival model to a
// folder of test subjects, or trains a new model from a folder of training
// subjects; the chosen folders go to the main window unchecked.
class fSurvivalPredictor : public QDialog, private Ui::fSurvivalPredictor
{
  Q_OBJECT

public:
  fSurvivalPredictor();
  ~fSurvivalPredictor() override;

  // Start location of the dialog's pickers.
  QString m_startPath;
  // Download address of the pretrained model; the main window fills none for this dialog.
  std::string m_modelLink;

signals:
  void TrainNewSurvivalPredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void SurvivalPredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory, const std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);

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
};
