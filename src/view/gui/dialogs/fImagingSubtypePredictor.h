#pragma once

#include "fImagingSubtypePredictorForm.h"

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the imaging subtype predictor: applies an existing model to a folder
// of test subjects (the three folders must be given) or trains a new model from
// a folder of training subjects. The main window builds it but no application
// receives its signals yet.
class fImagingSubtypePredictor : public QDialog, private Ui::fImagingSubtypePredictor
{
  Q_OBJECT

public:
  fImagingSubtypePredictor();
  ~fImagingSubtypePredictor() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void PrepareNewSurvivalPredictionModel(std::string inputdirectory, std::string outputdirectory);
  void SurvivalPredictionOnExistingModel(std::string modeldirectory, std::string inputdirectory, std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenSVMModelFile();
  void OpenExistingMasksDirectory();
  void SelectOutputDirectory();
  void ExistingClassificationRadioButtonChecked();
  void NewModelRadioButtonChecked();
  void OpenTestSubjectsDirectory();
};
