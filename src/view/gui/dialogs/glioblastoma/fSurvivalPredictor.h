#pragma once

#include "PredictorModelDialog.h"
#include "SurvivalPredictionParameters.h"

#include <QUrl>
#include <string>

// Dialog of the survival prediction index: applies an existing survival model to a
// folder of test subjects, or trains a new model from a folder of training
// subjects; the mode and its folders go to the main window, which checks the
// folders. The main window fills no model link for it.
class fSurvivalPredictor : public PredictorModelDialog
{
  Q_OBJECT

public:
  fSurvivalPredictor();
  ~fSurvivalPredictor() override;

signals:
  void RunSurvivalPrediction(SurvivalPredictionParameters parameters);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);

protected:
  void EmitRequest(const GlioblastomaRuns::PredictorParameters& request) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
