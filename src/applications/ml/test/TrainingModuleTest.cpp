#include "TrainingModule.h"

#include "OpenCVSVMClassifierStrategy.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

const char* const Failure = "The training module task failed. See logs for more information.";
const char* const Success = "Training module task completed successfully.";

bool Exists(const std::string& path)
{
  return std::ifstream(path).good();
}

// The numbers of a file written by the module (either form).
std::vector<double> Numbers(const std::string& path)
{
  std::vector<double> values;
  std::string text = ReadTextFile(path);
  for (char& character : text)
  {
    if (character == ',' || character == '\n')
    {
      character = ' ';
    }
  }
  std::istringstream stream(text);
  double value = 0;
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
  for (std::size_t index = 0; index < predicted.size(); ++index)
  {
    tp += predicted[index] == 1 && truth[index] == 1;
    tn += predicted[index] == -1 && truth[index] == -1;
    fp += predicted[index] == 1 && truth[index] == -1;
    fn += predicted[index] == -1 && truth[index] == 1;
  }
  const double sensitivity = tp > 0 ? tp / (tp + fn) : 0.0;
  const double specificity = tn > 0 ? tn / (tn + fp) : 0.0;
  return (sensitivity + specificity) / 2.0;
}

double PerformanceFromFile(const std::string& path)
{
  const std::string text = ReadTextFile(path);
  const std::string prefix = "Balanced accuracy: ";
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
  return std::stod(text.substr(prefix.size()));
}

class TrainingModuleTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_folder = MakeScratchDir("module");
    // Column 0 holds the sample number (to follow samples through the
    // folds), columns 2 and 3 carry the class, column 4 is constant.
    m_data = MlTestData::MakeSeparable(30, 5, {2, 3}, 4.0, 91);
    for (unsigned int row = 0; row < 30; ++row)
    {
      m_data.features(row, 0) = row;
      m_data.features(row, 4) = 5.0;
    }
    MlTestData::WriteCsv(m_data, m_folder + "/features.csv", m_folder + "/labels.csv");
  }

  TrainingModuleParameters Training(const std::string& output) const
  {
    TrainingModuleParameters parameters;
    parameters.configurationType = 2;
    parameters.classifierType = 1;
    parameters.optimizationType = 2;
    parameters.featureSelectionType = 1;
    parameters.numberOfFeatures = 2;
    parameters.internalCrossValidationType = 1;
    parameters.inputFeaturesFile = m_folder + "/features.csv";
    parameters.inputLabelsFile = m_folder + "/labels.csv";
    parameters.outputDirectory = output;
    return parameters;
  }

  TrainingModuleResult Run(const TrainingModuleParameters& parameters, std::string* errors = nullptr)
  {
    TrainingModule module;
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

  std::string m_folder;
  MlTestData::Dataset m_data;
  std::string m_console;
};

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
    EXPECT_NEAR(means[column], mean, 5e-7) << column;
    EXPECT_NEAR(deviations[column], std::sqrt(squares / 29), 5e-7) << column;
  }
  const std::vector<std::string> meanLines = MlTestData::Lines(ReadTextFile(output + "/zscore-mean.csv"));
  ASSERT_EQ(meanLines.size(), 1u);
  EXPECT_EQ(meanLines[0].substr(meanLines[0].size() - 10), ",5.000000,") << "constant column mean, row form";
  EXPECT_EQ(ReadTextFile(output + "/zscore-std.csv").substr(ReadTextFile(output + "/zscore-std.csv").size() - 11),
            ",0.000000,\n");

  const std::vector<std::string> scaledLines = MlTestData::Lines(ReadTextFile(output + "/scaled-feature-set.csv"));
  ASSERT_EQ(scaledLines.size(), 30u);
  EXPECT_EQ(scaledLines[0].substr(scaledLines[0].rfind(',')), ",0.000000") << "constant column scales to 0";
  EXPECT_EQ(Numbers(output + "/scaled-feature-set.csv").size(), 150u);

  const std::vector<double> selected = Numbers(output + "/selected-features.csv");
  EXPECT_EQ(std::set<double>(selected.begin(), selected.end()), (std::set<double>{2, 3}));
  EXPECT_EQ(ReadTextFile(output + "/selected-features.csv").back(), '\n');
  EXPECT_TRUE(Exists(output + "/OpenCV_SVM_Model.xml"));

  EXPECT_NE(m_console.find("Misc. Information about the final model:\nFinal optimal SVM hyperparameters found during "
                           "training: \nC = 1.000000\n"),
            std::string::npos)
    << m_console;
  EXPECT_NE(m_console.find("Balanced accuracy: 1.000000\n"), std::string::npos);
  EXPECT_NE(m_console.find("Finished training. Results placed in " + output + "."), std::string::npos);
}

TEST_F(TrainingModuleTest, SplitTestingUsesTheTrainingStatistics)
{
  const std::string model = MakeScratchDir("model");
  ASSERT_TRUE(Run(Training(model)).success);

  // One sample per run: scaled with its own statistics it would become all
  // zeros and both samples would get the same label.
  const MlTestData::Dataset test = MlTestData::MakeSeparable(2, 5, {2, 3}, 4.0, 92);
  for (unsigned int row = 0; row < 2; ++row)
  {
    const std::string folder = MakeScratchDir("single");
    std::string line;
    for (unsigned int column = 0; column < 5; ++column)
    {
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
    EXPECT_EQ(Numbers(folder + "/predicted-labels.csv"), std::vector<double>{test.labels[row]});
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
  MlTestData::Dataset test = MlTestData::MakeSeparable(40, 5, {2, 3}, 0.6, 93);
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
  for (std::size_t index = 0; index < 40; ++index)
  {
    if (distances[index] != 0)
    {
      signAndLabel.insert({distances[index] > 0, predicted[index]});
    }
  }
  EXPECT_LE(signAndLabel.size(), 2u);
  const double expected = BalancedAccuracyByHand(predicted, test.labels);
  EXPECT_LT(expected, 1.0) << "the fixture should contain errors";
  EXPECT_NEAR(PerformanceFromFile(output + "/performance.txt"), expected, 5e-7);

  parameters.validatePredictions = false;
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
  EXPECT_NE(m_console.find("Finished cross-validation. Please check the output directory for each fold for "
                           "performance scores."),
            std::string::npos);

  std::multiset<int> tested;
  for (int fold = 0; fold < 4; ++fold)
  {
    SCOPED_TRACE(fold);
    const std::string folder = output + "/Fold" + std::to_string(fold);
    for (const char* file : {"raw-training-features.csv", "training-labels.csv", "raw-testing-features.csv",
                             "ground-truth-labels.csv", "scaled-feature-set.csv", "zscore-mean.csv", "zscore-std.csv",
                             "selected-features.csv", "OpenCV_SVM_Model.xml", "predicted-distances.csv",
                             "predicted-labels.csv", "performance.txt"})
    {
      EXPECT_TRUE(Exists(folder + "/" + file)) << file;
    }
    const std::vector<std::string> testRows = MlTestData::Lines(ReadTextFile(folder + "/raw-testing-features.csv"));
    const std::vector<std::string> trainRows = MlTestData::Lines(ReadTextFile(folder + "/raw-training-features.csv"));
    EXPECT_TRUE(testRows.size() == 7 || testRows.size() == 8) << testRows.size();
    EXPECT_EQ(testRows.size() + trainRows.size(), 30u);
    std::set<int> trainedHere;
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
      EXPECT_EQ(trainedHere.count(sample), 0u) << sample;
      EXPECT_EQ(truth[index], m_data.labels[static_cast<std::size_t>(sample)]) << "labels follow their rows";
    }
    EXPECT_NEAR(PerformanceFromFile(folder + "/performance.txt"),
                BalancedAccuracyByHand(Numbers(folder + "/predicted-labels.csv"), truth), 5e-7);
  }
  for (int sample = 0; sample < 30; ++sample)
  {
    EXPECT_EQ(tested.count(sample), 1u) << sample;
  }
  EXPECT_FALSE(Exists(output + "/Fold4"));
}

TEST_F(TrainingModuleTest, FailuresAreReportedAsFailures)
{
  struct Case
  {
    const char* name;
    void (*change)(TrainingModuleParameters&, const std::string& folder);
    const char* logged;
  };
  const Case cases[] = {
    {"unsupported configuration", [](TrainingModuleParameters& p, const std::string&) { p.configurationType = 0; },
     "Requested an unsupported TrainingModule configuration."},
    {"unsupported classifier", [](TrainingModuleParameters& p, const std::string&) { p.classifierType = 10; },
     "Requested an unsupported classifier."},
    {"unsupported selection", [](TrainingModuleParameters& p, const std::string&) { p.featureSelectionType = 6; },
     "Requested an unsupported Feature Selection strategy."},
    {"missing output folder",
     [](TrainingModuleParameters& p, const std::string& folder) { p.outputDirectory = folder + "/nowhere"; },
     "does not exist"},
    {"missing features file",
     [](TrainingModuleParameters& p, const std::string& folder) { p.inputFeaturesFile = folder + "/none.csv"; },
     "none.csv' cannot be opened."},
    {"labels of one class",
     [](TrainingModuleParameters& p, const std::string& folder) {
       std::string ones;
       for (int row = 0; row < 30; ++row)
       {
         ones += "1\n";
       }
       WriteTextFile(folder + "/ones.csv", ones);
       p.inputLabelsFile = folder + "/ones.csv";
     },
     "holds only the label 1; training needs samples of both classes"},
    {"fewer labels than samples",
     [](TrainingModuleParameters& p, const std::string& folder) {
       WriteTextFile(folder + "/short.csv", "1\n-1\n");
       p.inputLabelsFile = folder + "/short.csv";
     },
     "holds 30 samples but the labels file holds 2 labels"},
    {"no folds",
     [](TrainingModuleParameters& p, const std::string&) {
       p.configurationType = 1;
       p.numberOfFolds = 0;
     },
     "at least 2 folds"},
    {"one fold",
     [](TrainingModuleParameters& p, const std::string&) {
       p.configurationType = 1;
       p.numberOfFolds = 1;
     },
     "at least 2 folds"},
    {"more folds than samples",
     [](TrainingModuleParameters& p, const std::string&) {
       p.configurationType = 1;
       p.numberOfFolds = 31;
     },
     "needs at least 31 samples"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string output = MakeScratchDir("failing");
    TrainingModuleParameters parameters = Training(output);
    c.change(parameters, output);
    std::string errors;
    const TrainingModuleResult result = Run(parameters, &errors);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, Failure);
    EXPECT_NE(errors.find(c.logged), std::string::npos) << errors;
    EXPECT_NE(errors.find(Failure), std::string::npos);
    EXPECT_EQ(m_console.find(Success), std::string::npos);
    EXPECT_FALSE(Exists(output + "/OpenCV_SVM_Model.xml")) << "no model is saved for a failed task";
    EXPECT_FALSE(Exists(output + "/Fold0"));
    if (std::string(c.name) == "unsupported classifier")
    {
      EXPECT_TRUE(Exists(output + "/zscore-mean.csv")) << "the scaling files come first";
    }
  }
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

  WriteTextFile(model + "/OpenCV_RF_Model.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n");
  std::string errors;
  TrainingModuleResult result = Run(parameters, &errors);
  EXPECT_FALSE(result.success);
  EXPECT_NE(errors.find("Model type ambiguous: model directory (" + model +
                        ") contains multiple conflicting model files."),
            std::string::npos);

  std::remove((model + "/OpenCV_RF_Model.xml").c_str());
  std::remove((model + "/OpenCV_SVM_Model.xml").c_str());
  result = Run(parameters, &errors);
  EXPECT_FALSE(result.success);
  EXPECT_NE(errors.find("Model not found: model directory (" + model + ") does not contain a detectable model file."),
            std::string::npos);

  std::remove((model + "/zscore-std.csv").c_str());
  result = Run(parameters, &errors);
  EXPECT_FALSE(result.success);
  EXPECT_NE(errors.find("Error in reading the file: " + model + "/zscore-std.csv. Error code : "), std::string::npos);
}

TEST(TrainingModuleSelection, StoredColumnsAreTakenInTheirOrder)
{
  // A model over two columns of which only the first carries the class.
  const MlTestData::Dataset two = MlTestData::MakeSeparable(40, 2, {0}, 4.0, 94);
  const std::string model = MakeScratchDir("ordered");
  OpenCVSVMClassifierStrategy classifier;
  classifier.m_parameters.classifierType = 1;
  classifier.m_parameters.optimizationType = 2;
  ASSERT_TRUE(classifier.train(two.features, two.labels, ""));
  classifier.saveModel(model);
  WriteTextFile(model + "/zscore-mean.csv", "0,0,0,0,0,\n");
  WriteTextFile(model + "/zscore-std.csv", "1,1,1,1,1,\n");
  WriteTextFile(model + "/selected-features.csv", "4,1,\n");

  // Five columns: the class is in column 4, noise everywhere else.
  const MlTestData::Dataset five = MlTestData::MakeSeparable(20, 5, {4}, 4.0, 95);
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
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(succeeded);
  EXPECT_EQ(Numbers(folder + "/predicted-labels.csv"), five.labels);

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
  WriteTextFile(folder + "/features.csv", "1.5,2,5,\n3, 7 ,4\r\n-1e-3,0,7");
  itk::VariableSizeMatrix<double> features;
  ASSERT_TRUE(TrainingModule::GetFeatureDataFromFile(folder + "/features.csv", features));
  ASSERT_EQ(features.Rows(), 3u);
  ASSERT_EQ(features.Cols(), 3u) << "a trailing comma adds no column";
  EXPECT_EQ(features(0, 0), 1.5);
  EXPECT_EQ(features(1, 1), 7.0) << "blanks around a number";
  EXPECT_EQ(features(1, 2), 4.0) << "a carriage return before the line end";
  EXPECT_EQ(features(2, 0), -1e-3) << "a last line without a line end";

  // A cell that is not a number is refused, naming file, row and column; the
  // output stays as it was.
  WriteTextFile(folder + "/text.csv", "1,2,3\n3,x,4\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TrainingModule::GetFeatureDataFromFile(folder + "/text.csv", features));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
              "Error reading the feature file in the input directory. Error code : The file '" + folder +
              "/text.csv', row 2, column 2 holds 'x', which is not a finite number."),
            std::string::npos);
  EXPECT_EQ(features.Rows(), 3u);
  EXPECT_EQ(features(0, 0), 1.5);

  WriteTextFile(folder + "/labels.csv", "1,9\n-1,\n1");
  itk::VariableLengthVector<double> labels;
  ASSERT_TRUE(TrainingModule::GetLabelsFromFile(folder + "/labels.csv", labels));
  ASSERT_EQ(labels.Size(), 3u);
  EXPECT_EQ(labels[0], 1.0);
  EXPECT_EQ(labels[1], -1.0);
  EXPECT_EQ(labels[2], 1.0);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(TrainingModule::GetLabelsFromFile(folder + "/missing.csv", labels));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
              "Error reading the labels file in the input directory. Error code : "),
            std::string::npos);
  EXPECT_EQ(labels.Size(), 3u) << "the output is left as it was";

  TrainingModule module;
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
} // namespace
