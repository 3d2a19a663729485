#pragma once

#include "PredictorModelDialog.h"

#include <string>

// Dialog of the imaging subtype predictor: applies an existing model to a folder
// of test subjects (the three folders must be given) or trains a new model from
// a folder of training subjects. The main window builds it but no application
// receives its signals yet.
class fImagingSubtypePredictor : public PredictorModelDialog
{
  Q_OBJECT

public:
  fImagingSubtypePredictor();
  ~fImagingSubtypePredictor() override;

signals:
  void PrepareNewSurvivalPredictionModel(std::string inputdirectory, std::string outputdirectory);
  void SurvivalPredictionOnExistingModel(std::string modeldirectory, std::string inputdirectory,
                                         std::string outputdirectory);
  void SubjectBasedSurvivalEstimate(std::string output, std::string model, double age);

protected:
  void EmitRequest(const GlioblastomaRuns::PredictorParameters& request) override;
  // The form offers no pretrained model.
  void EmitDownloadRequest(const QUrl&) override {}
  // The existing model needs its three folders; training needs none.
  bool FieldsGiven(GlioblastomaRuns::ModelMode mode) override;
};
