/*
 * Builds small four-dimensional perfusion series from formulas and checks what EGFRStatusPredictor
 * computes from them, from the whole estimate for two voxel regions down to the single matrix
 * steps. MakeSeries turns a function of position and time into an image, Column picks one x column
 * of it as a region, and NoisyDrop supplies curves with a reproducible dip. The result of
 * EstimatePhiFromRegions is read by position: the distance, the near and the far peak, then the
 * two curve counts.
 */
#include "EGFRStatusPredictor.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <Eigen/Dense>
#include <itkImageRegionIteratorWithIndex.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

// The peritumoral heterogeneity index on synthetic perfusion series.
namespace
{
using Series = itk::Image<float, 4>;
using Indices = EGFRStatusPredictor::Indices;

// A series of width x height x 1 voxels and the given time points whose
// values come from the function of (x, y, t).
Series::Pointer MakeSeries(long width, long height, long timePoints,
                           const std::function<float(long, long, long)>& value)
{
  auto series = Series::New();
  Series::SizeType size = { { static_cast<itk::SizeValueType>(width), static_cast<itk::SizeValueType>(height), 1,
                              static_cast<itk::SizeValueType>(timePoints) } };
  series->SetRegions(size);
  series->Allocate();
  // Allocate leaves the pixels unset, so this walk over the whole buffer gives each one its value.
  // Index entry 2 is the slice, 0 throughout, and entry 3 is the time point.
  for (itk::ImageRegionIteratorWithIndex<Series> it(series, series->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    it.Set(value(it.GetIndex()[0], it.GetIndex()[1], it.GetIndex()[3]));
  }
  return series;
}

Indices Column(long x, long height)
{
  Indices indices;
  for (long y = 0; y < height; ++y)
  {
    indices.push_back({ { x, y, 0 } });
  }
  return indices;
}

// A signal drop after time point 10 whose depth and shape vary from voxel to
// voxel (seeded noise), so every region has three clear principal axes.
float NoisyDrop(long x, long y, long t)
{
  // Seeding from the position makes the value depend on x, y and t alone, not on the order of
  // calls. Seeds stay distinct while y is below 1000 and t below 100: x = 1, y = 2, t = 3 gives
  // 100203.
  std::mt19937 random(static_cast<unsigned int>((x * 1000 + y) * 100 + t));
  std::normal_distribution<float> noise(0, 4);
  // The dip covers time points 10 to 14 and deepens with x: 30 at x = 0, 45 at x = 3.
  const float drop = t >= 10 && t < 15 ? 30.0f + 5.0f * static_cast<float>(x) : 0.0f;
  return 200.0f - drop + noise(random) + static_cast<float>((y * 7 + t * 3) % 5);
}

TEST(EGFRStatusPredictor, SameRegionTwiceGivesZeroAndCountsExcludeConstantCurves)
{
  const auto series =
    MakeSeries(4, 100, 20,
               [](long x, long y, long t)
               {
                 return y < 2 ? 150.0f : NoisyDrop(x, y, t); // the first two voxels of each column are constant
               });
  EGFRStatusPredictor predictor;
  const auto same = predictor.EstimatePhiFromRegions<Series>(series, Column(1, 100), Column(1, 100));
  ASSERT_EQ(same.size(), 5u);
  EXPECT_EQ(same[0], 0.0);
  EXPECT_EQ(same[1], same[2]);
  EXPECT_GT(same[1], 20.0);
  // Two of the 100 curves in the column are constant and drop out, which leaves 98.
  EXPECT_EQ(same[3], 98);
  EXPECT_EQ(same[4], 98);

  // Regions with different drops are apart; the deeper drop has the higher peak.
  const auto apart = predictor.EstimatePhiFromRegions<Series>(series, Column(0, 100), Column(3, 100));
  EXPECT_GT(apart[0], 0.0);
  EXPECT_TRUE(std::isfinite(apart[0]));
  EXPECT_LT(apart[1], apart[2]);
}

TEST(EGFRStatusPredictor, ConstantRegionGivesFiveZeros)
{
  // Every curve at x = 0 is constant, so no near curve is left to compare. The answer is five
  // zeros rather than an exception, although the far region is usable.
  const auto series = MakeSeries(2, 20, 12, [](long x, long y, long t) { return x == 0 ? 90.0f : NoisyDrop(x, y, t); });
  EGFRStatusPredictor predictor;
  EXPECT_EQ(predictor.EstimatePhiFromRegions<Series>(series, Column(0, 20), Column(1, 20)),
            std::vector<double>(5, 0.0));
}

TEST(EGFRStatusPredictor, CurvesPeaksAndQualification)
{
  EGFRStatusPredictor predictor;
  // Half-way values round away from zero.
  const auto series =
    MakeSeries(2, 1, 2, [](long x, long, long t) { return x == 0 ? (t == 0 ? 12.5f : -12.5f) : 1.4f; });
  EGFRStatusPredictor::Curves near;
  EGFRStatusPredictor::Curves far;
  predictor.LoadPerfusionCurves<Series>(series, { { { 0, 0, 0 } } }, { { { 1, 0, 0 } }, { { 0, 0, 0 } } }, near, far);
  EXPECT_EQ(near, (EGFRStatusPredictor::Curves{ { 13, -13 } }));
  EXPECT_EQ(far, (EGFRStatusPredictor::Curves{ { 1, 1 }, { 13, -13 } }));
  // x = 2 lies outside a series two voxels wide. The refused call is handed the same near and far,
  // and the checks below still count on the curves loaded before it.
  EXPECT_THROW(predictor.LoadPerfusionCurves<Series>(series, { { { 2, 0, 0 } } }, {}, near, far),
               std::invalid_argument);

  double nearShare = 0;
  double farShare = 0;
  // The constant curve { 1, 1 } is removed from far in place, which leaves one of two curves and a
  // share of 50 percent.
  predictor.CalculateQualifiedIndices(near, far, nearShare, farShare);
  EXPECT_EQ(nearShare, 100);
  EXPECT_EQ(farShare, 50);
  EXPECT_EQ(far, (EGFRStatusPredictor::Curves{ { 13, -13 } }));

  std::vector<double> curve(10, 100.0);
  curve.push_back(40);
  curve.push_back(70);
  // The ten leading points lie at 100 and the lowest point after them is 40, so the drop is 60.
  EXPECT_EQ(predictor.CalculateMaximumDrop(curve), 60);
  EXPECT_THROW(predictor.CalculateMaximumDrop({ 1, 2, 3 }), std::invalid_argument);
  std::vector<double> average;
  predictor.CalculateAveragePerfusionSignal({ { 1, 2 }, { 3, 6 } }, average);
  EXPECT_EQ(average, (std::vector<double>{ 2, 4 }));
}

TEST(EGFRStatusPredictor, EqualCovariancesGiveTheMahalanobisTermAlone)
{
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 1);
  EGFRStatusPredictor::Curves near;
  EGFRStatusPredictor::Curves far;
  Eigen::MatrixXd points(40, 3);
  for (int i = 0; i < 40; ++i)
  {
    const double a = noise(random);
    const double b = noise(random);
    const double c = noise(random);
    points.row(i) << a, a + 0.5 * b, 2 * c - b;
    near.push_back({ points(i, 0), points(i, 1), points(i, 2) });
    far.push_back({ points(i, 0) + 1.0, points(i, 1) - 2.0, points(i, 2) + 0.5 });
  }
  const Eigen::MatrixXd centred = points.rowwise() - points.colwise().mean();
  const Eigen::Matrix3d covariance = centred.transpose() * centred / 39.0;
  const Eigen::Vector3d delta(-1.0, 2.0, -0.5);
  // far is near shifted by a constant vector, so both covariances agree and the determinant term
  // of the Bhattacharyya distance is 0. What stays is one eighth of the squared Mahalanobis
  // distance between the means; the sign of delta has no effect.
  const double expected = 0.125 * delta.dot(covariance.inverse() * delta);
  EGFRStatusPredictor predictor;
  EXPECT_NEAR(predictor.CalculateBhattacharyaCoefficient(near, far), expected, 1e-9 * expected);

  const auto matrix = predictor.GetCovarianceMatrix(near);
  for (unsigned int r = 0; r < 3; ++r)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      EXPECT_NEAR(matrix(r, c), covariance(r, c), 1e-12);
    }
  }
  auto factor = matrix;
  // The argument is overwritten with the lower factor and the same entries are returned. Above the
  // diagonal both must hold 0, as the dense copy of Eigen's matrixL does.
  const auto copy = predictor.GetCholeskyFactorization(factor);
  const Eigen::Matrix3d lower = covariance.llt().matrixL();
  for (unsigned int r = 0; r < 3; ++r)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      EXPECT_NEAR(factor(r, c), lower(r, c), 1e-12);
      EXPECT_EQ(copy(r, c), factor(r, c));
    }
  }
  // Combining a matrix with itself must give the matrix back, as half the sum would, not its
  // double.
  const auto transposed = predictor.MatrixTranspose(predictor.GetSumOfTwoMatrice(factor, factor));
  EXPECT_EQ(transposed(0, 2), factor(2, 0));
}

TEST(EGFRStatusPredictor, ShortSeriesAndSingleCurvesAreRefusedWithoutEndingTheProcess)
{
  EGFRStatusPredictor predictor;
  const auto shortSeries = MakeSeries(2, 20, 9, NoisyDrop);
  EXPECT_THROW(predictor.EstimatePhiFromRegions<Series>(shortSeries, Column(0, 20), Column(1, 20)),
               std::invalid_argument);
  EXPECT_THROW(predictor.EstimatePhiFromRegions<Series>(nullptr, Column(0, 20), Column(1, 20)), std::invalid_argument);

  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
  // One usable near curve: no covariance can be formed.
  const auto series =
    MakeSeries(2, 20, 12, [](long x, long y, long t) { return x == 0 && y > 0 ? 80.0f : NoisyDrop(x, y, t); });
  try
  {
    predictor.EstimatePhiFromRegions<Series>(series, Column(0, 20), Column(1, 20));
    FAIL() << "a single near curve was accepted";
  }
  catch (const std::runtime_error& error)
  {
    // Searching backwards from position 0 can match at the start only, so this is a test for the
    // prefix.
    EXPECT_EQ(
      std::string(error.what()).rfind("Exception detected while trying to Calculate Bhattacharya Coefficient: '", 0),
      0u)
      << error.what();
  }
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("Calculate Bhattacharya Coefficient"), std::string::npos);
}
} // namespace
