#pragma once

#include "fMolecularSubtypePredictorForm.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the molecular subtype predictor: applies an existing subtype model to a
// folder of test subjects, or trains a new model from a folder of training
// subjects; the chosen folders go to the main window unchecked.
class fMolecularSubtypePredictor : public QDialog, private Ui::fMolecularSubtypePredictor
{
  Q_OBJECT

public:
  fMolecularSubtypePredictor();
  ~fMolecularSubtypePredictor() override;

  // Start location of the dialog's pickers.
  QString m_startPath;
  // Download address of the pretrained model, written by the main window before each showing.
  std::string m_modelLink;

signals:
  void PrepareNewMolecularSubtypePredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void MolecularSubtypePredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory, const std::string outputdirectory);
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
