#pragma once

#include "EstimatorModelDialog.h"

#include <QUrl>
#include <string>

// Dialog of the glioblastoma pseudo-progression estimator: prediction on a
// folder of subjects with a stored model, or training a new model from a
// folder of subjects. It checks the folders, creates a missing output folder
// and hands the request to the main window by one of its signals; while the
// main window runs it, Confirm reads "In Progress...". It also offers the
// pretrained model for download.
class fPseudoProgressionDialog : public EstimatorModelDialog
{
  Q_OBJECT

public:
  fPseudoProgressionDialog();
  ~fPseudoProgressionDialog() override;

signals:
  void SubjectBasedRecurrenceEstimate(std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData,
                                      bool cbDistanceData);
  void SubjectBasedExistingPseudoprogressionEstimate(std::string outputdirectory, std::string modeldirectory,
                                                     bool cbT1Data, bool cbDTIData, bool cbPerfData,
                                                     bool cbDistanceData);
  void ExistingModelBasedPseudoprogressionEstimate(const std::string& modeldirectory, const std::string& inputdirectory,
                                                   const std::string& outputdirectory, bool cbT1Data, bool cbDTIData,
                                                   bool cbPerfData, bool cbDistanceData);
  void TrainNewPseudoModel(std::string directory, std::string outputdirectory, bool cbT1Data, bool cbDTIData,
                           bool cbPerfData, bool cbDistanceData);
  void DownloadUrl(QUrl url);

protected:
  bool IsModelFolder(const std::string& folder) const override;
  void EmitLoadedSubjectRequest(const std::string& outputFolder, const std::string& modelFolder) override;
  void EmitBatchRequest(const std::string& modelFolder, const std::string& testFolder,
                        const std::string& outputFolder) override;
  void EmitTrainingRequest(const std::string& trainingFolder, const std::string& outputFolder) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
