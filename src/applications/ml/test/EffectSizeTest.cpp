/*
 * Checks Cohen's d per feature column, computed as the mean of the -1 rows minus the mean of the
 * +1 rows, over the pooled sample deviation. Hand-worked columns fix the sign and the pooling,
 * then degenerate groups fix the fallback value. The last test requires two other entry points to
 * return exactly what ComputeEffectSizes returns.
 */
#include "EffectSize.h"
#include "EffectSizeFeatureSelectionStrategy.h"
#include "TrainingModuleLegacyUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Builds a matrix of one feature, one row per value, so the position in the list matches the
// position in the labels.
itk::VariableSizeMatrix<double> Column(std::initializer_list<double> values)
{
  itk::VariableSizeMatrix<double> matrix;
  matrix.SetSize(static_cast<unsigned int>(values.size()), 1);
  unsigned int row = 0;
  for (const double value : values)
  {
    matrix(row++, 0) = value;
  }
  return matrix;
}

TEST(EffectSize, CohensDWithPooledSampleDeviation)
{
  // -1 values 1, 2, 3 (mean 2) and +1 values 4, 5, 6 (mean 5): pooled variance 1.
  const auto features = Column({ 1, 4, 2, 5, 3, 6 });
  const std::vector<double> labels{ -1, 1, -1, 1, -1, 1 };
  const std::vector<double> d = ComputeEffectSizes(features, labels);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_DOUBLE_EQ(d[0], -3.0);

  // Unequal groups and spreads: d = (m- - m+) / sqrt(((n+ - 1) v+ + (n- - 1) v-) / (n+ + n- - 2)).
  const auto uneven = Column({ 0, 10, 4, 14, 8 });
  const std::vector<double> unevenLabels{ -1, 1, -1, 1, -1 };
  // The -1 rows hold 0, 4, 8 (mean 4, variance 16) and the +1 rows 10, 14 (mean 12, variance 8).
  // The pooled variance is (8 + 32) / 3, so d is about -2.19.
  const double negativeMean = 4.0;
  const double positiveMean = 12.0;
  const double pooled = std::sqrt((1 * 8.0 + 2 * 16.0) / 3.0);
  EXPECT_DOUBLE_EQ(ComputeEffectSizes(uneven, unevenLabels)[0], (negativeMean - positiveMean) / pooled);
}

TEST(EffectSize, UndefinedValuesBecomeASmallConstantAndInfinitiesStay)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    const char* name;
    itk::VariableSizeMatrix<double> features;
    std::vector<double> labels;
    double expected;
  };
  // A lone sample has no sample variance and an absent class has no mean, while equal values give
  // 0 / 0; these yield 0.0001. Constant but different classes divide a nonzero difference by zero,
  // as in (1 - 3) / 0, and keep the signed infinity.
  const Case cases[] = {
    { "one positive sample", Column({ 1, 2, 3, 4, 5, 9 }), { -1, -1, -1, -1, -1, 1 }, 0.0001 },
    { "no negative sample", Column({ 1, 2, 3 }), { 1, 1, 1 }, 0.0001 },
    { "equal values everywhere", Column({ 2, 2, 2, 2 }), { -1, 1, -1, 1 }, 0.0001 },
    { "constant within classes, +1 larger",
      Column({ 1, 3, 1, 3 }),
      { -1, 1, -1, 1 },
      -std::numeric_limits<double>::infinity() },
    { "constant within classes, -1 larger",
      Column({ 3, 1, 3, 1 }),
      { -1, 1, -1, 1 },
      std::numeric_limits<double>::infinity() },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(ComputeEffectSizes(c.features, c.labels)[0], c.expected) << c.name;
  }
  // Rows labelled 0 or NaN take no part: the same result as without them.
  const auto withOthers = Column({ 1, 4, 100, 2, 5, -100, 3, 6 });
  const std::vector<double> labels{ -1, 1, 0, -1, 1, nan, -1, 1 };
  EXPECT_DOUBLE_EQ(ComputeEffectSizes(withOthers, labels)[0], -3.0);
}

TEST(EffectSize, OneImplementationBehindEveryName)
{
  itk::VariableSizeMatrix<double> features;
  features.SetSize(6, 3);
  // Column 0 is larger in the +1 rows, column 1 is larger in the -1 rows and column 2 is constant.
  // That gives one negative value, one positive value and the 0.0001 fallback.
  const double values[6][3] = { { 1, 9, 5 }, { 4, 1, 5 }, { 2, 7, 5 }, { 5, 2, 5 }, { 3, 8, 5 }, { 7, 0, 5 } };
  for (unsigned int row = 0; row < 6; ++row)
  {
    for (unsigned int column = 0; column < 3; ++column)
    {
      features(row, column) = values[row][column];
    }
  }
  const std::vector<double> labels{ -1, 1, -1, 1, -1, 1 };
  const std::vector<double> shared = ComputeEffectSizes(features, labels);
  TrainingModuleLegacyUtils legacy;
  EXPECT_EQ(legacy.EffectSizeFeatureSelection(features, labels), shared);
  EXPECT_EQ(EffectSizeFeatureSelectionStrategy::CalculateEffectSizes(features, labels), shared);
  EXPECT_LT(shared[0], 0.0);
  EXPECT_GT(shared[1], 0.0);
  EXPECT_EQ(shared[2], 0.0001);
  // The result has one entry per column, so a matrix without columns gives an empty list even
  // though it has rows.
  EXPECT_TRUE(ComputeEffectSizes(itk::VariableSizeMatrix<double>(6, 0), labels).empty());
}
} // namespace
