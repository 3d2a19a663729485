/*
 * Runs prediction and training for the survival, EGFRvIII and molecular subtype applications,
 * which differ only in a constant ModelApplication table of texts, model files and result wording.
 * A prediction checks the model folder, its version and its files, then shares the folder checks
 * and the subject scan with training, and finally calls the predictor and words its answer. The
 * version check and the report of left-out subjects are also used by the recurrence and
 * pseudo-progression runs.
 */
#include "ModelApplicationRuns.h"

#include "FileSystem.h"
#include "ModelVersion.h"
#include "ToolkitError.h"

#include <fstream>
#include <locale>
#include <sstream>

namespace GlioblastomaRuns
{
namespace
{
bool readable(const std::string& path)
{
  // Opening the file is the whole test: an empty file passes, while a missing one and one without
  // read permission fail alike. The stream closes itself on return.
  std::ifstream file(path);
  return file.good();
}

// Six significant digits, exponent notation only for very small or large values.
std::string generalNumber(double value)
{
  // The classic locale keeps the decimal point and leaves out digit grouping whatever the
  // program's global locale is. For example 0.123456789 becomes "0.123457" and 1234567 becomes
  // "1.23457e+06".
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// The input and output checks shared by prediction and training; the subject
// list, or false after the message and help page of the failing check.
bool checkFoldersAndScan(const ModelApplication& application, ApplicationMessages& messages, HelpPresenter& help,
                         const std::string& inputFolder, const std::string& outputFolder,
                         std::vector<SubjectMap>& subjects, std::string& leftOutText)
{
  // Returns false so that a failing check can report and leave the function in one statement.
  auto fail = [&](const std::string& text)
  {
    messages.Error(text);
    help.ShowHelpPage(application.helpPage);
    return false;
  };
  if (inputFolder.empty())
    return fail("Please provide path of a directory having input images");
  if (!orvel::isDir(inputFolder))
    return fail("The given input directory does not exist");
  if (outputFolder.empty())
    return fail("Please provide path of a directory to save output");
  // Reached only with an existing input folder and a non-empty output path, so a refused input
  // never leaves a new output folder. Exceptions other than ToolkitError are not handled here.
  try
  {
    orvel::ensureFolder(outputFolder);
  }
  catch (const orvel::ToolkitError& error)
  {
    return fail(error.what());
  }
  GlioblastomaSubjects::LeftOutSubjects leftOut;
  // All the applications run through this function use the survival scan, so what qualifies a
  // subject does not depend on the table.
  subjects = GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(inputFolder, &leftOut);
  // Filled before the test for an empty list, so that the failure message can also say which
  // subjects were left out.
  leftOutText = ReportLeftOutSubjects(messages, application.name, leftOut);
  if (subjects.empty())
    return fail("No patient inside the given input directory has required scans" + leftOutText);
  return true;
}
} // namespace

std::string ReportLeftOutSubjects(ApplicationMessages& messages, const std::string& what,
                                  const GlioblastomaSubjects::LeftOutSubjects& leftOut)
{
  // An empty text lets the callers append the result to their messages unconditionally.
  if (leftOut.empty())
    return "";
  for (const auto& [subject, reason] : leftOut)
    messages.Log(what + ": subject '" + subject + "' left out: " + reason);
  // With one subject left out the text starts "1 subject was left out", with three "3 subjects
  // were left out"; the blank line in front separates it from the message it is appended to.
  return "\n\n" + std::to_string(leftOut.size()) + (leftOut.size() == 1 ? " subject was" : " subjects were") +
         " left out for missing files:\n" + GlioblastomaSubjects::LeftOutText(leftOut);
}

const ModelApplication& SurvivalApplication()
{
  // Each inner list of model files is a set of alternatives, and each list must be satisfied: here
  // a CSV or an XML file for both models, plus the two z-score files. The names start with a slash
  // because they are appended directly to the folder. Values are matched to the fields of
  // ModelApplication by position.
  static const ModelApplication application{
    "Glioblastoma_Survival.html",
    { { "/Survival_SVM_Model6.csv", "/Survival_SVM_Model6.xml" },
      { "/Survival_SVM_Model18.csv", "/Survival_SVM_Model18.xml" },
      { "/Survival_ZScore_Std.csv" },
      { "/Survival_ZScore_Mean.csv" } },
    "Survival model did not finish as expected, please see log file for details: ",
    false,
    "A Survival Prediction Index (SPI) has been calculated for the given subjects by applying the specified model. "
    "\n\n",
    [](double value) { return "SPI = " + generalNumber(value) + "\n\n"; },
    "SPI index saved in 'results.csv' file in the output directory. \n\n",
    "A Survival Prediction Index (SPI) model has been prepared and saved. \n\nInput Directory = ",
    "Survival Training did not finish as expected, please see log file for details: ",
    "Survival prediction"
  };
  return application;
}

const ModelApplication& EGFRvIIIApplication()
{
  // The true after the failure text sends a failed prediction to the error box; the other two
  // tables have false there and show it as a result.
  static const ModelApplication application{
    "Glioblastoma_EGFRvIII.html",
    { { "/EGFRvIII_SVM_Model.csv", "/EGFRvIII_SVM_Model.xml" },
      { "/EGFRvIII_ZScore_Std.csv" },
      { "/EGFRvIII_ZScore_Mean.csv" } },
    "EGFRvIII model did not finish as expected, please see log file for details: ",
    true,
    "EGFRvIII mutation detection has been done for the given subjects by applying the specified model. \n\n",
    [](double value)
    {
      // NaN compares false, so it reads "Not detected".
      return value > 0 ? std::string("EGFRvIII Mutation = Detected. \n\n")
                       : std::string("EGFRvIII Mutation = Not detected. \n\n");
    },
    "Result saved in 'results.csv' file in the output directory. \n\n",
    "An EGFRvIII model has been prepared and saved. \n\nInput Directory = ",
    "EGFRvIII model training did not finish as expected, please see log file for details: ",
    "EGFRvIII detection"
  };
  return application;
}

const ModelApplication& MolecularSubtypeApplication()
{
  // Each of the four classifiers stands in a list of its own, so all four must be present and none
  // can replace another.
  static const ModelApplication application{
    "Glioblastoma_MolecularSubtype.html",
    // The stored model files spell the subtype "Messenchymal".
    { { "/ProneuralModelFile.xml" },
      { "/NeuralModelFile.xml" },
      { "/MessenchymalModelFile.xml" },
      { "/ClassicalModelFile.xml" },
      { "/Molecular_ZScore_Std.csv" },
      { "/Molecular_ZScore_Mean.csv" } },
    "Molecular subtype model did not finish as expected, please see log file for details: ",
    false,
    "A Molecular Subtype has been calculated for the given subjects by applying the specified model. \n\n",
    [](double value)
    {
      // The comparison is exact: 2 gives "Neural", while 0, 2.5 or NaN match no case and give
      // "Unknown".
      const char* name = value == 1   ? "Proneural"
                         : value == 2 ? "Neural"
                         : value == 3 ? "Mesenchymal"
                         : value == 4 ? "Classical"
                                      : "Unknown";
      return std::string("Molecular Subtype = ") + name + " \n\n";
    },
    "Molecular subtype saved in 'results.csv' file in the output directory. \n\n",
    "A Molecular Subtype Prediction model has been prepared and saved. \n\nInput Directory = ",
    "Molecular Subtype Training did not finish as expected, please see log file for details: ",
    "Molecular subtype prediction"
  };
  return application;
}

bool ModelVersionCompatible(const std::string& modelFolder)
{
  const std::string versionFile = modelFolder + "/VERSION.yaml";
  // A model folder without a version file is accepted, and so is a folder that does not exist.
  // Callers therefore need their own test for existence.
  if (!readable(versionFile))
    return true;
  try
  {
    return orvel::IsCompatible(versionFile);
  }
  catch (const std::exception&)
  {
    return false; // unreadable, not YAML, a key missing or a value that is no version
  }
}

bool HasModelFiles(const ModelApplication& application, const std::string& modelFolder)
{
  // One readable file is enough for a group, and the first group without one decides the answer.
  // Only the presence of the files is tested, not their content.
  for (const auto& group : application.modelFiles)
  {
    bool found = false;
    for (const std::string& file : group)
      found = found || readable(modelFolder + file);
    if (!found)
      return false;
  }
  return true;
}

void RunModelPrediction(const ModelApplication& application, ModelPredictor& predictor, ApplicationMessages& messages,
                        HelpPresenter& help, const std::string& modelFolder, const std::string& inputFolder,
                        const std::string& outputFolder, const std::string& logFile)
{
  auto failWithHelp = [&](const std::string& text)
  {
    messages.Error(text);
    help.ShowHelpPage(application.helpPage);
  };
  if (modelFolder.empty())
    return failWithHelp("Please provide path of a directory having SVM model");
  // Has to be tested separately, since the version check that follows would accept a missing
  // folder.
  if (!orvel::isDir(modelFolder))
    return failWithHelp("The given SVM model directory does not exist");
  // Unlike the neighbouring checks this one shows no help page.
  if (!ModelVersionCompatible(modelFolder))
    return messages.Error("The version of model is incompatible with this version of Tevra.");
  if (!HasModelFiles(application, modelFolder))
    return failWithHelp("The given SVM model directory does not have all the model files");
  std::vector<SubjectMap> subjects;
  std::string leftOut;
  // The helper has already shown the message for its failing check, so the run just ends.
  if (!checkFoldersAndScan(application, messages, help, inputFolder, outputFolder, subjects, leftOut))
    return;

  const std::vector<double> result = predictor.Predict(modelFolder, inputFolder, subjects, outputFolder);
  // An empty result is the predictor's sign of failure. Returning here also protects the call of
  // front() below, which needs at least one value.
  if (result.empty())
  {
    const std::string text = application.predictionFailureText + logFile;
    if (application.predictionFailureIsError)
      messages.Error(text);
    else
      messages.Result(text);
    return;
  }
  // The box shows the first subject; every subject's value is in results.csv.
  messages.Result(application.introduction + application.resultLine(result.front()) + application.savedLine +
                  "Input Directory = " + inputFolder + "\nOutput Directory = " + outputFolder +
                  "\nModel Directory = " + modelFolder + leftOut);
}

void RunModelTraining(const ModelApplication& application, ModelPredictor& predictor, ApplicationMessages& messages,
                      HelpPresenter& help, const std::string& inputFolder, const std::string& outputFolder,
                      const std::string& logFile)
{
  // No model folder is involved in training, so the version and model file checks have no
  // counterpart here and the run begins with the shared folder checks.
  std::vector<SubjectMap> subjects;
  std::string leftOut;
  if (!checkFoldersAndScan(application, messages, help, inputFolder, outputFolder, subjects, leftOut))
    return;
  // The training texts end with their own label or separator, so the input folder or the log file
  // can follow directly.
  if (predictor.Train(inputFolder, subjects, outputFolder))
    messages.Result(application.trainingText + inputFolder + "\nOutput Directory = " + outputFolder + leftOut);
  else
    messages.Error(application.trainingFailureText + logFile);
}
} // namespace GlioblastomaRuns
