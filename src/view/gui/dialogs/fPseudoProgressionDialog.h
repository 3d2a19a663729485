#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the glioblastoma pseudo-progression estimator. It collects the application's inputs
// and hands them to the main window by its signals, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fPseudoProgressionDialog : public QDialog
{
  Q_OBJECT

public:
  fPseudoProgressionDialog();
  ~fPseudoProgressionDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void SubjectBasedRecurrenceEstimate(std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void SubjectBasedExistingPseudoprogressionEstimate(std::string outputdirectory, std::string modeldirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void ExistingModelBasedPseudoprogressionEstimate(const std::string& modeldirectory, const std::string& inputdirectory, const std::string& outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void TrainNewPseudoModel(std::string directory, std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void DownloadUrl(QUrl url);
};
