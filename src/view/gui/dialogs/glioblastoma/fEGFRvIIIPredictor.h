#pragma once

#include "EGFRvIIIPredictionParameters.h"
#include "PredictorModelDialog.h"

#include <QUrl>
#include <string>

// Dialog of the EGFRvIII status predictor: applies an existing EGFRvIII model to a
// folder of test subjects; the folders go to the main window, which checks them.
// Training a new model is not offered (its mode and row stay hidden).
class fEGFRvIIIPredictor : public PredictorModelDialog
{
  Q_OBJECT

public:
  fEGFRvIIIPredictor();
  ~fEGFRvIIIPredictor() override;

signals:
  void RunEGFRvIIIPrediction(EGFRvIIIPredictionParameters parameters);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);

protected:
  // The model offer is shown only when there is a model to download; without
  // one the dialog's note says what is needed.
  void showEvent(QShowEvent* event) override;
  void EmitRequest(const GlioblastomaRuns::PredictorParameters& request) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
