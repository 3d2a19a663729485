#pragma once

#include "PredictorModelDialog.h"

#include <QUrl>
#include <string>

// Dialog of the molecular subtype predictor: applies an existing subtype model to a
// folder of test subjects, or trains a new model from a folder of training
// subjects; the chosen folders go to the main window unchecked.
class fMolecularSubtypePredictor : public PredictorModelDialog
{
  Q_OBJECT

public:
  fMolecularSubtypePredictor();
  ~fMolecularSubtypePredictor() override;

signals:
  void PrepareNewMolecularSubtypePredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void MolecularSubtypePredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory,
                                                 const std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);

protected:
  void EmitExistingModelRequest(const std::string& modelFolder, const std::string& testFolder,
                                const std::string& outputFolder) override;
  void EmitNewModelRequest(const std::string& trainingFolder, const std::string& outputFolder) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
