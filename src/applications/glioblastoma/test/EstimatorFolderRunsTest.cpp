// The checks, calls and messages of the recurrence and pseudo-progression
// folder runs, with recording stand-ins for the boxes, the help dialog and the
// estimator.
#include "EstimatorFolderRuns.h"
#include "ApplicationRunRecorders.h"
#include "ProgramVersion.h"
#include "ScratchHome.h"
#include "SubjectFolderFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using glioblastoma_testing::RecordedHelp;
using glioblastoma_testing::RecordedMessages;
using namespace GlioblastomaRuns;

// Stands in for a real estimator: it computes nothing, counts the calls, copies their arguments
// and returns a preset answer. Estimate and Train write to the same subjects, output and switches,
// so a later call overwrites what an earlier one left. A test that reuses one object must check
// these fields before starting the next run.
struct RecordedEstimator : SubjectListEstimator
{
  // Returned by both calls; setting it to false sends a run down its failure path without any real
  // failure.
  bool answer = true;
  int estimates = 0, trainings = 0;
  std::vector<SubjectMap> subjects;
  std::string model, input, output;
  FeatureSwitches switches;
  bool Estimate(const std::vector<SubjectMap>& s, const std::string& m, const std::string& i, const std::string& o,
                const FeatureSwitches& f) override
  {
    ++estimates;
    subjects = s;
    model = m;
    input = i;
    output = o;
    switches = f;
    return answer;
  }
  // Training is given neither a model nor an input folder, so those two fields keep the values of
  // the last Estimate.
  bool Train(const std::vector<SubjectMap>& s, const std::string& o, const FeatureSwitches& f) override
  {
    ++trainings;
    subjects = s;
    output = o;
    switches = f;
    return answer;
  }
};

// A failing stat, as for a path that does not exist, gives false before info is read, because the
// && stops there.
bool isFolder(const std::string& path)
{
  struct stat info
  {
  };
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes a model folder whose version file allows only 0.1 to 0.2. The checks below count on the
// program's version lying outside that range, so raising the maximum could let these rows pass the
// version check and end with another message.
std::string incompatibleModel()
{
  const std::string model = tevra_testing::MakeScratchDir("model");
  tevra_testing::WriteTextFile(model + "/VERSION.yaml", "Version: 0.1\nMinimum: 0.1\nMaximum: 0.2\n");
  return model;
}

enum class Which
{
  RecurrenceEstimate,
  RecurrenceTraining,
  PseudoEstimate,
  PseudoTraining
};

// Runs one of the four with a model folder (ignored by the trainings).
void run(Which which, SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
         const std::string& model, const std::string& input, const std::string& output,
         const FeatureSwitches& switches = {})
{
  // Each case returns, so none falls through to the next run. There is no default: a new
  // enumerator without a case here would run nothing, and its rows would fail for want of a
  // message.
  switch (which)
  {
    case Which::RecurrenceEstimate:
      return RunRecurrenceEstimate(estimator, messages, help, model, input, output, switches, "/log");
    case Which::RecurrenceTraining:
      return RunRecurrenceTraining(estimator, messages, help, input, output, switches, "/log");
    case Which::PseudoEstimate:
      return RunPseudoProgressionEstimate(estimator, messages, help, model, input, output, switches, "/log");
    case Which::PseudoTraining:
      return RunPseudoProgressionTraining(estimator, messages, help, input, output, switches, "/log");
  }
}

// Each row is one run that has to stop at a check. Rows with several bad arguments fix the order
// of the checks: with model, input and output all empty, the recurrence estimate complains about
// the model only. Reordering the checks in a run changes which message such a row gets.
TEST(EstimatorFolderChecks, FirstFailingCheckDecidesTheMessage)
{
  // Holds no VERSION.yaml, yet the rows that use it get as far as the input, output and subject
  // messages, so a model folder without a version file is not refused.
  const std::string model = tevra_testing::MakeScratchDir("model");
  // Exists but holds no subject, so it passes the folder check and stops only at the search for
  // subjects.
  const std::string empty = tevra_testing::MakeScratchDir("empty");
  const std::string output = tevra_testing::MakeScratchDir("out");
  // Two levels below an existing folder. The parent "missing" does not exist either, so making
  // "deeper" fails with the system's "No such file or directory"; with one level less the folder
  // could simply be created.
  const std::string missing = output + "/missing/deeper";
  // The reason the system gave for the folder that could not be made.
  const std::string notMade = "The folder '" + missing + "' could not be created: No such file or directory.";
  const std::string recurrenceHelp = "Glioblastoma_Recurrence.html";
  const std::string pseudoHelp = "Glioblastoma_Pseudoprogression.html";
  const std::string noSubject =
    "The specified directory does not have any subject with all the required imaging sequences.";
  const std::string version = "The version of model is incompatible with this version of Tevra.";
  // The model stays empty for trainings, which do not take one. An empty help means that no page
  // may open, which is how the version message differs from the others.
  struct Case
  {
    Which run;
    std::string model, input, output, message, help;
  };
  const std::vector<Case> cases = {
    { Which::RecurrenceEstimate, "", "", "", "Please provide path of a directory having SVM model", recurrenceHelp },
    // The recurrence version test comes before the empty input and output texts.
    { Which::RecurrenceEstimate, incompatibleModel(), "", "", version, "" },
    { Which::RecurrenceEstimate, missing, empty, output, "The given SVM model directory does not exist",
      recurrenceHelp },
    { Which::RecurrenceEstimate, model, "", output, "Please provide path of a directory having input images",
      recurrenceHelp },
    { Which::RecurrenceEstimate, model, empty, "", "Please provide path of a directory to save output",
      recurrenceHelp },
    // A folder that does not exist is refused, never listed.
    { Which::RecurrenceEstimate, model, missing, output, "The given input directory does not exist", recurrenceHelp },
    { Which::RecurrenceEstimate, model, empty, missing, notMade, recurrenceHelp },
    { Which::RecurrenceEstimate, model, empty, output, noSubject, recurrenceHelp },
    { Which::RecurrenceTraining, "", "", output, "Please provide input directory.", recurrenceHelp },
    { Which::RecurrenceTraining, "", empty, "", "Please provide output directory.", recurrenceHelp },
    { Which::RecurrenceTraining, "", missing, output, "The given input directory does not exist", recurrenceHelp },
    { Which::RecurrenceTraining, "", empty, missing, notMade, recurrenceHelp },
    { Which::RecurrenceTraining, "", empty, output, noSubject, recurrenceHelp },
    { Which::PseudoEstimate, "", "", "", "Please provide path of a directory having SVM model", pseudoHelp },
    // For pseudo-progression the empty texts come before the version.
    { Which::PseudoEstimate, incompatibleModel(), "", output, "Please provide path of a directory having input images",
      pseudoHelp },
    { Which::PseudoEstimate, incompatibleModel(), empty, "", "Please provide path of a directory to save output",
      pseudoHelp },
    { Which::PseudoEstimate, incompatibleModel(), missing, missing, version, "" },
    { Which::PseudoEstimate, missing, empty, output, "The given SVM model directory does not exist", pseudoHelp },
    { Which::PseudoEstimate, model, missing, output, "The given input directory does not exist", pseudoHelp },
    { Which::PseudoEstimate, model, empty, output, noSubject, pseudoHelp },
    { Which::PseudoTraining, "", "", output, "Please provide input directory.", pseudoHelp },
    { Which::PseudoTraining, "", missing, output, "The given input directory does not exist", pseudoHelp },
    { Which::PseudoTraining, "", empty, output, noSubject, pseudoHelp },
  };
  for (const Case& c : cases)
  {
    // Fresh recorders for each row keep the messages, pages and counts of one run out of the next
    // row's comparison.
    RecordedMessages messages;
    RecordedHelp help;
    RecordedEstimator estimator;
    run(c.run, estimator, messages, help, c.model, c.input, c.output);
    // Compares the whole list, so a second error after the first fails the row just as a wrong
    // text does.
    EXPECT_EQ(messages.errors, std::vector<std::string>{ c.message });
    EXPECT_TRUE(messages.results.empty());
    EXPECT_EQ(help.pages, c.help.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.help })
      << c.message;
    // The sum covers both entry points: a refused run must not reach the estimator by either of
    // them.
    EXPECT_EQ(estimator.estimates + estimator.trainings, 0) << c.message;
  }
  // Checked after all rows, so it also covers the pseudo-progression estimate that was refused for
  // its version while its output folder was missing.
  EXPECT_FALSE(isFolder(missing));
}

// One estimator and one help recorder serve an estimate, a training and then both again with a
// failing answer. The order matters, because the training replaces the subjects and switches that
// the estimate's checks read.
TEST(EstimatorFolderRun, RecurrenceReachesTheEstimatorWithSubjectsAndSwitches)
{
  const std::string input = tevra_testing::MakeScratchDir("input");
  // Both subjects suit an estimate, but only "drawn" gets the drawings that training needs, so the
  // same input folder yields two subjects first and one later.
  glioblastoma_testing::WriteRecurrenceSubjectFolder(input, "drawn", true);
  glioblastoma_testing::WriteRecurrenceSubjectFolder(input, "plain", false);
  const std::string model = tevra_testing::MakeScratchDir("model");
  // The range 0.1 to 99 takes in the running program's version, so this model passes the check
  // that incompatibleModel fails.
  tevra_testing::WriteTextFile(model + "/VERSION.yaml",
                               std::string("Version: ") + orvel::programVersion + "\nMinimum: 0.1\nMaximum: 99\n");
  // Does not exist yet, but its parent does, so the run can create it; the isFolder check below
  // confirms that it did.
  const std::string output = tevra_testing::MakeScratchDir("out") + "/new";
  // In the order conventional, diffusion, perfusion, distance. The alternating values make a
  // mix-up of neighbouring switches visible.
  const FeatureSwitches switches{ true, false, true, false };

  RecordedEstimator estimator;
  RecordedMessages messages;
  RecordedHelp help;
  RunRecurrenceEstimate(estimator, messages, help, model, input, output, switches, "/log");
  EXPECT_EQ(messages.results,
            std::vector<std::string>{ "Recurrence maps have been saved at the specified locations." });
  EXPECT_TRUE(isFolder(output));
  ASSERT_EQ(estimator.estimates, 1);
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(estimator.subjects.size(), 2u);
  // The estimate's first subject carries no near drawing at all, whereas its diffusion entry is
  // present but empty: at() would throw if the key were absent.
  EXPECT_EQ(estimator.subjects[0].count(TEVRA::NEAR), 0u);
  EXPECT_EQ(estimator.subjects[0].at(TEVRA::DTI_FA), ""); // diffusion switched off
  EXPECT_EQ(std::make_tuple(estimator.model, estimator.input, estimator.output), std::make_tuple(model, input, output));
  EXPECT_EQ(std::make_tuple(estimator.switches.conventional, estimator.switches.diffusion, estimator.switches.perfusion,
                            estimator.switches.distance),
            std::make_tuple(true, false, true, false));

  // Training takes only the subject with both drawings, and names the other.
  RecordedMessages trainingMessages;
  RunRecurrenceTraining(estimator, trainingMessages, help, input, output, FeatureSwitches{}, "/log");
  EXPECT_EQ(trainingMessages.results,
            std::vector<std::string>{ "Trained infiltration model has been saved at the specified location.\n\n1 "
                                      "subject was left out for missing files:\nplain: no near (or Infiltrated) or "
                                      "far (or Pure) image in DRAWING\n" });
  EXPECT_EQ(trainingMessages.logs,
            std::vector<std::string>{ "Recurrence estimation: subject 'plain' left out: no near (or Infiltrated) or "
                                      "far (or Pure) image in DRAWING" });
  EXPECT_TRUE(messages.logs.empty()); // the estimate left nobody out
  ASSERT_EQ(estimator.subjects.size(), 1u);
  EXPECT_EQ(estimator.subjects[0].at(TEVRA::SUDOID), "drawn");
  EXPECT_EQ(estimator.output, output);
  // The estimate had passed false for distance, so true here shows that the training handed on its
  // own default switches.
  EXPECT_TRUE(estimator.switches.distance);

  // Failures name the log file and open no help page.
  estimator.answer = false;
  // One recorder collects both failures, so the expected list has the estimate's text first and
  // the training's second.
  RecordedMessages failed;
  RunRecurrenceEstimate(estimator, failed, help, model, input, output, switches, "/home/u/day.log");
  RunRecurrenceTraining(estimator, failed, help, input, output, switches, "/home/u/day.log");
  EXPECT_EQ(failed.errors,
            (std::vector<std::string>{
              "Recurrence estimation did not finish as expected, please see log file for details: /home/u/day.log",
              "Recurrence Estimator wasn't able to save the training files as expected. See log file for details: "
              "/home/u/day.log" }));
  EXPECT_TRUE(help.pages.empty());
}

// Tries both sides of the minimum: 19 subjects are refused, then two folders are added and one of
// them is made incomplete, so 19 + 2 - 1 = 20 usable subjects are accepted. The count is thus of
// complete subjects, not of folders.
TEST(EstimatorFolderRun, PseudoProgressionTrainingNeedsTwentySubjects)
{
  const std::string input = tevra_testing::MakeScratchDir("input");
  const std::string output = tevra_testing::MakeScratchDir("out");
  // Gives s100 to s118, which cannot clash with s200 and s300 added later.
  for (int i = 0; i < 19; ++i)
    glioblastoma_testing::WritePseudoProgressionSubjectFolder(input, "s" + std::to_string(100 + i));

  RecordedEstimator estimator;
  RecordedHelp help;
  {
    RecordedMessages messages;
    RunPseudoProgressionTraining(estimator, messages, help, input, output, FeatureSwitches{}, "/log");
    EXPECT_EQ(messages.errors, std::vector<std::string>{
                                 "There should be atleast 20 patients to build reliable pseudo-progression model." });
    // Too few subjects opens no help page, unlike a folder without a single subject.
    EXPECT_TRUE(help.pages.empty());
    EXPECT_EQ(estimator.trainings, 0);
  }
  glioblastoma_testing::WritePseudoProgressionSubjectFolder(input, "s200");
  glioblastoma_testing::WritePseudoProgressionSubjectFolder(input, "s300");
  ::remove((input + "/s300/PERFUSION/s_rcbv.nii.gz").c_str());
  {
    // The subject without an RCBV map is named in the box; 20 remain.
    RecordedMessages messages;
    RunPseudoProgressionTraining(estimator, messages, help, input, output, FeatureSwitches{}, "/log");
    EXPECT_EQ(messages.results,
              std::vector<std::string>{ "Trained pseudoprogression model has been saved at the specified location."
                                        "\n\n1 subject was left out for missing files:\ns300: no RCBV image in "
                                        "PERFUSION\n" });
    EXPECT_EQ(estimator.trainings, 1);
    EXPECT_EQ(estimator.subjects.size(), 20u);
  }
  {
    RecordedMessages messages;
    // s300 still lacks its RCBV map, so the estimate leaves out one subject as well.
    RunPseudoProgressionEstimate(estimator, messages, help, tevra_testing::MakeScratchDir("model"), input, output,
                                 FeatureSwitches{}, "/log");
    ASSERT_EQ(messages.results.size(), 1u);
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // text and leaves the rest open.
    EXPECT_EQ(messages.results[0].rfind("Output has been saved at the specified location.\n\n1 subject was left out", 0),
              0u);
    // Has to come before the failing estimate below, which raises the count to 2.
    EXPECT_EQ(estimator.estimates, 1);
    estimator.answer = false;
    RunPseudoProgressionEstimate(estimator, messages, help, tevra_testing::MakeScratchDir("model"), input, output,
                                 FeatureSwitches{}, "/log");
    RunPseudoProgressionTraining(estimator, messages, help, input, output, FeatureSwitches{}, "/log");
    EXPECT_EQ(messages.errors,
              (std::vector<std::string>{
                "Pseudoprogression model did not finish as expected, please see log file for details: /log",
                "Pseudoprogression Estimator wasn't able to save the training files as expected. See log file for "
                "details: /log" }));
  }
  EXPECT_TRUE(help.pages.empty());
}
} // namespace
