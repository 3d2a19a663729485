/*
 * Runs a recurrence or pseudo-progression estimator over a folder of subjects, for estimation or
 * for training. A run first tests its paths, then has GlioblastomaSubjects turn the input folder
 * into a list of subject maps, and only then hands that list to the estimator. The first failure
 * ends the run, so the estimator never sees an empty list. The estimator's bool result chooses
 * between the closing success message and an error that points to the log file. Nothing is kept
 * between runs: the messages, help and estimator objects belong to the caller.
 */
#include "EstimatorFolderRuns.h"

#include "FileSystem.h"

namespace GlioblastomaRuns
{
namespace
{
const char* const RecurrenceHelp = "Glioblastoma_Recurrence.html";
const char* const PseudoProgressionHelp = "Glioblastoma_Pseudoprogression.html";
const char* const NoSubjectText =
  "The specified directory does not have any subject with all the required imaging sequences.";
const char* const IncompatibleVersionText = "The version of model is incompatible with this version of Tevra.";

// Reports the first failing check: the "Error" box, then the help page.
class Checks
{
public:
  // Keeps references and the bare page pointer without copying, so all three must outlive the
  // object. The runs meet this by making it a local and passing a string constant as the page.
  Checks(ApplicationMessages& messages, HelpPresenter& help, const char* page)
    : m_messages(messages), m_help(help), m_page(page)
  {
  }
  // The result is false in every case, so that "condition || Fail(text)" reports the problem and
  // yields false in one expression. A run that returns nothing casts the value to void.
  bool Fail(const std::string& text)
  {
    m_messages.Error(text);
    m_help.ShowHelpPage(m_page);
    return false;
  }
  // A folder that does not exist is refused here: listing it would fail.
  bool Existing(const std::string& folder, const std::string& text) { return orvel::isDir(folder) || Fail(text); }
  // The order of the three terms matters: an existing folder is accepted as it is, creation is
  // tried only when there is none, and the error appears only when creation fails too.
  bool OutputFolder(const std::string& folder)
  {
    return orvel::isDir(folder) || orvel::createDir(folder) || Fail("Unable to create the output directory");
  }

private:
  ApplicationMessages& m_messages;
  HelpPresenter& m_help;
  const char* m_page;
};

// Training and estimation share this call; the type decides whether a subject also needs its near
// and far drawings. The switches are passed by position as plain bools, so a swapped pair would
// still compile.
std::vector<SubjectMap> recurrenceSubjects(TEVRA::MachineLearningApplicationSubtype type, const std::string& folder,
                                           const FeatureSwitches& switches)
{
  return GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(
    type, folder, switches.conventional, switches.diffusion, switches.perfusion, switches.distance);
}

// Takes no run type, since the scan asks the same images of a subject for training and for
// estimation. Only the conventional and diffusion switches are passed on.
std::vector<SubjectMap> pseudoProgressionSubjects(const std::string& folder, const FeatureSwitches& switches)
{
  return GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(folder, switches.conventional,
                                                                         switches.diffusion);
}
} // namespace

// An empty path is tested before the existence of its folder, so a field left blank gets the
// "Please provide" text and not the one about a missing directory. A version mismatch goes
// straight to the error box, without the help page.
void RunRecurrenceEstimate(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                           const std::string& modelFolder, const std::string& inputFolder,
                           const std::string& outputFolder, const FeatureSwitches& switches, const std::string& logFile)
{
  Checks checks(messages, help, RecurrenceHelp);
  if (modelFolder.empty())
    return (void)checks.Fail("Please provide path of a directory having SVM model");
  // The version is tested before the other texts, as a model folder is the first thing chosen.
  if (!ModelVersionCompatible(modelFolder))
    return messages.Error(IncompatibleVersionText);
  if (!checks.Existing(modelFolder, "The given SVM model directory does not exist"))
    return;
  if (inputFolder.empty())
    return (void)checks.Fail("Please provide path of a directory having input images");
  if (outputFolder.empty())
    return (void)checks.Fail("Please provide path of a directory to save output");
  // The short circuit keeps the output folder from being created when the input folder is missing.
  // It is created before the scan, though, so it stays behind even if no subject qualifies.
  if (!checks.Existing(inputFolder, "The given input directory does not exist") || !checks.OutputFolder(outputFolder))
    return;
  // With TESTING a subject qualifies without near and far drawings; which images it needs follows
  // from the switches.
  const std::vector<SubjectMap> subjects = recurrenceSubjects(TEVRA::TESTING, inputFolder, switches);
  if (subjects.empty())
    return (void)checks.Fail(NoSubjectText);
  if (estimator.Estimate(subjects, modelFolder, inputFolder, outputFolder, switches))
    messages.Result("Recurrence maps have been saved at the specified locations.");
  else
    messages.Error("Recurrence estimation did not finish as expected, please see log file for details: " + logFile);
}

// There is no model folder here, so no version is tested: the output folder is where the new model
// goes.
void RunRecurrenceTraining(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                           const std::string& trainingFolder, const std::string& outputFolder,
                           const FeatureSwitches& switches, const std::string& logFile)
{
  Checks checks(messages, help, RecurrenceHelp);
  if (trainingFolder.empty())
    return (void)checks.Fail("Please provide input directory.");
  if (outputFolder.empty())
    return (void)checks.Fail("Please provide output directory.");
  if (!checks.Existing(trainingFolder, "The given input directory does not exist") ||
      !checks.OutputFolder(outputFolder))
    return;
  // TRAINING makes the scan drop a subject that lacks the near or the far drawing, and adds both
  // paths to the maps of the others.
  const std::vector<SubjectMap> subjects = recurrenceSubjects(TEVRA::TRAINING, trainingFolder, switches);
  if (subjects.empty())
    return (void)checks.Fail(NoSubjectText);
  if (estimator.Train(subjects, outputFolder, switches))
    messages.Result("Trained infiltration model has been saved at the specified location.");
  else
    messages.Error(
      "Recurrence Estimator wasn't able to save the training files as expected. See log file for details: " + logFile);
}

// All three paths must be filled in before the version test runs, unlike in the recurrence run,
// where that test follows directly on the model folder.
void RunPseudoProgressionEstimate(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                                  const std::string& modelFolder, const std::string& inputFolder,
                                  const std::string& outputFolder, const FeatureSwitches& switches,
                                  const std::string& logFile)
{
  Checks checks(messages, help, PseudoProgressionHelp);
  if (modelFolder.empty())
    return (void)checks.Fail("Please provide path of a directory having SVM model");
  if (inputFolder.empty())
    return (void)checks.Fail("Please provide path of a directory having input images");
  if (outputFolder.empty())
    return (void)checks.Fail("Please provide path of a directory to save output");
  if (!ModelVersionCompatible(modelFolder))
    return messages.Error(IncompatibleVersionText);
  if (!checks.Existing(modelFolder, "The given SVM model directory does not exist") ||
      !checks.Existing(inputFolder, "The given input directory does not exist") || !checks.OutputFolder(outputFolder))
    return;
  const std::vector<SubjectMap> subjects = pseudoProgressionSubjects(inputFolder, switches);
  if (subjects.empty())
    return (void)checks.Fail(NoSubjectText);
  // The input folder is passed along with the subjects, although their maps already hold paths
  // built from it. The log file is only quoted in the error text; it is not opened here.
  if (estimator.Estimate(subjects, modelFolder, inputFolder, outputFolder, switches))
    messages.Result("Output has been saved at the specified location.");
  else
    messages.Error("Pseudoprogression model did not finish as expected, please see log file for details: " + logFile);
}

void RunPseudoProgressionTraining(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                                  const std::string& trainingFolder, const std::string& outputFolder,
                                  const FeatureSwitches& switches, const std::string& logFile)
{
  Checks checks(messages, help, PseudoProgressionHelp);
  if (trainingFolder.empty())
    return (void)checks.Fail("Please provide input directory.");
  if (outputFolder.empty())
    return (void)checks.Fail("Please provide output directory.");
  if (!checks.Existing(trainingFolder, "The given input directory does not exist") ||
      !checks.OutputFolder(outputFolder))
    return;
  const std::vector<SubjectMap> subjects = pseudoProgressionSubjects(trainingFolder, switches);
  if (subjects.empty())
    return (void)checks.Fail(NoSubjectText);
  // This follows the empty test, so a folder without a usable subject gets the text about missing
  // sequences and the help page, while a list that is merely too short gets this message alone.
  // The number in the text is written out, so it must be changed together with the constant.
  if (subjects.size() < MinimumPseudoProgressionTrainingSubjects)
    return messages.Error("There should be atleast 20 patients to build reliable pseudo-progression model.");
  if (estimator.Train(subjects, outputFolder, switches))
    messages.Result("Trained pseudoprogression model has been saved at the specified location.");
  else
    messages.Error(
      "Pseudoprogression Estimator wasn't able to save the training files as expected. See log file for details: " +
      logFile);
}
} // namespace GlioblastomaRuns
