#pragma once

#include "MolecularSubtypeParameters.h"
#include "PredictorModelDialog.h"

#include <QUrl>
#include <string>

// Dialog of the molecular subtype predictor: applies an existing subtype model to a
// folder of test subjects, or trains a new model from a folder of training
// subjects; the mode and its folders go to the main window, which checks the
// folders.
class fMolecularSubtypePredictor : public PredictorModelDialog
{
  Q_OBJECT

public:
  fMolecularSubtypePredictor();
  ~fMolecularSubtypePredictor() override;

signals:
  void RunMolecularSubtypePrediction(MolecularSubtypeParameters parameters);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);

protected:
  void EmitRequest(const GlioblastomaRuns::PredictorParameters& request) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
