/*
 * Checks z-score scaling of feature matrices, (value - mean) / deviation per column, in two forms.
 * The explicit form passes mean and deviation through arguments and leaves the object alone, while
 * the stored form keeps them in members and treats the last column as a label that passes through
 * unscaled. Training computes the statistics and testing applies them, so the last test carries
 * them from one object to another with SetParameters.
 */
#include "FeatureScalingClass.h"

#include "MlTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using MlTestData::Matrix;
using MlTestData::Vector;

TEST(FeatureScaling, TrainingUsesTheSampleDeviationPerColumn)
{
  // Column 0: 1, 2, 3 (mean 2, sample deviation 1); column 1: 10, 20, 60.
  const auto data = Matrix(3, 2, { 1, 10, 2, 20, 3, 60 });
  FeatureScalingClass scaling;
  itk::VariableSizeMatrix<double> scaled;
  itk::VariableLengthVector<double> mean;
  itk::VariableLengthVector<double> deviation;
  scaling.ScaleGivenTrainingFeatures(data, scaled, mean, deviation);
  ASSERT_EQ(mean.Size(), 2u);
  EXPECT_DOUBLE_EQ(mean[0], 2.0);
  EXPECT_DOUBLE_EQ(deviation[0], 1.0);
  EXPECT_DOUBLE_EQ(mean[1], 30.0);
  // The distances from mean 30 are -20, -10 and 30; their squares sum to 1400 and are divided by n
  // - 1 = 2.
  EXPECT_DOUBLE_EQ(deviation[1], std::sqrt((400.0 + 100.0 + 900.0) / 2.0));
  EXPECT_DOUBLE_EQ(scaled(0, 0), -1.0);
  EXPECT_DOUBLE_EQ(scaled(1, 0), 0.0);
  EXPECT_DOUBLE_EQ(scaled(2, 0), 1.0);
  EXPECT_DOUBLE_EQ(scaled(2, 1), 30.0 / deviation[1]);
  EXPECT_EQ(scaling.m_ZScoreMean.Size(), 0u) << "the explicit form leaves the members alone";
}

TEST(FeatureScaling, ConstantColumnsAndSingleRowsGiveNotANumber)
{
  FeatureScalingClass scaling;
  itk::VariableSizeMatrix<double> scaled;
  itk::VariableLengthVector<double> mean;
  itk::VariableLengthVector<double> deviation;
  scaling.ScaleGivenTrainingFeatures(Matrix(3, 1, { 5, 5, 5 }), scaled, mean, deviation);
  EXPECT_DOUBLE_EQ(mean[0], 5.0);
  EXPECT_EQ(deviation[0], 0.0);
  // (5 - 5) / 0 is NaN, and training lets it through, unlike the testing form below, which gives 0
  // for a zero deviation.
  EXPECT_TRUE(std::isnan(scaled(0, 0)));

  scaling.ScaleGivenTrainingFeatures(Matrix(1, 2, { 4, 7 }), scaled, mean, deviation);
  EXPECT_DOUBLE_EQ(mean[1], 7.0);
  // With one row the divisor n - 1 is 0, so the deviation is undefined and spreads into the scaled
  // values.
  EXPECT_TRUE(std::isnan(deviation[0]));
  EXPECT_TRUE(std::isnan(scaled(0, 1)));
}

TEST(FeatureScaling, TestingAppliesGivenStatisticsAndZeroesZeroDeviations)
{
  FeatureScalingClass scaling;
  const auto scaled =
    scaling.ScaleGivenTestingFeatures(Matrix(2, 3, { 4, 9, 1, 6, 9, 2 }), Vector({ 2, 5, 1 }), Vector({ 2, 0, 0.5 }));
  EXPECT_DOUBLE_EQ(scaled(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(scaled(1, 0), 2.0);
  // The value 9 with mean 5 and deviation 0 would be infinite if divided.
  EXPECT_EQ(scaled(0, 1), 0.0);
  EXPECT_EQ(scaled(1, 1), 0.0);
  EXPECT_DOUBLE_EQ(scaled(1, 2), 2.0);

  const auto nanDeviation = scaling.ScaleGivenTestingFeatures(Matrix(1, 1, { 3 }), Vector({ 1 }),
                                                              Vector({ std::numeric_limits<double>::quiet_NaN() }));
  // Only a deviation equal to 0 is replaced; NaN compares unequal to 0 and carries through.
  EXPECT_TRUE(std::isnan(nanDeviation(0, 0)));

  EXPECT_THROW(scaling.ScaleGivenTestingFeatures(Matrix(1, 3, { 1, 2, 3 }), Vector({ 0, 0 }), Vector({ 1, 1 })),
               std::invalid_argument)
    << "fewer statistics than columns must not read past the vectors";
}

TEST(FeatureScaling, StoredFormsKeepTheLabelColumn)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  FeatureScalingClass scaling;
  // The NaN in the label column would turn a statistic that included it into NaN, so the finite
  // results show that the column stays out.
  const auto scaled = scaling.ScaleGivenTrainingFeatures(Matrix(3, 2, { 1, nan, 2, 0, 3, 1 }));
  ASSERT_EQ(scaling.m_ZScoreMean.Size(), 1u);
  EXPECT_DOUBLE_EQ(scaling.m_ZScoreMean[0], 2.0);
  EXPECT_DOUBLE_EQ(scaling.m_ZScoreStd[0], 1.0);
  EXPECT_DOUBLE_EQ(scaled(0, 0), -1.0);
  EXPECT_TRUE(std::isnan(scaled(0, 1)));
  EXPECT_EQ(scaled(2, 1), 1.0);

  FeatureScalingClass applier;
  applier.SetParameters(scaling.m_ZScoreMean, scaling.m_ZScoreStd);
  const auto test = applier.ScaleGivenTestingFeatures(Matrix(1, 2, { 4, 1 }));
  // (4 - 2) / 1 with the statistics learned above.
  EXPECT_DOUBLE_EQ(test(0, 0), 2.0);
  EXPECT_EQ(test(0, 1), 1.0);

  // A single column is the label alone, so no feature is left and the members become empty.
  const auto single = scaling.ScaleGivenTrainingFeatures(Matrix(2, 1, { 7, 8 }));
  EXPECT_EQ(scaling.m_ZScoreMean.Size(), 0u);
  EXPECT_EQ(single(1, 0), 8.0);

  // The arguments are mean, deviation and value: (10 - 2) / 4 = 2.
  EXPECT_DOUBLE_EQ(scaling.GetZScore(2.0, 4.0, 10.0), 2.0);
}
} // namespace
