/*
 * Checks how feature rows and clinical values become the labelled matrices and label lists used
 * for training. The matrix tests follow row order, the label in the last column and the width
 * taken from the first row. The thinning test tags rows with their own number to show which ones
 * survive. Label conventions differ by method: the matrices use 0 and 1, the clinical lists 1 and
 * -1.
 */
#include "FeatureExtractionClass.h"

#include "MlTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using MlTestData::Matrix;

TEST(FeatureExtraction, TrainingMatrixLabelsTheTwoSetsZeroAndOne)
{
  FeatureExtractionClass extraction;
  EXPECT_EQ(extraction.m_TrainingData.Rows(), 0u);
  // The first row of the first set fixes the width at 2, so the extra 99 is dropped and the label
  // lands in column 2.
  extraction.FormulateTrainingData({ { 1, 2 }, { 3, 4 }, { 5, 6 } }, { { 7, 8, 99 }, { 9, 10 } });
  const auto& data = extraction.m_TrainingData;
  ASSERT_EQ(data.Rows(), 5u);
  ASSERT_EQ(data.Cols(), 3u);
  const double expected[5][3] = { { 1, 2, 0 }, { 3, 4, 0 }, { 5, 6, 0 }, { 7, 8, 1 }, { 9, 10, 1 } };
  for (unsigned int r = 0; r < 5; ++r)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      EXPECT_EQ(data(r, c), expected[r][c]) << r << "," << c;
    }
  }

  // A second call replaces the member matrix: one row remains, not six.
  extraction.FormulateTrainingData({ { 1, 2 } }, {});
  EXPECT_EQ(extraction.m_TrainingData.Rows(), 1u) << "an empty second set adds nothing";

  // An empty first set leaves no row to take the width from, and a row shorter than that width
  // cannot fill its columns. Both are refused.
  EXPECT_THROW(extraction.FormulateTrainingData({}, { { 1 } }), std::invalid_argument);
  EXPECT_THROW(extraction.FormulateTrainingData({ { 1, 2 } }, { { 3 } }), std::invalid_argument);
}

TEST(FeatureExtraction, TestMatrixCarriesAConstantLabelColumn)
{
  FeatureExtractionClass extraction;
  const auto data = extraction.FormulateTestData({ { 4, 5 }, { 6, 7 } });
  ASSERT_EQ(data.Rows(), 2u);
  ASSERT_EQ(data.Cols(), 3u);
  EXPECT_EQ(data(1, 0), 6.0);
  EXPECT_EQ(data(0, 2), 1.0);
  EXPECT_EQ(data(1, 2), 1.0);
  // The member keeps the same matrix that the call returns.
  EXPECT_EQ(extraction.m_TestData(1, 1), 7.0);
}

TEST(FeatureExtraction, ThinningKeepsEveryStepthSecondClassRow)
{
  struct Case
  {
    unsigned int first, second, step, kept;
  };
  // The step is second / first in whole numbers, and the rows kept are second / step rounded up.
  // For 3 and 7 the step is 2, which keeps second-class rows 0, 2, 4 and 6. With an empty second
  // class nothing is kept, so the step listed there is not compared.
  for (const Case c : { Case{ 100, 1050, 10, 105 }, Case{ 3, 7, 2, 4 }, Case{ 100, 199, 1, 199 }, Case{ 100, 0, 1, 0 },
                        Case{ 1, 1, 1, 1 } })
  {
    SCOPED_TRACE(::testing::Message() << c.first << " / " << c.second);
    // Column 0 holds the input row number; two rows past the classes are ignored.
    itk::VariableSizeMatrix<double> data(c.first + c.second + 2, 2);
    for (unsigned int r = 0; r < data.Rows(); ++r)
    {
      data(r, 0) = r;
      data(r, 1) = r < c.first ? 0 : 1;
    }
    FeatureExtractionClass extraction;
    const auto result = extraction.ResampleTrainingData(data, c.first, c.second);
    ASSERT_EQ(result.Rows(), c.first + c.kept);
    // The first class passes through complete and in order; only the second class is thinned.
    for (unsigned int r = 0; r < c.first; ++r)
    {
      ASSERT_EQ(result(r, 0), r);
    }
    for (unsigned int k = 0; k < c.kept; ++k)
    {
      // For 3 and 7, k = 3 gives input row 3 + 3 * 2 = 9, the last row of the second class; the
      // ignored rows are 10 and 11.
      ASSERT_EQ(result(c.first + k, 0), c.first + k * c.step);
      ASSERT_EQ(result(c.first + k, 1), 1.0);
    }
  }
}

TEST(FeatureExtraction, ThinningRefusesCountsWithoutAStep)
{
  FeatureExtractionClass extraction;
  const auto data = Matrix(4, 1, { 1, 2, 3, 4 });
  EXPECT_THROW(extraction.ResampleTrainingData(data, 0, 4), std::invalid_argument) << "empty first class";
  // 1 / 3 is 0 in whole numbers. The next call needs 2 + 3 rows but the matrix has 4.
  EXPECT_THROW(extraction.ResampleTrainingData(data, 3, 1), std::invalid_argument) << "step of 0";
  EXPECT_THROW(extraction.ResampleTrainingData(data, 2, 3), std::invalid_argument) << "matrix too short";
}

TEST(FeatureExtraction, LabelListsFromClinicalValues)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  FeatureExtractionClass extraction;
  std::vector<double> six, eighteen;
  // Both bounds are inclusive: 6 is marked in the first list and 18 in the second. 6.5 lies
  // between them and NaN fails both comparisons, so they get -1 in both lists.
  extraction.FormulateSurvivalTrainingData({ 6, 6.5, 18, nan }, six, eighteen);
  EXPECT_EQ(six, (std::vector<double>{ 1, -1, -1, -1 }));
  EXPECT_EQ(eighteen, (std::vector<double>{ -1, -1, 1, -1 }));
  extraction.FormulateSurvivalTrainingData({ 1 }, six, eighteen);
  EXPECT_EQ(six.size(), 5u) << "lists are appended to";

  std::vector<double> pseudo, recurrence;
  // Values 1 and 2 mark the first list, 5 and 6 the second. 3 and 2.5 mark neither but still add a
  // -1 to each, which keeps the lists as long as the input.
  extraction.FormulatePseudoprogressionTrainingData({ 2, 3, 5, 1, 6, 2.5 }, pseudo, recurrence);
  EXPECT_EQ(pseudo, (std::vector<double>{ 1, -1, -1, 1, -1, -1 }));
  EXPECT_EQ(recurrence, (std::vector<double>{ -1, -1, 1, -1, 1, -1 }));

  std::vector<double> s1, s2, s3, s4;
  // 1 marks the first list and 3 the third; 0, 5 and NaN match no list and leave -1 in all four.
  extraction.FormulateMolecularTrainingData({ 0, 5, 3, 1, nan }, s1, s2, s3, s4);
  EXPECT_EQ(s1, (std::vector<double>{ -1, -1, -1, 1, -1 }));
  EXPECT_EQ(s2, (std::vector<double>{ -1, -1, -1, -1, -1 }));
  EXPECT_EQ(s3, (std::vector<double>{ -1, -1, 1, -1, -1 }));
  EXPECT_EQ(s4, (std::vector<double>{ -1, -1, -1, -1, -1 }));
}

TEST(FeatureExtraction, TwoClassMatrixPutsLabelOneRowsFirst)
{
  FeatureExtractionClass extraction;
  itk::VariableSizeMatrix<double> output;
  // The output label is the reverse of the input label: rows labelled 1 come first with 0 written
  // beside them, then rows labelled 0 with 1. Input order holds within a group, so 10, 20, 30
  // becomes 10, 30, 20.
  extraction.FormulateEGFRTrainingData(Matrix(3, 1, { 10, 20, 30 }), { 1, 0, 1 }, output);
  ASSERT_EQ(output.Rows(), 3u);
  ASSERT_EQ(output.Cols(), 2u);
  EXPECT_EQ(output(0, 0), 10.0);
  EXPECT_EQ(output(0, 1), 0.0);
  EXPECT_EQ(output(1, 0), 30.0);
  EXPECT_EQ(output(1, 1), 0.0);
  EXPECT_EQ(output(2, 0), 20.0);
  EXPECT_EQ(output(2, 1), 1.0);
  // Two labels for three rows are refused, since each row needs its own.
  EXPECT_THROW(extraction.FormulateEGFRTrainingData(Matrix(3, 1, { 1, 2, 3 }), { 1, 0 }, output),
               std::invalid_argument);
}
} // namespace
