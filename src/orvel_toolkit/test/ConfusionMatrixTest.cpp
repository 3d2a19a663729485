/*
 * Checks the counting of binary classification outcomes and the figures derived from the counts.
 * ConfusionMatrix compares two label sequences entry by entry and returns six named counts;
 * ROC_Values returns those counts as floats together with the rates and ratios worked out from
 * them. Label 1 is the positive class, and the tests also fix what other labels, NaN, empty input
 * and sequences of different length give. Zero denominators are expected to yield NaN or infinity
 * rather than an error, so ExpectFigures treats NaN apart from ordinary values.
 */
#include "ConfusionMatrix.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using Counts = std::map<std::string, std::uint64_t>;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

TEST(ConfusionMatrix, CountsByRealLabelAndEquality)
{
  struct CountCase
  {
    std::string name;
    std::vector<float> real, predicted;
    Counts counts;
  };
  // Equal labels count as TP when the real one is 1 and as TN otherwise; unequal ones as FN when
  // the real one is 1 and as FP otherwise. RP and PP count the 1s of each sequence independently.
  // In the uneven case, counting from 0, entries 0, 1 and 5 are TP, entry 2 is FN, 3 is TN and 4
  // is FP, so RP and PP are both 4.
  const std::vector<CountCase> cases = {
    { "empty", {}, {}, { { "FN", 0 }, { "FP", 0 }, { "PP", 0 }, { "RP", 0 }, { "TN", 0 }, { "TP", 0 } } },
    { "one of each",
      { 1, 1, 0, 0 },
      { 1, 0, 1, 0 },
      { { "FN", 1 }, { "FP", 1 }, { "PP", 2 }, { "RP", 2 }, { "TN", 1 }, { "TP", 1 } } },
    { "uneven",
      { 1, 1, 1, 0, 0, 1 },
      { 1, 1, 0, 0, 1, 1 },
      { { "FN", 1 }, { "FP", 1 }, { "PP", 4 }, { "RP", 4 }, { "TN", 1 }, { "TP", 3 } } },
    // NaN equals nothing: a NaN real label is FP and not RP; a NaN prediction
    // is FN for a real 1 and FP otherwise, and not PP.
    { "nan",
      { kNaN, 1, 0, kNaN },
      { 1, kNaN, kNaN, kNaN },
      { { "FN", 1 }, { "FP", 3 }, { "PP", 1 }, { "RP", 1 }, { "TN", 0 }, { "TP", 0 } } },
    // Other labels: 2 and 2 is TN; real 0 predicted 2 is FP but not PP.
    { "other labels",
      { 2, 0, 0 },
      { 2, 2, 1 },
      { { "FN", 0 }, { "FP", 2 }, { "PP", 1 }, { "RP", 0 }, { "TN", 1 }, { "TP", 0 } } },
    { "signed zero",
      { -0.0f, 0.0f },
      { 0.0f, -0.0f },
      { { "FN", 0 }, { "FP", 0 }, { "PP", 0 }, { "RP", 0 }, { "TN", 2 }, { "TP", 0 } } },
  };
  for (const CountCase& c : cases)
  {
    // Whole maps are compared, so a count of zero needs its entry too, and an additional key would
    // fail the case.
    EXPECT_EQ(orvel::ConfusionMatrix(c.real, c.predicted), c.counts) << c.name;
  }
}

TEST(ConfusionMatrix, DifferentLengthsGiveAnEmptyMapAndAMessage)
{
  const std::string message = "The sizes of the real and predicted labels do not match; exiting.\n";
  ::testing::internal::CaptureStderr();
  // An empty map marks the failure and differs from the result for two empty sequences, which has
  // its six keys at zero. Here the predicted sequence is the longer one, in the ROC_Values call
  // below the real one, so both directions are covered.
  EXPECT_TRUE(orvel::ConfusionMatrix({ 1, 0, 1 }, { 1, 0, 1, 0 }).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(orvel::ROC_Values({ 1, 0, 1, 1 }, { 1, 0, 1 }).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), message); // one message, the matrix is not computed
}

// Expected figures; NaN entries must be NaN.
void ExpectFigures(const std::map<std::string, float>& values, const std::map<std::string, float>& expected)
{
  // Walks the expected entries, so a test may list just the figures it is about. Keys in values
  // that are not listed pass unnoticed here; the test of the key list covers them.
  for (const auto& [key, value] : expected)
  {
    SCOPED_TRACE(key);
    // Ends this helper, not the calling test, when the key is absent, before at() below can throw.
    ASSERT_EQ(values.count(key), 1u);
    // NaN is unequal to itself, so EXPECT_EQ would fail even where NaN is the right result.
    if (std::isnan(value))
    {
      EXPECT_TRUE(std::isnan(values.at(key))) << values.at(key);
    }
    else
    {
      EXPECT_EQ(values.at(key), value); // exact: float arithmetic on the stored values
    }
  }
}

TEST(RocValues, TwentyEightEntriesInByteOrder)
{
  const std::map<std::string, float> values = orvel::ROC_Values({ 1, 0 }, { 1, 0 });
  std::vector<std::string> keys;
  for (const auto& entry : values)
  {
    keys.push_back(entry.first);
  }
  // The map orders its keys by character code, where capitals come before small letters and +
  // before -: FPR precedes Fall-Out, and LR+ precedes LR-. The 28 keys are six counts and 22
  // figures, some of them one figure under several names, such as TPR, Sensitivity, Recall and
  // POD.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
              "Accuracy", "DOR",    "Dice",        "FDR",         "FN",  "FNR", "FOR", "FP",  "FPR",       "Fall-Out",
              "JR",       "LR+",    "LR-",         "MR",          "NPV", "POD", "PP",  "PPV", "Precision", "Prevalence",
              "RP",       "Recall", "Sensitivity", "Specificity", "TN",  "TNR", "TP",  "TPR" }));
}

// The ratios follow from the rates. For the uneven counts TPR is 3/4 and FPR 1/2, so LR+ is 1.5;
// FNR is 1/4 and TNR 1/2, so LR- is 0.5; DOR is 1.5 / 0.5 = 3. Zero denominators go through as
// float division: without real negatives FPR is 0/0, which is NaN and spreads to LR+ and DOR,
// while the perfect classifier has LR+ = 1/0, infinity. FDR is FP / PP, so two false positives
// with a single predicted 1 give 2.
TEST(RocValues, FiguresOfTypicalAndDegenerateClassifiers)
{
  // One of each outcome.
  ExpectFigures(orvel::ROC_Values({ 1, 1, 0, 0 }, { 1, 0, 1, 0 }), { { "TP", 1 },
                                                                     { "FP", 1 },
                                                                     { "TN", 1 },
                                                                     { "FN", 1 },
                                                                     { "RP", 2 },
                                                                     { "PP", 2 },
                                                                     { "Accuracy", 0.5f },
                                                                     { "PPV", 0.5f },
                                                                     { "Precision", 0.5f },
                                                                     { "FDR", 0.5f },
                                                                     { "FOR", 0.5f },
                                                                     { "NPV", 0.5f },
                                                                     { "Prevalence", 0.5f },
                                                                     { "TPR", 0.5f },
                                                                     { "Sensitivity", 0.5f },
                                                                     { "Recall", 0.5f },
                                                                     { "POD", 0.5f },
                                                                     { "FPR", 0.5f },
                                                                     { "Fall-Out", 0.5f },
                                                                     { "FNR", 0.5f },
                                                                     { "MR", 0.5f },
                                                                     { "TNR", 0.5f },
                                                                     { "Specificity", 0.5f },
                                                                     { "LR+", 1.0f },
                                                                     { "LR-", 1.0f },
                                                                     { "DOR", 1.0f },
                                                                     { "Dice", 0.5f },
                                                                     { "JR", 1.0f / 3.0f } });
  // Pins the float nearest to one third as a literal, apart from the quotient in the table: TP is
  // 1 and TP + FP + FN is 3.
  EXPECT_EQ(orvel::ROC_Values({ 1, 1, 0, 0 }, { 1, 0, 1, 0 }).at("JR"), 0.33333334f);

  // Uneven counts: TP 3, FN 1, FP 1, TN 1 of 6.
  ExpectFigures(orvel::ROC_Values({ 1, 1, 1, 0, 0, 1 }, { 1, 1, 0, 0, 1, 1 }), { { "Accuracy", 4.0f / 6.0f },
                                                                                 { "PPV", 0.75f },
                                                                                 { "FDR", 0.25f },
                                                                                 { "FOR", 0.5f },
                                                                                 { "NPV", 0.5f },
                                                                                 { "Prevalence", 4.0f / 6.0f },
                                                                                 { "TPR", 0.75f },
                                                                                 { "FPR", 0.5f },
                                                                                 { "FNR", 0.25f },
                                                                                 { "TNR", 0.5f },
                                                                                 { "LR+", 1.5f },
                                                                                 { "LR-", 0.5f },
                                                                                 { "DOR", 3.0f },
                                                                                 { "Dice", 0.75f },
                                                                                 { "JR", 0.6f } });

  // All real 1 and predicted 1: no negatives at all.
  ExpectFigures(orvel::ROC_Values({ 1, 1, 1 }, { 1, 1, 1 }), { { "Accuracy", 1 },
                                                               { "PPV", 1 },
                                                               { "Prevalence", 1 },
                                                               { "TPR", 1 },
                                                               { "Dice", 1 },
                                                               { "JR", 1 },
                                                               { "FDR", 0 },
                                                               { "FNR", 0 },
                                                               { "FOR", kNaN },
                                                               { "NPV", kNaN },
                                                               { "FPR", kNaN },
                                                               { "TNR", kNaN },
                                                               { "LR+", kNaN },
                                                               { "LR-", kNaN },
                                                               { "DOR", kNaN } });

  // A perfect classifier with both classes.
  ExpectFigures(
    orvel::ROC_Values({ 1, 0, 1, 0 }, { 1, 0, 1, 0 }),
    { { "FPR", 0 }, { "FNR", 0 }, { "LR+", kInfinity }, { "LR-", 0 }, { "DOR", kInfinity }, { "Accuracy", 1 } });

  // No positive prediction.
  ExpectFigures(orvel::ROC_Values({ 1, 0, 0 }, { 0, 0, 0 }),
                { { "PPV", kNaN }, { "Precision", kNaN }, { "FDR", kNaN }, { "TPR", 0 }, { "NPV", 2.0f / 3.0f } });

  // Labels other than 0 and 1 can push FDR above 1.
  ExpectFigures(orvel::ROC_Values({ 0, 0 }, { 2, 1 }), { { "FP", 2 }, { "PP", 1 }, { "FDR", 2 } });
}

TEST(RocValues, EmptySequencesGiveZeroCountsAndNaNFigures)
{
  const std::map<std::string, float> values = orvel::ROC_Values({}, {});
  // Without this stop an empty map, which is the answer to a length mismatch, would pass the loop
  // below without a single check.
  ASSERT_EQ(values.size(), 28u);
  for (const auto& [key, value] : values)
  {
    // The six counts are plain zeros stored as floats. The other 22 entries rest on quotients of
    // zeros, so none of them may come out as an ordinary number.
    if (key == "TP" || key == "TN" || key == "FP" || key == "FN" || key == "RP" || key == "PP")
    {
      EXPECT_EQ(value, 0.0f) << key;
    }
    else
    {
      EXPECT_TRUE(std::isnan(value)) << key << " " << value;
    }
  }
}
} // namespace
