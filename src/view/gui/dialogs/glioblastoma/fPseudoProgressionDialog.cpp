/*
 * Adapts the shared estimator dialog to pseudo-progression. The constructor hands the base its
 * texts and its pretrained model, then hides the controls for a loaded subject. After that the
 * class only supplies overrides: one judges whether a folder holds a trained model, and two turn a
 * request or a download address into signals of this class.
 */
#include "fPseudoProgressionDialog.h"

#include "ApplicationDialogForm.h"

namespace
{
// Filled by position, so the entries must keep the order in which Texts declares its fields; two
// swapped strings would still compile and appear in the wrong places.
const EstimatorModelForm::Texts formTexts = { "fPseudoProgressionDialog",
                                              "Glioblastoma Pseudo-Progression Estimator",
                                              "Pseudo-Progression Estimation Modeling",
                                              "Pseudo-Progression estimation on loaded subject",
                                              "Pseudo-Progression estimation on a batch of subjects",
                                              true };
} // namespace

fPseudoProgressionDialog::fPseudoProgressionDialog()
  : EstimatorModelDialog(formTexts, PretrainedModel::PseudoProgression,
                         "Please select one of the given options: pseudo-progression estimation on a batch of "
                         "subjects, or training a new model.",
                         true)
{
  // Only the batch and training modes are offered.
  setWidgetsVisible({ loadedClassification, loadedModelLabel, svmModeFileName1, svmModelButton1 }, false);
}

fPseudoProgressionDialog::~fPseudoProgressionDialog() = default;

// The files the estimator's training writes: the two classifiers, the feature
// scaling, the two feature selections and the perfusion and whole-modality
// reductions.
bool fPseudoProgressionDialog::IsModelFolder(const std::string& folder) const
{
  // This list has to follow the file names the training writes: after a rename on one side only, a
  // freshly trained folder would fail this test.
  return folderHoldsFiles(folder,
                          { "/REC_SVM_Model.xml", "/PSU_SVM_Model.xml", "/PSU_ZScore_Mean.csv", "/PSU_ZScore_Std.csv",
                            "/PSP_SelectedFeatures_PSU.csv", "/PSP_SelectedFeatures_REC.csv", "/Mean_Others.csv",
                            "/Mean_PERF.csv", "/PCA_Others.csv", "/PCA_PERF.csv" });
}

void fPseudoProgressionDialog::EmitRequest(const GlioblastomaRuns::EstimatorParameters& request)
{
  emit RunPseudoProgressionEstimate(request);
}

void fPseudoProgressionDialog::EmitDownloadRequest(const QUrl& url)
{
  emit DownloadUrl(url);
}
