/*
 * Runs the perfusion PCA over a folder of subjects, either training new parameter files or
 * applying stored ones, and turns each outcome into a message box. Both runs take the same path:
 * settings check, scan and load, then component choice and computation, and the first step that
 * fails sends its message and ends the run. Each run creates its own PerfusionPCA object, which
 * carries the scanned subjects, the loaded data and the last error text from one step to the next.
 * The paragraph about sub-folders left out by the scan is gathered early and added to the success
 * text.
 */
#include "PerfusionPCARuns.h"

#include "FileSystem.h"
#include "PerfusionPCA.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace GlioblastomaRuns
{
namespace
{
const char* const noSubjects =
  "The specified directory does not have any subject with all the required imaging sequences.";

// Scans and loads the subjects; false after the message that ends the run.
// leftOut gets the paragraph naming the sub-folders the scan left out.
bool scanAndLoad(PerfusionPCA& pca, ApplicationMessages& messages, const std::string& inputFolder,
                 std::string& leftOut)
{
  // The scan has to come first: it fills both the list of valid subjects and m_LeftOutSubjects,
  // which the next lines read.
  pca.SortValidSubjectsFromGivenDirectory(inputFolder);
  // Filled before the check for valid subjects, so that the box for an unusable folder also names
  // the sub-folders that were left out.
  leftOut = ReportLeftOutSubjects(messages, "Perfusion PCA", pca.m_LeftOutSubjects);
  if (!pca.HasValidSubjects())
  {
    messages.Error(noSubjects + leftOut);
    return false;
  }
  std::string error;
  const int loaded = pca.LoadData(error);
  // Failures reach this function in two ways: code 1 leaves its text in m_ErrorMessage, while any
  // other code except 2 is reported with the text in the local error string. Only 2 lets the run
  // go on.
  if (loaded == 1)
  {
    // A label image on another grid or series of unequal length: the
    // message names the subject and file at fault.
    messages.Error("Could not load data: " + pca.m_ErrorMessage);
    return false;
  }
  if (loaded != 2)
  {
    // An image that cannot be read ends the run instead of computing on the
    // subjects loaded before it.
    messages.Error("Could not load data: " + error);
    return false;
  }
  return true;
}

// The count wins when both settings are given, and with neither the object is left as it was.
// PerfusionPCASettingsProblem follows the same precedence, so the two must change together.
void setComponents(PerfusionPCA& pca, const PerfusionPCAParameters& parameters)
{
  if (parameters.componentCount)
    pca.SetNumberOfPCs(*parameters.componentCount);
  else if (parameters.variancePercent)
    pca.SetVarianceThreshold(static_cast<float>(*parameters.variancePercent));
}
} // namespace

std::string PerfusionPCASettingsProblem(const PerfusionPCAParameters& parameters)
{
  std::ostringstream problem;
  // The classic locale keeps a decimal point and no digit grouping in the message, whatever the
  // program's global locale is.
  problem.imbue(std::locale::classic());
  // The variance is judged only when no count is given, since it is ignored otherwise: a count of
  // 5 with a variance of 250 passes, while the 250 alone is refused.
  if (parameters.componentCount && *parameters.componentCount < minimumPCAComponentCount)
  {
    problem << "The number of PCA images to produce must be at least " << minimumPCAComponentCount << "; it was "
            << *parameters.componentCount << ".";
  }
  else if (!parameters.componentCount && parameters.variancePercent &&
           !(std::isfinite(*parameters.variancePercent) && *parameters.variancePercent > 0.0 &&
             *parameters.variancePercent <= maximumPCAVariancePercent))
  {
    problem << "The variance threshold must be above 0 and at most " << maximumPCAVariancePercent
            << " (percent of the variance); it was " << *parameters.variancePercent << ".";
  }
  return problem.str();
}

void RunPerfusionPCATraining(ApplicationMessages& messages, const PerfusionPCAParameters& parameters)
{
  // Checked before the scan, so a bad setting is reported without first loading a folder of
  // images.
  if (const std::string problem = PerfusionPCASettingsProblem(parameters); !problem.empty())
  {
    messages.Error(problem);
    return;
  }
  PerfusionPCA pca;
  std::string leftOut;
  if (!scanAndLoad(pca, messages, parameters.inputFolder, leftOut))
    return;
  // Neither given: the count is fixed at 0 (parameter files, no component image).
  if (!parameters.componentCount && !parameters.variancePercent)
    pca.SetNumberOfPCs(0);
  // Changes nothing when neither setting is given, so the count of 0 fixed just above stays in
  // force.
  setComponents(pca, parameters);
  if (pca.TrainNewPerfusionModel(parameters.outputFolder))
    messages.Result("PCA parameters and images have been saved at the specified location." + leftOut);
  else
    messages.Error("Something went wrong during the calculation: " + pca.m_ErrorMessage);
}

void RunPerfusionPCAApplication(ApplicationMessages& messages, const PerfusionPCAParameters& parameters)
{
  if (const std::string problem = PerfusionPCASettingsProblem(parameters); !problem.empty())
  {
    messages.Error(problem);
    return;
  }
  const std::string& modelFolder = parameters.modelFolder;
  PerfusionPCA pca;
  std::string leftOut;
  if (!scanAndLoad(pca, messages, parameters.inputFolder, leftOut))
    return;
  // All three files are needed; the first one missing ends the run, with a message that lists all
  // of them. This comes after the scan and load, so a problem with the subjects is reported before
  // one with the model folder.
  for (const char* file : { "/PCA_PERF.csv", "/Mean_PERF.csv", "/PCCumulativeVariance.csv" })
  {
    if (!orvel::fileExists(modelFolder + file))
    {
      messages.Error("The required files PCA_PERF.csv, Mean_PERF.csv and PCCumulativeVariance.csv do not exist in "
                     "the directory:" +
                     modelFolder);
      return;
    }
  }
  // A model folder without a version file passes this check; a version file that cannot be read
  // does not.
  if (!ModelVersionCompatible(modelFolder))
  {
    messages.Error("The version of pca parameters is incompatible with this version of Tevra.");
    return;
  }
  setComponents(pca, parameters);
  // Code 2 is success and 1 a differing number of time points, shown in the result box and not as
  // an error. Any other code is an error whose text is in m_ErrorMessage.
  const int applied = pca.ApplyExistingPCAModel(parameters.outputFolder, modelFolder);
  if (applied == 2)
    messages.Result("PCA components have been saved at the specified location." + leftOut);
  else if (applied == 1)
    messages.Result("Number of time points in the input does not match with the pca parameters. Cannot proceed.");
  else
    messages.Error("The PCA components could not be computed: " + pca.m_ErrorMessage);
}
} // namespace GlioblastomaRuns
