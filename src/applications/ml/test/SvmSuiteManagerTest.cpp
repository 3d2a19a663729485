/*
 * Trains small SVM ensembles on generated data and checks how the members' votes are combined. A
 * manager is filled with descriptions or model files, given its options and training data, and
 * trained; Test then returns either labels or class probabilities. Training writes chosen
 * parameters and models back into the descriptions, which the tests inspect along with console
 * text, saved files and the time report. Importances steer the vote, so several tests choose them
 * such that a wrong pairing would change the labels.
 */
#include "SvmSuiteManager.h"

#include "MlTestData.h"
#include "ScratchHome.h"
#include "SvmSuiteConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

namespace
{
using cv::ml::SVM;
using SvmSuite::Manager;
using SvmSuite::SvmDescription;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

// A quick member: linear kernel, a fixed C, three folds.
SvmDescription LinearMember(double importance)
{
  SvmDescription description;
  description.SetKernelType(SVM::LINEAR);
  description.SetC(1.0);
  description.SetKfold(3);
  description.SetImportance(importance);
  return description;
}

// An RBF member whose C is searched over a small range.
SvmDescription SearchedRbfMember(double importance)
{
  SvmDescription description;
  description.SetKernelType(SVM::RBF);
  // The grid grows by multiplying: 0.5, then 0.5 * 4 = 2. The next value, 8, is not below the
  // upper bound and is not tried, so training chooses 0.5 or 2.
  description.SetParameterRange(SVM::C, 0.5, 8.0, 4.0);
  description.SetGamma(0.5);
  description.SetKfold(3);
  description.SetImportance(importance);
  return description;
}

// A member whose training fails inside OpenCV (a searched degree grid must
// start above 0).
SvmDescription FailingMember(double importance)
{
  SvmDescription description;
  description.SetKernelType(SVM::POLY);
  description.SetParameterRange(SVM::DEGREE, 0.0, 3.0, 2.0);
  description.SetKfold(3);
  description.SetImportance(importance);
  return description;
}

// Holds 60 training rows and 40 separately generated test rows with the classes -1 and 1. Tests
// build their own, because the manager shares the training matrix with the caller. noWeights stays
// empty, for training without sample weights.
struct Fixture
{
  cv::Mat trainSamples;
  cv::Mat trainLabels;
  cv::Mat testSamples;
  cv::Mat testLabels;
  cv::Mat noWeights;

  Fixture()
  {
    MlTestData::ToOpenCV(MlTestData::MakeSeparable(60, 2, { 0 }, 4.0, 11), trainSamples, trainLabels);
    MlTestData::ToOpenCV(MlTestData::MakeSeparable(40, 2, { 0 }, 4.0, 12), testSamples, testLabels);
  }
};

// The comparison gives a mask that is nonzero where both elements agree. Both matrices need the
// same size and type; two label columns match fully when the result equals the row count.
int CountEqual(const cv::Mat& first, const cv::Mat& second)
{
  return cv::countNonZero(first == second);
}

// Runs a fixed and a searched member through training and both kinds of prediction. Descriptions
// keep the order in which they were added, so index 0 is the linear member and 1 the RBF member.
TEST(SvmSuiteManager, TrainsSearchesAndPredictsSeparableData)
{
  Fixture data;
  Manager manager;
  manager.AddSvmDescriptionToList(LinearMember(1.0));
  manager.AddSvmDescriptions({ SearchedRbfMember(0.5) });
  manager.SetNumberOfThreads(4);
  manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  manager.Train();
  const auto& members = manager.GetSvmDescriptions();
  ASSERT_FALSE(members[0].GetModel().empty());
  ASSERT_FALSE(members[1].GetModel().empty());
  // The chosen values are written back as single values.
  EXPECT_EQ(members[0].GetC(), 1.0);
  EXPECT_TRUE(members[1].isParameterSetToSpecificValue(SVM::C));
  const double chosenC = members[1].GetC();
  EXPECT_TRUE(chosenC == 0.5 || chosenC == 2.0) << chosenC;
  EXPECT_EQ(members[1].GetGamma(), 0.5);

  const auto labels = manager.Test(data.testSamples, false);
  ASSERT_EQ(labels->labels.type(), CV_32S);
  EXPECT_EQ(CountEqual(labels->labels, data.testLabels), data.testSamples.rows);
  // One kind of result is filled per call: labels here, the two probability columns in the next.
  EXPECT_TRUE(labels->posteriorProbabilityPositive.empty());

  const auto probabilities = manager.Test(data.testSamples, true);
  // Which class goes with positive decision values is OpenCV's convention;
  // both classes must be found and differ.
  EXPECT_EQ(probabilities->positiveLabel * probabilities->negativeLabel, -1);
  EXPECT_TRUE(probabilities->labels.empty());
  for (int row = 0; row < data.testSamples.rows; ++row)
  {
    const float positive = probabilities->posteriorProbabilityPositive.at<float>(row, 0);
    const float negative = probabilities->posteriorProbabilityNegative.at<float>(row, 0);
    EXPECT_NEAR(positive + negative, 1.0f, 1e-6f);
    // The class whose probability is larger is the true class.
    EXPECT_EQ(positive > 0.5f ? probabilities->positiveLabel : probabilities->negativeLabel,
              data.testLabels.at<int>(row, 0))
      << row;
  }
}

TEST(SvmSuiteManager, OneThreadAndEightThreadsGiveIdenticalLabels)
{
  Fixture data;
  Manager manager;
  manager.AddSvmDescriptionToList(SearchedRbfMember(1.0));
  manager.AddSvmDescriptionToList(LinearMember(0.3));
  manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  manager.Train();
  // Harder test rows: less separation, so that some predictions differ
  // between the members and the vote matters.
  cv::Mat samples;
  cv::Mat truth;
  MlTestData::ToOpenCV(MlTestData::MakeSeparable(101, 2, { 0 }, 0.8, 21), samples, truth);
  cv::Mat reference;
  // One thread runs first and sets the reference. The 101 rows do not divide evenly by 8, 0 and -3
  // are no usable counts, 101 allows one row per thread, and 500 exceeds the rows. The labels must
  // not depend on any of this.
  for (const int threads : { 1, 8, 0, -3, 101, 500 })
  {
    manager.SetNumberOfThreads(threads);
    const cv::Mat labels = manager.Test(samples, false)->labels;
    EXPECT_EQ(cv::countNonZero(labels == 0), 0) << threads << " threads left rows unlabelled";
    if (reference.empty())
    {
      reference = labels.clone();
    }
    EXPECT_EQ(CountEqual(labels, reference), samples.rows) << threads << " threads";
  }
}

// Saves a linear SVM trained on the inverted labels: it always disagrees with
// a model trained on the right ones.
std::string SaveInvertedModel(const Fixture& data, const std::string& folder)
{
  cv::Mat inverted = -data.trainLabels;
  cv::Ptr<SVM> model = SVM::create();
  model->setKernel(SVM::LINEAR);
  // ASSERT macros return without a value, so they cannot stand in a function that returns a
  // string; EXPECT records the failure and goes on.
  EXPECT_TRUE(model->train(data.trainSamples, cv::ml::ROW_SAMPLE, inverted));
  const std::string path = folder + "/inverted.xml";
  model->save(path);
  return path;
}

// A member that cannot be trained must not stop the others, shift their importances or take part
// in the vote. The linear and RBF members predict the true class with 1.5 + 0.2 = 1.7 together, so
// the inverted model has to weigh less than that for the labels to come out right.
TEST(SvmSuiteManager, FailedTrainingIsReportedAndNeverPredicts)
{
  Fixture data;
  const std::string folder = MakeScratchDir("failing");
  const std::string invertedPath = SaveInvertedModel(data, MakeScratchDir("inverted"));
  Manager manager;
  manager.AddSvmDescriptionToList(LinearMember(1.5));
  // The failing member outweighs the rest: were its importance given to the
  // next member's vote (the inverted model), every label would flip.
  manager.AddSvmDescriptionToList(FailingMember(10.0));
  manager.AddPretrainedModel(invertedPath, 0);
  manager.AddSvmDescriptionToList(SearchedRbfMember(0.2));
  manager.SetOutputPath(folder);
  manager.SetSavingModelsEnabled(true);
  manager.SetTimerEnabled(true);
  manager.SetVerbose(true);
  manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  // The failure is reported on stderr and the progress on stdout, so both are captured. Train
  // itself returns normally.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  manager.Train();
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("SVM Manager error: "), std::string::npos);
  EXPECT_NE(console.find("SVM Manager:\tTraining poly kernel...FAILED\n"), std::string::npos) << console;
  EXPECT_NE(console.find("SVM Manager:\tTraining linear kernel...finished\n"), std::string::npos) << console;

  const auto& members = manager.GetSvmDescriptions();
  EXPECT_FALSE(members[0].GetModel().empty());
  EXPECT_TRUE(members[1].GetModel().empty());
  EXPECT_TRUE(members[1].GetModelPath().empty()) << "a failed model is never saved";
  EXPECT_FALSE(members[2].GetModel().empty());
  EXPECT_FALSE(members[3].GetModel().empty());
  EXPECT_EQ(members[0].GetModelPath(), folder + "/model1_linear.xml");
  EXPECT_EQ(members[2].GetModelPath(), invertedPath) << "loaded members keep their file and take no number";
  // Numbers go to the members trained here: linear gets 1, poly gets 2 although it fails and
  // leaves no file, the loaded model takes none, and RBF gets 3.
  EXPECT_EQ(members[3].GetModelPath(), folder + "/model3_rbf.xml");
  EXPECT_FALSE(std::ifstream(folder + "/model2_poly.xml").good());

  const std::vector<std::string> timing = MlTestData::Lines(ReadTextFile(folder + "/time_report.txt"));
  // Linear, poly and RBF have a line each, the failed training included; the loaded model has
  // none. The n is the 60 training rows.
  ASSERT_EQ(timing.size(), 3u);
  EXPECT_EQ(timing[1].rfind("Training of poly (n=60): ", 0), 0u) << timing[1];

  testing::internal::CaptureStderr();
  const auto labels = manager.Test(data.testSamples, false);
  const auto probabilities = manager.Test(data.testSamples, true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Trying to make predictions on untrained SVM"),
            std::string::npos);
  EXPECT_EQ(CountEqual(labels->labels, data.testLabels), data.testSamples.rows);
  for (int row = 0; row < data.testSamples.rows; ++row)
  {
    const float positive = probabilities->posteriorProbabilityPositive.at<float>(row, 0);
    EXPECT_EQ(positive > 0.5f ? probabilities->positiveLabel : probabilities->negativeLabel,
              data.testLabels.at<int>(row, 0))
      << row;
  }

  // With members but no trained one, both modes throw. An ensemble without members behaves
  // differently and returns zeros, as SkippedRowsAndEmptyEnsembles shows.
  Manager untrained;
  untrained.AddSvmDescriptionToList(LinearMember(1.0));
  testing::internal::CaptureStderr();
  EXPECT_THROW(untrained.Test(data.testSamples, false), std::runtime_error);
  EXPECT_THROW(untrained.Test(data.testSamples, true), std::runtime_error);
  testing::internal::GetCapturedStderr();
  EXPECT_THROW(untrained.Train(), std::logic_error) << "no training set";
}

// A member can search over at most as many folds as there are training
// samples: "kfold: 1000000" once ran for minutes on empty folds. The refusal
// comes before any member trains and names where the member came from.
TEST(SvmSuiteManager, FoldsBeyondTheTrainingSamplesAreRefusedBeforeTraining)
{
  Fixture data;
  // The reader accepts this file, since the sample count is unknown to it; the check falls to
  // Train.
  const std::string path = MakeScratchDir("folds") + "/config.yaml";
  tevra_testing::WriteTextFile(path, "svms:\n  - kernel_type: linear\n    kfold: 3\n"
                                     "  - kernel_type: linear\n    kfold: 1000000\n");
  struct Case
  {
    bool fromFile;
    int subsampleTo; // 0: no subsampling
    const char* refusal;
  };
  // 61 folds are one too many for 60 samples. With subsampling to 40 the limit in the message
  // drops to 40, so the count after subsampling is the one that matters.
  const Case cases[] = {
    { true, 0,
      "', SVM 2: the key 'kfold' holds 1000000; allowed: a whole number from 2 to 60 (the number of "
      "training samples)." },
    { false, 0,
      "SVM 2 of the ensemble: the key 'kfold' holds 61; allowed: a whole number from 2 to 60 (the number "
      "of training samples)." },
    { false, 40,
      "SVM 2 of the ensemble: the key 'kfold' holds 61; allowed: a whole number from 2 to 40 (the number "
      "of training samples)." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.refusal);
    Manager manager;
    if (c.fromFile)
    {
      manager.AddSvmsFromConfig(path);
    }
    else
    {
      // This member is valid by itself. Its model must still be empty afterwards, which shows that
      // the folds of later members are checked before it trains.
      manager.AddSvmDescriptionToList(LinearMember(1.0));
      SvmDescription tooManyFolds = LinearMember(1.0);
      tooManyFolds.SetKfold(61);
      manager.AddSvmDescriptionToList(tooManyFolds);
    }
    manager.SetSubsampling(c.subsampleTo > 0, c.subsampleTo);
    manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
    try
    {
      manager.Train();
      ADD_FAILURE() << "trained";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_EQ(std::string(error.what()), (c.fromFile ? "The SVM configuration '" + path : std::string()) + c.refusal);
    }
    EXPECT_TRUE(manager.GetSvmDescriptions()[0].GetModel().empty()) << "nothing trains before the check";
  }
}

// A parameter set to one value must reach the model unchanged and not be widened to a grid. The
// models are asked directly, because a description could simply repeat the value put in.
TEST(SvmSuiteManager, SingleValuesAreTrainedAsGiven)
{
  Fixture data;
  Manager manager;
  SvmDescription smallC = LinearMember(1.0);
  smallC.SetC(0.05); // a grid 0.05 .. 1.05 would also try 0.1, 0.2, 0.4, 0.8
  manager.AddSvmDescriptionToList(smallC);
  SvmDescription sigmoid;
  sigmoid.SetKernelType(SVM::SIGMOID);
  sigmoid.SetCoef(0.0); // a grid from 0 is rejected by OpenCV
  sigmoid.SetGamma(0.1);
  sigmoid.SetKfold(3);
  manager.AddSvmDescriptionToList(sigmoid);
  manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  manager.Train();
  const auto& members = manager.GetSvmDescriptions();
  ASSERT_FALSE(members[0].GetModel().empty());
  EXPECT_EQ(members[0].GetModel()->getC(), 0.05);
  ASSERT_FALSE(members[1].GetModel().empty());
  EXPECT_EQ(members[1].GetModel()->getCoef0(), 0.0);
  EXPECT_EQ(members[1].GetModel()->getGamma(), 0.1);
}

TEST(SvmSuiteManager, TiesGoToTheSmallerLabelAndImportanceDecides)
{
  Fixture data;
  const std::string invertedPath = SaveInvertedModel(data, MakeScratchDir("ties"));

  for (const double invertedImportance : { 1.0, 2.0, 0.5 })
  {
    Manager manager;
    manager.AddSvmDescriptionToList(LinearMember(1.0));
    manager.AddPretrainedModel(invertedPath, 1);
    // AddPretrainedModel is given no importance here, so the value is put into the stored
    // description, which the manager hands out as const.
    SvmDescription& pretrained = const_cast<SvmDescription&>(manager.GetSvmDescriptions()[1]);
    pretrained.SetImportance(invertedImportance);
    manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
    manager.Train();
    EXPECT_EQ(manager.GetSvmDescriptions()[1].GetModelPath(), invertedPath);
    const cv::Mat labels = manager.Test(data.testSamples, false)->labels;
    for (int row = 0; row < labels.rows; ++row)
    {
      const int truth = data.testLabels.at<int>(row, 0);
      // Weights of 1 and 1 tie, and the smaller label -1 wins on every row. With 2 against 1 the
      // inverted model wins, giving -truth; with 0.5 against 1 the linear member wins, giving
      // truth.
      const int expected = invertedImportance == 1.0 ? -1 : (invertedImportance > 1.0 ? -truth : truth);
      ASSERT_EQ(labels.at<int>(row, 0), expected) << "importance " << invertedImportance << " row " << row;
    }
  }
}

TEST(SvmSuiteManager, SkippedRowsAndEmptyEnsembles)
{
  Fixture data;
  Manager manager;
  manager.AddSvmDescriptionToList(LinearMember(1.0));
  manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  manager.Train();
  cv::Mat selection = cv::Mat::ones(data.testSamples.rows, 1, CV_32F);
  selection.at<float>(0, 0) = 0.0f;
  // NaN compares unequal to 0, so this row must be predicted, unlike row 0.
  selection.at<float>(1, 0) = std::numeric_limits<float>::quiet_NaN();
  const auto labels = manager.Test(data.testSamples, selection, false, true);
  EXPECT_EQ(labels->labels.at<int>(0, 0), 0);
  EXPECT_EQ(labels->labels.at<int>(1, 0), data.testLabels.at<int>(1, 0)) << "NaN is not 0";
  const auto probabilities = manager.Test(data.testSamples, selection, true, true);
  // Both columns are 0 for a skipped row, while those of a predicted row add up to about 1, so a
  // caller can tell them apart.
  EXPECT_EQ(probabilities->posteriorProbabilityPositive.at<float>(0, 0), 0.0f);
  EXPECT_EQ(probabilities->posteriorProbabilityNegative.at<float>(0, 0), 0.0f);
  EXPECT_GT(probabilities->posteriorProbabilityPositive.at<float>(1, 0) +
              probabilities->posteriorProbabilityNegative.at<float>(1, 0),
            0.99f);
  cv::Mat shortSelection = cv::Mat::ones(3, 1, CV_32F);
  EXPECT_THROW(manager.Test(data.testSamples, shortSelection, false, true), std::invalid_argument);

  // An ensemble without members needs no training and raises nothing: the probabilities are 0 and
  // no class is named as positive.
  Manager empty;
  const auto nothing = empty.Test(data.testSamples, true);
  EXPECT_EQ(cv::countNonZero(nothing->posteriorProbabilityPositive), 0);
  EXPECT_EQ(nothing->positiveLabel, 0);
}

// An exception that escapes a std::thread ends the program, so a worker's error has to be carried
// over and raised again in the calling thread.
TEST(SvmSuiteManager, ThreadExceptionsReachTheCallerAfterTheJoin)
{
  Fixture data;
  Manager manager;
  manager.AddSvmDescriptionToList(LinearMember(1.0));
  manager.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  manager.Train();
  // The member was trained on 2 features, so OpenCV rejects rows with 5. With 16 rows and 8
  // threads, more than one worker can fail in the same call.
  cv::Mat tooWide = cv::Mat::ones(16, 5, CV_32F);
  manager.SetNumberOfThreads(8);
  EXPECT_THROW(manager.Test(tooWide, false), cv::Exception);
  // The manager stays usable.
  EXPECT_EQ(CountEqual(manager.Test(data.testSamples, false)->labels, data.testLabels), data.testSamples.rows);
}

TEST(SvmSuiteManager, TestSamplesAreNormalisedWithTheTrainingStatistics)
{
  // The first column has mean 5 and the third 35. The middle one is constant, so its deviation is
  // 0 and a plain division by it would give 0/0.
  cv::Mat samples = (cv::Mat_<float>(6, 3) << 0, 5, 10, 2, 5, 20, 4, 5, 30, 6, 5, 40, 8, 5, 50, 10, 5, 60);
  cv::Mat labels = (cv::Mat_<int>(6, 1) << -1, -1, -1, 1, 1, 1);
  cv::Mat noWeights;
  Manager manager;
  manager.AddSvmDescriptionToList(LinearMember(1.0));
  manager.SetInputNormalization(true);
  manager.SetTrainData(samples, labels, noWeights);
  cv::Mat probe = (cv::Mat_<float>(1, 3) << 5, 5, 35);
  EXPECT_THROW(manager.Test(probe, false), std::logic_error) << "no training statistics yet";
  manager.Train();

  // The training matrix (shared with the manager) ends with mean 0 and
  // deviation 0.5 per column; the constant column becomes 0.
  for (int column = 0; column < 3; ++column)
  {
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(samples.col(column), mean, deviation);
    EXPECT_NEAR(mean[0], 0.0, 1e-6) << column;
    EXPECT_NEAR(deviation[0], column == 1 ? 0.0 : 0.5, 1e-6) << column;
  }
  // A plain copy of a cv::Mat shares its data, so without clone the check after the second Train
  // would compare the matrix with itself.
  const cv::Mat normalisedTraining = samples.clone();
  manager.Train(); // a second call must not normalise again
  EXPECT_EQ(cv::countNonZero(samples != normalisedTraining), 0);

  // One test row at the training means maps to 0, whatever its own statistics.
  manager.Test(probe, false);
  // Test writes the normalised values into the caller's matrix, which is why probe can be checked
  // here.
  EXPECT_NEAR(probe.at<float>(0, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(probe.at<float>(0, 1), 0.0f, 1e-6f);
  EXPECT_NEAR(probe.at<float>(0, 2), 0.0f, 1e-6f);
  // The rows repeat the two ends of the training data. With the training statistics their outer
  // columns become about 0.73 and -0.73, well inside class 1 and class -1.
  cv::Mat far = (cv::Mat_<float>(2, 3) << 10, 5, 60, 0, 5, 10);
  const cv::Mat farLabels = manager.Test(far, false)->labels;
  EXPECT_EQ(farLabels.at<int>(0, 0), 1);
  EXPECT_EQ(farLabels.at<int>(1, 0), -1);
  // The free function uses the matrix's own statistics.
  cv::Mat own = (cv::Mat_<float>(2, 1) << 1, 3);
  // The mean is 2 and the deviation 1, so 1 becomes (1 - 2) / (2 * 1) = -0.5 and 3 becomes 0.5.
  SvmSuite::NormalizeInput(own);
  EXPECT_FLOAT_EQ(own.at<float>(0, 0), -0.5f);
  EXPECT_FLOAT_EQ(own.at<float>(1, 0), 0.5f);
}

TEST(SvmSuiteManager, SubsamplingMessagesTimingAndConfiguration)
{
  cv::Mat samples;
  cv::Mat labels;
  cv::Mat noWeights;
  MlTestData::ToOpenCV(MlTestData::MakeSeparable(200, 2, { 0 }, 4.0, 5), samples, labels);
  const std::string folder = MakeScratchDir("subsampling");
  // Both runs share one folder. The first cuts 200 samples to 50 and saves its model; the second
  // asks for 200 out of 200, which leaves nothing to cut, and has saving switched off.
  for (int run = 0; run < 2; ++run)
  {
    Manager manager;
    manager.AddSvmDescriptionToList(LinearMember(0.75));
    manager.SetOutputPath(folder);
    manager.SetVerbose(true);
    manager.SetTimerEnabled(true);
    manager.SetSavingModelsEnabled(run == 0);
    manager.SetSubsampling(true, run == 0 ? 50 : 200);
    testing::internal::CaptureStdout();
    manager.SetTrainData(samples, labels, noWeights);
    manager.Train();
    manager.GenerateConfigFromBestValues();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("SVM Manager:\tNumber of samples:  200\nSVM Manager:\tNumber of features: 2\n"),
              std::string::npos);
    const bool subsampled = console.find("Number of samples after subsampling: 50\n") != std::string::npos;
    EXPECT_EQ(subsampled, run == 0) << console;
    if (run == 0)
    {
      const auto read = SvmSuite::getSvmDescriptionsFromConfig(folder + "/config.yaml");
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].GetModelPath(), folder + "/model1_linear.xml");
      EXPECT_EQ(read[0].GetImportance(), 0.75);
    }
  }
  // Each run adds one line. Both lines say n=200, also for the run cut to 50, so the count is that
  // of the data handed over.
  const std::vector<std::string> timing = MlTestData::Lines(ReadTextFile(folder + "/time_report.txt"));
  ASSERT_EQ(timing.size(), 2u) << "the report is appended to";
  EXPECT_EQ(timing[0].rfind("Training of linear (n=200): ", 0), 0u);
  EXPECT_EQ(timing[1].rfind("Training of linear (n=200): ", 0), 0u);
  EXPECT_EQ(timing[1].back(), 's');
}

// Adding a pretrained member raises nothing even for a bad path; the file is loaded in Train,
// where both errors appear.
TEST(SvmSuiteManager, PretrainedFilesMustHoldAModel)
{
  Fixture data;
  const std::string folder = MakeScratchDir("pretrained");
  // This is a well-formed OpenCV storage file without a model in it, so parsing alone cannot
  // reveal the problem.
  tevra_testing::WriteTextFile(folder + "/empty.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n");
  Manager empty;
  empty.AddPretrainedModel(folder + "/empty.xml", 0);
  empty.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  EXPECT_THROW(empty.Train(), std::exception);
  Manager missing;
  missing.AddPretrainedModel(folder + "/missing.xml", 0);
  missing.SetTrainData(data.trainSamples, data.trainLabels, data.noWeights);
  EXPECT_THROW(missing.Train(), cv::Exception);
}
} // namespace

// Label-mode testing may stop asking members once the winner is sure; the
// labels must still be those of the full importance-weighted vote, which the
// test computes from every member's own prediction. Three overlapping
// classes, so that the members disagree on many rows; importances that
// decide early, that tie, and a negative one (no early stop).
TEST(SvmSuiteManager, LabelsEqualTheVoteOfEveryMember)
{
  // The fixed seed gives the same points on every run. The lambda holds the generator by
  // reference, so its second call continues the sequence and the test points differ from the
  // training points.
  cv::RNG random(7);
  const auto blobs = [&random](int perClass, cv::Mat& samples, cv::Mat& labels)
  {
    // The centres lie about 2 apart and the spread is 1.2, so the classes overlap. Values around
    // 12 stay clear of 0, which suits the chi-square kernel with its non-negative inputs.
    const float centres[3][2] = { { 12.0f, 12.0f }, { 14.0f, 12.5f }, { 13.0f, 14.0f } };
    for (int c = 0; c < 3; ++c)
    {
      for (int i = 0; i < perClass; ++i)
      {
        cv::Mat row(1, 2, CV_32F);
        row.at<float>(0, 0) = centres[c][0] + static_cast<float>(random.gaussian(1.2));
        row.at<float>(0, 1) = centres[c][1] + static_cast<float>(random.gaussian(1.2));
        samples.push_back(row);
        labels.push_back(cv::Mat(1, 1, CV_32S, cv::Scalar(c + 1)));
      }
    }
  };
  cv::Mat trainSamples, trainLabels, testSamples, testLabels, noWeights;
  blobs(40, trainSamples, trainLabels);
  blobs(200, testSamples, testLabels);

  const auto member = [](SVM::KernelTypes kernel, double importance)
  {
    SvmDescription description;
    description.SetKernelType(kernel);
    description.SetC(kernel == SVM::LINEAR ? 1.0 : 10.0);
    description.SetGamma(kernel == SVM::CHI2 ? 2.0 : 0.8);
    description.SetKfold(3);
    description.SetImportance(importance);
    return description;
  };
  // In the first set the two members with 0.3 outvote 0.4 when they agree. In the second, three
  // different votes tie. In the third, 0.6 alone beats 0.2 + 0.2. In the last, a negative vote can
  // lower a leader: 0.5 - 0.25 for one label ties with 0.25 for another.
  const std::vector<std::vector<double>> importanceSets = {
    { 0.4, 0.3, 0.3 }, { 0.3, 0.3, 0.3 }, { 0.2, 0.2, 0.6 }, { 0.5, -0.25, 0.25 }
  };
  for (const auto& importances : importanceSets)
  {
    SCOPED_TRACE(importances[0]);
    Manager manager;
    manager.AddSvmDescriptionToList(member(SVM::RBF, importances[0]));
    manager.AddSvmDescriptionToList(member(SVM::CHI2, importances[1]));
    manager.AddSvmDescriptionToList(member(SVM::LINEAR, importances[2]));
    manager.SetNumberOfThreads(3);
    manager.SetTrainData(trainSamples, trainLabels, noWeights);
    manager.Train();
    const cv::Mat labels = manager.Test(testSamples, false)->labels;
    int disagreements = 0;
    for (int row = 0; row < testSamples.rows; ++row)
    {
      double scores[4] = { 0, 0, 0, 0 };
      std::set<int> voted;
      for (const auto& description : manager.GetSvmDescriptions())
      {
        // predict returns a float, which is rounded to the integer label. Normalisation is not
        // switched on, so the raw row can be used directly.
        const int vote = static_cast<int>(std::lround(description.GetModel()->predict(testSamples.row(row))));
        voted.insert(vote);
        // Keeps an unexpected label from writing outside the four scores; entry 0 stays unused.
        if (vote >= 1 && vote <= 3)
        {
          scores[vote] += description.GetImportance();
        }
      }
      disagreements += voted.size() > 1;
      int expected = 0;
      double best = 0.0;
      for (int label = 1; label <= 3; ++label)
      {
        // The strict comparison keeps the smaller label on a tie, so votes of 0.3 each for 1, 2
        // and 3 give 1. A score that is not above 0 never wins, and without a winner the expected
        // label stays 0.
        if (scores[label] > best)
        {
          best = scores[label];
          expected = label;
        }
      }
      ASSERT_EQ(labels.at<int>(row, 0), expected) << "row " << row;
    }
    // The fixture is only a test of the vote when the members disagree.
    EXPECT_GT(disagreements, 20);
  }
}
