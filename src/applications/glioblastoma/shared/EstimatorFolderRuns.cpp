/*
 * Runs the recurrence and pseudo-progression applications on folders of subjects, for both
 * estimating and training. Each public function picks one of two constant tables, which hold the
 * texts, the subject scan and the limits, and passes it to runEstimate or runTraining. Both check
 * the folders first, create the output folder, scan for qualified subjects, report the ones left
 * out and only then call the estimator. A run stops at its first failing check with an error
 * message, otherwise it ends with one success or failure message.
 */
#include "EstimatorFolderRuns.h"

#include "FileSystem.h"
#include "ToolkitError.h"

#include <functional>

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
  // Keeps references and the bare page pointer, so the boxes and the page text must outlive this
  // object. The help pages passed here are string literals, and each object lives only for one
  // run.
  Checks(ApplicationMessages& messages, HelpPresenter& help, const char* page)
    : m_messages(messages), m_help(help), m_page(page)
  {
  }
  // The result is false in every case, so a check can be written as "condition || Fail(text)" and
  // read as true only when the condition holds. The void functions below cast the result away to
  // report and leave in one statement.
  bool Fail(const std::string& text)
  {
    m_messages.Error(text);
    m_help.ShowHelpPage(m_page);
    return false;
  }
  // A folder that does not exist is refused here: listing it would fail.
  bool Existing(const std::string& folder, const std::string& text) { return orvel::isDir(folder) || Fail(text); }
  // The reason the folder could not be made is the one the system gave.
  bool OutputFolder(const std::string& folder)
  {
    // Only a ToolkitError becomes a message and a false result; an exception of another type
    // passes on to the caller of the run.
    try
    {
      orvel::ensureFolder(folder);
      return true;
    }
    catch (const orvel::ToolkitError& error)
    {
      return Fail(error.what());
    }
  }

private:
  ApplicationMessages& m_messages;
  HelpPresenter& m_help;
  const char* m_page;
};

// What tells the two applications apart.
struct EstimatorApplication
{
  const char* helpPage;
  const char* name; // opens its log lines
  // One signature for two loaders that take different arguments: the lambdas in the tables drop
  // what their loader has no use for. The last parameter receives the subjects that were refused,
  // with the reasons.
  std::function<std::vector<SubjectMap>(TEVRA::MachineLearningApplicationSubtype, const std::string&,
                                        const FeatureSwitches&, GlioblastomaSubjects::LeftOutSubjects*)>
    scan;
  // Recurrence tests the model's version before the input and output texts.
  bool versionBeforeTexts;
  // Compared with the number of subjects after the empty list has been refused, so a value of 1
  // never turns a run away.
  std::size_t minimumTrainingSubjects;
  const char* estimateSuccess;
  // The log file's path is appended directly, so the text has to end with its own separator, here
  // a colon and a space.
  const char* estimateFailure; // followed by the log file
  const char* trainingSuccess;
  const char* trainingFailure; // followed by the log file
};

const EstimatorApplication& recurrence()
{
  // The table is built on the first call and lives until the program ends, so the returned
  // reference stays valid. The values are matched to the fields by position: a field added to or
  // moved in EstimatorApplication needs the same change in both tables.
  static const EstimatorApplication application{
    RecurrenceHelp,
    "Recurrence estimation",
    [](TEVRA::MachineLearningApplicationSubtype type, const std::string& folder, const FeatureSwitches& s,
       GlioblastomaSubjects::LeftOutSubjects* leftOut)
    {
      return GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(type, folder, s.conventional, s.diffusion,
                                                                      s.perfusion, s.distance, leftOut);
    },
    true,
    1,
    "Recurrence maps have been saved at the specified locations.",
    "Recurrence estimation did not finish as expected, please see log file for details: ",
    "Trained infiltration model has been saved at the specified location.",
    "Recurrence Estimator wasn't able to save the training files as expected. See log file for details: "
  };
  return application;
}

const EstimatorApplication& pseudoProgression()
{
  static const EstimatorApplication application{
    PseudoProgressionHelp,
    "Pseudo-progression estimation",
    [](TEVRA::MachineLearningApplicationSubtype, const std::string& folder, const FeatureSwitches& s,
       GlioblastomaSubjects::LeftOutSubjects* leftOut)
    {
      // The scan type and the perfusion and distance switches are not passed on, so training and
      // estimating qualify subjects in the same way and those two switches cannot exclude a
      // subject here.
      return GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(folder, s.conventional, s.diffusion,
                                                                             leftOut);
    },
    false,
    MinimumPseudoProgressionTrainingSubjects,
    "Output has been saved at the specified location.",
    "Pseudoprogression model did not finish as expected, please see log file for details: ",
    "Trained pseudoprogression model has been saved at the specified location.",
    "Pseudoprogression Estimator wasn't able to save the training files as expected. See log file for details: "
  };
  return application;
}

void runEstimate(const EstimatorApplication& application, SubjectListEstimator& estimator,
                 ApplicationMessages& messages, HelpPresenter& help, const std::string& modelFolder,
                 const std::string& inputFolder, const std::string& outputFolder, const FeatureSwitches& switches,
                 const std::string& logFile)
{
  Checks checks(messages, help, application.helpPage);
  if (modelFolder.empty())
    return (void)checks.Fail("Please provide path of a directory having SVM model");
  const bool versionFirst = application.versionBeforeTexts;
  // This can come before the test that the folder exists because a folder without a readable
  // version file counts as compatible: a missing folder passes here and is refused by the next
  // check with the fitting text. An incompatible version gives the error box alone, without the
  // help page.
  if (versionFirst && !ModelVersionCompatible(modelFolder))
    return messages.Error(IncompatibleVersionText);
  if (versionFirst && !checks.Existing(modelFolder, "The given SVM model directory does not exist"))
    return;
  if (inputFolder.empty())
    return (void)checks.Fail("Please provide path of a directory having input images");
  if (outputFolder.empty())
    return (void)checks.Fail("Please provide path of a directory to save output");
  if (!versionFirst && !ModelVersionCompatible(modelFolder))
    return messages.Error(IncompatibleVersionText);
  // The operands run from left to right and stop at the first failure, so the output folder is
  // created last and a wrong model or input folder leaves no new folder behind. For recurrence the
  // model folder was tested above, and the first part is then false without a second test.
  if ((!versionFirst && !checks.Existing(modelFolder, "The given SVM model directory does not exist")) ||
      !checks.Existing(inputFolder, "The given input directory does not exist") || !checks.OutputFolder(outputFolder))
    return;
  GlioblastomaSubjects::LeftOutSubjects leftOut;
  const std::vector<SubjectMap> subjects = application.scan(TEVRA::TESTING, inputFolder, switches, &leftOut);
  // The text is empty when no subject was left out, so it can be appended to the later messages
  // without a test.
  const std::string leftOutText = ReportLeftOutSubjects(messages, application.name, leftOut);
  if (subjects.empty())
    return (void)checks.Fail(NoSubjectText + leftOutText);
  // The success text repeats the left-out subjects; the failure text only points to the log file,
  // since those subjects were already handed to messages.Log during the report.
  if (estimator.Estimate(subjects, modelFolder, inputFolder, outputFolder, switches))
    messages.Result(application.estimateSuccess + leftOutText);
  else
    messages.Error(application.estimateFailure + logFile);
}

void runTraining(const EstimatorApplication& application, SubjectListEstimator& estimator,
                 ApplicationMessages& messages, HelpPresenter& help, const std::string& trainingFolder,
                 const std::string& outputFolder, const FeatureSwitches& switches, const std::string& logFile)
{
  Checks checks(messages, help, application.helpPage);
  if (trainingFolder.empty())
    return (void)checks.Fail("Please provide input directory.");
  if (outputFolder.empty())
    return (void)checks.Fail("Please provide output directory.");
  // As for an estimate, the input folder is tested before the output folder is created, so a
  // mistyped input path creates nothing.
  if (!checks.Existing(trainingFolder, "The given input directory does not exist") ||
      !checks.OutputFolder(outputFolder))
    return;
  GlioblastomaSubjects::LeftOutSubjects leftOut;
  const std::vector<SubjectMap> subjects = application.scan(TEVRA::TRAINING, trainingFolder, switches, &leftOut);
  const std::string leftOutText = ReportLeftOutSubjects(messages, application.name, leftOut);
  if (subjects.empty())
    return (void)checks.Fail(NoSubjectText + leftOutText);
  // With the pseudo-progression minimum of 20, 19 subjects are refused and 20 are trained on.
  // Recurrence has a minimum of 1 and cannot get here with fewer, which is why the text may name
  // pseudo-progression. The number in the text is written out, so it must be changed together with
  // MinimumPseudoProgressionTrainingSubjects.
  if (subjects.size() < application.minimumTrainingSubjects)
    return messages.Error("There should be atleast 20 patients to build reliable pseudo-progression model." +
                          leftOutText);
  if (estimator.Train(subjects, outputFolder, switches))
    messages.Result(application.trainingSuccess + leftOutText);
  else
    messages.Error(application.trainingFailure + logFile);
}
} // namespace

void RunRecurrenceEstimate(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                           const std::string& modelFolder, const std::string& inputFolder,
                           const std::string& outputFolder, const FeatureSwitches& switches, const std::string& logFile)
{
  // The estimator has to match the table chosen here, because nothing further down checks that the
  // two belong to the same application.
  runEstimate(recurrence(), estimator, messages, help, modelFolder, inputFolder, outputFolder, switches, logFile);
}

void RunRecurrenceTraining(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                           const std::string& trainingFolder, const std::string& outputFolder,
                           const FeatureSwitches& switches, const std::string& logFile)
{
  runTraining(recurrence(), estimator, messages, help, trainingFolder, outputFolder, switches, logFile);
}

void RunPseudoProgressionEstimate(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                                  const std::string& modelFolder, const std::string& inputFolder,
                                  const std::string& outputFolder, const FeatureSwitches& switches,
                                  const std::string& logFile)
{
  runEstimate(pseudoProgression(), estimator, messages, help, modelFolder, inputFolder, outputFolder, switches,
              logFile);
}

void RunPseudoProgressionTraining(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                                  const std::string& trainingFolder, const std::string& outputFolder,
                                  const FeatureSwitches& switches, const std::string& logFile)
{
  // This table brings the minimum of 20 subjects. Its scan looks at the conventional and diffusion
  // switches only, but Train still receives all the switches as given.
  runTraining(pseudoProgression(), estimator, messages, help, trainingFolder, outputFolder, switches, logFile);
}
} // namespace GlioblastomaRuns
