/*
 * Checks the principal component analysis against an independent eigen decomposition done with
 * Eigen. Synthetic rows go through the training methods, which fill the transformation and mean
 * members and return a table of scores; the projection methods then apply those members, or axes
 * passed in, to further rows. Projection centres the caller's rows in place while training leaves
 * them unchanged, so the tests work on copies. The remaining tests fix the initial state, the
 * printed progress and the inputs that are refused.
 */
#include "FeatureReductionClass.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <random>
#include <stdexcept>

namespace
{
using Rows = FeatureReductionClass::Rows;

// Rows whose positions mix a few latent curves with falling weights plus noise,
// so the covariance has distinct eigenvalues.
Rows CorrelatedRows(std::size_t count, std::size_t width, unsigned int seed)
{
  // A fixed seed repeats the same rows from run to run. The standard does not fix the algorithm
  // behind normal_distribution, so the tests compare with values computed from these rows, not
  // with stored numbers.
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Rows rows(count, std::vector<double>(width));
  for (auto& row : rows)
  {
    // These three weights are drawn once per row, which ties the positions together; the 0.2 noise
    // below is drawn anew for each position.
    const double a = 4 * normal(random), b = 2 * normal(random), c = normal(random);
    for (std::size_t p = 0; p < width; ++p)
    {
      const double x = static_cast<double>(p) / static_cast<double>(width);
      // The offset of 100 keeps the column means far from zero, so scores computed without
      // centring would stand out.
      row[p] = 100 + a * std::sin(3 * x) + b * std::cos(5 * x + 0.3) + c * x * x + 0.2 * normal(random);
    }
  }
  return rows;
}

// Uses the n - 1 divisor, so it needs at least two rows; one row would give 0 / 0. The first row
// sets the width, and the others must be at least as long.
Eigen::MatrixXd SampleCovariance(const Rows& rows)
{
  const auto n = static_cast<Eigen::Index>(rows.front().size());
  Eigen::MatrixXd data(static_cast<Eigen::Index>(rows.size()), n);
  for (std::size_t j = 0; j < rows.size(); ++j)
  {
    for (Eigen::Index p = 0; p < n; ++p)
    {
      data(static_cast<Eigen::Index>(j), p) = rows[j][static_cast<std::size_t>(p)];
    }
  }
  const Eigen::MatrixXd centred = data.rowwise() - data.colwise().mean();
  return centred.transpose() * centred / static_cast<double>(rows.size() - 1);
}

// The leading `axes` columns of the transformation are the eigenvectors of the
// covariance in order of decreasing eigenvalue (component l at position l),
// up to sign.
void ExpectPrincipalAxes(const Rows& rows, const vnl_matrix<double>& transformation, int axes)
{
  const Eigen::MatrixXd covariance = SampleCovariance(rows);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
  const auto n = covariance.rows();
  // A failed ASSERT leaves only this helper, and the calling test carries on after it.
  ASSERT_EQ(transformation.rows(), static_cast<unsigned int>(n));
  ASSERT_EQ(transformation.cols(), static_cast<unsigned int>(n));
  for (int k = 0; k < axes; ++k)
  {
    const Eigen::VectorXd expected = solver.eigenvectors().col(n - 1 - k); // ascending order in Eigen
    // An eigenvector and its negative are equally valid. The sign of the dot product tells whether
    // the two point opposite ways, and the computed axis is flipped to match before comparing
    // components.
    double dot = 0;
    for (Eigen::Index l = 0; l < n; ++l)
    {
      dot += expected(l) * transformation(static_cast<unsigned int>(l), static_cast<unsigned int>(k));
    }
    const double sign = dot < 0 ? -1.0 : 1.0;
    for (Eigen::Index l = 0; l < n; ++l)
    {
      EXPECT_NEAR(sign * transformation(static_cast<unsigned int>(l), static_cast<unsigned int>(k)), expected(l), 1e-6)
        << "axis " << k << " component " << l;
    }
  }
}

// Averages one score column. A table without rows would give 0 / 0, so callers pass filled tables.
double ColumnMean(vtkTable* table, vtkIdType column)
{
  double sum = 0;
  for (vtkIdType r = 0; r < table->GetNumberOfRows(); ++r)
  {
    sum += table->GetValue(r, column).ToDouble();
  }
  return sum / static_cast<double>(table->GetNumberOfRows());
}

TEST(FeatureReduction, FreshObjectHoldsZeroAxesOfFortyFive)
{
  FeatureReductionClass reduction;
  // The starting size of 45 matters to later tests: until a training call, projection accepts rows
  // of up to 45 values and yields zeros.
  EXPECT_EQ(reduction.m_TransformationMatrix.rows(), 45u);
  EXPECT_EQ(reduction.m_TransformationMatrix.cols(), 45u);
  EXPECT_EQ(reduction.m_MeanVector.Size(), 45u);
  EXPECT_EQ(reduction.m_MeanVector[44], 0.0);
}

TEST(FeatureReduction, PerfusionCurvesGiveTheCovarianceEigenvectorsAndCentredScores)
{
  // With 80 rows for 45 positions the noise reaches every direction, so no eigenvalue is zero.
  const Rows training = CorrelatedRows(80, 45, 7);
  Rows rows = training;
  FeatureReductionClass reduction;
  itk::VariableSizeMatrix<double> transformation;
  itk::VariableLengthVector<double> mean;
  const auto table = reduction.GetDiscerningPerfusionTimePoints(rows, transformation, mean);
  EXPECT_EQ(rows, training) << "training leaves the rows alone";

  ASSERT_EQ(table->GetNumberOfColumns(), 45);
  ASSERT_EQ(table->GetNumberOfRows(), 80);
  for (vtkIdType k = 0; k < 45; ++k)
  {
    // Scores are taken from centred rows, so each column must average to zero up to rounding.
    EXPECT_NEAR(ColumnMean(table, k), 0.0, 1e-9);
  }
  // Only the three leading axes are compared, matching the three latent curves. The rest come
  // mainly from noise, and eigenvalues that lie close together make single axes unstable.
  ExpectPrincipalAxes(training, reduction.m_TransformationMatrix, 3);
  double sum10 = 0;
  for (const auto& row : training)
  {
    sum10 += row[10];
  }
  EXPECT_NEAR(reduction.m_MeanVector[10], sum10 / 80, 1e-12);
  ASSERT_EQ(transformation.Rows(), 45u);
  // The output arguments must carry the same axes and mean as the members; one entry of each is
  // sampled.
  EXPECT_EQ(transformation(3, 7), reduction.m_TransformationMatrix(3, 7));
  EXPECT_EQ(mean[44], reduction.m_MeanVector[44]);

  // The score variances fall from column to column.
  auto variance = [&](vtkIdType k)
  {
    double sum = 0;
    for (vtkIdType r = 0; r < 80; ++r)
    {
      sum += std::pow(table->GetValue(r, k).ToDouble(), 2);
    }
    return sum;
  };
  EXPECT_GT(variance(0), variance(1));
  EXPECT_GT(variance(1), variance(2));

  // Projecting the training rows again gives the table, and centres them.
  Rows again = training;
  const Rows projected = reduction.ApplyPCAOnTestData(again);
  ASSERT_EQ(projected.size(), 80u);
  // Strides of 13 rows and 11 columns take a sample that still includes the last column, 44.
  for (std::size_t j = 0; j < 80; j += 13)
  {
    EXPECT_NEAR(again[j][5], training[j][5] - reduction.m_MeanVector[5], 1e-12);
    for (vtkIdType k = 0; k < 45; k += 11)
    {
      EXPECT_NEAR(projected[j][static_cast<std::size_t>(k)], table->GetValue(static_cast<vtkIdType>(j), k).ToDouble(),
                  1e-8);
    }
  }
}

TEST(FeatureReduction, DynamicWidthsKeepPositionOrderAndCumulativeVariance)
{
  // 12 values cross "A8" -> "B0"; 270 values cross "aZ9" -> "bA0". A name
  // order that differed from the position order would permute components.
  for (const std::size_t width : { std::size_t{ 12 }, std::size_t{ 270 } })
  {
    SCOPED_TRACE(width);
    // Taking 30 rows more than the width keeps the covariance at full rank for both widths.
    const Rows training = CorrelatedRows(width + 30, width, 11);
    Rows rows = training;
    FeatureReductionClass reduction;
    itk::VariableSizeMatrix<double> transformation;
    itk::VariableLengthVector<double> mean;
    // Holding a second reference keeps the old array alive during the call. Its address cannot be
    // reused for the new array, so the pointer comparison below is reliable.
    auto previous = vtkSmartPointer<vtkDoubleArray>::New();
    vtkSmartPointer<vtkDoubleArray> variance = previous;
    reduction.GetDiscerningPerfusionTimePointsDynamic(rows, transformation, mean, variance);
    ExpectPrincipalAxes(training, reduction.m_TransformationMatrix, 3);
    ASSERT_NE(variance.Get(), previous.Get()) << "the caller's array is replaced";
    ASSERT_EQ(variance->GetNumberOfValues(), static_cast<vtkIdType>(width));

    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(SampleCovariance(training));
    // Eigen sorts eigenvalues in ascending order; reversing them puts the largest share of
    // variance first.
    const Eigen::VectorXd values = solver.eigenvalues().reverse();
    double cumulative = 0;
    for (std::size_t i = 0; i < width; ++i)
    {
      cumulative += values(static_cast<Eigen::Index>(i));
      // Entry i is the share of variance explained by the first i + 1 axes. Eigenvalues 6, 3, 1
      // would give 0.6, 0.9, 1.0, which is why the last entry must be 1.
      EXPECT_NEAR(variance->GetValue(static_cast<vtkIdType>(i)), cumulative / values.sum(), 1e-9) << i;
    }
    EXPECT_NEAR(variance->GetValue(static_cast<vtkIdType>(width - 1)), 1.0, 1e-12);

    if (width == 12)
    {
      Rows short12 = training;
      // The overload without output arguments must leave the same axes in the member.
      FeatureReductionClass oneArgument;
      oneArgument.GetDiscerningPerfusionTimePointsDynamic(short12);
      ExpectPrincipalAxes(training, oneArgument.m_TransformationMatrix, 3);
    }
  }
}

TEST(FeatureReduction, FullColumnPcaReportsItsStepsAndHandlesTwoRows)
{
  // 40 rows in 255 dimensions leave at most 39 axes with any variance, so the covariance is
  // singular here.
  const Rows training = CorrelatedRows(40, 255, 3);
  Rows rows = training;
  FeatureReductionClass reduction;
  itk::VariableSizeMatrix<double> transformation;
  itk::VariableLengthVector<double> mean;
  vtkSmartPointer<vtkTable> table;
  // The lambda assigns the table through its reference capture, so the result outlives the capture
  // of the output.
  const std::string progress = imageio_testing::CaptureStdout(
    [&] { table = reduction.GetDiscerningPerfusionTimePointsFullPCA(rows, transformation, mean); });
  // The comparison is exact, including the line that appears twice; changing, adding or reordering
  // a progress message fails here.
  EXPECT_EQ(progress, "PCA update done\nprojected table created\neigen vectors retrieved\neigen vectors retrieved\n"
                      "Transpose done\nprojected table populated\nprojected table revised\n");
  ASSERT_EQ(table->GetNumberOfColumns(), 255);
  EXPECT_EQ(transformation.Rows(), 255u);
  EXPECT_EQ(mean.Size(), 255u);
  EXPECT_NEAR(ColumnMean(table, 0), 0.0, 1e-9);
  ExpectPrincipalAxes(training, reduction.m_TransformationMatrix, 2);

  // Two rows: one axis carries everything.
  Rows pair = { training[0], training[1] };
  const auto pairTable = reduction.GetDiscerningPerfusionTimePointsFullPCA(pair, transformation, mean);
  // Once centred, the two rows are equal and opposite, half their difference each. They lie on a
  // single axis, so the first score is half the distance between them and the others vanish.
  EXPECT_GT(std::abs(pairTable->GetValue(0, 0).ToDouble()), 1.0);
  for (vtkIdType k = 1; k < 255; k += 17)
  {
    EXPECT_NEAR(pairTable->GetValue(0, k).ToDouble(), 0.0, 1e-6) << k;
  }
  EXPECT_EQ(mean[3], (training[0][3] + training[1][3]) / 2) << "the second call's mean";
}

TEST(FeatureReduction, ProjectionWithGivenAxesLeavesTheMembersAlone)
{
  FeatureReductionClass reduction;
  auto transformation = itk::VariableSizeMatrix<double>(2, 2);
  // The matrix is not symmetric, so a transposed product would show. Row { 2, 13 } minus the mean
  // is { 1, 3 }; column 0 gives 1 * 0 + 3 * 2 = 6 and column 1 gives 1 * 1 + 3 * 0 = 1. The wrong
  // orientation would give { 3, 2 }.
  transformation(0, 0) = 0;
  transformation(0, 1) = 1;
  transformation(1, 0) = 2;
  transformation(1, 1) = 0;
  itk::VariableLengthVector<double> mean(2);
  mean[0] = 1;
  mean[1] = 10;
  Rows rows = { { 2, 13 }, { 1, 10, 99 } };
  const Rows projected = reduction.ApplyPCAOnTestDataWithGivenTransformations(rows, transformation, mean);
  EXPECT_EQ(projected, (Rows{ { 6, 1 }, { 0, 0 } }));
  EXPECT_EQ(rows, (Rows{ { 1, 3 }, { 0, 0, 99 } })) << "rows are centred in place, values past n untouched";
  // The mean passed in is used for this call alone; the member still holds its initial zeros.
  EXPECT_EQ(reduction.m_MeanVector[0], 0.0);

  Rows none;
  EXPECT_TRUE(reduction.ApplyPCAOnTestData(none).empty());
  // Rows without values are accepted and keep their count, while a row longer than the 45 entries
  // of the mean is refused.
  Rows emptyRows = { {}, {} };
  EXPECT_EQ(reduction.ApplyPCAOnTestData(emptyRows), (Rows{ {}, {} }));
  Rows tooLong = { std::vector<double>(46, 1.0) };
  EXPECT_THROW(reduction.ApplyPCAOnTestData(tooLong), std::invalid_argument);
}

TEST(FeatureReduction, MeansAndRefusedInputs)
{
  FeatureReductionClass reduction;
  // The width comes from the matrix even when it has no rows, so there are three means, each 0 /
  // 0.
  vnl_matrix<double> noRows(0, 3);
  const auto nanMeans = reduction.ComputeMeanOfGivenFeatureVectors(noRows);
  ASSERT_EQ(nanMeans.Size(), 3u);
  EXPECT_TRUE(std::isnan(nanMeans[2]));
  // The first row sets the width, so 100 is ignored and the second mean is (2 + 6) / 2 = 4.
  Rows rows = { { 1, 2 }, { 3, 6, 100 } };
  const auto means = reduction.ComputeMeanOfGivenFeatureVectors(rows);
  ASSERT_EQ(means.Size(), 2u);
  EXPECT_EQ(means[1], 4.0);

  itk::VariableSizeMatrix<double> matrix(2, 3);
  matrix.Fill(0);
  // A single nonzero entry away from the diagonal shows the swap: (0, 2) moves to (2, 0).
  matrix(0, 2) = 5;
  const auto transposed = reduction.MatrixTranspose(matrix);
  EXPECT_EQ(transposed.rows(), 3u);
  EXPECT_EQ(transposed(2, 0), 5.0);

  // This method takes rows of exactly 45 values, so 44 is refused; the dynamic variant takes its
  // width from the data but needs at least one row.
  Rows wrongWidth = CorrelatedRows(5, 44, 1);
  EXPECT_THROW(reduction.GetDiscerningPerfusionTimePoints(wrongWidth), std::invalid_argument);
  Rows empty;
  EXPECT_THROW(reduction.GetDiscerningPerfusionTimePointsDynamic(empty), std::invalid_argument);
  Rows ragged = CorrelatedRows(5, 45, 1);
  // The first row has the right width, so the refusal depends on checking the later rows too.
  ragged[3].resize(20);
  EXPECT_THROW(reduction.GetDiscerningPerfusionTimePoints(ragged), std::invalid_argument);
  // Width alone is not the limit, since 300 rows of 270 values pass in the test of dynamic widths;
  // 3 rows of 91 are refused.
  Rows tooWide = CorrelatedRows(3, 91, 1);
  EXPECT_THROW(reduction.GetDiscerningPerfusionTimePointsDynamic(tooWide), std::invalid_argument);
  EXPECT_EQ(reduction.m_MeanVector.Size(), 45u) << "a refused call changes nothing";
}
} // namespace
