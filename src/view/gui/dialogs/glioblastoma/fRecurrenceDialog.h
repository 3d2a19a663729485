#pragma once

#include "EstimatorModelDialog.h"

#include <QUrl>
#include <string>

// Dialog of the glioblastoma infiltration (recurrence) estimator: prediction on
// the loaded subject or on a folder of subjects with a stored model, or
// training a new model from a folder of subjects. It checks the folders,
// creates a missing output folder and hands the request to the main window by
// one of its signals; it also offers the pretrained model for download.
class fRecurrenceDialog : public EstimatorModelDialog
{
  Q_OBJECT

public:
  fRecurrenceDialog();
  ~fRecurrenceDialog() override;

signals:
  void SubjectBasedRecurrenceEstimate(std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData,
                                      bool cbDistanceData);
  void SubjectBasedExistingRecurrenceEstimate(std::string outputdirectory, std::string modeldirectory, bool cbT1Data,
                                              bool cbDTIData, bool cbPerfData, bool cbDistanceData);
  void ExistingModelBasedRecurrenceEstimate(const std::string& modeldirectory, const std::string& inputdirectory,
                                            const std::string& outputdirectory, bool cbT1Data, bool cbDTIData,
                                            bool cbPerfData, bool cbDistanceData);
  void TrainNewModel(std::string directory, std::string outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData,
                     bool cbDistanceData);
  void DownloadUrl(QUrl url);

protected:
  bool IsModelFolder(const std::string& folder) const override;
  void EmitLoadedSubjectRequest(const std::string& outputFolder, const std::string& modelFolder) override;
  void EmitBatchRequest(const std::string& modelFolder, const std::string& testFolder,
                        const std::string& outputFolder) override;
  void EmitTrainingRequest(const std::string& trainingFolder, const std::string& outputFolder) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
