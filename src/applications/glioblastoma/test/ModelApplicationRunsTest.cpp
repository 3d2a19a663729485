// The checks, calls and messages of the folder-based model applications, run
// with recording stand-ins for the boxes, the help dialog and the predictor.
#include "ModelApplicationRuns.h"
#include "ApplicationRunRecorders.h"
#include "ProgramVersion.h"
#include "ScratchHome.h"
#include "SubjectFolderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace
{
using glioblastoma_testing::RecordedHelp;
using glioblastoma_testing::RecordedMessages;
using namespace GlioblastomaRuns;

// Stands in for the real predictor and records what reaches it. By default a prediction fails,
// because the answer is empty, while a training succeeds. Both methods raise the same counter, so
// zero calls means that neither was reached.
struct RecordedPredictor : ModelPredictor
{
  std::vector<double> answer;
  bool trained = true;
  int calls = 0;
  std::vector<SubjectMap> lastSubjects;
  std::vector<double> Predict(const std::string&, const std::string&, const std::vector<SubjectMap>& subjects,
                              const std::string&) override
  {
    ++calls;
    // Each call replaces the list of the one before, so a test sees the subjects of the latest
    // call.
    lastSubjects = subjects;
    return answer;
  }
  bool Train(const std::string&, const std::vector<SubjectMap>& subjects, const std::string&) override
  {
    ++calls;
    lastSubjects = subjects;
    return trained;
  }
};

void touch(const std::string& path)
{
  tevra_testing::WriteTextFile(path, "");
}

// An input folder with one complete subject named "subject".
std::string makeInputFolder()
{
  const std::string input = tevra_testing::MakeScratchDir("input");
  glioblastoma_testing::WriteCompleteSubjectFolder(input, "subject");
  return input;
}

// Every name must begin with a slash, as it is joined to the folder path without a separator.
std::string makeModelFolder(const std::vector<std::string>& files)
{
  const std::string model = tevra_testing::MakeScratchDir("model");
  for (const std::string& file : files)
    touch(model + file);
  return model;
}

// The complete set for the EGFRvIII application. Tests that are about something later in the run
// use it to get past the model file check.
const std::vector<std::string> egfrFiles = { "/EGFRvIII_SVM_Model.xml", "/EGFRvIII_ZScore_Std.csv",
                                             "/EGFRvIII_ZScore_Mean.csv" };

// The checks run in the order model folder, input folder, output folder, subjects, and stop at the
// first failure. Each refusal gives exactly one error, opens the help page and leaves the
// predictor uncalled.
TEST(ModelApplicationChecks, FirstFailingCheckDecidesTheMessage)
{
  const std::string input = makeInputFolder();
  const std::string model = makeModelFolder(egfrFiles);
  const std::string emptyInput = tevra_testing::MakeScratchDir("empty");
  const std::string output = tevra_testing::MakeScratchDir("out");
  // Two levels are missing, and creating a folder does not create its parent. The attempt fails
  // with the system's "No such file or directory", and since nothing is made, the same path also
  // serves as the absent model and input folder.
  const std::string missing = output + "/missing/deeper";
  // The reason the system gave for the folder that could not be made.
  const std::string notMade = "The folder '" + missing + "' could not be created: No such file or directory.";
  struct Case
  {
    std::string model, input, output, message;
  };
  // Each row passes all checks before the one it names. The first row leaves model and input empty
  // and still gets the model message, which shows the order. The empty folder serves twice: as a
  // model folder without files and as an input folder without subjects.
  const std::vector<Case> cases = {
    { "", "", output, "Please provide path of a directory having SVM model" },
    { missing, input, output, "The given SVM model directory does not exist" },
    { emptyInput, input, output, "The given SVM model directory does not have all the model files" },
    { model, "", output, "Please provide path of a directory having input images" },
    { model, missing, output, "The given input directory does not exist" },
    { model, input, "", "Please provide path of a directory to save output" },
    { model, input, missing, notMade },
    { model, emptyInput, output, "No patient inside the given input directory has required scans" },
  };
  for (const Case& c : cases)
  {
    RecordedMessages messages;
    RecordedHelp help;
    RecordedPredictor predictor;
    RunModelPrediction(EGFRvIIIApplication(), predictor, messages, help, c.model, c.input, c.output, "/log");
    EXPECT_EQ(messages.errors, std::vector<std::string>{ c.message });
    EXPECT_TRUE(messages.results.empty());
    EXPECT_EQ(help.pages, std::vector<std::string>{ "Glioblastoma_EGFRvIII.html" }) << c.message;
    EXPECT_EQ(predictor.calls, 0) << c.message;
  }
}

// A model folder without a version file counts as compatible. Once the file is there, the allowed
// range decides, and an incomplete file is refused.
TEST(ModelApplicationChecks, VersionFileIsCheckedOnlyWhenPresentAndWithoutHelp)
{
  const std::string model = makeModelFolder(egfrFiles);
  EXPECT_TRUE(ModelVersionCompatible(model));
  // A range of 0.1 to 0.2 shuts out the running program, whereas 0.1 to 99 at the end of the test
  // lets it in.
  tevra_testing::WriteTextFile(model + "/VERSION.yaml", "Version: 0.1\nMinimum: 0.1\nMaximum: 0.2\n");
  EXPECT_FALSE(ModelVersionCompatible(model));

  RecordedMessages messages;
  RecordedHelp help;
  RecordedPredictor predictor;
  // All paths and model files are valid here, so the version is the sole reason for the refusal.
  // Unlike the path checks, it opens no help page.
  RunModelPrediction(EGFRvIIIApplication(), predictor, messages, help, model, makeInputFolder(),
                     tevra_testing::MakeScratchDir("out"), "/log");
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{ "The version of model is incompatible with this version of Tevra." });
  EXPECT_TRUE(help.pages.empty());

  tevra_testing::WriteTextFile(model + "/VERSION.yaml", std::string("Version: ") + orvel::programVersion + "\n");
  EXPECT_FALSE(ModelVersionCompatible(model)); // keys missing: refused, not thrown
  tevra_testing::WriteTextFile(model + "/VERSION.yaml",
                               std::string("Version: ") + orvel::programVersion + "\nMinimum: 0.1\nMaximum: 99\n");
  EXPECT_TRUE(ModelVersionCompatible(model));
}

TEST(ModelApplicationChecks, ModelFileAlternativesAndSpelling)
{
  // The two survival models may be stored as XML or CSV, each independently of the other: here
  // Model6 is XML and Model18 is CSV. Leaving out one of the two fails, as the next check shows.
  EXPECT_TRUE(
    HasModelFiles(SurvivalApplication(), makeModelFolder({ "/Survival_SVM_Model6.xml", "/Survival_SVM_Model18.csv",
                                                           "/Survival_ZScore_Std.csv", "/Survival_ZScore_Mean.csv" })));
  EXPECT_FALSE(HasModelFiles(
    SurvivalApplication(),
    makeModelFolder({ "/Survival_SVM_Model6.xml", "/Survival_ZScore_Std.csv", "/Survival_ZScore_Mean.csv" })));
  const std::vector<std::string> molecular = { "/ProneuralModelFile.xml", "/NeuralModelFile.xml",
                                               "/ClassicalModelFile.xml", "/Molecular_ZScore_Std.csv",
                                               "/Molecular_ZScore_Mean.csv" };
  // Both lists start from the same five files and differ in the sixth name alone. The check
  // accepts the spelling with the double s, so a model folder has to use exactly that name to be
  // recognised.
  std::vector<std::string> misspelt = molecular, spelt = molecular;
  misspelt.push_back("/MesenchymalModelFile.xml");
  spelt.push_back("/MessenchymalModelFile.xml");
  EXPECT_FALSE(HasModelFiles(MolecularSubtypeApplication(), makeModelFolder(misspelt)));
  EXPECT_TRUE(HasModelFiles(MolecularSubtypeApplication(), makeModelFolder(spelt)));
}

TEST(ModelApplicationRun, SuccessReportsTheFirstValueAndCreatesTheOutputFolder)
{
  const std::string input = makeInputFolder();
  const std::string model = makeModelFolder(egfrFiles);
  const std::string output = tevra_testing::MakeScratchDir("out") + "/new";
  RecordedMessages messages;
  RecordedHelp help;
  RecordedPredictor predictor;
  // The first value decides the message: 0.0 gives "Not detected", while 2.0 or 3.0 would have
  // given "Detected". Using several values shows that the later ones do not affect the text.
  predictor.answer = { 0.0, 2.0, 3.0 };
  RunModelPrediction(EGFRvIIIApplication(), predictor, messages, help, model, input, output, "/log");
  ASSERT_EQ(messages.results.size(), 1u);
  EXPECT_EQ(messages.results[0],
            "EGFRvIII mutation detection has been done for the given subjects by applying the specified model. "
            "\n\nEGFRvIII Mutation = Not detected. \n\nResult saved in 'results.csv' file in the output directory. "
            "\n\nInput Directory = " +
              input + "\nOutput Directory = " + output + "\nModel Directory = " + model);
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_TRUE(help.pages.empty());
  struct stat info
  {
  };
  // A result of 0 means the path now exists. Only its last level was missing, which the run can
  // create, in contrast to the two missing levels in the table of refusals.
  EXPECT_EQ(::stat(output.c_str(), &info), 0);
  // The fatal check guards the index on the next line. The subject's identifier is the name of its
  // folder.
  ASSERT_EQ(predictor.lastSubjects.size(), 1u);
  EXPECT_EQ(predictor.lastSubjects[0].at(TEVRA::SUDOID), "subject");
}

TEST(ModelApplicationRun, ResultLinesOfTheThreeApplications)
{
  // The function is copied out of the temporary application object, so it stays usable after that
  // object is gone.
  const auto egfr = EGFRvIIIApplication().resultLine;
  // Detection needs a value above zero. A negative value fails that test, and so does NaN, for
  // which every ordering comparison is false.
  EXPECT_EQ(egfr(0.25), "EGFRvIII Mutation = Detected. \n\n");
  EXPECT_EQ(egfr(-1), "EGFRvIII Mutation = Not detected. \n\n");
  EXPECT_EQ(egfr(std::nan("")), "EGFRvIII Mutation = Not detected. \n\n");
  const auto subtype = MolecularSubtypeApplication().resultLine;
  EXPECT_EQ(subtype(1), "Molecular Subtype = Proneural \n\n");
  EXPECT_EQ(subtype(3), "Molecular Subtype = Mesenchymal \n\n");
  EXPECT_EQ(subtype(4), "Molecular Subtype = Classical \n\n");
  // The subtype must equal one of the codes exactly: 2.5 is not rounded to a neighbour but
  // reported as unknown.
  EXPECT_EQ(subtype(2.5), "Molecular Subtype = Unknown \n\n");
  const auto survival = SurvivalApplication().resultLine;
  EXPECT_EQ(survival(0.5), "SPI = 0.5\n\n");
  // Numbers appear with six significant digits, as C++ streams print them by default, so 1234567
  // is shortened to 1.23457e+06 and very small values switch to exponent form.
  EXPECT_EQ(survival(1234567.0), "SPI = 1.23457e+06\n\n");
  EXPECT_EQ(survival(0.00001), "SPI = 1e-05\n\n");
}

// An empty answer is the sign of a failed prediction. Which box reports it depends on the
// application: EGFRvIII uses the error box, while survival puts its failure text into the result
// box. No help page opens, as the inputs were in order.
TEST(ModelApplicationRun, FailuresNameTheLogFileInTheApplicationsBox)
{
  const std::string input = makeInputFolder();
  const std::string output = tevra_testing::MakeScratchDir("out");
  RecordedPredictor predictor; // empty answer: the run failed
  {
    RecordedMessages messages;
    RecordedHelp help;
    RunModelPrediction(EGFRvIIIApplication(), predictor, messages, help, makeModelFolder(egfrFiles), input, output,
                       "/home/u/log.txt");
    EXPECT_EQ(messages.errors, std::vector<std::string>{ "EGFRvIII model did not finish as expected, please see log "
                                                         "file for details: /home/u/log.txt" });
    EXPECT_TRUE(help.pages.empty());
  }
  {
    RecordedMessages messages;
    RecordedHelp help;
    RunModelPrediction(SurvivalApplication(), predictor, messages, help,
                       makeModelFolder({ "/Survival_SVM_Model6.csv", "/Survival_SVM_Model18.csv",
                                         "/Survival_ZScore_Std.csv", "/Survival_ZScore_Mean.csv" }),
                       input, output, "/log");
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_EQ(messages.results, std::vector<std::string>{
                                  "Survival model did not finish as expected, please see log file for details: /log" });
  }
}

TEST(ModelApplicationRun, SubjectsLeftOutAreNamedInTheBoxAndTheLog)
{
  const std::string input = makeInputFolder();
  // Two further subjects each lose one required file, for two different reasons. Beside them stays
  // the complete "subject", so the run can go on with what is left.
  glioblastoma_testing::WriteCompleteSubjectFolder(input, "noFlair");
  ::remove((input + "/noFlair/CONVENTIONAL/s_flair.img").c_str());
  glioblastoma_testing::WriteCompleteSubjectFolder(input, "zNoFeatures");
  ::remove((input + "/zNoFeatures/features.csv").c_str());
  const std::string model = makeModelFolder(egfrFiles);
  const std::string output = tevra_testing::MakeScratchDir("out");
  // The paragraph is written once and expected from both prediction and training, with the names
  // in alphabetical order. The log gets one line per subject, starting with the application's
  // name.
  const std::string paragraph = "\n\n2 subjects were left out for missing files:\nnoFlair: no FLAIR image in "
                                "CONVENTIONAL\nzNoFeatures: no readable features.csv\n";
  const std::vector<std::string> logLines = {
    "EGFRvIII detection: subject 'noFlair' left out: no FLAIR image in CONVENTIONAL",
    "EGFRvIII detection: subject 'zNoFeatures' left out: no readable features.csv"
  };
  RecordedPredictor predictor;
  predictor.answer = { 1.0 };
  {
    RecordedMessages messages;
    RecordedHelp help;
    RunModelPrediction(EGFRvIIIApplication(), predictor, messages, help, model, input, output, "/log");
    ASSERT_EQ(messages.results.size(), 1u);
    // Compares the end of the message with the paragraph. The minimum keeps the unsigned
    // subtraction from wrapping when the message is shorter: the start is then 0 and the
    // comparison fails normally instead of substr throwing.
    EXPECT_EQ(messages.results[0].substr(messages.results[0].size() - std::min(messages.results[0].size(),
                                                                               paragraph.size())),
              paragraph);
    EXPECT_EQ(messages.logs, logLines);
    // Leaving subjects out must also take them out of the predictor's list, not just name them in
    // the box.
    ASSERT_EQ(predictor.lastSubjects.size(), 1u);
  }
  {
    RecordedMessages messages;
    RecordedHelp help;
    RunModelTraining(EGFRvIIIApplication(), predictor, messages, help, input, output, "/log");
    ASSERT_EQ(messages.results.size(), 1u);
    // For training the paragraph may stand anywhere in the message, so this check is looser than
    // the one for prediction.
    EXPECT_NE(messages.results[0].find(paragraph), std::string::npos) << messages.results[0];
    EXPECT_EQ(messages.logs, logLines);
  }
  {
    // With none left, the refusal itself names them.
    ::remove((input + "/subject/features.csv").c_str());
    // This block has to come last, because it damages the shared input folder for good. All three
    // subjects are now incomplete, "subject" is listed between the other two by name, and the text
    // arrives as an error instead of a result.
    RecordedMessages messages;
    RecordedHelp help;
    RunModelPrediction(EGFRvIIIApplication(), predictor, messages, help, model, input, output, "/log");
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], "No patient inside the given input directory has required scans\n\n3 subjects "
                                  "were left out for missing files:\nnoFlair: no FLAIR image in CONVENTIONAL\n"
                                  "subject: no readable features.csv\nzNoFeatures: no readable features.csv\n");
    EXPECT_EQ(messages.logs.size(), 3u);
  }
}

// Training takes no model folder, so its first check is the input folder. The predictor is shared
// by the three blocks and its counter keeps rising, which is why the check for zero calls belongs
// in the first one.
TEST(ModelApplicationTraining, ChecksInputsThenReportsTheFlag)
{
  const std::string input = makeInputFolder();
  const std::string output = tevra_testing::MakeScratchDir("out");
  RecordedPredictor predictor;
  {
    RecordedMessages messages;
    RecordedHelp help;
    RunModelTraining(EGFRvIIIApplication(), predictor, messages, help, "", output, "/log");
    EXPECT_EQ(messages.errors, std::vector<std::string>{ "Please provide path of a directory having input images" });
    EXPECT_EQ(help.pages, std::vector<std::string>{ "Glioblastoma_EGFRvIII.html" });
    EXPECT_EQ(predictor.calls, 0);
  }
  {
    RecordedMessages messages;
    RecordedHelp help;
    RunModelTraining(EGFRvIIIApplication(), predictor, messages, help, input, output, "/log");
    EXPECT_EQ(messages.results, std::vector<std::string>{ "An EGFRvIII model has been prepared and saved. \n\nInput "
                                                          "Directory = " +
                                                          input + "\nOutput Directory = " + output });
  }
  {
    RecordedMessages messages;
    RecordedHelp help;
    // The inputs are the same as in the block before; the returned flag alone turns the result
    // into an error. As with a failed prediction, the message points to the log file and no help
    // page opens.
    predictor.trained = false;
    RunModelTraining(EGFRvIIIApplication(), predictor, messages, help, input, output, "/log");
    EXPECT_EQ(messages.errors, std::vector<std::string>{ "EGFRvIII model training did not finish as expected, please "
                                                         "see log file for details: /log" });
    EXPECT_TRUE(help.pages.empty());
  }
}
} // namespace
