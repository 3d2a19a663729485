#include "PerfusionPCARuns.h"

#include "FileSystem.h"
#include "PerfusionPCA.h"

#include <locale>
#include <sstream>

namespace GlioblastomaRuns
{
namespace
{
const char* const noSubjects =
  "The specified directory does not have any subject with all the required imaging sequences.";

// The whole text as a number of the given type; 0 when it is not one.
template <class T>
T wholeNumber(const std::string& text)
{
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  T value{};
  if (!(stream >> value) || !(stream >> std::ws).eof())
    return T{};
  return value;
}

// Scans and loads the subjects; false after the message that ends the run.
// leftOut gets the paragraph naming the sub-folders the scan left out.
bool scanAndLoad(PerfusionPCA& pca, ApplicationMessages& messages, const std::string& inputFolder,
                 std::string& leftOut)
{
  pca.SortValidSubjectsFromGivenDirectory(inputFolder);
  leftOut = ReportLeftOutSubjects(messages, "Perfusion PCA", pca.m_LeftOutSubjects);
  if (!pca.HasValidSubjects())
  {
    messages.Error(noSubjects + leftOut);
    return false;
  }
  std::string error;
  const int loaded = pca.LoadData(error);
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

void setComponents(PerfusionPCA& pca, const std::string& nPCAImages, const std::string& variance)
{
  if (!nPCAImages.empty())
    pca.SetNumberOfPCs(wholeNumber<int>(nPCAImages));
  else if (!variance.empty())
    pca.SetVarianceThreshold(wholeNumber<float>(variance));
}
} // namespace

void RunPerfusionPCATraining(ApplicationMessages& messages, const std::string& inputFolder,
                             const std::string& outputFolder, const std::string& nPCAImages,
                             const std::string& variance)
{
  PerfusionPCA pca;
  std::string leftOut;
  if (!scanAndLoad(pca, messages, inputFolder, leftOut))
    return;
  // Neither given: the count is fixed at 0 (parameter files, no component image).
  setComponents(pca, nPCAImages.empty() && variance.empty() ? std::string("0") : nPCAImages, variance);
  if (pca.TrainNewPerfusionModel(outputFolder))
    messages.Result("PCA parameters and images have been saved at the specified location." + leftOut);
  else
    messages.Error("Something went wrong during the calculation: " + pca.m_ErrorMessage);
}

void RunPerfusionPCAApplication(ApplicationMessages& messages, const std::string& inputFolder,
                                const std::string& outputFolder, const std::string& modelFolder,
                                const std::string& nPCAImages, const std::string& variance)
{
  PerfusionPCA pca;
  std::string leftOut;
  if (!scanAndLoad(pca, messages, inputFolder, leftOut))
    return;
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
  if (!ModelVersionCompatible(modelFolder))
  {
    messages.Error("The version of pca parameters is incompatible with this version of Tevra.");
    return;
  }
  setComponents(pca, nPCAImages, variance);
  const int applied = pca.ApplyExistingPCAModel(outputFolder, modelFolder);
  if (applied == 2)
    messages.Result("PCA components have been saved at the specified location." + leftOut);
  else if (applied == 1)
    messages.Result("Number of time points in the input does not match with the pca parameters. Cannot proceed.");
  else
    messages.Error("The PCA components could not be computed: " + pca.m_ErrorMessage);
}
} // namespace GlioblastomaRuns
