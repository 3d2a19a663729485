/*
 * Sets up the shared estimator dialog for infiltration and, with no controls hidden here, keeps
 * prediction on the loaded subject beside the batch and training modes. The base constructor
 * receives the texts and the pretrained model; the overrides then decide whether a folder holds a
 * usable model and pass requests and download addresses on.
 */
#include "fRecurrenceDialog.h"

#include "ApplicationDialogForm.h"
#include "FileSystem.h"

namespace
{
const EstimatorModelForm::Texts formTexts = { "fRecurrenceDialog",
                                              "Glioblastoma Infiltration Index",
                                              "Infiltration modeling",
                                              "Infiltration prediction on loaded subject",
                                              "Infiltration prediction on a batch of subjects",
                                              false };
} // namespace

fRecurrenceDialog::fRecurrenceDialog()
  : EstimatorModelDialog(formTexts, PretrainedModel::Infiltration,
                         "Please select one of the given options: infiltration prediction on the loaded subject, on "
                         "a batch of subjects, or training a new model.",
                         false)
{
}

fRecurrenceDialog::~fRecurrenceDialog() = default;

// A model folder holds the perfusion reduction, the classifier (as trained, or
// as a support-vector table) and the feature scaling.
bool fRecurrenceDialog::IsModelFolder(const std::string& folder) const
{
  // Either form of the classifier will do, so the smallest complete folder has five files: four
  // tables and one SVM file. The four tables with only Recurrence_SVM_Model.csv pass; the four
  // tables alone fail.
  return folderHoldsFiles(folder, { "/Recurrence_COEF.csv", "/Recurrence_MR.csv" }) &&
         (orvel::isFile(folder + "/Recurrence_SVM_Model.xml") || orvel::isFile(folder + "/Recurrence_SVM_Model.csv")) &&
         folderHoldsFiles(folder, { "/Recurrence_ZScore_Mean.csv", "/Recurrence_ZScore_Std.csv" });
}

void fRecurrenceDialog::EmitRequest(const GlioblastomaRuns::EstimatorParameters& request)
{
  emit RunRecurrenceEstimate(request);
}

void fRecurrenceDialog::EmitDownloadRequest(const QUrl& url)
{
  emit DownloadUrl(url);
}
