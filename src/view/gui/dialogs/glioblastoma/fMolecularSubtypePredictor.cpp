#include "fMolecularSubtypePredictor.h"

namespace
{
const PredictorModelForm::Texts formTexts = { "fMolecularSubtypeDialog",
                                              "Molecular Subtype Predictor",
                                              "Use existing model",
                                              "Train new model",
                                              "Test Directory:",
                                              "Directory containing Test subjects",
                                              "Selected Subjects:",
                                              nullptr,
                                              "Output Directory:",
                                              true,
                                              false,
                                              true };
} // namespace

fMolecularSubtypePredictor::fMolecularSubtypePredictor()
  : PredictorModelDialog(formTexts, PretrainedModel::SurvivalAndMolecularSubtype)
{
  createModel->setChecked(true);
  NewModelRadioButtonChecked();
}

fMolecularSubtypePredictor::~fMolecularSubtypePredictor() = default;

void fMolecularSubtypePredictor::EmitExistingModelRequest(const std::string& modelFolder, const std::string& testFolder,
                                                          const std::string& outputFolder)
{
  emit MolecularSubtypePredictionOnExistingModel(modelFolder, testFolder, outputFolder);
}

void fMolecularSubtypePredictor::EmitNewModelRequest(const std::string& trainingFolder, const std::string& outputFolder)
{
  emit PrepareNewMolecularSubtypePredictionModel(trainingFolder, outputFolder);
}

void fMolecularSubtypePredictor::EmitDownloadRequest(const QUrl& url)
{
  emit DownloadUrl(url);
}
