// The pseudo-progression estimator end to end: a training run on four small synthetic subjects
// writes a complete model folder, and prediction with it scores subjects independently of each
// other.
#include "PseudoProgressionEstimator.h"

#include "FileSystem.h"
#include "GlioblastomaTestImages.h"
#include "NumberText.h"
#include "PseudoProgressionSubjects.h"
#include "RunProgressRecord.h"
#include "ScratchHome.h"
#include "SubjectFixtures.h"
#include "SubjectModelSupport.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <set>

namespace
{
using namespace glioblastoma_testing;
using tevra_testing::ReadTextFile;

std::vector<std::string> FileLines(const std::string& path)
{
  return Lines(ReadTextFile(path));
}

// Every line of the file has this many comma-separated values.
void ExpectTable(const std::string& path, std::size_t lines, std::size_t values)
{
  // A fatal assertion leaves just this helper, and the calling test goes on. It keeps a wrong line
  // count from being followed by a message for each line.
  const auto text = FileLines(path);
  ASSERT_EQ(text.size(), lines) << path;
  for (const auto& line : text)
  {
    ASSERT_EQ(Fields(line).size(), values) << path;
  }
}

// Gives one value per cell in cell order. On a results line the subject name also takes a place,
// so the scores sit at indexes 1 and 2.
std::vector<double> Numbers(const std::string& line)
{
  std::vector<double> values;
  for (const auto& field : Fields(line))
  {
    values.push_back(NumberText::CellToDouble(field));
  }
  return values;
}

// The lines of a subject (by name) in a feature table or results file.
std::string LineOf(const std::string& path, const std::string& subject)
{
  for (const auto& line : FileLines(path))
  {
    // The comma is part of the prefix, so the name train1 would not match a line that starts with
    // train10. The first matching line wins.
    if (line.rfind(subject + ",", 0) == 0)
    {
      return line;
    }
  }
  return "no line of " + subject;
}

// Four subjects: class codes 1 and 2 (pseudo-progression) and 5 and 6 (recurrence).
struct TrainedFolder
{
  std::string subjectFolder = tevra_testing::MakeScratchDir("subjects");
  std::string modelFolder = tevra_testing::MakeScratchDir("model");
  std::vector<PseudoSubject> subjects;
  bool trained = false;
  // The estimator is local to the constructor; the record is a member so that a test can examine
  // it after training.
  RunProgressRecord progress;

  // Training runs to its end inside the constructor. Fatal assertions cannot be used in a
  // constructor, so the outcome goes into trained, which a test has to check before it uses
  // modelFolder.
  TrainedFolder()
  {
    // The two classes alternate in the list. The scoring loop at the end of the training test
    // repeats these codes and must keep the same order.
    const double codes[] = { 1, 5, 2, 6 };
    for (int i = 0; i < 4; ++i)
    {
      subjects.push_back(WritePseudoProgressionSubject(subjectFolder, "train" + std::to_string(i), i, codes[i]));
    }
    PseudoProgressionEstimator estimator;
    estimator.m_ProgressObserver = progress.Observer();
    trained = estimator.TrainNewModelOnGivenData(subjects, modelFolder, true, true, true, true);
  }
};

// Trains once and uses that model folder for all later steps, because training is needed for each
// of them: first the stored files are checked, then predictions are compared with one another, and
// last the training subjects are scored.
TEST(PseudoProgressionTraining, WritesEveryModelFileWithItsShapeAndScoresSubjectsIndependently)
{
  PrepareDailyLog();
  TrainedFolder training;
  ASSERT_TRUE(training.trained) << ReadTextFile(dailyLogFile);
  const std::string& model = training.modelFolder;
  // Told subject by subject in both passes (the region curves, then the
  // features), and after the reductions.
  training.progress.ExpectMovedForward(2 * training.subjects.size() + 1);

  // Reduction parameters.
  ExpectTable(model + "/PCA_PERF.csv", 45, 45);
  ExpectTable(model + "/Mean_PERF.csv", 1, 45);
  // The line ends in a comma and a line feed, yet it counts as 45 values above, so the trailing
  // comma adds no empty field.
  EXPECT_EQ(ReadTextFile(model + "/Mean_PERF.csv").substr(ReadTextFile(model + "/Mean_PERF.csv").size() - 2), ",\n");
  // 5865 rows are 23 x 255, which matches the 23 mean lines of 255 values next to them.
  ExpectTable(model + "/PCA_Others.csv", 5865, 255);
  ExpectTable(model + "/Mean_Others.csv", 23, 255);
  // Feature tables: header plus one line per subject, in list order.
  for (const char* table : { "/RawFeatures.csv", "/ScaledFeatures.csv" })
  {
    const auto lines = FileLines(model + table);
    ASSERT_EQ(lines.size(), 5u) << table;
    // 1040 features plus the subject name in the first column.
    EXPECT_EQ(Fields(lines[0]).size(), 1041u);
    EXPECT_EQ(Fields(lines[0]).back(), "PCA10_PCA_10");
    for (int i = 0; i < 4; ++i)
    {
      EXPECT_EQ(Fields(lines[i + 1]).size(), 1041u);
      EXPECT_EQ(Fields(lines[i + 1]).front(), "train" + std::to_string(i));
    }
  }
  for (const char* table : { "/SelectedFeatures_PSU.csv", "/SelectedFeatures_REC.csv" })
  {
    // The header and four subjects make 5 lines; the name and 208 selected features make 209
    // values.
    ExpectTable(model + table, 5, 209);
  }
  // Selections: 208 distinct column numbers, one per line, no line feed after the last.
  for (const char* selection : { "/PSP_SelectedFeatures_PSU.csv", "/PSP_SelectedFeatures_REC.csv" })
  {
    const std::string text = ReadTextFile(model + selection);
    EXPECT_NE(text.back(), '\n');
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 208u);
    std::set<double> columns;
    for (const auto& line : lines)
    {
      const auto values = Numbers(line);
      ASSERT_EQ(values.size(), 1u);
      // Column numbers are 0-based, so 1039 is the last one, PCA10_PCA_10 in the header.
      EXPECT_TRUE(values[0] >= 0 && values[0] < 1040 && values[0] == std::floor(values[0]));
      columns.insert(values[0]);
    }
    EXPECT_EQ(columns.size(), 208u);
  }
  // Z-score parameters: one line of 1040 values, each the exact column mean / deviation of the raw
  // rows (checked against the raw table within its six decimals; the stored value itself is exact).
  const auto raw = FileLines(model + "/RawFeatures.csv");
  const auto means = Numbers(FileLines(model + "/PSU_ZScore_Mean.csv").at(0));
  const auto deviations = Numbers(FileLines(model + "/PSU_ZScore_Std.csv").at(0));
  ASSERT_EQ(means.size(), 1040u);
  ASSERT_EQ(deviations.size(), 1040u);
  // Shows that the data can tell exact storage from rounding: at least one mean has to lose digits
  // when written with six decimals.
  bool someValueNeedsMoreThanSixDecimals = false;
  for (std::size_t column = 0; column < 1040; ++column)
  {
    std::vector<double> values;
    for (int i = 1; i <= 4; ++i)
    {
      // Row 0 of the raw table is the header and cell 0 of a row is the subject name, hence the
      // start at 1 and the column + 1.
      values.push_back(NumberText::CellToDouble(Fields(raw[i])[column + 1]));
    }
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / 4;
    // One NaN among the four subjects makes the whole mean NaN. For such a column the stored mean
    // is expected to be 0.
    if (std::isnan(mean))
    {
      EXPECT_EQ(means[column], 0.0) << column;
      continue;
    }
    // The raw cells are rounded to six decimals, which can move their mean by up to half a
    // millionth. The relative part allows for summation error in large values.
    EXPECT_NEAR(means[column], mean, 1e-6 + 1e-9 * std::fabs(mean)) << column;
    someValueNeedsMoreThanSixDecimals =
      someValueNeedsMoreThanSixDecimals || NumberText::Fixed6(means[column]) != NumberText::Shortest(means[column]);
  }
  EXPECT_TRUE(someValueNeedsMoreThanSixDecimals);
  EXPECT_TRUE(orvel::fileExists(model + "/PSU_SVM_Model.xml"));
  EXPECT_TRUE(orvel::fileExists(model + "/REC_SVM_Model.xml"));

  // Prediction: the training subjects come out on the side of their class, and two subjects give
  // the same lines alone and together.
  const std::string subjects = tevra_testing::MakeScratchDir("new");
  const std::vector<PseudoSubject> fresh = { WritePseudoProgressionSubject(subjects, "newA", 1, 2),
                                             WritePseudoProgressionSubject(subjects, "newB", 2, 6) };
  PseudoProgressionEstimator estimator;
  RunProgressRecord prediction;
  estimator.m_ProgressObserver = prediction.Observer();
  const std::string both = tevra_testing::MakeScratchDir("both");
  ASSERT_TRUE(
    estimator.PseudoProgressionEstimateOnExistingModel(fresh, model, subjects, both, false, false, false, false))
    << ReadTextFile(dailyLogFile);
  // Two reports per subject, 4 in all; the extra report that training gives after its reductions
  // does not occur here.
  prediction.ExpectMovedForward(2 * fresh.size());
  // The same estimator is used for more runs below, and their reports must not reach the record
  // that has just been checked.
  estimator.m_ProgressObserver = nullptr;
  const auto results = FileLines(both + "/results.csv");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], "SubjectName,Score (Pseudo), Score (Recurrence)");
  for (std::size_t k = 0; k < 2; ++k)
  {
    // Results keep the order of the input list, which the comparison of names with fresh[k] relies
    // on.
    const auto fields = Fields(results[k + 1]);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], fresh[k].at(TEVRA::SUDOID));
  }
  std::string alone0;
  for (std::size_t k = 0; k < 2; ++k)
  {
    const std::string alone = tevra_testing::MakeScratchDir("alone");
    // Keeps the output folder of the first subject's run, which the comparison with the fractional
    // selection needs after the loop.
    alone0 = k == 0 ? alone : alone0;
    // The four flags are all true here and all false in the joint run, so equal lines also show
    // that the flags do not change these values.
    ASSERT_TRUE(
      estimator.PseudoProgressionEstimateOnExistingModel({ fresh[k] }, model, subjects, alone, true, true, true, true));
    const std::string& name = fresh[k].at(TEVRA::SUDOID);
    for (const char* file : { "/results.csv", "/RawFeatures.csv", "/ScaledFeatures.csv",
                              "/PSU_ScaledSelectedFeatures.csv", "/REC_ScaledSelectedFeatures.csv" })
    {
      // Rows are found by name because their positions differ: newB is the second subject in the
      // joint run and the first one here.
      EXPECT_EQ(LineOf(alone + file, name), LineOf(both + file, name)) << file;
      // The header and one subject: no row of another run may appear in the tables.
      EXPECT_EQ(FileLines(alone + file).size(), 2u) << file;
    }
  }
  for (const char* table : { "/PSU_ScaledSelectedFeatures.csv", "/REC_ScaledSelectedFeatures.csv" })
  {
    ExpectTable(both + table, 3, 209);
  }

  // Stored column numbers are truncated toward zero: 17.9 selects column 17.
  const std::string fractional = tevra_testing::MakeScratchDir("fractional");
  // The selections are rewritten in a copy, because the trained folder is needed unchanged for the
  // last prediction.
  for (const auto& entry : std::filesystem::directory_iterator(model))
  {
    std::filesystem::copy_file(entry.path(), fractional + "/" + entry.path().filename().string());
  }
  for (const char* selection : { "/PSP_SelectedFeatures_PSU.csv", "/PSP_SelectedFeatures_REC.csv" })
  {
    std::string text;
    for (const auto& line : FileLines(model + selection))
    {
      // Adding 0.9 separates truncation from rounding: 17 is stored as 17.900000 and must still
      // select 17, while rounding would select 18. The line feed goes in front of each line but
      // the first, so none follows the last.
      text += (text.empty() ? "" : "\n") + NumberText::Fixed6(Numbers(line).at(0) + 0.9) + ",";
    }
    tevra_testing::WriteTextFile(fractional + selection, text);
  }
  const std::string truncated = tevra_testing::MakeScratchDir("truncated");
  ASSERT_TRUE(estimator.PseudoProgressionEstimateOnExistingModel({ fresh[0] }, fractional, subjects, truncated, true,
                                                                 true, true, true));
  // The entire file must match, header included, so one wrongly chosen column that changes a score
  // is noticed.
  EXPECT_EQ(ReadTextFile(truncated + "/results.csv"), ReadTextFile(alone0 + "/results.csv"));

  const std::string again = tevra_testing::MakeScratchDir("again");
  ASSERT_TRUE(estimator.PseudoProgressionEstimateOnExistingModel(training.subjects, model, subjects, again, true, true,
                                                                 true, true));
  const double codes[] = { 1, 5, 2, 6 };
  for (int i = 0; i < 4; ++i)
  {
    // The + 1 skips the header; index 0 of the numbers belongs to the subject name.
    const auto scores = Numbers(FileLines(again + "/results.csv").at(static_cast<std::size_t>(i) + 1));
    ASSERT_EQ(scores.size(), 3u);
    const bool pseudo = codes[i] < 3;
    // Codes 1 and 2 need a positive first score and a second score that is not positive; codes 5
    // and 6 need the reverse.
    EXPECT_EQ(scores[1] > 0, pseudo) << i;
    EXPECT_EQ(scores[2] > 0, !pseudo) << i;
  }
}
} // namespace

namespace
{
TEST(PseudoProgressionTraining, ZScoreParametersAreStoredAsTextThatReadsBackExactly)
{
  // Values that fixed six-decimal text would spoil: 1/3 would come back as 0.333333 and 1e-300 as
  // 0.
  const std::vector<double> values = { 0.1, 1.0 / 3, 1e-300, -2.5e10, 123456.789012345678, 0.0 };
  const std::string line = SubjectModelSupport::RoundTripValueLine(values);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.substr(line.size() - 2), ",\n");
  // Just the line feed is cut off. The trailing comma stays and must not produce a seventh value.
  const auto read = Numbers(line.substr(0, line.size() - 1));
  ASSERT_EQ(read.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k)
  {
    EXPECT_EQ(read[k], values[k]) << line;
  }
}

// Gives each damage case its own folder, so that spoiling one copy leaves the trained model and
// the other cases alone. It copies the entries directly in the folder and does not descend into
// subfolders.
std::string CopyOfFolder(const std::string& model)
{
  const std::string copy = tevra_testing::MakeScratchDir("modelcopy");
  for (const auto& entry : std::filesystem::directory_iterator(model))
  {
    std::filesystem::copy_file(entry.path(), copy + "/" + entry.path().filename().string());
  }
  return copy;
}

// Keeps the first keep bytes; a file that is already shorter stays as it is.
void CutFile(const std::string& path, std::size_t keep)
{
  tevra_testing::WriteTextFile(path, ReadTextFile(path).substr(0, keep));
}

TEST(PseudoProgressionPrediction, AMissingShortOrDamagedModelFileFailsTheRunWithoutResults)
{
  PrepareDailyLog();
  TrainedFolder training;
  ASSERT_TRUE(training.trained) << ReadTextFile(dailyLogFile);
  // spoil receives the path of a copied model folder, and logged is a piece of text that the
  // failed run must add to the daily log.
  struct Case
  {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* logged;
  };
  const auto remove = [](const char* file)
  { return [=](const std::string& folder) { std::remove((folder + "/" + file).c_str()); }; };
  // The text is captured by value, so each case owns its content after this helper has returned.
  const auto replace = [](const char* file, std::string text)
  { return [=](const std::string& folder) { tevra_testing::WriteTextFile(folder + "/" + file, text); }; };
  std::string selection = ReadTextFile(training.modelFolder + "/PSP_SelectedFeatures_PSU.csv");
  // No line feed follows the last line, so the last one found stands before the final column
  // number. Cutting there leaves 207 of the 208 columns.
  const std::string oneColumnLess = selection.substr(0, selection.rfind('\n'));
  // The cut lengths are short enough to lose values. A value and its comma take at least 2 bytes,
  // so 2000 bytes hold at most 1000 of the 1040 means. The two bad selections also contain the
  // valid column 3, so a single number outside 0 to 1039 is enough to fail the run.
  const Case cases[] = {
    { "pseudo-progression model missing", remove("PSU_SVM_Model.xml"), "PSU_SVM_Model.xml. Error code : " },
    { "recurrence model missing", remove("REC_SVM_Model.xml"), "REC_SVM_Model.xml. Error code : " },
    { "recurrence model cut short", [](const std::string& f) { CutFile(f + "/REC_SVM_Model.xml", 600); },
      "Error caught during testing: " },
    { "means cut short", [](const std::string& f) { CutFile(f + "/PSU_ZScore_Mean.csv", 2000); },
      "PSU_ZScore_Mean.csv. Error code : " },
    { "deviations missing", remove("PSU_ZScore_Std.csv"), "PSU_ZScore_Std.csv. Error code : " },
    { "selection past the last column", replace("PSP_SelectedFeatures_REC.csv", "3,\n1040,"),
      "PSP_SelectedFeatures_REC.csv. Error code : " },
    { "negative selection", replace("PSP_SelectedFeatures_PSU.csv", "-1,\n3,"),
      "PSP_SelectedFeatures_PSU.csv. Error code : " },
    { "selection one column short of the model", replace("PSP_SelectedFeatures_PSU.csv", oneColumnLess),
      "takes 208 features" },
    { "histogram reductions cut short", [](const std::string& f) { CutFile(f + "/PCA_Others.csv", 100000); },
      "PCA_Others.csv" },
    { "perfusion mean missing", remove("Mean_PERF.csv"), "Mean_PERF.csv" },
  };
  const std::string subjects = tevra_testing::MakeScratchDir("scored");
  const std::vector<PseudoSubject> one = { WritePseudoProgressionSubject(subjects, "one", 1, 2) };
  for (const auto& c : cases)
  {
    const std::string model = CopyOfFolder(training.modelFolder);
    c.spoil(model);
    const std::string output = tevra_testing::MakeScratchDir("output");
    // Planted so that the check below proves more than that nothing was written: a failed run must
    // also remove results left by an earlier one.
    tevra_testing::WriteTextFile(output + "/results.csv", "stale results\n");
    // The log grows from case to case. Searching just the text added after this point keeps a
    // message of an earlier case from satisfying a later one.
    const std::size_t logBefore = ReadTextFile(dailyLogFile).size();
    PseudoProgressionEstimator estimator;
    EXPECT_FALSE(
      estimator.PseudoProgressionEstimateOnExistingModel(one, model, subjects, output, true, true, true, true))
      << c.name;
    EXPECT_FALSE(orvel::fileExists(output + "/results.csv")) << c.name;
    const std::string logged = ReadTextFile(dailyLogFile).substr(logBefore);
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
  }
}

TEST(PseudoProgressionTraining, ASubjectThatCannotBeLoadedFailsTheRunByName)
{
  PrepareDailyLog();
  // shape acts while the subject is written and spoil changes it afterwards. perfusionWritten
  // tells whether the failure comes after PCA_PERF.csv has been stored.
  struct Case
  {
    const char* name;
    PseudoSubjectShape shape;
    std::function<void(PseudoSubject&)> spoil;
    const char* logged;
    bool perfusionWritten;
  };
  const auto none = [](PseudoSubject&) {};
  const Case cases[] = {
    { "short perfusion series", { 30, false }, none, "30 time points", false },
    { "no label-1 voxel", { 45, true }, none, "holds no voxel labelled 1", false },
    { "perfusion series missing", {}, [](PseudoSubject& s) { s[TEVRA::PERFUSION] += ".gone"; }, "PERFUSION", false },
    { "no T2 entry", {}, [](PseudoSubject& s) { s.erase(TEVRA::T2); }, "has no T2 image", false },
    { "unreadable pSR map",
      {},
      [](PseudoSubject& s) { tevra_testing::WriteTextFile(s[TEVRA::pSR], "not an image"); },
      "pSR image",
      true },
    { "class code file without a value",
      {},
      [](PseudoSubject& s) { tevra_testing::WriteTextFile(s[TEVRA::FEAT], "\n"); },
      "holds no value",
      true },
    { "scan on another grid",
      {},
      [](PseudoSubject& s)
      {
        // Replaces the scan with a readable image of 10 x 10 x 5 voxels, so the run fails on the
        // grid and not on reading the file.
        s[TEVRA::FLAIR] =
          WriteNifti(MakeImage({ 10, 10, 5 }), std::filesystem::path(s[TEVRA::FLAIR]).parent_path(), "small.nii.gz");
      },
      "another voxel grid",
      true },
  };
  for (const auto& c : cases)
  {
    const std::string folder = tevra_testing::MakeScratchDir("broken");
    // The good subject comes first, so the bad one has the 0-based index 1 that the log message is
    // expected to name.
    std::vector<PseudoSubject> subjects = { WritePseudoProgressionSubject(folder, "good", 0, 1),
                                            WritePseudoProgressionSubject(folder, "bad", 1, 5, c.shape) };
    c.spoil(subjects[1]);
    const std::string output = tevra_testing::MakeScratchDir("out");
    const std::size_t logBefore = ReadTextFile(dailyLogFile).size();
    PseudoProgressionEstimator estimator;
    EXPECT_FALSE(estimator.TrainNewModelOnGivenData(subjects, output, true, true, true, true)) << c.name;
    const std::string logged = ReadTextFile(dailyLogFile).substr(logBefore);
    EXPECT_NE(logged.find("Subject 1 ('bad'): "), std::string::npos) << c.name << ": " << logged;
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
    // Faults in the perfusion series, the labels or a missing T2 entry stop the run before this
    // file exists. An unreadable pSR map, an empty class code file or another grid is found later,
    // when the file is already there.
    EXPECT_EQ(orvel::fileExists(output + "/PCA_PERF.csv"), c.perfusionWritten) << c.name;
    EXPECT_FALSE(orvel::fileExists(output + "/PSU_SVM_Model.xml")) << c.name;
  }

  // An output folder that does not exist: nothing can be stored, and the run says so.
  const std::string folder = tevra_testing::MakeScratchDir("good");
  const std::vector<PseudoSubject> subjects = { WritePseudoProgressionSubject(folder, "a", 0, 1),
                                                WritePseudoProgressionSubject(folder, "b", 1, 5) };
  PseudoProgressionEstimator estimator;
  const std::size_t logBefore = ReadTextFile(dailyLogFile).size();
  // The subjects themselves are intact and the folder named missing is never created, so the
  // failure has to come from storing the output.
  EXPECT_FALSE(estimator.TrainNewModelOnGivenData(subjects, folder + "/missing", true, true, true, true));
  EXPECT_NE(ReadTextFile(dailyLogFile).substr(logBefore).find("could not be written"), std::string::npos);
}
} // namespace
