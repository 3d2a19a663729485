#pragma once

#include "EstimatorModelDialog.h"
#include "PseudoProgressionParameters.h"

#include <QUrl>
#include <string>

// Dialog of the glioblastoma pseudo-progression estimator: prediction on a
// folder of subjects with a stored model, or training a new model from a
// folder of subjects. It checks the folders, creates a missing output folder
// and hands the request to the main window by its one signal; while the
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
  void RunPseudoProgressionEstimate(PseudoProgressionParameters parameters);
  void DownloadUrl(QUrl url);

protected:
  bool IsModelFolder(const std::string& folder) const override;
  void EmitRequest(const GlioblastomaRuns::EstimatorParameters& request) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
