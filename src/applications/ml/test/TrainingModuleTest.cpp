/*
 * Runs TrainingModule on small generated tables and checks what it leaves behind: result files,
 * console text, error messages and reported progress. The fixture writes a table of 30 samples,
 * Training builds valid parameters that a test then changes, and Run executes a fresh module while
 * recording the console and the progress shares. Testing runs need a model folder, so they follow
 * a training run whose output they reuse, whole or deliberately damaged. Expected numbers are
 * worked out again in the test code from the tables or from the saved model, not taken from the
 * module. The refusal tests also look at the output folder, since a refused input must leave no
 * result that reads as usable.
 */
#include "TrainingModule.h"

#include "OpenCVSVMClassifierStrategy.h"

#include "MlTestData.h"
#include "NumberText.h"
#include "ScratchHome.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// A failure's message is this prefix and the reason.
const char* const Failure = "The training module task failed: ";
// Also searched for in the console of failing tasks, where it must not appear.
const char* const Success = "Training module task completed successfully.";

// True when the path can be opened for reading; the content is not looked at.
bool Exists(const std::string& path)
{
  return std::ifstream(path).good();
}

// The numbers of a file written by the module (either form).
std::vector<double> Numbers(const std::string& path)
{
  std::vector<double> values;
  std::string text = ReadTextFile(path);
  // Turning commas and line ends into blanks makes the row form "1,2," and a column of values read
  // alike.
  for (char& character : text)
  {
    if (character == ',' || character == '\n')
    {
      character = ' ';
    }
  }
  std::istringstream stream(text);
  double value = 0;
  // Reading ends at the first text that is no number and drops the rest without an error, so the
  // callers check the number of values as well.
  while (stream >> value)
  {
    values.push_back(value);
  }
  return values;
}

// Balanced accuracy counted here from the files: mean of the two recalls, a
// recall being 0 when its class has no correct prediction.
double BalancedAccuracyByHand(const std::vector<double>& predicted, const std::vector<double>& truth)
{
  double tp = 0;
  double tn = 0;
  double fp = 0;
  double fn = 0;
  // Both lists must have the same length, since the loop runs over the predictions and indexes the
  // truth with the same position.
  for (std::size_t index = 0; index < predicted.size(); ++index)
  {
    // Each comparison adds 1 or 0. A value other than 1 and -1 enters none of the four counts.
    tp += predicted[index] == 1 && truth[index] == 1;
    tn += predicted[index] == -1 && truth[index] == -1;
    fp += predicted[index] == 1 && truth[index] == -1;
    fn += predicted[index] == -1 && truth[index] == 1;
  }
  // With 3 of 4 positives found and no negative found, the recalls are 0.75 and 0 and the result
  // is 0.375. The test on the count also avoids 0/0 when a class does not occur.
  const double sensitivity = tp > 0 ? tp / (tp + fn) : 0.0;
  const double specificity = tn > 0 ? tn / (tn + fp) : 0.0;
  return (sensitivity + specificity) / 2.0;
}

// Reads the score back from a performance file, checking on the way that the text starts with the
// fixed prefix and ends with a line end. The printed score has six decimals, hence the tolerance
// of 5e-7 where callers compare it.
double PerformanceFromFile(const std::string& path)
{
  const std::string text = ReadTextFile(path);
  const std::string prefix = "Balanced accuracy: ";
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
  return std::stod(text.substr(prefix.size()));
}

// Shared set-up for the tests: the folder with the two tables, the data they were written from,
// and the console and progress of the latest Run. A second Run replaces the last two, so a test
// that needs both runs must copy them in between.
class TrainingModuleTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_folder = MakeScratchDir("module");
    // Column 0 holds the sample number (to follow samples through the
    // folds), columns 2 and 3 carry the class, column 4 is constant.
    m_data = MlTestData::MakeSeparable(30, 5, { 2, 3 }, 4.0, 91);
    for (unsigned int row = 0; row < 30; ++row)
    {
      m_data.features(row, 0) = row;
      // A deviation of 0 makes this column scale to 0 in all samples, so it carries nothing that a
      // selection could use.
      m_data.features(row, 4) = 5.0;
    }
    MlTestData::WriteCsv(m_data, m_folder + "/features.csv", m_folder + "/labels.csv");
  }

  // Parameters of a training run that succeeds on the fixture's tables. Tests change single fields
  // from here, so that a failure has one known cause. The output folder has to exist already.
  TrainingModuleParameters Training(const std::string& output) const
  {
    TrainingModuleParameters parameters;
    // The task codes are 1 for cross-validation, 2 for training and 3 for testing.
    parameters.configurationType = 2;
    parameters.classifierType = 1;
    parameters.optimizationType = 2;
    // With the effect-size selection and a given number of features, the columns are ranked once
    // and the best two are kept, without scoring sets of growing size.
    parameters.featureSelectionType = 1;
    parameters.numberOfFeatures = 2;
    parameters.internalCrossValidationType = 1;
    parameters.inputFeaturesFile = m_folder + "/features.csv";
    parameters.inputLabelsFile = m_folder + "/labels.csv";
    parameters.outputDirectory = output;
    return parameters;
  }

  // Runs the parameters on a new module, so nothing is carried over between calls except the
  // files. Failures come back in the result, and the error text is passed on only when asked for.
  TrainingModuleResult Run(const TrainingModuleParameters& parameters, std::string* errors = nullptr)
  {
    TrainingModule module;
    m_shares.clear();
    // The vector is filled without a lock. This relies on the module reporting one share at a
    // time, even when folds run side by side.
    module.m_progress = [this](double share) { m_shares.push_back(share); };
    // GoogleTest allows one active capture per stream, so both captures have to be collected
    // before this function returns or the next call would abort.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const TrainingModuleResult result = module.Run(parameters);
    m_console = testing::internal::GetCapturedStdout();
    const std::string errorText = testing::internal::GetCapturedStderr();
    if (errors != nullptr)
    {
      *errors = errorText;
    }
    return result;
  }

  // The lines of the fixture's files, without the empty text after the last
  // line end.
  std::vector<std::string> FeatureLines() const { return FileLines(m_folder + "/features.csv"); }
  std::vector<std::string> LabelLines() const { return FileLines(m_folder + "/labels.csv"); }
  static std::vector<std::string> FileLines(const std::string& path)
  {
    std::vector<std::string> lines = MlTestData::Lines(ReadTextFile(path));
    while (!lines.empty() && lines.back().empty())
    {
      lines.pop_back();
    }
    return lines;
  }

  std::string m_folder;
  MlTestData::Dataset m_data;
  std::string m_console;
  std::vector<double> m_shares;
};

// Bad tables given to the module: each is refused with a message that names
// the file and the place, and nothing that looks like output is written.
std::string Join(const std::vector<std::string>& lines)
{
  // Each line gets a line end, so an empty string in the list becomes a blank row in the file. The
  // bad-table cases use this to insert blank rows.
  std::string text;
  for (const std::string& line : lines)
  {
    text += line + "\n";
  }
  return text;
}

// Replaces cell `column` (from 0) of a comma-separated line.
std::string WithCell(const std::string& line, std::size_t column, const std::string& cell)
{
  // The column must exist in the line, since it is indexed directly. The other cells are joined
  // again as they were.
  std::vector<std::string> cells = orvel::stringSplit(line, ",");
  cells[column] = cell;
  std::string joined;
  for (std::size_t index = 0; index < cells.size(); ++index)
  {
    joined += (index ? "," : "") + cells[index];
  }
  return joined;
}

// Lists files and folders directly inside the folder, in no particular order. That is enough here
// because the result is only compared with an empty list.
std::vector<std::string> FilesIn(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST_F(TrainingModuleTest, SplitTrainingWritesScalingSelectionAndModel)
{
  const std::string output = MakeScratchDir("trained");
  const TrainingModuleResult result = Run(Training(output));
  ASSERT_TRUE(result.success) << m_console;
  EXPECT_EQ(result.message, Success);
  EXPECT_TRUE(result.secondaryMessage.empty());

  // Scaling parameters computed by hand from the data.
  const std::vector<double> means = Numbers(output + "/zscore-mean.csv");
  const std::vector<double> deviations = Numbers(output + "/zscore-std.csv");
  ASSERT_EQ(means.size(), 5u);
  ASSERT_EQ(deviations.size(), 5u);
  for (unsigned int column = 0; column < 5; ++column)
  {
    // The means and deviations are compared exactly, and floating-point sums depend on the order
    // of the additions. The rows are therefore added from first to last, with one division at the
    // end.
    double sum = 0;
    for (unsigned int row = 0; row < 30; ++row)
    {
      sum += m_data.features(row, column);
    }
    const double mean = sum / 30;
    double squares = 0;
    for (unsigned int row = 0; row < 30; ++row)
    {
      squares += (m_data.features(row, column) - mean) * (m_data.features(row, column) - mean);
    }
    // Written with every digit: the same doubles read back.
    EXPECT_EQ(means[column], mean) << column;
    // The sample deviation: the squares are divided by 29, one less than the 30 samples.
    EXPECT_EQ(deviations[column], std::sqrt(squares / 29)) << column;
  }
  const std::vector<std::string> meanLines = MlTestData::Lines(ReadTextFile(output + "/zscore-mean.csv"));
  ASSERT_EQ(meanLines.size(), 1u);
  EXPECT_EQ(meanLines[0].substr(meanLines[0].size() - 3), ",5,") << "constant column mean, row form";
  EXPECT_EQ(ReadTextFile(output + "/zscore-std.csv").substr(ReadTextFile(output + "/zscore-std.csv").size() - 4),
            ",0,\n");

  const std::vector<std::string> scaledLines = MlTestData::Lines(ReadTextFile(output + "/scaled-feature-set.csv"));
  ASSERT_EQ(scaledLines.size(), 30u);
  EXPECT_EQ(scaledLines[0].substr(scaledLines[0].rfind(',')), ",0") << "constant column scales to 0";
  // Thirty samples times five columns.
  EXPECT_EQ(Numbers(output + "/scaled-feature-set.csv").size(), 150u);

  const std::vector<double> selected = Numbers(output + "/selected-features.csv");
  // Compared as a set, because the noise decides which of the two informative columns ranks first.
  EXPECT_EQ(std::set<double>(selected.begin(), selected.end()), (std::set<double>{ 2, 3 }));
  EXPECT_EQ(ReadTextFile(output + "/selected-features.csv").back(), '\n');
  EXPECT_TRUE(Exists(output + "/OpenCV_SVM_Model.xml"));

  EXPECT_NE(m_console.find("Misc. Information about the final model:\nFinal optimal SVM hyperparameters found during "
                           "training: \nC = 1.000000\n"),
            std::string::npos)
    << m_console;
  EXPECT_NE(m_console.find("Balanced accuracy: 1.000000\n"), std::string::npos);
  EXPECT_NE(m_console.find("Finished training. Results placed in " + output + "."), std::string::npos);
}

// Without a number of features the effect-size selection scores the top-k
// sets for every k: the bar follows it, by the columns handed over so far
// (1 + 2 + ... + (k - 1) of 1 + ... + 5 for the five columns), inside the
// share the training leaves it (0.1 to 0.9).
TEST_F(TrainingModuleTest, TheBarFollowsTheFeatureSelection)
{
  const std::string output = MakeScratchDir("selection progress");
  TrainingModuleParameters parameters = Training(output);
  // Zero stands for no number given, which makes the selection score each set size.
  parameters.numberOfFeatures = 0;
  const TrainingModuleResult result = Run(parameters);
  ASSERT_TRUE(result.success) << m_console;
  std::vector<double> expected{ 0.1 };
  // The sums of 1 to k columns. After the set of two columns, 3 of 15 are done and the bar stands
  // at 0.1 + 0.8 * 3 / 15 = 0.26.
  for (const double done : { 1.0, 3.0, 6.0, 10.0, 15.0 })
  {
    expected.push_back(0.1 + 0.8 * done / 15.0);
  }
  expected.push_back(1.0);
  ASSERT_EQ(m_shares.size(), expected.size()) << ::testing::PrintToString(m_shares);
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_NEAR(m_shares[i], expected[i], 1e-12) << i;
  }
  // In cross-validation the folds' selections move the bar between the folds' ends.
  parameters.configurationType = 1;
  parameters.numberOfFolds = 3;
  parameters.outputDirectory = MakeScratchDir("selection progress folds");
  ASSERT_TRUE(Run(parameters).success) << m_console;
  // Equal neighbours are allowed here; what must not happen is that the bar moves back when folds
  // report in turn.
  EXPECT_TRUE(std::is_sorted(m_shares.begin(), m_shares.end())) << ::testing::PrintToString(m_shares);
  // Three folds report five set sizes each, and at least two more shares mark the start and the
  // end.
  EXPECT_GE(m_shares.size(), 3u * 5u + 2u) << ::testing::PrintToString(m_shares);
  EXPECT_EQ(m_shares.back(), 1.0);
}

// A table of 40 samples and 20,000 features, trained with the effect-size
// selection and no number of features: it would score 20,000 growing sets,
// five trainings each. Refused after the tables are read and before anything
// is written, with the estimate worked out here: one pass over the table plus
// (1 + ... + F) columns of N samples for each of the five trainings.
TEST_F(TrainingModuleTest, AFeatureSelectionTooLargeIsRefusedBeforeAnythingIsWritten)
{
  const std::size_t samples = 40, features = 20000;
  const std::string folder = MakeScratchDir("wide table");
  std::string table, labels;
  for (std::size_t row = 0; row < samples; ++row)
  {
    for (std::size_t column = 0; column < features; ++column)
    {
      // The factor of the row runs from 1 to 7 and shares no divisor with 13, so the values change
      // from row to row and no column is constant. The text stays short, with numbers from 0 to
      // 12.
      table += (column ? "," : "") + std::to_string((row * (column % 7 + 1) + column) % 13);
    }
    table += "\n";
    // Alternating labels give 20 samples of each class, so the labels themselves are no reason for
    // a refusal.
    labels += row % 2 ? "1\n" : "-1\n";
  }
  WriteTextFile(folder + "/features.csv", table);
  WriteTextFile(folder + "/labels.csv", labels);
  const std::string output = MakeScratchDir("wide output");
  TrainingModuleParameters parameters = Training(output);
  parameters.inputFeaturesFile = folder + "/features.csv";
  parameters.inputLabelsFile = folder + "/labels.csv";
  parameters.numberOfFeatures = 0;
  parameters.internalCrossValidationType = 0; // five-fold scoring
  const double f = features, n = samples;
  // One pass is 20,000 * 40 = 800,000 values. The growing sets hold 20,000 * 20,001 / 2 =
  // 200,010,000 columns, times 40 samples and five trainings. Together that is 40,002,800,000,
  // about 40.0 billion.
  const double estimate = f * n + f * (f + 1) / 2 * n * 5;
  // Checks the premise of the test: if the limit were raised above this estimate, the run would be
  // accepted and would actually start this work.
  ASSERT_GT(estimate, TrainingModule::MaximumSelectionWork);
  for (const int configuration : { 2, 1 })
  {
    SCOPED_TRACE(configuration);
    parameters.configurationType = configuration;
    parameters.numberOfFolds = 4;
    const TrainingModuleResult result = Run(parameters);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.selectionWorkRefused);
    EXPECT_TRUE(FilesIn(output).empty()) << ::testing::PrintToString(FilesIn(output));
    const std::string& reason = result.secondaryMessage;
    EXPECT_NE(reason.find("The effect size feature selection on 20,000 features of "), std::string::npos) << reason;
    EXPECT_NE(reason.find("no number of features is given"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Give a number of features"), std::string::npos) << reason;
    if (configuration == 2)
    {
      EXPECT_NE(reason.find("of 40 samples, scoring"), std::string::npos) << reason;
      EXPECT_NE(reason.find("is estimated at " + NumberText::Significant(estimate / 1e9, 3) + " billion"),
                std::string::npos)
        << reason;
    }
    else
    {
      // Each of the four folds trains on 30 samples.
      const double folds = 4 * (f * 30 + f * (f + 1) / 2 * 30 * 5);
      EXPECT_NE(reason.find("of 30 samples in each of 4 folds"), std::string::npos) << reason;
      EXPECT_NE(reason.find("is estimated at " + NumberText::Significant(folds / 1e9, 3) + " billion"),
                std::string::npos)
        << reason;
    }
  }
  // With a number of features the selection ranks once: it runs.
  parameters.configurationType = 2;
  parameters.numberOfFeatures = 5;
  // Uses the same wide table, so it is the growing sets and not the size of the table that was
  // refused.
  const TrainingModuleResult ranked = Run(parameters);
  EXPECT_TRUE(ranked.success) << ranked.message;
  EXPECT_FALSE(ranked.selectionWorkRefused);
}

TEST_F(TrainingModuleTest, SplitTestingUsesTheTrainingStatistics)
{
  const std::string model = MakeScratchDir("model");
  ASSERT_TRUE(Run(Training(model)).success);

  // One sample per run: scaled with its own statistics it would become all
  // zeros and both samples would get the same label.
  const MlTestData::Dataset test = MlTestData::MakeSeparable(2, 5, { 2, 3 }, 4.0, 92);
  for (unsigned int row = 0; row < 2; ++row)
  {
    const std::string folder = MakeScratchDir("single");
    std::string line;
    for (unsigned int column = 0; column < 5; ++column)
    {
      // Column 4 is written as 5, the constant it had in training, so the test sample fits the
      // saved statistics there as well.
      line += (column ? "," : "") + std::to_string(column == 4 ? 5.0 : test.features(row, column));
    }
    WriteTextFile(folder + "/features.csv", line + "\n");
    WriteTextFile(folder + "/labels.csv", test.labels[row] > 0 ? "1\n" : "-1\n");
    TrainingModuleParameters parameters;
    parameters.configurationType = 3;
    parameters.modelDirectory = model;
    parameters.outputDirectory = folder;
    parameters.inputFeaturesFile = folder + "/features.csv";
    parameters.inputLabelsFile = folder + "/labels.csv";
    parameters.validatePredictions = true;
    ASSERT_TRUE(Run(parameters).success) << m_console;
    // Checked separately for each sample. If the sample were scaled by its own mean, each value
    // would become 0 and the label could not depend on the data.
    EXPECT_EQ(Numbers(folder + "/predicted-labels.csv"), std::vector<double>{ test.labels[row] });
    EXPECT_EQ(Numbers(folder + "/predicted-distances.csv").size(), 1u);
    // All +1 (or all -1) and right: one recall 1, the other undefined (0).
    EXPECT_DOUBLE_EQ(PerformanceFromFile(folder + "/performance.txt"), 0.5);
  }
}

TEST_F(TrainingModuleTest, SplitTestingWritesPredictionsAndTheHandComputedScore)
{
  const std::string model = MakeScratchDir("model");
  ASSERT_TRUE(Run(Training(model)).success);
  // Weaker separation: some test samples are misclassified.
  MlTestData::Dataset test = MlTestData::MakeSeparable(40, 5, { 2, 3 }, 0.6, 93);
  MlTestData::WriteCsv(test, m_folder + "/test-features.csv", m_folder + "/test-labels.csv");
  const std::string output = MakeScratchDir("tested");
  TrainingModuleParameters parameters;
  parameters.configurationType = 3;
  parameters.modelDirectory = model;
  parameters.outputDirectory = output;
  parameters.inputFeaturesFile = m_folder + "/test-features.csv";
  parameters.inputLabelsFile = m_folder + "/test-labels.csv";
  parameters.validatePredictions = true;
  ASSERT_TRUE(Run(parameters).success) << m_console;

  const std::string labelsText = ReadTextFile(output + "/predicted-labels.csv");
  EXPECT_EQ(labelsText.back(), ',') << "column form: no line end after the last value";
  const std::vector<double> predicted = Numbers(output + "/predicted-labels.csv");
  const std::vector<double> distances = Numbers(output + "/predicted-distances.csv");
  ASSERT_EQ(predicted.size(), 40u);
  ASSERT_EQ(distances.size(), 40u);
  // The decision value's sign goes with the label (one sign per class).
  std::set<std::pair<bool, double>> signAndLabel;
  // Collects the distinct pairs of sign and label. If the sign determines the label there are at
  // most two pairs, whereas a single sample breaking the rule would add a third.
  for (std::size_t index = 0; index < 40; ++index)
  {
    // A decision value of exactly 0 has no sign to compare.
    if (distances[index] != 0)
    {
      signAndLabel.insert({ distances[index] > 0, predicted[index] });
    }
  }
  EXPECT_LE(signAndLabel.size(), 2u);
  // OpenCV's sign: a positive decision value is class -1. The log, the
  // console and the closing box say so.
  for (const auto& [positive, label] : signAndLabel)
  {
    EXPECT_EQ(label, positive ? -1.0 : 1.0);
  }
  EXPECT_EQ(signAndLabel.size(), 2u) << "both signs occur in the fixture";
  EXPECT_NE(m_console.find("positive value means class -1"), std::string::npos) << m_console;
  // The score is counted from the written labels and the known truth, so it does not depend on the
  // module's own counting.
  const double expected = BalancedAccuracyByHand(predicted, test.labels);
  EXPECT_LT(expected, 1.0) << "the fixture should contain errors";
  EXPECT_NEAR(PerformanceFromFile(output + "/performance.txt"), expected, 5e-7);

  parameters.validatePredictions = false;
  // The labels file is missing on purpose: without validation the run must succeed without it and
  // write no score.
  parameters.inputLabelsFile = m_folder + "/missing.csv";
  const std::string unvalidated = MakeScratchDir("unvalidated");
  parameters.outputDirectory = unvalidated;
  ASSERT_TRUE(Run(parameters).success);
  EXPECT_TRUE(Exists(unvalidated + "/predicted-labels.csv"));
  EXPECT_FALSE(Exists(unvalidated + "/performance.txt"));
}

TEST_F(TrainingModuleTest, CrossValidationTestsEverySampleOnce)
{
  const std::string output = MakeScratchDir("kfold");
  TrainingModuleParameters parameters = Training(output);
  parameters.configurationType = 1;
  parameters.numberOfFolds = 4; // 30 samples: folds of 7 and 8
  const TrainingModuleResult result = Run(parameters);
  ASSERT_TRUE(result.success) << m_console;
  // The bar: the tables read, then each of the four folds (side by side, told
  // one at a time in the order they end), then the end.
  EXPECT_EQ(m_shares, (std::vector<double>{ 0.05, 0.05 + 0.9 / 4, 0.05 + 0.9 * 2 / 4, 0.05 + 0.9 * 3 / 4, 0.05 + 0.9 * 4 / 4, 1.0 }));
  EXPECT_NE(m_console.find("Finished cross-validation. Please check the output directory for each fold for "
                           "performance scores."),
            std::string::npos);

  // A multiset keeps repeated entries, so a sample tested in two folds shows up as a count of 2 in
  // the last loop.
  std::multiset<int> tested;
  for (int fold = 0; fold < 4; ++fold)
  {
    SCOPED_TRACE(fold);
    const std::string folder = output + "/Fold" + std::to_string(fold);
    for (const char* file :
         { "raw-training-features.csv", "training-labels.csv", "raw-testing-features.csv", "ground-truth-labels.csv",
           "scaled-feature-set.csv", "zscore-mean.csv", "zscore-std.csv", "selected-features.csv",
           "OpenCV_SVM_Model.xml", "predicted-distances.csv", "predicted-labels.csv", "performance.txt" })
    {
      EXPECT_TRUE(Exists(folder + "/" + file)) << file;
    }
    const std::vector<std::string> testRows = MlTestData::Lines(ReadTextFile(folder + "/raw-testing-features.csv"));
    const std::vector<std::string> trainRows = MlTestData::Lines(ReadTextFile(folder + "/raw-training-features.csv"));
    EXPECT_TRUE(testRows.size() == 7 || testRows.size() == 8) << testRows.size();
    EXPECT_EQ(testRows.size() + trainRows.size(), 30u);
    std::set<int> trainedHere;
    // Column 0 holds the sample number, so the first cell of each raw row tells which sample went
    // where.
    for (const std::string& row : trainRows)
    {
      trainedHere.insert(static_cast<int>(std::stod(row.substr(0, row.find(',')))));
    }
    const std::vector<double> truth = Numbers(folder + "/ground-truth-labels.csv");
    ASSERT_EQ(truth.size(), testRows.size());
    for (std::size_t index = 0; index < testRows.size(); ++index)
    {
      const int sample = static_cast<int>(std::stod(testRows[index].substr(0, testRows[index].find(','))));
      tested.insert(sample);
      // A sample tested in this fold must not be among those its model was trained on.
      EXPECT_EQ(trainedHere.count(sample), 0u) << sample;
      EXPECT_EQ(truth[index], m_data.labels[static_cast<std::size_t>(sample)]) << "labels follow their rows";
    }
    EXPECT_NEAR(PerformanceFromFile(folder + "/performance.txt"),
                BalancedAccuracyByHand(Numbers(folder + "/predicted-labels.csv"), truth), 5e-7);
  }
  // A count of 1 for all 30 samples means that the folds neither overlap nor leave a sample out.
  for (int sample = 0; sample < 30; ++sample)
  {
    EXPECT_EQ(tested.count(sample), 1u) << sample;
  }
  // Folds are numbered from 0, so four of them end at Fold3.
  EXPECT_FALSE(Exists(output + "/Fold4"));
}

// A cross-validation run again in the same program run, as a user repeats
// it from the dialog, gives the same folds and the same figures: the shuffle
// and the feature selection's five-fold scoring draw from the run's seed,
// which the log names; another seed gives another split.
TEST_F(TrainingModuleTest, TheSameCrossValidationTwiceGivesTheSameFoldsAndFigures)
{
  // Noisy classes, so that another split gives other figures.
  m_data = MlTestData::MakeSeparable(40, 6, { 1, 2 }, 0.8, 17);
  for (unsigned int row = 0; row < 40; ++row)
  {
    // The class sits in columns 1 and 2 here, which leaves column 0 free for the sample number.
    m_data.features(row, 0) = row;
  }
  MlTestData::WriteCsv(m_data, m_folder + "/features.csv", m_folder + "/labels.csv");
  struct Outcome
  {
    std::vector<std::set<int>> folds;
    std::vector<std::string> performances;
    std::string console;
  };
  // Runs one cross-validation with the given seed into a new folder and gathers what has to be
  // repeatable. The console is copied into the outcome because the next Run overwrites it.
  const auto crossValidate = [&](std::uint32_t seed)
  {
    const std::string output = MakeScratchDir("repeat");
    TrainingModuleParameters parameters = Training(output);
    parameters.configurationType = 1;
    parameters.numberOfFolds = 5;
    // Forward selection scored by five-fold cross-validation inside each fold.
    parameters.featureSelectionType = 2;
    parameters.numberOfFeatures = 0;
    parameters.internalCrossValidationType = 2;
    parameters.randomSeed = seed;
    const TrainingModuleResult result = Run(parameters);
    EXPECT_TRUE(result.success) << result.message;
    Outcome outcome;
    outcome.console = m_console;
    for (int fold = 0; fold < 5; ++fold)
    {
      const std::string folder = output + "/Fold" + std::to_string(fold);
      std::set<int> tested;
      for (const std::string& row : MlTestData::Lines(ReadTextFile(folder + "/raw-testing-features.csv")))
      {
        if (!row.empty())
        {
          tested.insert(static_cast<int>(std::stod(row.substr(0, row.find(',')))));
        }
      }
      // Each fold is kept as a set at its own position, so the comparison ignores the order of
      // rows within a fold but not the order of the folds.
      outcome.folds.push_back(tested);
      // The selected columns are compared together with the score, so an equal score reached with
      // other features still counts as a difference.
      outcome.performances.push_back(ReadTextFile(folder + "/performance.txt") +
                                     ReadTextFile(folder + "/selected-features.csv"));
    }
    return outcome;
  };
  const Outcome first = crossValidate(TrainingModuleParameters::DefaultRandomSeed);
  const Outcome second = crossValidate(TrainingModuleParameters::DefaultRandomSeed);
  // A different seed must change the split; otherwise the equality of the first two runs would
  // prove nothing about the seed.
  const Outcome other = crossValidate(TrainingModuleParameters::DefaultRandomSeed + 1);
  ASSERT_EQ(first.folds.size(), 5u);
  EXPECT_EQ(first.folds, second.folds);
  EXPECT_EQ(first.performances, second.performances);
  EXPECT_NE(first.folds, other.folds);
  EXPECT_NE(
    first.console.find("with the random seed " + std::to_string(TrainingModuleParameters::DefaultRandomSeed) + "."),
    std::string::npos)
    << first.console;
}

// The rows of a table file written by the module.
std::vector<std::vector<double>> Rows(const std::string& path)
{
  std::vector<std::vector<double>> rows;
  for (const std::string& line : MlTestData::Lines(ReadTextFile(path)))
  {
    // Skips the empty text after the last line end, which would otherwise become an empty row.
    if (!line.empty())
    {
      rows.emplace_back();
      for (const std::string& cell : orvel::stringSplit(line, ","))
      {
        rows.back().push_back(std::stod(cell));
      }
    }
  }
  return rows;
}

// The linear SVM's decision values of the test rows computed here: z-scores
// from the training rows (mean, sample deviation, constant columns 0), the
// stored selection of columns, and OpenCV's raw output of the stored model.
std::vector<float> ReferenceDistances(const std::string& modelFolder, const std::vector<std::vector<double>>& training,
                                      const std::vector<std::vector<double>>& testing, std::vector<double>& means)
{
  // The training rows must not be empty, as the first one gives the number of columns. The means
  // are also handed back through the last parameter, so the caller can compare them with the
  // stored file.
  const std::size_t columns = training.front().size();
  means.assign(columns, 0.0);
  std::vector<double> deviations(columns, 0.0);
  for (std::size_t column = 0; column < columns; ++column)
  {
    double sum = 0;
    for (const auto& row : training)
    {
      sum += row[column];
    }
    means[column] = sum / static_cast<double>(training.size());
    double squares = 0;
    for (const auto& row : training)
    {
      squares += (row[column] - means[column]) * (row[column] - means[column]);
    }
    // One less than the number of rows, as in the module's own deviation. A constant column gives
    // 0 here and is caught where the samples are filled.
    deviations[column] = std::sqrt(squares / (static_cast<double>(training.size()) - 1.0));
  }
  const std::vector<double> selected = Numbers(modelFolder + "/selected-features.csv");
  // OpenCV's SVM works on single-precision samples, one per row, with only the selected columns.
  cv::Mat samples(static_cast<int>(testing.size()), static_cast<int>(selected.size()), CV_32F);
  for (std::size_t row = 0; row < testing.size(); ++row)
  {
    for (std::size_t position = 0; position < selected.size(); ++position)
    {
      // The model's inputs follow the order of the selection file, not that of the table: with a
      // stored "3,2," the first input is column 3.
      const std::size_t column = static_cast<std::size_t>(selected[position]);
      samples.at<float>(static_cast<int>(row), static_cast<int>(position)) =
        deviations[column] == 0 ? 0.0f
                                : static_cast<float>((testing[row][column] - means[column]) / deviations[column]);
    }
  }
  const cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::load(modelFolder + "/OpenCV_SVM_Model.xml");
  cv::Mat raw;
  // With this flag a two-class model returns the decision value instead of the class label.
  svm->predict(samples, raw, cv::ml::StatModel::RAW_OUTPUT);
  return std::vector<float>(raw.begin<float>(), raw.end<float>());
}

// Features in units of 1e-6 (common for volumes in cubic metres or
// concentrations): each fold trains on the table's own values and writes them
// so that they read back unchanged, and its distances are the model's decision
// values as computed here, not six-decimal roundings of them.
TEST_F(TrainingModuleTest, CrossValidationTrainsAndWritesTheExactValuesOfEveryUnit)
{
  MlTestData::Dataset small = m_data;
  for (unsigned int row = 0; row < 30; ++row)
  {
    for (unsigned int column = 1; column < 5; ++column)
    {
      small.features(row, column) *= 1e-6; // column 0 keeps the sample number
    }
  }
  MlTestData::WriteCsv(small, m_folder + "/small-features.csv", m_folder + "/small-labels.csv");
  const std::string output = MakeScratchDir("small-kfold");
  TrainingModuleParameters parameters = Training(output);
  parameters.configurationType = 1;
  parameters.numberOfFolds = 3;
  // Only the features file is replaced. The labels are those of the fixture, which the smaller
  // unit does not change.
  parameters.inputFeaturesFile = m_folder + "/small-features.csv";
  ASSERT_TRUE(Run(parameters).success) << m_console;

  std::set<double> distinctDistances;
  for (int fold = 0; fold < 3; ++fold)
  {
    SCOPED_TRACE(fold);
    const std::string folder = output + "/Fold" + std::to_string(fold);
    const auto training = Rows(folder + "/raw-training-features.csv");
    const auto testing = Rows(folder + "/raw-testing-features.csv");
    ASSERT_EQ(training.size() + testing.size(), 30u);
    for (const auto* rows : { &training, &testing })
    {
      for (const auto& row : *rows)
      {
        // The sample number in column 0 finds the source row, so the values can be checked
        // whatever order the shuffle gave them.
        const unsigned int sample = static_cast<unsigned int>(row[0]);
        ASSERT_LT(sample, 30u);
        for (unsigned int column = 0; column < 5; ++column)
        {
          // An exact comparison: with six decimals a value near 4e-6 would be written as 0.000004
          // and lose nearly all its digits.
          EXPECT_EQ(row[column], small.features(sample, column)) << sample << ", " << column;
        }
      }
    }
    std::vector<double> means;
    const std::vector<float> expected = ReferenceDistances(folder, training, testing, means);
    // Equal to the last bit, because the reference adds the rows in the order in which the fold's
    // training file holds them.
    EXPECT_EQ(Numbers(folder + "/zscore-mean.csv"), means);
    const std::vector<double> distances = Numbers(folder + "/predicted-distances.csv");
    ASSERT_EQ(distances.size(), expected.size());
    for (std::size_t index = 0; index < distances.size(); ++index)
    {
      // The reference is the library's single-precision output.
      EXPECT_NEAR(distances[index], expected[index], 1e-6 * std::max(1.0f, std::fabs(expected[index]))) << index;
      distinctDistances.insert(distances[index]);
    }
    EXPECT_DOUBLE_EQ(PerformanceFromFile(folder + "/performance.txt"), 1.0);
  }
  // Each of the 30 samples is tested once and must have a distance of its own; coarse rounding
  // would make some of them coincide.
  EXPECT_EQ(distinctDistances.size(), 30u);
}

TEST_F(TrainingModuleTest, FailuresAreReportedAsFailures)
{
  struct Case
  {
    const char* name;
    // A plain function pointer, to which lambdas without captures convert. The folder passed in is
    // the output folder of the case, and helper files such as ones.csv are written there too.
    void (*change)(TrainingModuleParameters&, const std::string& folder);
    const char* logged;
  };
  const Case cases[] = {
    { "unsupported configuration", [](TrainingModuleParameters& p, const std::string&) { p.configurationType = 0; },
      "The task 0 is none of the training module's tasks: cross-validation (1), training (2) and testing (3)." },
    { "unsupported classifier", [](TrainingModuleParameters& p, const std::string&) { p.classifierType = 10; },
      "Requested an unsupported classifier." },
    { "unsupported selection", [](TrainingModuleParameters& p, const std::string&) { p.featureSelectionType = 6; },
      "Requested an unsupported Feature Selection strategy." },
    { "missing output folder",
      [](TrainingModuleParameters& p, const std::string& folder) { p.outputDirectory = folder + "/nowhere"; },
      "does not exist" },
    { "missing features file",
      [](TrainingModuleParameters& p, const std::string& folder) { p.inputFeaturesFile = folder + "/none.csv"; },
      "none.csv' cannot be opened." },
    { "labels of one class",
      [](TrainingModuleParameters& p, const std::string& folder)
      {
        // Thirty valid labels of a single class: the count matches the samples, so only the
        // missing second class can be refused.
        std::string ones;
        for (int row = 0; row < 30; ++row)
        {
          ones += "1\n";
        }
        WriteTextFile(folder + "/ones.csv", ones);
        p.inputLabelsFile = folder + "/ones.csv";
      },
      "holds only the label 1; training needs samples of both classes" },
    { "fewer labels than samples",
      [](TrainingModuleParameters& p, const std::string& folder)
      {
        WriteTextFile(folder + "/short.csv", "1\n-1\n");
        p.inputLabelsFile = folder + "/short.csv";
      },
      "holds 30 samples but the labels file holds 2 labels" },
    { "no folds",
      [](TrainingModuleParameters& p, const std::string&)
      {
        p.configurationType = 1;
        p.numberOfFolds = 0;
      },
      "at least 2 folds" },
    { "one fold",
      [](TrainingModuleParameters& p, const std::string&)
      {
        p.configurationType = 1;
        p.numberOfFolds = 1;
      },
      "at least 2 folds" },
    { "a fold trains on one class",
      [](TrainingModuleParameters& p, const std::string& folder)
      {
        // One positive sample among 29 negatives. The fold that tests this sample has only
        // negatives left to train on, so three folds cannot all be trained although the table
        // holds both classes.
        std::string labels = "1\n";
        for (int row = 1; row < 30; ++row)
        {
          labels += "-1\n";
        }
        WriteTextFile(folder + "/one-positive.csv", labels);
        p.inputLabelsFile = folder + "/one-positive.csv";
        p.configurationType = 1;
        p.numberOfFolds = 3;
      },
      "are all of one class; choose fewer folds or give more samples of each class." },
    { "more folds than samples",
      [](TrainingModuleParameters& p, const std::string&)
      {
        p.configurationType = 1;
        // One more than the 30 samples, so at least one fold would have nothing to test.
        p.numberOfFolds = 31;
      },
      "needs at least 31 samples" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string output = MakeScratchDir("failing");
    TrainingModuleParameters parameters = Training(output);
    // The change works on valid parameters, so the case's single fault is what the message must
    // name.
    c.change(parameters, output);
    std::string errors;
    const TrainingModuleResult result = Run(parameters, &errors);
    EXPECT_FALSE(result.success);
    // The reason reaches the caller's message, not only the error stream.
    EXPECT_EQ(result.message, Failure + result.secondaryMessage);
    EXPECT_NE(result.secondaryMessage.find(c.logged), std::string::npos) << result.secondaryMessage;
    EXPECT_NE(errors.find(Failure + result.secondaryMessage), std::string::npos) << errors;
    EXPECT_EQ(m_console.find(Success), std::string::npos);
    // The folder itself need not be empty, since some cases put their input files there. What must
    // be absent is a model or a fold folder.
    EXPECT_FALSE(Exists(output + "/OpenCV_SVM_Model.xml")) << "no model is saved for a failed task";
    EXPECT_FALSE(Exists(output + "/Fold0"));
    // The classifier is looked at only after scaling, so this case leaves the statistics behind
    // while the model is still absent.
    if (std::string(c.name) == "unsupported classifier")
    {
      EXPECT_TRUE(Exists(output + "/zscore-mean.csv")) << "the scaling files come first";
    }
  }
}

// A result file that cannot be written (here a folder stands where it goes)
// fails the task naming that file, whichever file it is, and the model is
// not left beside scaling files that did not reach the disk: it would read
// as a usable model.
TEST_F(TrainingModuleTest, AResultFileThatCannotBeWrittenFailsTheTaskAndLeavesNoModel)
{
  const std::string model = MakeScratchDir("written-model");
  ASSERT_TRUE(Run(Training(model)).success) << m_console;
  for (const char* blocked : { "scaled-feature-set.csv", "zscore-std.csv", "selected-features.csv" })
  {
    SCOPED_TRACE(blocked);
    const std::string output = MakeScratchDir("blocked-training");
    // A folder of the same name keeps a file from being opened for writing. Removing write
    // permission would not have this effect for a privileged user.
    std::filesystem::create_directory(output + "/" + blocked);
    const TrainingModuleResult result = Run(Training(output));
    EXPECT_FALSE(result.success);
    EXPECT_NE(result.secondaryMessage.find("The file '" + output + "/" + blocked + "' could not be written"),
              std::string::npos)
      << result.secondaryMessage;
    EXPECT_FALSE(Exists(output + "/OpenCV_SVM_Model.xml")) << "a model without its scaling files";
    EXPECT_EQ(m_console.find(Success), std::string::npos);
  }

  // Testing: the predictions that were written stay, the task fails.
  TrainingModuleParameters testing;
  testing.configurationType = 3;
  testing.modelDirectory = model;
  testing.inputFeaturesFile = m_folder + "/features.csv";
  // Neither validation nor a labels file is set, so the blocked predictions file is the only
  // obstacle.
  testing.outputDirectory = MakeScratchDir("blocked-testing");
  std::filesystem::create_directory(testing.outputDirectory + "/predicted-labels.csv");
  const TrainingModuleResult result = Run(testing);
  EXPECT_FALSE(result.success);
  EXPECT_NE(result.secondaryMessage.find("The file '" + testing.outputDirectory +
                                         "/predicted-labels.csv' could not be written"),
            std::string::npos)
    << result.secondaryMessage;
  // The distances are written before the labels, so all 30 are on disk when the labels file fails.
  EXPECT_EQ(Numbers(testing.outputDirectory + "/predicted-distances.csv").size(), 30u);
}

TEST_F(TrainingModuleTest, ModelFolderMustHoldExactlyOneModel)
{
  const std::string model = MakeScratchDir("model");
  ASSERT_TRUE(Run(Training(model)).success);
  TrainingModuleParameters parameters;
  parameters.configurationType = 3;
  parameters.modelDirectory = model;
  parameters.outputDirectory = MakeScratchDir("out");
  parameters.inputFeaturesFile = m_folder + "/features.csv";

  // The second model file holds no classifier. Its presence beside the SVM model is enough to make
  // the folder ambiguous.
  WriteTextFile(model + "/OpenCV_RF_Model.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n");
  std::string errors;
  TrainingModuleResult result = Run(parameters, &errors);
  EXPECT_FALSE(result.success);
  EXPECT_NE(
    errors.find("Model type ambiguous: model directory (" + model + ") contains multiple conflicting model files."),
    std::string::npos);

  // The steps build on each other: this leaves a folder with scaling files and selection but no
  // model.
  std::remove((model + "/OpenCV_RF_Model.xml").c_str());
  std::remove((model + "/OpenCV_SVM_Model.xml").c_str());
  result = Run(parameters, &errors);
  EXPECT_FALSE(result.success);
  EXPECT_NE(errors.find("Model not found: model directory (" + model + ") does not contain a detectable model file."),
            std::string::npos);

  // The model is still missing here, yet the error names the deviations, which shows that the
  // scaling files are read before a model is looked for.
  std::remove((model + "/zscore-std.csv").c_str());
  result = Run(parameters, &errors);
  EXPECT_FALSE(result.success);
  EXPECT_NE(errors.find("Error in reading the file: " + model + "/zscore-std.csv. Error code : "), std::string::npos);
}

namespace
{
// The first number after the marker in the text replaced by the value text.
std::string WithFirstNumberAfter(const std::string& text, const std::string& marker, const std::string& value)
{
  const std::size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  // Takes the first character after the marker that can belong to a number, and then the end of
  // that number. In a list of values only the first one is replaced and the rest of the text stays
  // as it was.
  const std::size_t start = text.find_first_of("-0123456789.", at + marker.size());
  const std::size_t end = text.find_first_not_of("-+0123456789.eE", start);
  return text.substr(0, start) + value + text.substr(end);
}

// The value at a position of a stored line "v,v,v,\n", replaced.
std::string WithValueAt(const std::string& line, std::size_t position, const std::string& value)
{
  std::vector<std::string> cells = orvel::stringSplit(line.substr(0, line.find('\n')), ",");
  // The checked access throws for a position beyond the line, so a wrong index cannot pass as an
  // undamaged file.
  cells.at(position) = value;
  std::string text;
  for (const std::string& cell : cells)
  {
    text += cell + ",";
  }
  return text + "\n";
}
} // namespace

// A model folder damaged in one value (a number typed over, a file of
// another training) is refused before anything is predicted, naming the
// file and the value, whatever part of the folder holds it.
TEST_F(TrainingModuleTest, ADamagedModelFolderIsRefusedNamingTheFileAndTheValue)
{
  const std::string model = MakeScratchDir("intact-model");
  ASSERT_TRUE(Run(Training(model)).success) << m_console;
  const std::vector<double> selected = Numbers(model + "/selected-features.csv");
  ASSERT_EQ(selected.size(), 2u);
  // Which informative column comes first depends on the noise, so the column to damage is read
  // from the trained model instead of being fixed.
  const std::size_t used = static_cast<std::size_t>(selected[0]);
  const std::size_t unused = 4; // the constant column is never selected
  ASSERT_NE(selected[1], 4.0);
  const std::string svm = "OpenCV_SVM_Model.xml";
  // One kind of damage: the function receives the intact text of the named file and returns the
  // damaged text, and all the listed parts must occur in the error.
  struct Case
  {
    const char* name;
    std::string file;                                       // the damaged file
    std::function<std::string(const std::string&)> damage; // of its text
    std::vector<std::string> said;                          // in the error
  };
  const std::vector<Case> cases = {
    { "mean 1e308 in a used column", "zscore-mean.csv",
      [&](const std::string& text) { return WithValueAt(text, used, "1e308"); },
      { "zscore-mean.csv', line " + std::to_string(used + 1), "1e+308" } },
    { "mean -1e308 in an unused column", "zscore-mean.csv",
      [&](const std::string& text) { return WithValueAt(text, unused, "-1e308"); },
      { "zscore-mean.csv', line 5", "-1e+308" } },
    { "deviation 0 in a used column", "zscore-std.csv",
      [&](const std::string& text) { return WithValueAt(text, used, "0"); },
      { "zscore-std.csv', line " + std::to_string(used + 1), "deviation 0" } },
    { "deviation 1e308", "zscore-std.csv", [&](const std::string& text) { return WithValueAt(text, 1, "1e308"); },
      { "zscore-std.csv', line 2", "1e+308" } },
    { "support vector value 1e308", svm,
      [](const std::string& text) { return WithFirstNumberAfter(text, "<support_vectors>", "1e308"); },
      { svm + "' holds", "support_vectors" } },
    { "coefficient 1e308", svm,
      [](const std::string& text) { return WithFirstNumberAfter(text, "<alpha>", "1e308"); },
      { svm + "' holds 1e+308", "alpha" } },
    { "bias -1e308", svm, [](const std::string& text) { return WithFirstNumberAfter(text, "<rho>", "-1e308"); },
      { svm + "' holds -1e+308", "rho" } },
    { "one deviation fewer than means", "zscore-std.csv",
      [](const std::string& text) { return text.substr(text.find(',') + 1); },
      { "zscore-mean.csv' holds 5 means but", "zscore-std.csv' holds 4 deviations" } },
    { "three columns selected for a model of two", "selected-features.csv",
      [](const std::string& text) { return text.substr(0, text.find('\n')) + "1,\n"; },
      { svm + "' takes 2 features", "selected-features.csv' selects 3" } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string damaged = MakeScratchDir("damaged-model");
    std::filesystem::copy(model, damaged,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The damaged text is made from the intact model, not from the copy, so each case holds
    // exactly one kind of damage.
    WriteTextFile(damaged + "/" + c.file, c.damage(ReadTextFile(model + "/" + c.file)));
    TrainingModuleParameters testing;
    testing.configurationType = 3;
    testing.modelDirectory = damaged;
    testing.inputFeaturesFile = m_folder + "/features.csv";
    testing.outputDirectory = MakeScratchDir("damaged-testing");
    std::string errors;
    const TrainingModuleResult result = Run(testing, &errors);
    EXPECT_FALSE(result.success);
    for (const std::string& part : c.said)
    {
      EXPECT_NE(result.secondaryMessage.find(part), std::string::npos) << result.secondaryMessage;
    }
    // The error must name the file in the damaged folder by its path, since a bare file name would
    // not tell which model folder is meant.
    EXPECT_NE(result.secondaryMessage.find(damaged + "/"), std::string::npos) << result.secondaryMessage;
    // Neither predictions file may exist: the check of the model has to come before the first
    // write.
    EXPECT_FALSE(Exists(testing.outputDirectory + "/predicted-labels.csv"));
    EXPECT_FALSE(Exists(testing.outputDirectory + "/predicted-distances.csv"));
    EXPECT_EQ(m_console.find(Success), std::string::npos);
  }
}

TEST(TrainingModuleSelection, StoredColumnsAreTakenInTheirOrder)
{
  // A model over two columns of which only the first carries the class.
  const MlTestData::Dataset two = MlTestData::MakeSeparable(40, 2, { 0 }, 4.0, 94);
  const std::string model = MakeScratchDir("ordered");
  // The classifier is trained directly, without the module, so the test can write the scaling and
  // selection files itself and decide which table column feeds which input.
  OpenCVSVMClassifierStrategy classifier;
  classifier.m_parameters.classifierType = 1;
  classifier.m_parameters.optimizationType = 2;
  ASSERT_TRUE(classifier.train(two.features, two.labels, ""));
  classifier.saveModel(model);
  // Means of 0 and deviations of 1 leave the test samples unscaled, so the order of the columns is
  // the only thing under test.
  WriteTextFile(model + "/zscore-mean.csv", "0,0,0,0,0,\n");
  WriteTextFile(model + "/zscore-std.csv", "1,1,1,1,1,\n");
  // The model's first input, the informative one, takes table column 4, and its second takes
  // column 1. If the columns were sorted first, the informative input would receive the noise of
  // column 1 and the labels would come out wrong.
  WriteTextFile(model + "/selected-features.csv", "4,1,\n");

  // Five columns: the class is in column 4, noise everywhere else.
  const MlTestData::Dataset five = MlTestData::MakeSeparable(20, 5, { 4 }, 4.0, 95);
  const std::string folder = MakeScratchDir("ordered-test");
  MlTestData::WriteCsv(five, folder + "/features.csv", folder + "/labels.csv");
  TrainingModuleParameters parameters;
  parameters.configurationType = 3;
  parameters.modelDirectory = model;
  parameters.outputDirectory = folder;
  parameters.inputFeaturesFile = folder + "/features.csv";
  TrainingModule module;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool succeeded = module.Run(parameters).success;
  // Collected only to end the capture; the text itself is not needed here.
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(succeeded);
  EXPECT_EQ(Numbers(folder + "/predicted-labels.csv"), five.labels);

  // Columns count from 0, so 5 is the first one outside a table of five.
  WriteTextFile(model + "/selected-features.csv", "4,5,\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(module.Run(parameters).success) << "a stored column beyond the features";
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Selected feature column 5 is outside the 5 feature columns"),
            std::string::npos);
}

TEST(TrainingModuleFiles, ReadingNumbersAndCleaningNaNs)
{
  const std::string folder = MakeScratchDir("reading");
  // Puts the accepted irregularities into one small table: a trailing comma, blanks around a
  // number, a carriage return, an exponent and a last line without a line end.
  WriteTextFile(folder + "/features.csv", "1.5,2,5,\n3, 7 ,4\r\n-1e-3,0,7");
  itk::VariableSizeMatrix<double> features;
  ASSERT_TRUE(TrainingModule::GetFeatureDataFromFile(folder + "/features.csv", features));
  ASSERT_EQ(features.Rows(), 3u);
  ASSERT_EQ(features.Cols(), 3u) << "a trailing comma adds no column";
  EXPECT_EQ(features(0, 0), 1.5);
  EXPECT_EQ(features(1, 1), 7.0) << "blanks around a number";
  EXPECT_EQ(features(1, 2), 4.0) << "a carriage return before the line end";
  EXPECT_EQ(features(2, 0), -1e-3) << "a last line without a line end";

  // Every spelling of a number reads as the C library reads it, whether the
  // table is in the plain form the module writes or holds a cell that needs
  // the general reading (a blank, a '+' sign).
  const std::vector<std::string> spellings = {
    "1e-05", ".5", "5.", "-0", "1.7976931348623157e308", "4.9e-324", "0.1", "123456789012345678901234567890", "-2.5E+3"
  };
  // The spellings are read three times. The plain last cell keeps the table in the simple form,
  // while the blank or the plus sign before the 1 asks for the general reading. Both ways must
  // give the same doubles.
  for (const std::string& extra : { std::string(), std::string(" 1"), std::string("+1") })
  {
    SCOPED_TRACE("last cell '" + extra + "'");
    std::string row;
    for (const std::string& spelling : spellings)
    {
      row += spelling + ",";
    }
    WriteTextFile(folder + "/spellings.csv", row + (extra.empty() ? "1" : extra) + "\n");
    ASSERT_TRUE(TrainingModule::GetFeatureDataFromFile(folder + "/spellings.csv", features));
    ASSERT_EQ(features.Cols(), spellings.size() + 1);
    // The list reaches from the smallest subnormal double to the largest finite one and includes
    // more digits than a double can hold. The comparison is exact, except that -0 and 0 count as
    // equal.
    for (std::size_t column = 0; column < spellings.size(); ++column)
    {
      EXPECT_EQ(features(0, static_cast<unsigned int>(column)), std::strtod(spellings[column].c_str(), nullptr))
        << spellings[column];
    }
    // The last cell is 1 in all three forms, with or without a blank or a sign.
    EXPECT_EQ(features(0, static_cast<unsigned int>(spellings.size())), 1.0);
  }

  // A cell that is not a number is refused, naming file, row and column; the
  // output stays as it was.
  WriteTextFile(folder + "/text.csv", "1,2,3\n3,x,4\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TrainingModule::GetFeatureDataFromFile(folder + "/text.csv", features));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
              "Error reading the feature file in the input directory. Error code : The file '" + folder +
              "/text.csv', row 2, column 2 holds 'x', which is not a finite number."),
            std::string::npos);
  // The matrix still holds the spellings table of the last loop pass, one row starting with 1e-05.
  // A failed read must not clear or partly fill it.
  EXPECT_EQ(features.Rows(), 1u);
  EXPECT_EQ(features(0, 0), 1e-05);

  // This reader takes the first cell of each row, so "1,9" gives the label 1. A whole run is
  // stricter and refuses a row with two values.
  WriteTextFile(folder + "/labels.csv", "1,9\n-1,\n1");
  itk::VariableLengthVector<double> labels;
  ASSERT_TRUE(TrainingModule::GetLabelsFromFile(folder + "/labels.csv", labels));
  ASSERT_EQ(labels.Size(), 3u);
  EXPECT_EQ(labels[0], 1.0);
  EXPECT_EQ(labels[1], -1.0);
  EXPECT_EQ(labels[2], 1.0);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(TrainingModule::GetLabelsFromFile(folder + "/missing.csv", labels));
  EXPECT_NE(
    testing::internal::GetCapturedStderr().find("Error reading the labels file in the input directory. Error code : "),
    std::string::npos);
  EXPECT_EQ(labels.Size(), 3u) << "the output is left as it was";

  TrainingModule module;
  ASSERT_TRUE(TrainingModule::GetFeatureDataFromFile(folder + "/features.csv", features));
  // Set by hand because the reader refuses such a cell. RemoveNans must replace this value by 0
  // and leave its neighbour alone.
  features(1, 1) = std::nan("");
  module.RemoveNans(features);
  EXPECT_EQ(features(1, 1), 0.0);
  EXPECT_EQ(features(1, 2), 4.0);

  // One definition of balanced accuracy: all +1 and all right is 0.5.
  itk::VariableLengthVector<double> predicted(3);
  predicted.Fill(1.0);
  itk::VariableLengthVector<double> truth(3);
  truth.Fill(1.0);
  EXPECT_DOUBLE_EQ(TrainingModule::GetBinaryClassificationBalancedAccuracy(predicted, truth), 0.5);
}

// Joins cells without a trailing comma. The separator depends on whether text has been collected
// already, so the first cell must not be empty.
std::string CommaJoined(const std::vector<std::string>& cells)
{
  std::string text;
  for (const std::string& cell : cells)
  {
    text += (text.empty() ? "" : ",") + cell;
  }
  return text;
}

// The table of the program's own feature extraction: a header row of names
// whose first is "SubjectID", a subject per row, and labels of 0 and 1.
// Trained on, it gives the very model the plain table with -1 and 1 gives;
// the names of the selected features are kept; testing reads the same form.
TEST_F(TrainingModuleTest, NamedTableAndZeroOneLabelsTrainTheSameModelAsThePlainTable)
{
  const std::vector<std::string> plainRows = FeatureLines();
  const std::vector<std::string> plainLabels = LabelLines();
  const std::vector<std::string> names = { "T1_Intensity_Mean", "T1_Intensity_Max", "T1_GLCM_Energy",
                                           "T1_GLCM_Contrast", "T1_Volumetric_Volume" };
  std::string table = "SubjectID," + CommaJoined(names) + "\n";
  std::string zeroOne;
  std::string subjectLabels = "SubjectID,Label\n";
  // Builds the same samples in three further forms: the named table with a subject column, the
  // bare 0/1 labels, and the 0/1 labels with the subject beside each one.
  for (std::size_t row = 0; row < plainRows.size(); ++row)
  {
    const std::string subject = "Case" + std::to_string(row + 1);
    table += subject + "," + plainRows[row] + "\n";
    zeroOne += std::string(plainLabels[row] == "-1" ? "0" : "1") + "\n";
    subjectLabels += subject + "," + (plainLabels[row] == "-1" ? "0" : "1") + "\n";
  }
  WriteTextFile(m_folder + "/table.csv", table);
  WriteTextFile(m_folder + "/zero-one.csv", zeroOne);
  WriteTextFile(m_folder + "/subject-labels.csv", subjectLabels);

  const std::string plain = MakeScratchDir("plain-model");
  ASSERT_TRUE(Run(Training(plain)).success) << m_console;
  for (const char* labels : { "/zero-one.csv", "/subject-labels.csv" })
  {
    SCOPED_TRACE(labels);
    const std::string named = MakeScratchDir("named-model");
    TrainingModuleParameters parameters = Training(named);
    parameters.inputFeaturesFile = m_folder + "/table.csv";
    parameters.inputLabelsFile = m_folder + labels;
    const TrainingModuleResult result = Run(parameters);
    ASSERT_TRUE(result.success) << result.message << m_console;
    const std::string note = "The labels file '" + parameters.inputLabelsFile +
                             "' holds the labels 0 and 1: 0 is taken as the class -1 and 1 as the class 1";
    // The note must stand at the very start of the result's notes; the console may hold it
    // anywhere.
    EXPECT_EQ(result.notes.rfind(note, 0), 0u) << result.notes;
    EXPECT_NE(m_console.find(note), std::string::npos) << m_console;
    // Compared as text, byte for byte: names, subjects and the other pair of labels must not
    // change a single digit of the trained result.
    for (const char* file : { "/selected-features.csv", "/zscore-mean.csv", "/zscore-std.csv", "/scaled-feature-set.csv" })
    {
      EXPECT_EQ(ReadTextFile(named + file), ReadTextFile(plain + file)) << file;
    }
    // Each selected column with its name, in selection order.
    std::string expected;
    std::string listed;
    for (const double column : Numbers(plain + "/selected-features.csv"))
    {
      // Selected columns count the features only, without the subject column, so column 2 is the
      // third name, T1_GLCM_Energy, and its line reads "2,T1_GLCM_Energy".
      const std::string name = names.at(static_cast<std::size_t>(column));
      expected += std::to_string(static_cast<int>(column)) + "," + name + "\n";
      listed += (listed.empty() ? "" : ", ") + name;
    }
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(ReadTextFile(named + "/selected-feature-names.csv"), expected);
    EXPECT_NE(m_console.find("Selected features: " + listed + "\n"), std::string::npos) << m_console;
    EXPECT_FALSE(Exists(plain + "/selected-feature-names.csv")) << "a plain table names no feature";
  }

  // Testing the named table on the named model predicts what the plain
  // testing predicts, its 0/1 truth scored as -1/1.
  const std::string model = MakeScratchDir("named-model");
  TrainingModuleParameters training = Training(model);
  training.inputFeaturesFile = m_folder + "/table.csv";
  training.inputLabelsFile = m_folder + "/zero-one.csv";
  ASSERT_TRUE(Run(training).success) << m_console;
  // Tests the named model on any pair of tables. The output folder is a parameter, because the
  // refusals below share one folder that must stay empty.
  const auto testing = [&](const std::string& features, const std::string& labels, const std::string& output)
  {
    TrainingModuleParameters parameters = Training(output);
    parameters.configurationType = 3;
    parameters.modelDirectory = model;
    parameters.validatePredictions = true;
    parameters.inputFeaturesFile = features;
    parameters.inputLabelsFile = labels;
    return Run(parameters);
  };
  const std::string plainOutput = MakeScratchDir("plain-test");
  const std::string namedOutput = MakeScratchDir("named-test");
  // A table without a header names no column that could contradict the model, so the named model
  // accepts it as long as the columns are in the same places.
  ASSERT_TRUE(testing(m_folder + "/features.csv", m_folder + "/labels.csv", plainOutput).success) << m_console;
  ASSERT_TRUE(testing(m_folder + "/table.csv", m_folder + "/zero-one.csv", namedOutput).success) << m_console;
  EXPECT_EQ(ReadTextFile(namedOutput + "/predicted-labels.csv"), ReadTextFile(plainOutput + "/predicted-labels.csv"));
  EXPECT_EQ(ReadTextFile(namedOutput + "/performance.txt"), ReadTextFile(plainOutput + "/performance.txt"));
  // The truth comes from the plain -1/1 labels, while the score under test was made from the 0/1
  // file, so a 0 not taken as -1 would change it.
  std::vector<double> truth;
  for (const std::string& label : plainLabels)
  {
    truth.push_back(std::stod(label));
  }
  EXPECT_NEAR(PerformanceFromFile(namedOutput + "/performance.txt"),
              BalancedAccuracyByHand(Numbers(namedOutput + "/predicted-labels.csv"), truth), 1e-6);

  // A testing table whose named columns are not where the model's are, and
  // labels of other subjects, are refused before anything is written.
  std::vector<std::string> swapped = names;
  const int first = static_cast<int>(Numbers(model + "/selected-features.csv").front());
  // Exchanges the name of a column the model uses with that of another one. Column 0 is the
  // partner unless it is the used column itself, in which case column 1 is.
  std::swap(swapped[static_cast<std::size_t>(first)], swapped[first == 0 ? 1 : 0]);
  std::string swappedTable = "SubjectID," + CommaJoined(swapped) + "\n";
  // Only the header row changes; the numbers below stay in place, so nothing but the names can
  // reveal the mismatch.
  swappedTable += table.substr(table.find('\n') + 1);
  WriteTextFile(m_folder + "/swapped.csv", swappedTable);
  const std::string refused = MakeScratchDir("refused-test");
  const TrainingModuleResult wrongColumns = testing(m_folder + "/swapped.csv", m_folder + "/zero-one.csv", refused);
  EXPECT_FALSE(wrongColumns.success);
  // The message counts feature columns from 1, hence the + 1 on the stored number.
  EXPECT_NE(wrongColumns.secondaryMessage.find("names its column " + std::to_string(first + 1) + " '" +
                                               swapped[static_cast<std::size_t>(first)] +
                                               "', but the model was trained on '" +
                                               names[static_cast<std::size_t>(first)] + "' there"),
            std::string::npos)
    << wrongColumns.secondaryMessage;
  std::string otherSubjects = subjectLabels;
  // The comma keeps the search from stopping at Case30. Only the third subject is renamed, and its
  // label is unchanged.
  otherSubjects.replace(otherSubjects.find("Case3,"), 6, "Case9,");
  WriteTextFile(m_folder + "/other-subjects.csv", otherSubjects);
  const TrainingModuleResult wrongSubjects = testing(m_folder + "/table.csv", m_folder + "/other-subjects.csv", refused);
  EXPECT_FALSE(wrongSubjects.success);
  EXPECT_NE(wrongSubjects.secondaryMessage.find("Sample 3 is the subject 'Case3' in the features file"),
            std::string::npos)
    << wrongSubjects.secondaryMessage;
  // Both refused runs were given this folder, so one look covers them both.
  EXPECT_EQ(FilesIn(refused), std::vector<std::string>{});
}

TEST_F(TrainingModuleTest, BadTablesAreRefusedBeforeAnythingIsWritten)
{
  struct Case
  {
    std::string name;
    // Changes the lines of the features or of the labels file.
    std::function<void(std::vector<std::string>& features, std::vector<std::string>& labels)> change;
    // Tells which of the two input files the error has to name.
    bool inLabels;
    std::string message; // after "The file '<path>'" or "The labels file '<path>'"
  };
  // Each case changes one thing in otherwise valid tables. The messages count rows and columns
  // from 1 and include a header row in the count, while the code below indexes from 0: f[4] is row
  // 5, and its cell 2 is column 3.
  const std::vector<Case> cases = {
    { "trailing blank line", [](auto& f, auto&) { f.push_back(""); }, false, "', row 31 is blank" },
    { "blank line in the middle", [](auto& f, auto&) { f.insert(f.begin() + 10, ""); }, false, "', row 11 is blank" },
    { "line of blanks", [](auto& f, auto&) { f[4] = "  "; }, false, "', row 5 is blank" },
    // A header row names every column; a first row of names and numbers is
    // neither a header nor a sample.
    { "first row of names and numbers", [](auto& f, auto&) { f[0] = WithCell(f[0], 1, "Entropy"); }, false,
      "', row 1, column 2 holds 'Entropy', which is not a finite number; a header row names every column and holds no "
      "number, and a row of samples holds only numbers." },
    { "header row without samples", [](auto& f, auto&) { f = { "Energy,Entropy,Contrast,Mean,Volume" }; }, false,
      "' holds a header row and no sample below it." },
    { "header row naming a column twice",
      [](auto& f, auto&) { f.insert(f.begin(), "Energy,Entropy,Contrast,Entropy,Volume"); }, false,
      "', row 1, the header row, names columns 2 and 4 alike ('Entropy')" },
    { "sample row shorter than the header",
      [](auto& f, auto&)
      {
        f.insert(f.begin(), "SubjectID,Energy,Entropy,Contrast,Mean,Volume");
        // After the insertion the header is at index 0 and sample n at index n, so the loop starts
        // at 1 and gives the subjects S1, S2 and so on.
        for (std::size_t row = 1; row < f.size(); ++row)
        {
          f[row] = "S" + std::to_string(row) + "," + f[row];
        }
        // Index 7 is row 8 of the file. Without its last value it has a subject and four numbers,
        // five values against the six names of the header.
        f[7] = f[7].substr(0, f[7].rfind(','));
      },
      false, "', row 8 has 5 values where the header row names 6 columns." },
    { "text among the samples below a header",
      [](auto& f, auto&)
      {
        f.insert(f.begin(), "Energy,Entropy,Contrast,Mean,Volume");
        // The inserted header moves the samples down by one, so index 5 is row 6 and holds the
        // fifth sample.
        f[5] = WithCell(f[5], 3, "n/a");
      },
      false, "', row 6, column 4 holds 'n/a', which is not a finite number." },
    { "semicolons",
      [](auto& f, auto&)
      {
        for (auto& line : f)
        {
          // Without a comma the whole line is a single cell, so the error points at column 1. The
          // hint about the separator is checked separately further down.
          std::replace(line.begin(), line.end(), ',', ';');
        }
      },
      false, "', row 1, column 1 holds '" },
    { "NaN cell", [](auto& f, auto&) { f[4] = WithCell(f[4], 2, "nan"); }, false,
      "', row 5, column 3 holds 'nan', which is not a finite number." },
    { "infinite cell", [](auto& f, auto&) { f[5] = WithCell(f[5], 0, "-inf"); }, false,
      "', row 6, column 1 holds '-inf', which is not a finite number." },
    { "empty cell", [](auto& f, auto&) { f[6] = WithCell(f[6], 1, ""); }, false, "', row 7, column 2 is empty." },
    { "text cell", [](auto& f, auto&) { f[7] = WithCell(f[7], 4, "abc"); }, false,
      "', row 8, column 5 holds 'abc', which is not a finite number." },
    { "number with a tail", [](auto& f, auto&) { f[8] = WithCell(f[8], 3, "12.5x"); }, false,
      "', row 9, column 4 holds '12.5x'" },
    { "ragged row", [](auto& f, auto&) { f[9] = f[9].substr(0, f[9].rfind(',')); }, false,
      "', row 10 has 4 values where row 1 has 5." },
    { "longer row", [](auto& f, auto&) { f[2] += ",1"; }, false, "', row 3 has 6 values where row 1 has 5." },
    { "labels -1, 0 and 1",
      [](auto&, auto& l)
      {
        // Both labels are set outright so that the message is certain: -1 stands in row 1, and the
        // first 0 in row 6 shows that the two forms are mixed.
        l[0] = "-1";
        l[5] = "0";
      },
      true,
      "', row 1 holds the label -1; the labels must be -1 or 1, or 0 or 1 (0 taken as -1), but row 6 holds 0: one "
      "file holds one of the two forms." },
    { "labels 1 and 2",
      [](auto&, auto& l)
      {
        for (auto& line : l)
        {
          // In the fixture the first label is 1 and the second is -1, so the first 2 appears in
          // row 2, which the message names.
          line = line == "-1" ? "2" : "1";
        }
      },
      true, "', row 2 holds the label 2; the labels must be -1 or 1, or 0 or 1 (0 taken as -1)." },
    { "labels 0 only",
      [](auto&, auto& l)
      {
        for (auto& line : l)
        {
          line = "0";
        }
      },
      true, "' holds only the label 0; training needs samples of both classes, 0 and 1." },
    { "one class",
      [](auto&, auto& l)
      {
        for (auto& line : l)
        {
          line = "1";
        }
      },
      true, "' holds only the label 1; training needs samples of both classes, -1 and 1." },
    { "NaN label", [](auto&, auto& l) { l[3] = "nan"; }, true, "', row 4, column 1 holds 'nan'" },
    { "text label", [](auto&, auto& l) { l[3] = "yes"; }, true, "', row 4, column 1 holds 'yes'" },
    { "blank line among the labels", [](auto&, auto& l) { l.insert(l.begin() + 3, ""); }, true, "', row 4 is blank" },
    // A row of two labels is no label: neither is taken.
    { "two labels in a row", [](auto&, auto& l) { l[3] = "1,1"; }, true,
      "', row 4 holds '1,1': a labels file holds one label per row, and column 2 holds '1'." },
    { "a label and a number", [](auto&, auto& l) { l[6] += ", 0.5"; }, true,
      "', row 7 holds '" + LabelLines()[6] + ", 0.5': a labels file holds one label per row, and column 2 holds "
      "'0.5'." },
    { "a named column with a second value",
      [](auto&, auto& l)
      {
        // With the heading in row 1 the second sample is at index 2, which is row 3 of the file;
        // its original label is element 1 of the untouched list.
        l.insert(l.begin(), "Label");
        l[2] += ",-1";
      },
      true, "', row 3 holds '" + LabelLines()[1] + ",-1': a labels file holds one label per row, and column 2 "
      "holds '-1'." },
    // A cell near the largest double makes its column's mean or deviation
    // infinite, which zeroed the whole column.
    { "cell too large to scale", [](auto& f, auto&) { f[4] = WithCell(f[4], 2, "1e308"); }, false,
      "', row 5, column 3 holds 1e+308, too large to scale its column" },
    { "every column constant",
      [](auto& f, auto&)
      {
        for (auto& line : f)
        {
          // Each column then has a single value. The row length and the cells are valid, so only
          // the lack of variation is left to refuse.
          line = "1,2,3,4,5";
        }
      },
      false, "' holds one value in all its 30 rows (column 1 holds 1 in rows 1 to 30); there is nothing to train on" },
  };
  // All cases run as training and as cross-validation, since both tasks must apply the same checks
  // before their first write.
  for (const int configuration : { 2, 1 })
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name + (configuration == 1 ? " (cross-validation)" : " (training)"));
      // The lines are read anew from the fixture's files for each case, so no change carries over
      // into the next one.
      std::vector<std::string> features = FeatureLines();
      std::vector<std::string> labels = LabelLines();
      c.change(features, labels);
      const std::string input = MakeScratchDir("bad-input");
      WriteTextFile(input + "/features.csv", Join(features));
      WriteTextFile(input + "/labels.csv", Join(labels));
      const std::string output = MakeScratchDir("bad-output");
      TrainingModuleParameters parameters = Training(output);
      parameters.configurationType = configuration;
      parameters.numberOfFolds = 3;
      parameters.inputFeaturesFile = input + "/features.csv";
      parameters.inputLabelsFile = input + "/labels.csv";
      // The RF path, which trains a forest of one class, for every second case.
      parameters.classifierType = c.name.size() % 2 == 0 ? 1 : 7;

      std::string errors;
      const TrainingModuleResult result = Run(parameters, &errors);
      EXPECT_FALSE(result.success);
      const std::string file = c.inLabels ? parameters.inputLabelsFile : parameters.inputFeaturesFile;
      EXPECT_NE(result.secondaryMessage.find(file + c.message), std::string::npos) << result.secondaryMessage;
      // The reason has to be in the error stream as well as in the returned result.
      EXPECT_NE(errors.find(file + c.message), std::string::npos) << errors;
      EXPECT_EQ(FilesIn(output), std::vector<std::string>{}) << "nothing written";
      // Tables separated by semicolons get a further hint that names the required separator.
      if (c.name == "semicolons")
      {
        EXPECT_NE(result.secondaryMessage.find("; the values must be separated by commas."), std::string::npos);
      }
    }
  }
}

TEST_F(TrainingModuleTest, TestingRefusesTablesThatDoNotFitTheModelBeforeWriting)
{
  const std::string model = MakeScratchDir("model");
  ASSERT_TRUE(Run(Training(model)).success) << m_console;

  struct Case
  {
    std::string name;
    std::function<void(std::vector<std::string>& features, std::vector<std::string>& labels)> change;
    // Whether the labels file is used for scoring. Cases about the features leave it off, so the
    // refusal cannot come from the truth.
    bool validate;
    std::string message;
  };
  const std::vector<Case> cases = {
    { "narrower than the model",
      [](auto& f, auto&)
      {
        for (auto& line : f)
        {
          // Dropping the last cell leaves four columns for a model trained on five, although the
          // model uses only two of them: the width of the table must match the training table.
          line = line.substr(0, line.rfind(','));
        }
      },
      false, "features.csv' holds 4 feature columns, but the model in '" },
    { "wider than the model",
      [](auto& f, auto&)
      {
        for (auto& line : f)
        {
          line += ",0.5";
        }
      },
      false, "features.csv' holds 6 feature columns, but the model in '" },
    { "text cell", [](auto& f, auto&) { f[2] = WithCell(f[2], 1, "n/a"); }, false,
      "features.csv', row 3, column 2 holds 'n/a'" },
    { "truth shorter than the predictions", [](auto&, auto& l) { l.resize(20); }, true,
      "labels.csv' holds 20 labels for the 30 samples of '" },
    { "truth longer than the predictions", [](auto&, auto& l) { l.push_back("1"); }, true,
      "labels.csv' holds 31 labels for the 30 samples of '" },
    // A first row of text is taken for a header row: the count says so.
    { "text in the truth", [](auto&, auto& l) { l[0] = "positive"; }, true,
      "labels.csv' holds 29 labels below its header row ('positive') for the 30 samples of '" },
    { "text in the truth below the first row", [](auto&, auto& l) { l[3] = "positive"; }, true,
      "labels.csv', row 4, column 1 holds 'positive'" },
    // Truth of other classes than the predictions' would be scored as if
    // every prediction of that class were wrong.
    { "truth labels 1 and 2",
      [](auto&, auto& l)
      {
        for (auto& line : l)
        {
          // The same replacement as in the training cases, so the first 2 again stands in row 2.
          line = line == "-1" ? "2" : "1";
        }
      },
      true, "labels.csv', row 2 holds the label 2; the labels must be -1 or 1, or 0 or 1 (0 taken as -1)." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> features = FeatureLines();
    std::vector<std::string> labels = LabelLines();
    c.change(features, labels);
    const std::string input = MakeScratchDir("test-input");
    WriteTextFile(input + "/features.csv", Join(features));
    WriteTextFile(input + "/labels.csv", Join(labels));
    const std::string output = MakeScratchDir("test-output");
    TrainingModuleParameters parameters = Training(output);
    // Starting from the training parameters, the task code and the model folder turn this into a
    // testing run.
    parameters.configurationType = 3;
    parameters.modelDirectory = model;
    parameters.inputFeaturesFile = input + "/features.csv";
    parameters.inputLabelsFile = input + "/labels.csv";
    parameters.validatePredictions = c.validate;

    const TrainingModuleResult result = Run(parameters);
    EXPECT_FALSE(result.success);
    EXPECT_NE(result.secondaryMessage.find(c.message), std::string::npos) << result.secondaryMessage;
    EXPECT_EQ(FilesIn(output), std::vector<std::string>{}) << "no predictions written";
  }

  // The files as given pass.
  const std::string output = MakeScratchDir("test-output");
  TrainingModuleParameters parameters = Training(output);
  parameters.configurationType = 3;
  parameters.modelDirectory = model;
  parameters.validatePredictions = true;
  // The counterpart to the refusals: the unchanged tables are accepted with validation on, so the
  // cases above fail because of their change and not because of the set-up.
  EXPECT_TRUE(Run(parameters).success) << m_console;
}
// The area under the ROC curve of scores for the label 1 against -1, ties
// counted half (the Mann-Whitney statistic).
double AreaUnderCurve(const std::vector<double>& scores, const std::vector<double>& labels)
{
  // Counts pairs of one positive and one negative sample. For the scores 2, 1, 1 with the labels
  // 1, 1, -1 there are two pairs, one won and one tied, so the area is 1.5 / 2 = 0.75. Both
  // classes must occur, or the division is 0/0.
  double pairs = 0;
  double wins = 0;
  for (std::size_t positive = 0; positive < scores.size(); ++positive)
  {
    for (std::size_t negative = 0; negative < scores.size(); ++negative)
    {
      if (labels[positive] == 1 && labels[negative] == -1)
      {
        pairs += 1;
        // A higher score of the positive sample counts 1, an equal score 0.5 and a lower one
        // nothing.
        wins += scores[positive] > scores[negative] ? 1.0 : (scores[positive] == scores[negative] ? 0.5 : 0.0);
      }
    }
  }
  return wins / pairs;
}

// The decision function of the saved model, evaluated here in double from
// the file's own numbers: sum_k alpha_k exp(-gamma |x - sv_k|^2) - rho on the
// samples z-scored with the saved statistics and cut to the saved columns.
std::vector<double> RbfDecisionsFromSavedModel(const std::string& modelFolder, const std::string& featuresFile)
{
  // The statistics and the selection come from the files beside the model, so the result depends
  // only on what was saved, not on the state of the module that trained it.
  const std::vector<double> mean = Numbers(modelFolder + "/zscore-mean.csv");
  const std::vector<double> deviation = Numbers(modelFolder + "/zscore-std.csv");
  const std::vector<double> selected = Numbers(modelFolder + "/selected-features.csv");
  const cv::FileStorage storage(modelFolder + "/OpenCV_SVM_Model.xml", cv::FileStorage::READ);
  const cv::FileNode svm = storage["opencv_ml_svm"];
  // The formula below holds for the RBF kernel only, so another kernel type is reported first.
  EXPECT_EQ(static_cast<std::string>(svm["kernel"]["type"]), "RBF");
  const double gamma = static_cast<double>(svm["kernel"]["gamma"]);
  // The support vectors are single-precision numbers written with nine
  // digits: read as floats they are exactly the model's.
  std::vector<std::vector<float>> supportVectors;
  for (const cv::FileNode& vector : svm["support_vectors"])
  {
    std::vector<float> values;
    vector >> values;
    supportVectors.push_back(values);
  }
  // A two-class model has a single decision function, which is the first entry.
  const cv::FileNode function = *svm["decision_functions"].begin();
  const double rho = static_cast<double>(function["rho"]);
  std::vector<double> alpha;
  std::vector<int> index;
  function["alpha"] >> alpha;
  function["index"] >> index;
  // Without an index list the coefficients belong to the support vectors in stored order, so
  // coefficient k goes with vector k.
  if (index.empty())
  {
    for (std::size_t k = 0; k < alpha.size(); ++k)
    {
      index.push_back(static_cast<int>(k));
    }
  }

  std::vector<double> decisions;
  for (const std::string& line : MlTestData::Lines(ReadTextFile(featuresFile)))
  {
    if (line.empty())
    {
      continue;
    }
    std::vector<double> row;
    for (const std::string& cell : orvel::stringSplit(line, ","))
    {
      row.push_back(std::stod(cell));
    }
    std::vector<double> sample;
    for (const double column : selected)
    {
      // Selected numbers refer to columns of the whole table. The samples must be built in the
      // order of the selection, because the support vectors have their values in that order.
      const std::size_t c = static_cast<std::size_t>(column);
      sample.push_back(deviation[c] == 0 ? 0.0 : (row[c] - mean[c]) / deviation[c]);
    }
    // Starts from the offset, to which each support vector then adds its term.
    double decision = -rho;
    for (std::size_t k = 0; k < alpha.size(); ++k)
    {
      const std::vector<float>& vector = supportVectors[static_cast<std::size_t>(index[k])];
      double squares = 0;
      for (std::size_t j = 0; j < sample.size(); ++j)
      {
        // The single-precision value is widened to double before the subtraction, so no further
        // rounding to single precision takes place.
        squares += (sample[j] - vector[j]) * (sample[j] - vector[j]);
      }
      // The terms shrink fast with the distance: with gamma 1 and a squared distance of 30 the
      // factor is about 9e-14. In double such terms still add up beside the offset.
      decision += alpha[k] * std::exp(-gamma * squares);
    }
    decisions.push_back(decision);
  }
  return decisions;
}

// An RBF model with the default gamma 1 on the 64 pixels of the digits table:
// a sample lies far from most support vectors, so most kernel terms are tiny,
// and summed in single precision (OpenCV's own raw output) they vanish, giving
// a few dozen distinct distances for 90 samples and a ranking far worse than
// the model's. Every written distance is the model's decision value in double.
TEST(TrainingModuleDistances, AreTheSavedModelsDecisionValuesInDoublePrecision)
{
  const std::string folder = MakeScratchDir("digits");
  MlTestData::WriteScikitLearnTable("digits", 90, folder);
  const std::string model = MakeScratchDir("model");
  TrainingModuleParameters parameters;
  parameters.configurationType = 2;
  parameters.classifierType = 2;   // RBF
  parameters.optimizationType = 2; // C 1, gamma 1
  parameters.featureSelectionType = 1;
  // Keeps all 64 columns, so the distance in the kernel runs over the whole image and becomes
  // large.
  parameters.numberOfFeatures = 64;
  parameters.internalCrossValidationType = 1;
  parameters.inputFeaturesFile = folder + "/train-features.csv";
  parameters.inputLabelsFile = folder + "/train-labels.csv";
  parameters.outputDirectory = model;
  testing::internal::CaptureStdout();
  TrainingModuleResult result = TrainingModule().Run(parameters);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.success) << result.message;

  const std::string output = MakeScratchDir("tested");
  // The parameters are reused. The task code, the model folder, the output and the tables change,
  // and the training settings stay as they were.
  parameters.configurationType = 3;
  parameters.modelDirectory = model;
  parameters.outputDirectory = output;
  parameters.inputFeaturesFile = folder + "/test-features.csv";
  parameters.inputLabelsFile = folder + "/test-labels.csv";
  parameters.validatePredictions = true;
  testing::internal::CaptureStdout();
  result = TrainingModule().Run(parameters);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.success) << result.message;

  const std::vector<double> distances = Numbers(output + "/predicted-distances.csv");
  const std::vector<double> labels = Numbers(output + "/predicted-labels.csv");
  const std::vector<double> truth = Numbers(folder + "/test-labels.csv");
  // Computed from the saved files and the raw test table, so it shares no arithmetic with the
  // module's own prediction.
  const std::vector<double> expected = RbfDecisionsFromSavedModel(model, folder + "/test-features.csv");
  ASSERT_EQ(distances.size(), 90u);
  ASSERT_EQ(expected.size(), 90u);
  ASSERT_EQ(labels.size(), 90u);
  for (std::size_t sample = 0; sample < 90; ++sample)
  {
    // Single precision would be off by about 1e-10 here (the values lie near
    // -0.005); the same sums in double agree to the last few bits.
    EXPECT_NEAR(distances[sample], expected[sample], 1e-13 * std::max(1.0, std::fabs(expected[sample]))) << sample;
    // OpenCV's sign: a positive value is the first class, -1.
    EXPECT_EQ(labels[sample], expected[sample] > 0 ? -1.0 : 1.0) << sample;
  }
  // The ranking of the file is the model's: positive values mean -1, so the
  // score of the class 1 is the negated distance.
  std::vector<double> fileScores;
  std::vector<double> modelScores;
  for (std::size_t sample = 0; sample < 90; ++sample)
  {
    fileScores.push_back(-distances[sample]);
    modelScores.push_back(-expected[sample]);
  }
  // Both rankings are measured against the true labels. Distances that collapsed into a few equal
  // values would turn many pairs into ties and move this area away from the model's.
  const double fileArea = AreaUnderCurve(fileScores, truth);
  const double modelArea = AreaUnderCurve(modelScores, truth);
  EXPECT_NEAR(fileArea, modelArea, 0.005);
  EXPECT_GT(modelArea, 0.95) << "the model ranks the digits well";
  // Counts the different values in both lists. Loss of precision would show here as fewer distinct
  // distances, even where each one lies close to its reference.
  EXPECT_EQ(std::set<double>(distances.begin(), distances.end()).size(),
            std::set<double>(expected.begin(), expected.end()).size())
    << "distinct distances";
}
// The linear SVM's search for C: five balanced folds, the j-th sample of each
// class (in row order) tested in fold j mod 5, and the C of the fewest
// misclassified samples over the folds (the smallest on a tie), computed here
// with OpenCV's own solver on the z-scored samples. The folds are fixed, so
// the same table always gives the same C, on any thread.
TEST(TrainingModuleSearch, LinearSvmTakesTheCOfFewestErrorsOverBalancedFolds)
{
  // Two informative columns among ten, overlapping classes, 3:2.
  const unsigned int rows = 150;
  const unsigned int columns = 10;
  // The seed fixes the generator, but how a normal distribution uses it is left to the standard
  // library. That is why the expected C is computed here and not written down as a number.
  std::mt19937 random(2024);
  std::normal_distribution<double> normal(0.0, 1.0);
  MlTestData::Dataset data;
  data.features.SetSize(rows, columns);
  for (unsigned int row = 0; row < rows; ++row)
  {
    // Three of every five rows are class 1, which gives 90 samples of class 1 and 60 of class -1.
    data.labels.push_back(row % 5 < 3 ? 1.0 : -1.0);
    for (unsigned int column = 0; column < columns; ++column)
    {
      // The offset gives each column a different mean, up to 90 for the last, so the search
      // depends on the scaling. Only the first two columns are shifted by the class, and by less
      // than one deviation, so the classes overlap and the errors vary with C.
      data.features(row, column) = 10.0 * column + normal(random) + (column < 2 ? 0.9 * data.labels.back() : 0.0);
    }
  }
  const std::string folder = MakeScratchDir("search");
  MlTestData::WriteCsv(data, folder + "/features.csv", folder + "/labels.csv");

  // The expected C: z-scores with the sample deviation, then per C the
  // errors of OpenCV's linear C_SVC over the five folds.
  cv::Mat scaled(rows, columns, CV_32F);
  // Scales over all 150 rows before the folds are made, so the training part of a fold does not
  // get statistics of its own.
  for (unsigned int column = 0; column < columns; ++column)
  {
    double mean = 0;
    for (unsigned int row = 0; row < rows; ++row)
    {
      mean += data.features(row, column) / rows;
    }
    double squares = 0;
    for (unsigned int row = 0; row < rows; ++row)
    {
      squares += (data.features(row, column) - mean) * (data.features(row, column) - mean);
    }
    const double deviation = std::sqrt(squares / (rows - 1));
    for (unsigned int row = 0; row < rows; ++row)
    {
      scaled.at<float>(row, column) = static_cast<float>((data.features(row, column) - mean) / deviation);
    }
  }
  std::vector<int> foldOf(rows);
  int seen[2] = { 0, 0 };
  for (unsigned int row = 0; row < rows; ++row)
  {
    // Counts each class on its own. The 90 and 60 samples are dealt out in turn, so each fold
    // tests 18 of class 1 and 12 of class -1.
    int& count = seen[data.labels[row] > 0 ? 1 : 0];
    foldOf[row] = count++ % 5;
  }
  double expectedC = 0;
  int fewest = -1;
  // Ten values of C, from 2^-5 = 0.03125 up to 2^4 = 16; the upper end of the loop is not
  // included.
  for (int power = -5; power < 5; ++power)
  {
    const double c = std::pow(2.0, power);
    int errors = 0;
    for (int fold = 0; fold < 5; ++fold)
    {
      cv::Mat trainSamples;
      cv::Mat trainLabels;
      for (unsigned int row = 0; row < rows; ++row)
      {
        if (foldOf[row] != fold)
        {
          trainSamples.push_back(scaled.row(row));
          // The labels are stored as integers, which OpenCV treats as classes; floating-point
          // labels would be taken as values to regress.
          trainLabels.push_back(static_cast<int>(data.labels[row]));
        }
      }
      const cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::create();
      svm->setKernel(cv::ml::SVM::LINEAR);
      svm->setC(c);
      // Training ends at the first limit reached. The count is set so high that in practice the
      // accuracy of 1e-3 decides.
      svm->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3));
      svm->train(trainSamples, cv::ml::ROW_SAMPLE, trainLabels);
      for (unsigned int row = 0; row < rows; ++row)
      {
        // Only the rows held out of this fold are predicted, and each wrong one adds 1. The sum
        // over the folds covers all 150 samples once.
        errors += foldOf[row] == fold && svm->predict(scaled.row(row)) != static_cast<float>(data.labels[row]);
      }
    }
    // The strict comparison keeps the earlier C on a tie, and as the powers ascend this is the
    // smallest. The start value -1 means that nothing has been scored yet.
    if (fewest < 0 || errors < fewest)
    {
      fewest = errors;
      expectedC = c;
    }
  }

  TrainingModuleParameters parameters;
  parameters.configurationType = 2;
  parameters.classifierType = 1;
  parameters.optimizationType = 1; // C over 2^-5 .. 2^4
  parameters.featureSelectionType = 1;
  // All ten columns are kept, so the selection cannot change the data on which C is searched.
  // Their order may differ from the reference.
  parameters.numberOfFeatures = static_cast<int>(columns);
  parameters.internalCrossValidationType = 1;
  parameters.inputFeaturesFile = folder + "/features.csv";
  parameters.inputLabelsFile = folder + "/labels.csv";
  // Trains twice on the same tables; both runs must print and store the C computed above.
  for (int run = 0; run < 2; ++run)
  {
    parameters.outputDirectory = MakeScratchDir("searched");
    testing::internal::CaptureStdout();
    const TrainingModuleResult result = TrainingModule().Run(parameters);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_NE(console.find("C = " + NumberText::Fixed6(expectedC) + "\n"), std::string::npos)
      << "expected C " << expectedC << " (" << fewest << " errors)\n"
      << console;
    const cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::load(parameters.outputDirectory + "/OpenCV_SVM_Model.xml");
    // The candidates are powers of two, which a double holds exactly, so the value read back from
    // the saved model can be compared for equality.
    EXPECT_EQ(model->getC(), expectedC);
  }
}
} // namespace
