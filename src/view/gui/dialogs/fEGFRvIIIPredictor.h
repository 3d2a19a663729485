#pragma once

#include "fEGFRvIIIPredictorForm.h"

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the EGFRvIII status predictor: applies an existing EGFRvIII model to a
// folder of test subjects; the chosen folders go to the main window unchecked.
// Training a new model is not offered (its mode and row stay hidden).
class fEGFRvIIIPredictor : public QDialog, private Ui::fEGFRvIIIPredictor
{
  Q_OBJECT

public:
  fEGFRvIIIPredictor();
  ~fEGFRvIIIPredictor() override;

  // Start location of the dialog's pickers.
  QString m_startPath;
  // Download address of the pretrained model, written by the main window before each showing.
  std::string m_modelLink;

signals:
  void PrepareNewEGFRvIIIPredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void EGFRvIIIPredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory, const std::string outputdirectory);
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
