#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the EGFRvIII status predictor. It collects the application's inputs and hands them to
// the main window by its signals, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fEGFRvIIIPredictor : public QDialog
{
  Q_OBJECT

public:
  fEGFRvIIIPredictor();
  ~fEGFRvIIIPredictor() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void PrepareNewEGFRvIIIPredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void EGFRvIIIPredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory, const std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);
};
