#pragma once

#include "PredictorModelDialog.h"

#include <QUrl>
#include <string>

// Dialog of the EGFRvIII status predictor: applies an existing EGFRvIII model to a
// folder of test subjects; the chosen folders go to the main window unchecked.
// Training a new model is not offered (its mode and row stay hidden).
class fEGFRvIIIPredictor : public PredictorModelDialog
{
  Q_OBJECT

public:
  fEGFRvIIIPredictor();
  ~fEGFRvIIIPredictor() override;

signals:
  void PrepareNewEGFRvIIIPredictionModel(const std::string inputdirectory, const std::string outputdirectory);
  void EGFRvIIIPredictionOnExistingModel(const std::string modeldirectory, const std::string inputdirectory,
                                         const std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);
  void DownloadUrl(QUrl url);

protected:
  // The model offer is shown only when there is a model to download; without
  // one the dialog's note says what is needed.
  void showEvent(QShowEvent* event) override;
  void EmitExistingModelRequest(const std::string& modelFolder, const std::string& testFolder,
                                const std::string& outputFolder) override;
  void EmitNewModelRequest(const std::string& trainingFolder, const std::string& outputFolder) override;
  void EmitDownloadRequest(const QUrl& url) override;
};
