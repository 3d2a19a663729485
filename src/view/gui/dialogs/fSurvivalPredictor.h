#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the survival prediction index. It collects the application's inputs and hands them to
// the main window by its signals, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fSurvivalPredictor : public QDialog
{
  Q_OBJECT

public:
  fSurvivalPredictor();
  ~fSurvivalPredictor() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void TrainNewSurvivalPredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void SurvivalPredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory, const std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);
};
