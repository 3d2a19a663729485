/*
 * Sets up the shared predictor dialog with the subject-based widgets and splits its single request
 * into one signal per mode. It starts in training mode and replaces the field check of the base
 * class, so that training may go on with empty folders.
 */
#include "fImagingSubtypePredictor.h"

#include "ApplicationDialogForm.h"

namespace
{
// The first flag at the end is false, so no offer label or link button is created and no button of
// this form leads to CheckForDisclaimer.
const PredictorModelForm::Texts formTexts = { "fImagingSubtypeDialog",
                                              "Glioblastoma Infiltration Index",
                                              "Use existing model",
                                              "Train new model",
                                              "Test Directory:",
                                              "Directory containing Test subjects",
                                              "Training Directory:",
                                              nullptr,
                                              "Output Directory:",
                                              false,
                                              true,
                                              false };
} // namespace

fImagingSubtypePredictor::fImagingSubtypePredictor()
  : PredictorModelDialog(formTexts, PretrainedModel::SurvivalAndMolecularSubtype)
{
  // Comes after the base constructor has connected toggled; the direct call below then sets the
  // same row states again, which changes nothing.
  createModel->setChecked(true);
  NewModelRadioButtonChecked();
}

fImagingSubtypePredictor::~fImagingSubtypePredictor() = default;

bool fImagingSubtypePredictor::FieldsGiven(GlioblastomaRuns::ModelMode mode)
{
  // Training passes unchecked: with both folder fields empty, Confirm emits
  // PrepareNewSurvivalPredictionModel with two empty strings and closes.
  if (mode != GlioblastomaRuns::ModelMode::ExistingModel)
  {
    return true;
  }
  // A field of blanks counts as given; the folders are not looked at.
  return allFieldsGiven({ { svmModeFileName, "Please specify the directory of SVM model." },
                          { testSubjectsDirectoryName, "Please specify the directory of test subjects." },
                          { outputDirectoryName, "Please specify the output directory." } },
                        this);
}

void fImagingSubtypePredictor::EmitRequest(const GlioblastomaRuns::PredictorParameters& request)
{
  if (request.mode == GlioblastomaRuns::ModelMode::ExistingModel)
  {
    // All three arguments are std::string, so the compiler would not notice a wrong order: model,
    // test subjects, output.
    emit SurvivalPredictionOnExistingModel(request.modelFolder, request.inputFolder, request.outputFolder);
  }
  else
  {
    emit PrepareNewSurvivalPredictionModel(request.inputFolder, request.outputFolder);
  }
}
