#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <string>

// Dialog of the glioblastoma infiltration (recurrence) estimator. It collects the application's
// inputs and hands them to the main window by its signals, which the main window connects by
// signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fRecurrenceDialog : public QDialog
{
  Q_OBJECT

public:
  fRecurrenceDialog();
  ~fRecurrenceDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void SubjectBasedRecurrenceEstimate(std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void SubjectBasedExistingRecurrenceEstimate(std::string outputdirectory, std::string modeldirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void ExistingModelBasedRecurrenceEstimate(const std::string& modeldirectory, const std::string& inputdirectory, const std::string& outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void TrainNewModel(std::string directory, std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void DownloadUrl(QUrl url);
};
