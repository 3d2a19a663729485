/*
 * Exercises TrainingModuleLegacyUtils from single functions up to whole runs, on small generated
 * data whose classes are separable. Since a tested sample of such data is predicted correctly, a
 * measure below 1 or a NaN shows how the folds were laid out or that a training failed. The
 * pipeline tests go through LegacyRun, which writes the two input tables into a scratch folder,
 * fills the parameters and captures the console while Run works. A testing run needs the output
 * folder of an earlier training run as its model folder, so those tests train first and then point
 * a second LegacyRun at the result.
 */
#include "TrainingModuleLegacyUtils.h"

#include "FileSystem.h"
#include "ImageFixtures.h"
#include "MlTestData.h"
#include "NumberText.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace
{
using MlTestData::Lines;
using MlTestData::Matrix;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;
// Serves both as an input value and as the expected value of an undefined measure. NaN compares
// unequal to itself, so ExpectMeasures has to look for it separately.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Copies labels into the ITK vector that TrainData and SplitTrainTest are called with; the
// generated data sets keep theirs in a std::vector.
itk::VariableLengthVector<double> ItkLabels(const std::vector<double>& labels)
{
  itk::VariableLengthVector<double> result(static_cast<unsigned int>(labels.size()));
  for (std::size_t i = 0; i < labels.size(); ++i)
  {
    result[static_cast<unsigned int>(i)] = labels[i];
  }
  return result;
}

// Compares the four measures in the order accuracy, sensitivity, specificity, balanced accuracy.
// An expected NaN demands a NaN, and other values must agree to within a few units in the last
// place.
void ExpectMeasures(const std::vector<double>& actual, const std::vector<double>& expected)
{
  // Leaves this helper before the loop can index past the end. It ends the helper only, so the
  // calling test goes on. The expected list must hold four values as well.
  ASSERT_EQ(actual.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
  {
    if (std::isnan(expected[i]))
    {
      EXPECT_TRUE(std::isnan(actual[i])) << "measure " << i << " is " << actual[i];
    }
    else
    {
      EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "measure " << i;
    }
  }
}

TEST(LegacyMeasures, CountOnlyExactTwoClassPairs)
{
  struct Case
  {
    std::vector<double> predicted, truth, expected;
  };
  // Accuracy divides by the number of samples, while the recalls count only exact 1 and -1 pairs.
  // For { -1, -1, 1 } against three -1, two of three are right: accuracy and specificity are 2/3,
  // sensitivity is 0/0 and so NaN, and the mean of the two recalls becomes NaN too. A prediction
  // of 0 or 0.9999999 lands in neither class, but still lowers accuracy: { 1, 0 } against { 1, -1
  // } gives 1/2.
  const std::vector<Case> cases = {
    { { 1, -1, 1, -1 }, { 1, -1, 1, -1 }, { 1, 1, 1, 1 } },
    { { 1, 1, 1, 1 }, { 1, 1, 1, -1 }, { 0.75, 1, 0, 0.5 } },
    { { -1, 1 }, { 1, -1 }, { 0, 0, 0, 0 } },
    { { -1, -1, 1 }, { -1, -1, -1 }, { 2.0 / 3, nan, 2.0 / 3, nan } },
    { {}, {}, { nan, nan, nan, nan } },
    { { 1, 0 }, { 1, -1 }, { 0.5, 1, nan, nan } },
    { { 0.9999999, -1 }, { 1, -1 }, { 0.5, nan, 1, nan } },
    { { nan, 1 }, { -1, 1 }, { 0.5, 1, nan, nan } },
  };
  TrainingModuleLegacyUtils utils;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(c.predicted));
    ExpectMeasures(utils.CalculatePerformanceMeasures(c.predicted, c.truth), c.expected);
  }
  // The overload for ITK vectors must count alike: of two true 1 samples one is found, so accuracy
  // and sensitivity are 0.5, and without a -1 sample specificity is undefined.
  itk::VariableLengthVector<double> predicted(2);
  predicted[0] = 1;
  predicted[1] = -1;
  ExpectMeasures(utils.CalculatePerformanceMeasures(predicted, { 1, 1 }), { 0.5, 0.5, nan, nan });
}

TEST(LegacyMeasures, ThresholdCheckAndPlaceholder)
{
  TrainingModuleLegacyUtils utils;
  // The one refusal in this group: the last value exceeds the nine before it. A tie with one of
  // them, as in the next call, or a NaN on either side gives true.
  EXPECT_FALSE(utils.CheckPerformanceStatus(0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.9));
  EXPECT_TRUE(utils.CheckPerformanceStatus(0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.9, 0.9));
  EXPECT_TRUE(utils.CheckPerformanceStatus(0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, nan));
  EXPECT_TRUE(utils.CheckPerformanceStatus(0.5, nan, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.9));
  // The model path does not exist and the call still returns an empty result instead of failing.
  EXPECT_TRUE(utils.testOpenCVSVM(Matrix(1, 1, { 1 }), "/absent/model.xml").empty());
}

TEST(LegacyInternalCrossValidation, FoldsAreConsecutiveBlocksAndTheRemainderIsNeverTested)
{
  TrainingModuleLegacyUtils utils;
  // Separable data: every tested sample is right, untested ones count in the
  // sample number only.
  const auto twelve = MlTestData::MakeSeparable(12, 2, { 0, 1 }, 6, 3);
  ExpectMeasures(utils.InternalCrossValidation(twelve.features, twelve.labels, 1, 0.01, 1), { 10.0 / 12, 1, 1, 1 });
  const auto ten = MlTestData::MakeSeparable(10, 2, { 0, 1 }, 6, 3);
  ExpectMeasures(utils.InternalCrossValidation(ten.features, ten.labels, 1, 0.01, 1), { 1, 1, 1, 1 });
  // Four samples are too few to fill a block, so no sample is tested. Accuracy is then 0/4 = 0,
  // because it divides by the sample number, while the recalls are 0/0 and come out as NaN.
  const auto four = MlTestData::MakeSeparable(4, 2, { 0, 1 }, 6, 3);
  ExpectMeasures(utils.InternalCrossValidation(four.features, four.labels, 1, 0.01, 1), { 0, nan, nan, nan });
  // Resubstitution predicts the samples it was trained on, so no remainder is left out and all
  // twelve count.
  ExpectMeasures(utils.InternalCrossValidationResubstitution(twelve.features, twelve.labels, 1, 0.01, 1),
                 { 1, 1, 1, 1 });
}

TEST(LegacyInternalCrossValidation, OnlySelectorTwoIsRbfAndFailedTrainingsGiveNotANumber)
{
  TrainingModuleLegacyUtils utils;
  const auto data = MlTestData::MakeSeparable(20, 3, { 0 }, 3, 5);
  // Two gammas eleven orders of magnitude apart must give identical measures. Vectors holding a
  // NaN would compare unequal, so this also shows that these trainings succeeded.
  for (const int selector : { 0, 1, 3 })
  {
    EXPECT_EQ(utils.InternalCrossValidation(data.features, data.labels, 0.5, 1e-9, selector),
              utils.InternalCrossValidation(data.features, data.labels, 0.5, 100, selector))
      << "gamma does not matter for selector " << selector;
  }
  // A negative gamma makes the library refuse the RBF training.
  ExpectMeasures(utils.InternalCrossValidation(data.features, data.labels, 1, -1, 2), { nan, nan, nan, nan });
  ExpectMeasures(utils.InternalCrossValidationResubstitution(data.features, data.labels, 1, -1, 2),
                 { nan, nan, nan, nan });
  // The same data and selector with a valid gamma succeed, which ties the NaNs above to the
  // negative gamma alone.
  ExpectMeasures(utils.InternalCrossValidation(data.features, data.labels, 1, 0.5, 2), { 1, 1, 1, 1 });
}

TEST(LegacyInternalCrossValidation, SplitTrainTestWritesSamplesLabelsAndPredictions)
{
  TrainingModuleLegacyUtils utils;
  const std::string folder = tevra_testing::MakeScratchDir();
  // The first value has nine decimals so that the file shows the rounding to six: 0.123456789 is
  // written as 0.123457.
  auto features = Matrix(4, 2, { 0.123456789, 5, 0.125, 6, -0.125, -5, -1, -6 });
  const auto measures = utils.InternalCrossValidationSplitTrainTest(features, { 1, 1, -1, -1 }, 1, 0.01, 1, 3, folder);
  ExpectMeasures(measures, { 1, 1, 1, 1 });
  EXPECT_EQ(ReadTextFile(folder + "/3.csv"),
            "0.123457,5.000000\n0.125000,6.000000\n-0.125000,-5.000000\n-1.000000,-6.000000\n");
  EXPECT_EQ(ReadTextFile(folder + "/3_labels.csv"), "1.000000,1.000000,-1.000000,-1.000000\n");
  EXPECT_EQ(ReadTextFile(folder + "/3_predictions.csv"), "1.000000,1.000000,-1.000000,-1.000000\n");
  // With a folder that does not exist no file can be written there, yet the measures are still
  // computed and returned.
  ExpectMeasures(
    utils.InternalCrossValidationSplitTrainTest(features, { 1, 1, -1, -1 }, 1, 0.01, 1, 4, folder + "/absent"),
    { 1, 1, 1, 1 });
}

TEST(LegacyFeatureSelection, EffectSizesFollowCohensD)
{
  TrainingModuleLegacyUtils utils;
  // Column 0 has the means 2 and 5 and a variance of 1 in both classes, so its effect is (2 - 5) /
  // 1 = -3. The sign shows that the mean of class 1 is subtracted from that of class -1.
  const auto effects =
    utils.EffectSizeFeatureSelection(Matrix(6, 2, { 1, 0, 2, 0, 3, 0, 4, 0, 5, 1, 6, 0 }), { -1, -1, -1, 1, 1, 1 });
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_DOUBLE_EQ(effects[0], -3.0);
  const auto lonely = utils.EffectSizeFeatureSelection(Matrix(6, 1, { 1, 2, 3, 4, 5, 6 }), { -1, -1, -1, -1, -1, 1 });
  EXPECT_EQ(lonely[0], 0.0001) << "a class of one sample has no variance";
}

// Builds the parameters shared by the searches, with narrow power ranges for C and gamma so that a
// grid stays small. Callers that need another range overwrite the bounds afterwards.
TrainingModuleParameters SearchParameters(int classifier, int optimization, int validation)
{
  TrainingModuleParameters parameters;
  parameters.classifierType = classifier;
  parameters.optimizationType = optimization;
  parameters.internalCrossValidationType = validation;
  parameters.cMinimumPower = -1;
  parameters.cMaximumPower = 1;
  parameters.gammaMinimumPower = -1;
  parameters.gammaMaximumPower = 0;
  return parameters;
}

TEST(LegacyFeatureSelection, EffectSizeSearchKeepsTheBestRankedHead)
{
  TrainingModuleLegacyUtils utils;
  // Columns 3 and 5 carry the class; the others are noise.
  const auto data = MlTestData::MakeSeparable(40, 6, { 3, 5 }, 2.5, 9);
  std::vector<double> performance = { 42 };
  std::vector<int> selected;
  const std::string output = imageio_testing::CaptureStdout(
    [&]
    {
      selected =
        utils.EffectSizeBasedFeatureSelection(data.features, data.labels, SearchParameters(1, 1, 2), performance);
    });
  ASSERT_EQ(performance.size(), 6u) << "one score per head size, replacing the old content";
  ASSERT_FALSE(selected.empty());
  ASSERT_LE(selected.size(), 5u) << "the last smoothed value is 0";
  // Both informative columns are equally strong by construction, so the noise decides which of
  // them ranks first.
  EXPECT_TRUE(selected[0] == 3 || selected[0] == 5);
  EXPECT_NE(output.find("Feature Selection Done!\n"), std::string::npos);
  EXPECT_NE(output.find("No. of selected features!" + std::to_string(selected.size()) + "\n"), std::string::npos);

  // An empty C range scores every head 0: only the top feature is kept.
  auto empty = SearchParameters(1, 1, 2);
  // The maximum now lies below the minimum of -1, so no C is tried. Six equal scores of 0 leave no
  // head better than the first, which has one feature.
  empty.cMaximumPower = -2;
  EXPECT_EQ(utils.EffectSizeBasedFeatureSelection(data.features, data.labels, empty, performance).size(), 1u);
  EXPECT_EQ(performance, std::vector<double>(6, 0.0));
  // One or two features: exactly one is selected.
  const auto two = MlTestData::MakeSeparable(20, 2, { 1 }, 3, 2);
  EXPECT_EQ(utils.EffectSizeBasedFeatureSelection(two.features, two.labels, SearchParameters(2, 2, 1), performance),
            std::vector<int>{ 1 });
}

TEST(LegacyFeatureSelection, ForwardSearchStopsAfterThreePerfectSteps)
{
  TrainingModuleLegacyUtils utils;
  const auto data = MlTestData::MakeSeparable(30, 5, { 2 }, 8, 4);
  std::vector<double> performance;
  std::vector<int> selected;
  const std::string output = imageio_testing::CaptureStdout(
    [&] {
      selected = utils.SVMFFSBasedFeatureSelection(data.features, data.labels, SearchParameters(1, 2, 1), performance);
    });
  // Each entry is the score of one set size. Sizes one, two and three all reach 1, and the search
  // then returns the set of two, without the feature tried in the third step.
  EXPECT_EQ(performance, (std::vector<double>{ 1, 1, 1 }));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], 2);
  EXPECT_NE(output.find("CurrentSize=2 Performance=1\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("CurrentSize=3"), std::string::npos) << "the third perfect step adds nothing";
  EXPECT_NE(output.find("Feature Selection Done!!!\n"), std::string::npos);

  // Values far beyond the integer range round without overflow.
  auto huge = data;
  for (unsigned int r = 0; r < huge.features.Rows(); ++r)
  {
    // Makes column 0 a second perfect separator of enormous scale, so either it or column 2 may be
    // picked first.
    huge.features(r, 0) = 1e12 * huge.labels[r];
  }
  // Emptied so that the first entry read below belongs to this search.
  performance.clear();
  imageio_testing::CaptureStdout(
    [&] {
      selected = utils.SVMFFSBasedFeatureSelection(huge.features, huge.labels, SearchParameters(1, 2, 1), performance);
    });
  ASSERT_FALSE(selected.empty());
  EXPECT_TRUE(selected[0] == 0 || selected[0] == 2);
  EXPECT_EQ(performance.front(), 1.0);
}

// A features table with headings and sample names, and a labels table.
void WriteTables(const MlTestData::Dataset& data, const std::string& featuresFile, const std::string& labelsFile)
{
  std::string features = "ID";
  for (unsigned int c = 0; c < data.features.Cols(); ++c)
  {
    features += ",f" + std::to_string(c);
  }
  features += "\n";
  std::string labels = "Label\n";
  for (unsigned int r = 0; r < data.features.Rows(); ++r)
  {
    features += "s" + std::to_string(r);
    for (unsigned int c = 0; c < data.features.Cols(); ++c)
    {
      features += "," + NumberText::Shortest(data.features(r, c));
    }
    features += "\n";
    // Only the sign of a label matters here: a positive one is written as 1, anything else as -1.
    labels += (data.labels[r] > 0 ? "1" : "-1") + std::string("\n");
  }
  WriteTextFile(featuresFile, features);
  WriteTextFile(labelsFile, labels);
}

// One run of the legacy pipeline in its own scratch folder. The constructor writes the tables at
// once, so a test can change the parameters or overwrite an input file before it calls Run. The
// model folder starts as the run's own output folder; a testing run must redirect it to the folder
// of a training run.
struct LegacyRun
{
  std::string folder = tevra_testing::MakeScratchDir();
  TrainingModuleParameters parameters;
  LegacyRun(const MlTestData::Dataset& data, int configuration, int selection)
  {
    parameters = SearchParameters(1, 1, 2);
    parameters.inputFeaturesFile = folder + "/features.csv";
    parameters.inputLabelsFile = folder + "/labels.csv";
    parameters.outputDirectory = folder + "/out";
    parameters.modelDirectory = folder + "/out";
    parameters.configurationType = configuration;
    parameters.featureSelectionType = selection;
    parameters.numberOfFolds = 3;
    // The output folder has to exist beforehand: Run returns false for a missing one, as
    // RunRefusesWhatItCannotUse shows.
    orvel::createDir(parameters.outputDirectory);
    WriteTables(data, parameters.inputFeaturesFile, parameters.inputLabelsFile);
  }
  std::string Out(const std::string& name) const { return ReadTextFile(parameters.outputDirectory + "/" + name); }
  // Uses a new utils object for each call, so repeated runs share only the parameters and the
  // files on disk. The console text is handed over only when the caller asks for it.
  bool Run(std::string* output = nullptr)
  {
    bool result = false;
    const std::string text =
      imageio_testing::CaptureStdout([&] { result = TrainingModuleLegacyUtils().Run(parameters); });
    if (output != nullptr)
    {
      *output = text;
    }
    return result;
  }
};

// Builds the expected text of a predictions file: six decimals and a comma after each value, the
// last one included, as in "1.000000,-1.000000,".
std::string LabelLine(const std::vector<double>& labels)
{
  std::string line;
  for (const double label : labels)
  {
    line += NumberText::Fixed6(label) + ",";
  }
  return line + "\n";
}

// Compares two tables of numbers cell by cell. The numbers of lines and cells must agree exactly;
// only the values have a tolerance.
void ExpectNumbersNear(const std::string& actual, const std::string& expected, double tolerance)
{
  const auto actualLines = Lines(actual);
  const auto expectedLines = Lines(expected);
  ASSERT_EQ(actualLines.size(), expectedLines.size());
  for (std::size_t l = 0; l < actualLines.size(); ++l)
  {
    const auto a = orvel::stringSplit(actualLines[l], ",");
    const auto e = orvel::stringSplit(expectedLines[l], ",");
    ASSERT_EQ(a.size(), e.size()) << "line " << l;
    for (std::size_t c = 0; c < a.size(); ++c)
    {
      // The text after a line's trailing comma holds no number, so it is matched as empty and not
      // converted.
      if (e[c].empty())
      {
        EXPECT_TRUE(a[c].empty());
        continue;
      }
      EXPECT_NEAR(NumberText::ToDouble(a[c]), NumberText::ToDouble(e[c]), tolerance) << "line " << l << " cell " << c;
    }
  }
}

TEST(LegacyPipeline, TrainsThenTestsAStoredModelFolder)
{
  // Column 1 carries the class; a constant column 3 scales to 0.
  auto data = MlTestData::MakeSeparable(24, 4, { 1 }, 6, 21);
  // A constant column has a deviation of 0, which would otherwise be a division by zero during
  // scaling.
  for (unsigned int r = 0; r < 24; ++r)
  {
    data.features(r, 3) = 5;
  }
  LegacyRun training(data, 2, 1);
  std::string output;
  ASSERT_TRUE(training.Run(&output)) << output;
  EXPECT_NE(output.find("Training finished successfully"), std::string::npos);
  const auto mean = Lines(training.Out("zscore_mean.csv"));
  ASSERT_EQ(mean.size(), 1u);
  // The last ten characters are one value of the form "5.000000" between two commas, which is the
  // constant column. The scaled table below ends its lines without a comma, so there nine
  // characters are enough.
  EXPECT_EQ(mean[0].substr(mean[0].size() - 10), ",5.000000,");
  EXPECT_EQ(Lines(training.Out("zscore_std.csv"))[0].substr(Lines(training.Out("zscore_std.csv"))[0].size() - 10),
            ",0.000000,");
  const auto scaled = Lines(training.Out("scaled_feature_set.csv"));
  ASSERT_EQ(scaled.size(), 24u);
  EXPECT_EQ(scaled[0].substr(scaled[0].size() - 9), ",0.000000");
  const std::string selection = training.Out("SelectedFeatures.csv");
  EXPECT_EQ(selection.substr(0, 2), "1,") << "the informative column ranks first";
  // Each accuracy takes nine characters, eight for a number such as 1.000000 and one for its
  // comma.
  EXPECT_EQ(Lines(training.Out("CrossValidatedAccuracies.csv"))[0].size(), 4u * 9u) << "four values";
  EXPECT_TRUE(orvel::isFile(training.parameters.outputDirectory + "/SVM_Model.xml"));
  EXPECT_EQ(training.Out("predicted_labels_training.csv"), LabelLine(data.labels));
  const auto distances = training.Out("predicted_distances_training.csv");
  // Here a negative distance goes with class -1. TrainingModule writes its distances with the
  // opposite sign.
  EXPECT_EQ(distances.substr(0, 1) == "-", data.labels[0] < 0) << "distances carry the predicted class's sign";

  // Testing the folder on the same samples reproduces the labels.
  LegacyRun testing(data, 3, 1);
  // The tables come from this run's own folder, while the scaling, the selection and the model
  // come from the training run.
  testing.parameters.modelDirectory = training.parameters.outputDirectory;
  ASSERT_TRUE(testing.Run(&output)) << output;
  EXPECT_NE(output.find("testing code calling\n"), std::string::npos);
  // The model folder keeps six decimals of the scaling: equal up to that.
  ExpectNumbersNear(testing.Out("ScaledTestingData.csv"), training.Out("scaled_feature_set.csv"), 1e-5);
  EXPECT_EQ(testing.Out("predicted_labels.csv"), LabelLine(data.labels));
  ExpectNumbersNear(testing.Out("predicted_distances.csv"), training.Out("predicted_distances_training.csv"), 1e-5);
}

TEST(LegacyPipeline, TestingStopsAtTheFirstMissingOrInconsistentModelFile)
{
  const auto data = MlTestData::MakeSeparable(12, 3, { 0 }, 6, 8);
  LegacyRun training(data, 2, 2);
  ASSERT_TRUE(training.Run());
  const std::string model = training.parameters.outputDirectory;
  struct Case
  {
    const char* file;
    const char* content; // nullptr: removed
  };
  // The model has three columns, so column 7, column -1, a mean file of two values and the
  // deviation "x" cannot be used. The model case leaves a well-formed XML file without a
  // classifier in it, and the last case removes a file altogether.
  for (const Case c : { Case{ "SelectedFeatures.csv", "0,7,\n" }, Case{ "SelectedFeatures.csv", "-1,\n" },
                        Case{ "zscore_mean.csv", "1,2,\n" }, Case{ "zscore_std.csv", "1,x,1,\n" },
                        Case{ "SVM_Model.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n" },
                        Case{ "zscore_mean.csv", nullptr } })
  {
    SCOPED_TRACE(std::string(c.file) + " " + (c.content ? c.content : "removed"));
    const std::string copy = tevra_testing::MakeScratchDir();
    // Each case starts from a new copy of the intact model, so damage does not add up and the
    // error can come from one file only.
    for (const char* name : { "zscore_mean.csv", "zscore_std.csv", "SelectedFeatures.csv", "SVM_Model.xml" })
    {
      ASSERT_TRUE(orvel::copyFile(model + "/" + name, copy + "/" + name));
    }
    if (c.content == nullptr)
    {
      std::remove((copy + "/" + c.file).c_str());
    }
    else
    {
      WriteTextFile(copy + "/" + c.file, c.content);
    }
    LegacyRun testing(data, 3, 1);
    testing.parameters.modelDirectory = copy;
    // Starts as true so that the false checked below must come from Run.
    bool result = true;
    const std::string errors = imageio_testing::CaptureStderr([&] { result = testing.Run(); });
    EXPECT_FALSE(result);
    EXPECT_NE(errors.find(copy + "/" + c.file), std::string::npos) << errors;
    EXPECT_FALSE(orvel::fileExists(testing.parameters.outputDirectory + "/predicted_labels.csv"));
  }
}

TEST(LegacyPipeline, CrossValidatesWithPooledPredictionsInFoldOrder)
{
  // n = 11, k = 3: the last fold tests 6, 7, 8, 10, 9.
  auto data = MlTestData::MakeSeparable(11, 3, { 2 }, 8, 13);
  LegacyRun run(data, 1, 1);
  orvel::createDir(settingsFolder);
  orvel::createDir(versionFolder);
  std::string output;
  ASSERT_TRUE(run.Run(&output)) << output;
  EXPECT_NE(output.find("***************************** index=0*********************************\n\n"),
            std::string::npos);
  EXPECT_NE(output.find("Optimal gamma="), std::string::npos);
  EXPECT_EQ(Lines(run.Out("scaled_feature_set.csv")).size(), 11u);
  for (const char* name : { "SelectedFeatures_FoldNo_1.csv", "SelectedFeatures_FoldNo_3.csv",
                            "CrossValidatedAccuracies_FoldNo_2.csv", "Model_FoldNo_1.xml", "Model_FoldNo_3.xml" })
  {
    EXPECT_TRUE(orvel::isFile(run.parameters.outputDirectory + "/" + name)) << name;
  }
  EXPECT_EQ(run.Out("SelectedFeatures_FoldNo_2.csv").substr(0, 2), "2,");
  // Eleven samples in three folds make blocks of three, and the two left over join the last fold
  // from the end backwards. The pooled order is therefore 0 to 8, then 10, then 9.
  std::vector<double> pooledTruth(data.labels.begin(), data.labels.begin() + 9);
  pooledTruth.push_back(data.labels[10]);
  pooledTruth.push_back(data.labels[9]);
  EXPECT_EQ(run.Out("predicted_labels.csv"), LabelLine(pooledTruth));
  EXPECT_EQ(run.Out("performance.csv"),
            "Accuracy,Sensitivity,Specificity,BalancedAccuracy \n1.000000,1.000000,1.000000,1.000000\n");
  // The log counts folds from 0, so index 2 is the last of the three.
  EXPECT_NE(ReadTextFile(dailyLogFile).find("index=2, Best C = "), std::string::npos);
}

TEST(LegacyPipeline, RunRefusesWhatItCannotUse)
{
  const auto data = MlTestData::MakeSeparable(12, 3, { 0 }, 6, 8);
  {
    LegacyRun run(data, 2, 1);
    run.parameters.inputFeaturesFile += ".absent";
    bool result = true;
    const std::string errors = imageio_testing::CaptureStderr([&] { result = run.Run(); });
    EXPECT_FALSE(result);
    EXPECT_NE(errors.find("Cannot find the feature file in the input directory. Error code : "), std::string::npos);
    EXPECT_TRUE(orvel::filesInDirectory(run.parameters.outputDirectory).empty());
  }
  struct Case
  {
    const char* file;
    const char* content;
    const char* message;
  };
  for (const Case c :
       { Case{ "labels.csv", "Label\n1\n0\n", "labels file" }, Case{ "labels.csv", "Label\n1\n-1\n", "labels file" },
         Case{ "features.csv", "ID,f0\ns0,1\ns1,oops\n", "feature file" },
         Case{ "features.csv", "ID,f0,f1\ns0,1,2\ns1,3\n", "feature file" } })
  {
    SCOPED_TRACE(c.content);
    LegacyRun run(data, 2, 1);
    // Cuts the labels to two rows to match the short feature tables, so the number of labels
    // cannot be the cause of the refusal.
    if (std::string(c.file) == "features.csv")
    {
      WriteTextFile(run.parameters.inputLabelsFile, "Label\n1\n-1\n");
    }
    WriteTextFile(run.folder + "/" + c.file, c.content);
    bool result = true;
    const std::string errors = imageio_testing::CaptureStderr([&] { result = run.Run(); });
    EXPECT_FALSE(result);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  {
    LegacyRun run(data, 2, 3);
    std::string output;
    EXPECT_FALSE(run.Run(&output)) << "an unknown selection trains nothing";
    EXPECT_NE(output.find("The selected feature selection method is not avaialble inside Tevra."), std::string::npos);
    // The scaling statistics are written before the selection method is looked at, so they remain
    // after this failure while no model is saved.
    EXPECT_TRUE(orvel::isFile(run.parameters.outputDirectory + "/zscore_std.csv"));
    EXPECT_FALSE(orvel::isFile(run.parameters.outputDirectory + "/SVM_Model.xml"));
  }
  {
    LegacyRun run(data, 2, 1);
    run.parameters.classifierType = 7;
    EXPECT_FALSE(run.Run()) << "Classifier Not Implemented.";
    // Restores a valid classifier first, so the missing output folder is the only thing wrong in
    // the next run.
    run.parameters.classifierType = 1;
    run.parameters.outputDirectory += "/absent";
    EXPECT_FALSE(run.Run());
  }
}

TEST(LegacyTraining, OlderVariantKeepsTheSmoothedBestHeadAndRefusesFewFeatures)
{
  TrainingModuleLegacyUtils utils;
  const auto data = MlTestData::MakeSeparable(30, 20, { 4, 11 }, 3, 17);
  auto parameters = SearchParameters(1, 1, 2);
  parameters.outputDirectory = tevra_testing::MakeScratchDir();
  parameters.cMinimumPower = -5;
  parameters.cMaximumPower = 5;
  imageio_testing::CaptureStdout(
    [&] { EXPECT_TRUE(utils.TrainData(data.features, ItkLabels(data.labels), parameters).empty()); });
  const std::string folder = parameters.outputDirectory;
  // TrainData writes one mean per line, unlike Run, which writes them all into one row.
  EXPECT_EQ(Lines(ReadTextFile(folder + "/zscore_mean.csv")).size(), 20u) << "one value per line";
  const auto ranking = Lines(ReadTextFile(folder + "/effctsizes.csv"));
  ASSERT_EQ(ranking.size(), 20u);
  const auto kept = Lines(ReadTextFile(folder + "/selectedfeatures.csv"));
  ASSERT_GE(kept.size(), 18u);
  EXPECT_EQ(kept[0], ranking[0]);
  // A ranking line ends with a comma and the column number, so the two endings tell the
  // informative columns 4 and 11 from a column such as 14.
  EXPECT_TRUE(ranking[0].substr(ranking[0].size() - 2) == ",4" || ranking[0].substr(ranking[0].size() - 3) == ",11");
  EXPECT_TRUE(orvel::isFile(folder + "/SVM_Model.xml"));

  // At least 18 features were kept above; a table of only 17 columns is refused with an exception
  // instead of being trained.
  const auto few = MlTestData::MakeSeparable(30, 17, { 4 }, 3, 17);
  EXPECT_THROW(utils.TrainData(few.features, ItkLabels(few.labels), parameters), std::invalid_argument);
}

TEST(LegacyTraining, SplitTrainTestScoresTheHeldOutRows)
{
  TrainingModuleLegacyUtils utils;
  const auto data = MlTestData::MakeSeparable(40, 20, { 0, 7 }, 6, 23);
  auto parameters = SearchParameters(1, 1, 2);
  parameters.outputDirectory = tevra_testing::MakeScratchDir();
  std::vector<double> measures;
  // The first 30 rows train and the remaining ten are tested, so the first line of the distances
  // file belongs to row 30.
  const std::string output = imageio_testing::CaptureStdout(
    [&] { measures = utils.SplitTrainTest(data.features, ItkLabels(data.labels), parameters, 30); });
  ExpectMeasures(measures, { 1, 1, 1, 1 });
  EXPECT_NE(output.find("Folding map populated\n"), std::string::npos);
  const auto distances = Lines(ReadTextFile(parameters.outputDirectory + "/predicted_distances.csv"));
  ASSERT_EQ(distances.size(), 10u);
  // Each line ends with the predicted label. The last nine characters are ",1.000000" for class 1,
  // where the comma is included, and "-1.000000" for class -1, where the sign takes its place.
  EXPECT_EQ(distances[0].substr(distances[0].size() - 9), data.labels[30] > 0 ? ",1.000000" : "-1.000000");
  EXPECT_TRUE(orvel::isFile(parameters.outputDirectory + "/SVM_Model.xml"));
}
} // namespace
