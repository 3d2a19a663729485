/*
 * Checks the five feature selection strategies and the helpers that score and cut a feature set.
 * Most tests build seeded data whose informative columns are known, run a strategy through Select,
 * and compare the returned columns; the performance curve of a search is read from the progress
 * lines it prints. The subset evaluation is tested with a classifier that learns nothing and only
 * records which rows it was given. The strategies are addressed by the numbers 1 to 5 that
 * MakeFeatureSelectionStrategy takes.
 */
#include "FeatureSubsetEvaluation.h"
#include "ForwardFeatureSelectionStrategy.h"
#include "OpenCVSVMClassifierStrategy.h"
#include "StrategyFactory.h"

#include "MlTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

namespace
{
const std::set<int> Informative{ 1, 4 };

// The cross-validation argument decides how a feature subset is scored: 1 trains and tests on the
// same rows, 2 runs five folds, as the evaluation test further down shows.
OpenCVSVMClassifierStrategy LinearSvm(int internalCrossValidation)
{
  OpenCVSVMClassifierStrategy classifier;
  classifier.m_parameters.classifierType = 1;
  classifier.m_parameters.optimizationType = 2;
  classifier.m_parameters.internalCrossValidationType = internalCrossValidation;
  return classifier;
}

// Runs one strategy with stdout captured and hands the text to console when that is not null. A
// numberOfFeatures of 0 leaves the size of the set to the strategy. Tests that expect an exception
// do not use this helper, because a throw would leave the capture open.
std::vector<int> Select(int type, int numberOfFeatures, const MlTestData::Dataset& data,
                        IClassifierStrategy* classifier, std::string* console = nullptr)
{
  const auto selection = MakeFeatureSelectionStrategy(type);
  selection->m_parameters.numberOfFeatures = numberOfFeatures;
  // Enough trees for stable variable importances on these small sets.
  selection->m_parameters.randomForestMaximumIterations = 300;
  selection->m_parameters.randomForestTerminationAccuracy = 0.001;
  testing::internal::CaptureStdout();
  const std::vector<int> selected =
    selection->PerformFeatureSelectionBasedTraining(data.features, data.labels, classifier);
  const std::string output = testing::internal::GetCapturedStdout();
  if (console != nullptr)
  {
    *console = output;
  }
  return selected;
}

// The parameter is the strategy number; TypeName turns it into the readable part of the test name.
class FeatureSelectionByType : public testing::TestWithParam<int>
{
};

TEST_P(FeatureSelectionByType, PicksTheInformativeColumns)
{
  const int type = GetParam();
  // Two informative columns (1 and 4) that overlap a little on their own.
  const MlTestData::Dataset data = MlTestData::MakeSeparable(120, 6, Informative, 0.9, 81);
  // Type 1 is scored with five folds here, the other types on the training rows themselves.
  OpenCVSVMClassifierStrategy classifier = LinearSvm(type == 1 ? 2 : 1);
  std::string console;
  const std::vector<int> selected = Select(type, 2, data, &classifier, &console);
  // The order differs between strategies, so the columns are compared as a set; the size check
  // then rules out duplicates.
  EXPECT_EQ(std::set<int>(selected.begin(), selected.end()), Informative);
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_NE(console.find("No. of selected features: 2\n"), std::string::npos) << console;
  if (type == 3)
  {
    EXPECT_TRUE(std::is_sorted(selected.begin(), selected.end())) << "elimination returns ascending columns";
  }

  // A count above the number of columns is lowered: every feature comes back,
  // the informative ones first for the ranking strategies.
  const std::vector<int> all = Select(type, 50, data, &classifier);
  // The forward search may stop before it has taken every column, so only its first pick is
  // certain.
  if (type == 2)
  {
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(Informative.count(all[0]), 1u);
  }
  else
  {
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(std::set<int>(all.begin(), all.end()), (std::set<int>{ 0, 1, 2, 3, 4, 5 }));
    // Elimination sorts its result, so the first two entries say nothing about rank there.
    if (type != 3)
    {
      EXPECT_EQ(std::set<int>(all.begin(), all.begin() + 2), Informative);
    }
  }
}

// The empty first entry lines the names up with types that start at 1. A new type needs an entry
// here too, since the parameter indexes the array directly.
std::string TypeName(const testing::TestParamInfo<int>& info)
{
  const char* names[] = { "", "EffectSize", "Forward", "Backward", "RandomForest", "ReliefF" };
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllStrategies, FeatureSelectionByType, testing::Values(1, 2, 3, 4, 5), TypeName);

TEST(FeatureSelection, BestPerformingSetsWithoutARequestedCount)
{
  const MlTestData::Dataset data = MlTestData::MakeSeparable(120, 6, Informative, 0.9, 82);
  OpenCVSVMClassifierStrategy classifier = LinearSvm(1);

  // Without a count the ranking is cut at the peak of the smoothed curve. With six columns the
  // last of six entries is 0, so the peak index is at most 4 and the set has at most five columns.
  const std::vector<int> effect = Select(1, 0, data, &classifier);
  ASSERT_GE(effect.size(), 1u);
  EXPECT_LE(effect.size(), 5u) << "the smoothed curve ends with 0";
  EXPECT_EQ(Informative.count(effect[0]), 1u);

  // The elimination keeps the set at the peak of its curve: curve entry k
  // scores the set left after k + 1 eliminations.
  std::string console;
  const std::vector<int> backward = Select(3, 0, data, &classifier, &console);
  std::vector<double> curve;
  for (const std::string& line : MlTestData::Lines(console))
  {
    const std::string marker = " Performance=";
    // rfind with position 0 matches only at the start of the line, which makes it a prefix test.
    if (line.rfind("RFE: CurrentSize=", 0) == 0)
    {
      curve.push_back(std::stod(line.substr(line.find(marker) + marker.size())));
    }
  }
  // Starting from six columns, five eliminations are possible before the set would be empty.
  ASSERT_EQ(curve.size(), 5u);
  // max_element returns the first maximum, so a tie goes to the larger set. A peak at index 1
  // means two eliminations and 6 - 2 = 4 columns left.
  const std::size_t peak = static_cast<std::size_t>(std::max_element(curve.begin(), curve.end()) - curve.begin());
  EXPECT_EQ(backward.size(), 6u - (peak + 1)) << console;
  for (const int column : Informative)
  {
    EXPECT_NE(std::find(backward.begin(), backward.end(), column), backward.end()) << column;
  }
}

TEST(FeatureSelection, ForwardSearchStopsAfterThreePerfectStepsAndRestoresTheClassifier)
{
  // Separation 4 centres the classes at +2 and -2 with noise of at most 0.5, so column 3 alone
  // splits them without error.
  const MlTestData::Dataset data = MlTestData::MakeSeparable(40, 5, { 3 }, 4.0, 83);
  OpenCVSVMClassifierStrategy classifier;
  // These settings are compared again after the search, once when it succeeds and once when it
  // throws, so they must differ from what the search itself may set.
  classifier.m_parameters.classifierType = 1;
  classifier.m_parameters.optimizationType = 1;
  classifier.m_parameters.internalCrossValidationType = 2;
  std::string console;
  const std::vector<int> selected = Select(2, 0, data, &classifier, &console);
  // The second step also scores at most 1, so it brings no gain and the smaller set is returned
  // even though two steps were printed.
  EXPECT_EQ(selected, std::vector<int>{ 3 });
  std::size_t steps = 0;
  for (const std::string& line : MlTestData::Lines(console))
  {
    steps += line.rfind("FFS: CurrentSize=", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(steps, 2u) << "the third perfect step adds nothing and prints nothing:\n" << console;
  EXPECT_NE(console.find("FFS: CurrentSize=1 Performance=1\n"), std::string::npos);
  EXPECT_EQ(classifier.m_parameters.optimizationType, 1);
  EXPECT_EQ(classifier.m_parameters.internalCrossValidationType, 2);

  // Also when the search ends by an error (one class only: no SVM trains).
  MlTestData::Dataset oneClass = data;
  std::fill(oneClass.labels.begin(), oneClass.labels.end(), 1.0);
  // The strategy is called directly so that the capture can be closed after the exception.
  const auto forward = MakeFeatureSelectionStrategy(2);
  testing::internal::CaptureStdout();
  EXPECT_THROW(forward->PerformFeatureSelectionBasedTraining(oneClass.features, oneClass.labels, &classifier),
               std::runtime_error);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(classifier.m_parameters.optimizationType, 1);
  EXPECT_EQ(classifier.m_parameters.internalCrossValidationType, 2);
}

TEST(FeatureSelection, ReliefWeightsByHand)
{
  // Column 0 separates the classes (weight 1), columns 1 (constant 5, scaled
  // to 1) and 2 (all 0, scaled to 0.5) carry nothing (weight 0), column 3
  // varies only inside the classes (weight -1).
  MlTestData::Dataset data;
  data.features.SetSize(4, 4);
  // Rows 0 and 1 form class -1, rows 2 and 3 class 1. For row 0 the nearest row of its own class
  // is row 1, which differs only in column 3, and the nearest of the other class is row 2, which
  // differs only in column 0. The first difference lowers a weight and the second raises it.
  const double values[4][4] = { { 0, 5, 0, 0 }, { 0, 5, 0, 1 }, { 1, 5, 0, 0 }, { 1, 5, 0, 1 } };
  for (unsigned int row = 0; row < 4; ++row)
  {
    for (unsigned int column = 0; column < 4; ++column)
    {
      data.features(row, column) = values[row][column];
    }
  }
  data.labels = { -1, -1, 1, 1 };
  // Type 5 ranks from the data alone, so it gets no classifier; a count of 0 returns the whole
  // ranking.
  const std::vector<int> order = Select(5, 0, data, nullptr);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], 0);
  // Columns 1 and 2 tie at weight 0, so their mutual order is left open.
  EXPECT_EQ(std::set<int>(order.begin() + 1, order.begin() + 3), (std::set<int>{ 1, 2 }));
  EXPECT_EQ(order[3], 3);
  EXPECT_EQ(Select(5, 1, data, nullptr), std::vector<int>{ 0 });
}

TEST(FeatureSelection, UnselectedFeaturesAndInputChecks)
{
  EXPECT_EQ(ForwardFeatureSelectionStrategy::GetUnselectedFeatures({}, 4), (std::vector<int>{ 0, 1, 2, 3 }));
  EXPECT_EQ(ForwardFeatureSelectionStrategy::GetUnselectedFeatures({ 2, 0 }, 4), (std::vector<int>{ 1, 3 }));
  // With no columns at all the result is empty, even though the selected list names column 0.
  EXPECT_TRUE(ForwardFeatureSelectionStrategy::GetUnselectedFeatures({ 0 }, 0).empty());

  const MlTestData::Dataset data = MlTestData::MakeSeparable(10, 2, { 0 }, 4.0, 84);
  OpenCVSVMClassifierStrategy classifier = LinearSvm(1);
  for (int type = 1; type <= 5; ++type)
  {
    SCOPED_TRACE(type);
    const auto selection = MakeFeatureSelectionStrategy(type);
    // Googletest allows one stdout capture at a time, so each round closes its own before the next
    // begins.
    testing::internal::CaptureStdout();
    EXPECT_THROW(
      selection->PerformFeatureSelectionBasedTraining(itk::VariableSizeMatrix<double>(10, 0), data.labels, &classifier),
      std::invalid_argument);
    // Nine labels for ten rows: the counts must agree.
    EXPECT_THROW(
      selection->PerformFeatureSelectionBasedTraining(data.features, std::vector<double>(9, 1.0), &classifier),
      std::invalid_argument);
    testing::internal::GetCapturedStdout();
  }
}

// Features whose column 0 holds the sample number; records what it is given.
class RecordingClassifier : public IClassifierStrategy
{
public:
  void loadModel(std::string) override {}
  void saveModel(std::string) override {}
  std::string modelFileName() const override { return "recorded.xml"; }
  // The constant prediction 1 makes the scores depend on the labels alone, so they can be worked
  // out by hand.
  std::vector<double> predict(const itk::VariableSizeMatrix<double>& samples, bool, std::string) override
  {
    std::vector<int> rows;
    for (unsigned int row = 0; row < samples.Rows(); ++row)
    {
      rows.push_back(static_cast<int>(samples(row, 0)));
    }
    tested.push_back(rows);
    return std::vector<double>(samples.Rows(), 1.0);
  }
  bool train(const itk::VariableSizeMatrix<double>& samples, const std::vector<double>&, std::string) override
  {
    std::vector<int> rows;
    for (unsigned int row = 0; row < samples.Rows(); ++row)
    {
      rows.push_back(static_cast<int>(samples(row, 0)));
    }
    trained.push_back(rows);
    return true;
  }
  std::string getModelInfoAsString() override { return {}; }

  // One entry per call, so index k of both lists belongs to fold k as long as each fold trains
  // once and tests once.
  std::vector<std::vector<int>> trained;
  std::vector<std::vector<int>> tested;
};

TEST(FeatureSubsetEvaluation, FiveFoldTestsEverySampleOnce)
{
  // 5 is the smallest count that fills five folds; 12 and 23 do not divide evenly, so their folds
  // hold 2 or 3 and 4 or 5 samples.
  for (const int samples : { 5, 12, 23 })
  {
    SCOPED_TRACE(samples);
    itk::VariableSizeMatrix<double> features(static_cast<unsigned int>(samples), 1);
    std::vector<double> labels;
    for (int row = 0; row < samples; ++row)
    {
      features(static_cast<unsigned int>(row), 0) = row;
      labels.push_back(row < samples / 2 ? 1.0 : -1.0);
    }
    RecordingClassifier classifier;
    classifier.m_parameters.internalCrossValidationType = 2;
    const BinaryClassificationPerformance performance = EvaluateFeatureSubset(&classifier, features, labels);
    ASSERT_EQ(classifier.tested.size(), 5u);
    ASSERT_EQ(classifier.trained.size(), 5u);
    // A multiset keeps repeats, so a sample tested in two folds would count 2 instead of
    // vanishing.
    std::multiset<int> testedOnce;
    for (std::size_t fold = 0; fold < 5; ++fold)
    {
      const std::vector<int>& tested = classifier.tested[fold];
      const std::vector<int>& trained = classifier.trained[fold];
      EXPECT_GE(tested.size(), static_cast<std::size_t>(samples / 5));
      EXPECT_LE(tested.size(), static_cast<std::size_t>(samples / 5 + 1));
      EXPECT_EQ(tested.size() + trained.size(), static_cast<std::size_t>(samples));
      for (const int sample : tested)
      {
        testedOnce.insert(sample);
        EXPECT_EQ(std::find(trained.begin(), trained.end(), sample), trained.end()) << "sample trained and tested";
      }
    }
    for (int sample = 0; sample < samples; ++sample)
    {
      EXPECT_EQ(testedOnce.count(sample), 1u) << sample;
    }
    // A NaN would fail this comparison too, so the score must be defined.
    EXPECT_GE(performance.sensitivity, 0.0);
  }

  RecordingClassifier small;
  small.m_parameters.internalCrossValidationType = 2;
  // Four samples cannot fill five folds.
  EXPECT_THROW(EvaluateFeatureSubset(&small, itk::VariableSizeMatrix<double>(4, 1), { 1, -1, 1, -1 }),
               std::invalid_argument);

  RecordingClassifier resubstitution;
  resubstitution.m_parameters.internalCrossValidationType = 1;
  itk::VariableSizeMatrix<double> features(3, 1);
  for (unsigned int row = 0; row < 3; ++row)
  {
    features(row, 0) = row;
  }
  const BinaryClassificationPerformance all = EvaluateFeatureSubset(&resubstitution, features, { 1, 1, -1 });
  EXPECT_EQ(resubstitution.trained, (std::vector<std::vector<int>>{ { 0, 1, 2 } }));
  EXPECT_EQ(resubstitution.tested, (std::vector<std::vector<int>>{ { 0, 1, 2 } }));
  // Every row is predicted +1: two of three are right. Sensitivity is 1 and specificity 0, which
  // average to 0.5.
  EXPECT_DOUBLE_EQ(all.accuracy, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(all.balancedAccuracy, 0.5);
}

TEST(FeatureSelectionSupport, RoundingAndPeaks)
{
  itk::VariableSizeMatrix<double> features(1, 3);
  features(0, 0) = 0.123456;
  features(0, 1) = -0.123456;
  features(0, 2) = 1e12;
  // The columns come out in the order listed, so source column 2 is first. Rounding keeps four
  // decimals: 0.123456 becomes 1234.56, plus 0.5 is 1235.06, cut to 1235; -1234.56 plus 0.5 is
  // -1234.06, cut to -1234.
  const auto rounded = FeatureSelectionSupport::Columns(features, 1, { 2, 0, 1 }, true);
  EXPECT_DOUBLE_EQ(rounded(0, 0), 1e12) << "too large to round, kept";
  EXPECT_DOUBLE_EQ(rounded(0, 1), 0.1235);
  EXPECT_DOUBLE_EQ(rounded(0, 2), -0.1234) << "truncation toward zero after adding 0.5";
  const auto plain = FeatureSelectionSupport::Columns(features, 1, { 1 }, false);
  EXPECT_DOUBLE_EQ(plain(0, 0), -0.123456);

  // An empty curve gives index 0, so callers must not take the result as proof that an entry
  // exists.
  EXPECT_EQ(FeatureSelectionSupport::Peak({}), 0u);
  // Equal maxima at 1 and 2 give the first, which favours the earlier entry.
  EXPECT_EQ(FeatureSelectionSupport::Peak({ 0.5, 0.9, 0.9, 0.1 }), 1u);
  // Two entries have no inner one to average. In the longer curve below, the raw peak would be
  // index 2, but averaging gives about 0.67 at index 1 against 0.57 at index 2.
  EXPECT_EQ(FeatureSelectionSupport::SmoothedPeak({ 0.9, 0.1 }), 0u);
  // Smoothed: 0, (0.5 + 0.6 + 0.9) / 3, (0.6 + 0.9 + 0.2) / 3, 0.
  EXPECT_EQ(FeatureSelectionSupport::SmoothedPeak({ 0.5, 0.6, 0.9, 0.2 }), 1u);
}
} // namespace
