/*
 * Runs TrainingModule on tables that are spoiled in one way per case and checks the failure flag,
 * the message and that the output folder stays empty. The fixture writes a valid pair of CSV files
 * and keeps their lines; a case edits copies of these lines, and Join turns them back into files
 * in another folder. The first test does this for training and cross-validation. The second trains
 * a model on the valid files first, applies it to spoiled tables, and ends with the valid files,
 * which must pass.
 */
#include "TrainingModule.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

// Bad tables given to the training module: each is refused with a message
// that names the file and the place, and nothing that looks like output is
// written.
namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// Ends every line with a newline, the last one included, so an empty string at the end of the list
// becomes a real blank row in the file.
std::string Join(const std::vector<std::string>& lines)
{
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
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true)
  {
    const std::size_t comma = line.find(',', start);
    // Without a further comma the rest of the line is the last cell. Empty cells are kept: "1,,3"
    // gives three cells, so later columns keep their positions.
    cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos)
    {
      break;
    }
    start = comma + 1;
  }
  // `column` must be below the number of cells, as there is no range check here.
  cells[column] = cell;
  std::string joined;
  for (std::size_t index = 0; index < cells.size(); ++index)
  {
    joined += (index ? "," : "") + cells[index];
  }
  return joined;
}

// Gives bare names, in no particular order, of what lies directly in the folder; subfolders are
// listed by name but not entered.
std::vector<std::string> FilesIn(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// SetUp runs before each test, so every test starts from its own valid tables. The tests copy the
// stored lines before changing them, which keeps one case from affecting the next.
class TrainingModuleInput : public testing::Test
{
protected:
  void SetUp() override
  {
    m_folder = MakeScratchDir("input");
    const MlTestData::Dataset data = MlTestData::MakeSeparable(30, 5, {2, 3}, 4.0, 97);
    MlTestData::WriteCsv(data, m_folder + "/features.csv", m_folder + "/labels.csv");
    m_features = MlTestData::Lines(ReadTextFile(m_folder + "/features.csv"));
    m_labels = MlTestData::Lines(ReadTextFile(m_folder + "/labels.csv"));
    // Empty entries at the end would be written back by Join as blank rows and would shift the row
    // numbers that the cases expect.
    while (!m_features.empty() && m_features.back().empty())
    {
      m_features.pop_back();
    }
    while (!m_labels.empty() && m_labels.back().empty())
    {
      m_labels.pop_back();
    }
    // The messages below count on 30 rows. A fatal failure here makes GoogleTest skip the test
    // body.
    ASSERT_EQ(m_features.size(), 30u);
    ASSERT_EQ(m_labels.size(), 30u);
  }

  // Gives settings that work with the fixture's valid files. The tests pass 1 for
  // cross-validation, 2 for training and 3 for applying a saved model, then override only what a
  // case needs.
  TrainingModuleParameters Parameters(int configuration, const std::string& output) const
  {
    TrainingModuleParameters parameters;
    parameters.configurationType = configuration;
    parameters.classifierType = 1;
    parameters.optimizationType = 2;
    parameters.featureSelectionType = 1;
    parameters.numberOfFeatures = 2;
    parameters.internalCrossValidationType = 1;
    parameters.numberOfFolds = 3;
    parameters.inputFeaturesFile = m_folder + "/features.csv";
    parameters.inputLabelsFile = m_folder + "/labels.csv";
    parameters.outputDirectory = output;
    return parameters;
  }

  // Runs the module; the error stream's text goes to `errors`.
  TrainingModuleResult Run(const TrainingModuleParameters& parameters, std::string& errors) const
  {
    TrainingModule module;
    // Both streams are captured around the run and must be released again, since GoogleTest allows
    // one capture per stream at a time. The standard output is dropped, and `errors` is
    // overwritten by each call.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const TrainingModuleResult result = module.Run(parameters);
    testing::internal::GetCapturedStdout();
    errors = testing::internal::GetCapturedStderr();
    return result;
  }

  std::string m_folder;
  // One entry per table row, without the newline.
  std::vector<std::string> m_features;
  std::vector<std::string> m_labels;
};

TEST_F(TrainingModuleInput, BadTablesAreRefusedBeforeAnythingIsWritten)
{
  struct Case
  {
    std::string name;
    // Changes the lines of the features or of the labels file.
    std::function<void(std::vector<std::string>& features, std::vector<std::string>& labels)> change;
    // Selects which of the two paths must stand in front of the message.
    bool inLabels;
    std::string message; // after "The file '<path>'" or "The labels file '<path>'"
  };
  // The edits count from 0 and the messages from 1: changing f[4] at cell 2 is reported as row 5,
  // column 3. Inserting a line at begin() + 10 makes it row 11. In the label cases the first row
  // becomes 1, which is valid, so the first refused label is in row 2. Some messages stop early,
  // and only the part given is compared.
  const std::vector<Case> cases = {
    {"trailing blank line", [](auto& f, auto&) { f.push_back(""); }, false, "', row 31 is blank"},
    {"blank line in the middle", [](auto& f, auto&) { f.insert(f.begin() + 10, ""); }, false, "', row 11 is blank"},
    {"line of blanks", [](auto& f, auto&) { f[4] = "  "; }, false, "', row 5 is blank"},
    {"header row", [](auto& f, auto&) { f.insert(f.begin(), "Energy,Entropy,Contrast,Mean,Volume"); }, false,
     "', row 1, column 1 holds 'Energy', which is not a finite number; the file must not start with a header row."},
    {"semicolons", [](auto& f, auto&) { for (auto& line : f) { std::replace(line.begin(), line.end(), ',', ';'); } },
     false, "', row 1, column 1 holds '"},
    {"NaN cell", [](auto& f, auto&) { f[4] = WithCell(f[4], 2, "nan"); }, false,
     "', row 5, column 3 holds 'nan', which is not a finite number."},
    {"infinite cell", [](auto& f, auto&) { f[5] = WithCell(f[5], 0, "-inf"); }, false,
     "', row 6, column 1 holds '-inf', which is not a finite number."},
    {"empty cell", [](auto& f, auto&) { f[6] = WithCell(f[6], 1, ""); }, false, "', row 7, column 2 is empty."},
    {"text cell", [](auto& f, auto&) { f[7] = WithCell(f[7], 4, "abc"); }, false,
     "', row 8, column 5 holds 'abc', which is not a finite number."},
    {"number with a tail", [](auto& f, auto&) { f[8] = WithCell(f[8], 3, "12.5x"); }, false,
     "', row 9, column 4 holds '12.5x'"},
    {"ragged row", [](auto& f, auto&) { f[9] = f[9].substr(0, f[9].rfind(',')); }, false,
     "', row 10 has 4 values where row 1 has 5."},
    {"longer row", [](auto& f, auto&) { f[2] += ",1"; }, false, "', row 3 has 6 values where row 1 has 5."},
    {"labels 0 and 1", [](auto&, auto& l) { for (auto& line : l) { line = line == "-1" ? "0" : "1"; } }, true,
     "', row 2 holds the label 0; the labels must be -1 or 1."},
    {"labels 1 and 2", [](auto&, auto& l) { for (auto& line : l) { line = line == "-1" ? "2" : "1"; } }, true,
     "', row 2 holds the label 2; the labels must be -1 or 1."},
    {"one class", [](auto&, auto& l) { for (auto& line : l) { line = "1"; } }, true,
     "' holds only the label 1; training needs samples of both classes, -1 and 1."},
    {"NaN label", [](auto&, auto& l) { l[3] = "nan"; }, true, "', row 4, column 1 holds 'nan'"},
    {"text label", [](auto&, auto& l) { l[3] = "yes"; }, true, "', row 4, column 1 holds 'yes'"},
    {"blank line among the labels", [](auto&, auto& l) { l.insert(l.begin() + 3, ""); }, true, "', row 4 is blank"},
  };
  // Every case runs in both modes, as each must refuse the tables before writing.
  for (const int configuration : {2, 1})
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name + (configuration == 1 ? " (cross-validation)" : " (training)"));
      std::vector<std::string> features = m_features;
      std::vector<std::string> labels = m_labels;
      c.change(features, labels);
      const std::string input = MakeScratchDir("bad-input");
      // Both files are written even though a case changes only one, so the other is valid and
      // cannot cause the refusal.
      WriteTextFile(input + "/features.csv", Join(features));
      WriteTextFile(input + "/labels.csv", Join(labels));
      const std::string output = MakeScratchDir("bad-output");
      TrainingModuleParameters parameters = Parameters(configuration, output);
      parameters.inputFeaturesFile = input + "/features.csv";
      parameters.inputLabelsFile = input + "/labels.csv";
      // The RF path, which trains a forest of one class, for every second case.
      parameters.classifierType = c.name.size() % 2 == 0 ? 1 : 7;

      std::string errors;
      const TrainingModuleResult result = Run(parameters, errors);
      EXPECT_FALSE(result.success);
      const std::string file = c.inLabels ? parameters.inputLabelsFile : parameters.inputFeaturesFile;
      // The message starts with the quote that closes the path, so path and message must be
      // adjacent in the text. The same text is required on the error stream.
      EXPECT_NE(result.secondaryMessage.find(file + c.message), std::string::npos) << result.secondaryMessage;
      EXPECT_NE(errors.find(file + c.message), std::string::npos) << errors;
      EXPECT_EQ(FilesIn(output), std::vector<std::string>{}) << "nothing written";
      if (c.name == "semicolons")
      {
        // With semicolons the whole first line is a single cell, so the message must also point to
        // the separator.
        EXPECT_NE(result.secondaryMessage.find("; the values must be separated by commas."), std::string::npos);
      }
    }
  }
}

TEST_F(TrainingModuleInput, TestingRefusesTablesThatDoNotFitTheModelBeforeWriting)
{
  const std::string model = MakeScratchDir("model");
  std::string errors;
  // The cases below all use this model, trained on 5 feature columns, so a failure here ends the
  // test.
  ASSERT_TRUE(Run(Parameters(2, model), errors).success) << errors;

  struct Case
  {
    std::string name;
    std::function<void(std::vector<std::string>& features, std::vector<std::string>& labels)> change;
    // Switched on for the cases that spoil the labels, and off for those that spoil the features.
    bool validate;
    std::string message;
  };
  // Cutting the last cell leaves 4 columns and adding one gives 6, against the model's 5. The
  // truth is cut to 20 labels or extended to 31, against 30 samples.
  const std::vector<Case> cases = {
    {"narrower than the model",
     [](auto& f, auto&) { for (auto& line : f) { line = line.substr(0, line.rfind(',')); } }, false,
     "features.csv' holds 4 feature columns, but the model in '"},
    {"wider than the model", [](auto& f, auto&) { for (auto& line : f) { line += ",0.5"; } }, false,
     "features.csv' holds 6 feature columns, but the model in '"},
    {"text cell", [](auto& f, auto&) { f[2] = WithCell(f[2], 1, "n/a"); }, false,
     "features.csv', row 3, column 2 holds 'n/a'"},
    {"truth shorter than the predictions", [](auto&, auto& l) { l.resize(20); }, true,
     "labels.csv' holds 20 labels for the 30 samples of '"},
    {"truth longer than the predictions", [](auto&, auto& l) { l.push_back("1"); }, true,
     "labels.csv' holds 31 labels for the 30 samples of '"},
    {"text in the truth", [](auto&, auto& l) { l[0] = "positive"; }, true, "labels.csv', row 1, column 1 holds"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> features = m_features;
    std::vector<std::string> labels = m_labels;
    c.change(features, labels);
    const std::string input = MakeScratchDir("test-input");
    WriteTextFile(input + "/features.csv", Join(features));
    WriteTextFile(input + "/labels.csv", Join(labels));
    const std::string output = MakeScratchDir("test-output");
    TrainingModuleParameters parameters = Parameters(3, output);
    parameters.modelDirectory = model;
    parameters.inputFeaturesFile = input + "/features.csv";
    parameters.inputLabelsFile = input + "/labels.csv";
    parameters.validatePredictions = c.validate;

    const TrainingModuleResult result = Run(parameters, errors);
    EXPECT_FALSE(result.success);
    EXPECT_NE(result.secondaryMessage.find(c.message), std::string::npos) << result.secondaryMessage;
    // Label errors must also be found before the predictions are saved, though they concern only
    // the validation.
    EXPECT_EQ(FilesIn(output), std::vector<std::string>{}) << "no predictions written";
  }

  // The files as given pass.
  const std::string output = MakeScratchDir("test-output");
  // Uses the fixture's own files with validation on. This shows that the refusals above come from
  // the edits and not from the shared settings or the model.
  TrainingModuleParameters parameters = Parameters(3, output);
  parameters.modelDirectory = model;
  parameters.validatePredictions = true;
  EXPECT_TRUE(Run(parameters, errors).success) << errors;
}
} // namespace
