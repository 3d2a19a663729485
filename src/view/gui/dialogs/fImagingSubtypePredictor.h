#pragma once

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the imaging subtype predictor. It collects the application's inputs and hands them to
// the main window by its signals, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fImagingSubtypePredictor : public QDialog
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
};
