/*
 * Checks two numeric pieces against known answers: the Gaussian-kernel smoother in one and two
 * dimensions, and the white-stripe normaliser that smooths an image histogram to find white
 * matter. The smoother tests compare full error texts, limiting bandwidths and a weighted mean
 * worked out by hand. The normaliser tests build a synthetic head with a known tissue label per
 * voxel, run process() on it, and use the labels to judge the returned mask and image. Refusals
 * are read from the null image, the untouched mask and errorMessage().
 */
#include "KernelFit.h"
#include "WhiteStripe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

TEST(KernelFit, RefusalsCarryTheirMessages)
{
  using V = std::vector<double>;
  struct Case
  {
    const char* name;
    std::function<void()> run;
    const char* text;
  };
  const V one = { 1.0 };
  const V two = { 1.0, 2.0 };
  // Both fits are captured by reference in the lambdas below, so they must be declared before the
  // table and outlive the loop.
  const KernelFit1D<double> fit1(two, two, 1.0);
  const KernelFit2D<double> fit2(two, two, two, 1.0);
  // Cases with an empty vector also have unequal lengths, so they pass only if emptiness is tested
  // before length. The last case passes a non-empty argument to a fit without samples; the
  // expected text names Solve() because the empty vector is the fit's own.
  const Case cases[] = {
    { "1-D empty", [&] { KernelFit1D<double>(V{}, one, 1.0); },
      "From KernelFit1D::KernelFit1D(), one or both input vectors are empty!" },
    { "1-D lengths", [&] { KernelFit1D<double>(one, two, 1.0); },
      "From KernelFit1D::KernelFit1D(), input vectors must be equal in length!" },
    { "1-D bandwidth", [&] { KernelFit1D<double>(one, one, 0.0); },
      "From KernelFit1D::KernelFit1D(), the bandwidth must be greater than zero!" },
    { "1-D solve", [&] { fit1.Solve(V{}); }, "From KernelFit1D::Solve(), the input vector cannot be empty!" },
    { "1-D solve with kernel", [&] { fit1.Solve(V{}, [](double) { return 1.0; }); },
      "From KernelFit1D::Solve(), the input vector cannot be empty!" },
    { "1-D spread", [&] { fit1.StdDev(V{}); }, "From KernelFit1D::StdDiv(), the input vector cannot be empty!" },
    { "2-D empty", [&] { KernelFit2D<double>(one, one, V{}, 1.0); },
      "From KernelFit2D::KernelFit2D(), one or more input vectors were empty!" },
    { "2-D lengths", [&] { KernelFit2D<double>(one, one, two, 1.0); },
      "From KernelFit2D::KernelFit2D(), input vectors must be equal in length!" },
    { "2-D bandwidth", [&] { KernelFit2D<double>(one, one, one, -1.0); },
      "From KernelFit2D::KernelFit2D(), the bandwidth must be greater than zero!" },
    { "2-D solve", [&] { fit2.Solve(one, V{}); }, "From KernelFit2D::Solve(), one or both of `x` and `y` were empty!" },
    { "2-D spread", [&] { fit2.StdDev(V{}, one); },
      "From KernelFit2D::StdDev(), one or both of the input vectors were empty!" },
    { "spread of an empty fit", [&] { KernelFit1D<double>().StdDev(one); },
      "From KernelFit1D::Solve(), the input vector cannot be empty!" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    try
    {
      c.run();
      ADD_FAILURE() << "no error";
    }
    catch (const KernelFitError& error)
    {
      // The whole text is compared, prefix included, so any rewording of a message must be
      // repeated in the table. An exception of another type is not caught here and ends the test
      // before the remaining cases run.
      EXPECT_EQ(std::string(error.what()), std::string(" --> KernelFitError: ") + c.text);
    }
  }
  // The bandwidth setter checks nothing.
  KernelFit1D<double> fit(two, two, 1.0);
  fit.SetBandwidth(0.0);
}

TEST(KernelFit, EstimatesTheKernelWeightedMean)
{
  // At bandwidth 0.05 a neighbour one unit away weighs exp(-200), which is zero in float, so each
  // sample stands alone. At 1e4 all weights are practically 1, giving (1 + 5 + 2 + 8 + 3) / 5 =
  // 3.8.
  const std::vector<float> x = { 0, 1, 2, 3, 4 };
  const std::vector<float> y = { 1, 5, 2, 8, 3 };
  // Small bandwidth: the samples themselves; large: their mean.
  const auto sharp = KernelFit1D<float>(x, y, 0.05f).Solve(x);
  const auto flat = KernelFit1D<float>(x, y, 1e4f).Solve(x);
  for (std::size_t i = 0; i < x.size(); ++i)
  {
    EXPECT_NEAR(sharp[i], y[i], 1e-4);
    EXPECT_NEAR(flat[i], 3.8, 1e-3);
  }
  // A direct evaluation at one point.
  const auto at = KernelFit1D<double>({ 0, 1 }, { 2, 4 }, 1.0).Solve({ 0.25 });
  // The point 0.25 lies 0.25 and 0.75 from the samples, hence the squares 0.0625 and 0.5625. The
  // weights are about 0.969 and 0.755, and the estimate about 2.876.
  const double w0 = std::exp(-0.5 * 0.0625), w1 = std::exp(-0.5 * 0.5625);
  EXPECT_NEAR(at[0], (2 * w0 + 4 * w1) / (w0 + w1), 1e-12);
  // NaN: no samples, or every weight underflows.
  EXPECT_TRUE(std::isnan(KernelFit1D<float>().Solve({ 1.0f })[0]));
  EXPECT_TRUE(std::isnan(KernelFit1D<double>({ 0 }, { 1 }, 1.0).Solve({ 1e6 })[0]));
  EXPECT_TRUE(std::isnan(KernelFit2D<long double>().Solve({ 1.0L }, { 1.0L })[0][0]));
  // Constant samples have no spread.
  for (float s : KernelFit1D<float>(x, std::vector<float>(5, 2.0f), 1.0f).StdDev(x))
  {
    EXPECT_NEAR(s, 0.0f, 1e-6);
  }
  // 2-D: rows belong to x, columns to y.
  const KernelFit2D<double> plane({ 0, 1, 0, 1 }, { 0, 0, 1, 1 }, { 0, 1, 0, 1 }, 0.05);
  // The samples follow z = x whatever y is, so swapped axes would show: grid[0][1] is 0 and
  // grid[1][0] is 1. At x = 0.5 both sides weigh the same, which gives 0.5.
  const auto grid = plane.Solve({ 0, 1, 0.5 }, { 0, 1 });
  ASSERT_EQ(grid.size(), 3u);
  ASSERT_EQ(grid[0].size(), 2u);
  EXPECT_NEAR(grid[0][1], 0.0, 1e-9);
  EXPECT_NEAR(grid[1][0], 1.0, 1e-9);
  EXPECT_NEAR(grid[2][0], 0.5, 1e-9);
  for (const auto& row : KernelFit2D<double>({ 0, 1 }, { 0, 1 }, { 3, 3 }, 1.0).StdDev({ 0, 1 }, { 0 }))
  {
    EXPECT_NEAR(row[0], 0.0, 1e-9);
  }
}

namespace
{
using ImageType = WhiteStripe::ImageType;

// A head: background 0, then shells of CSF, grey and white matter with
// Gaussian noise; the class of every voxel is kept.
struct Phantom
{
  ImageType::Pointer image;
  std::vector<int> tissue; // 0 background, 1 CSF, 2 grey, 3 white
};

Phantom MakePhantom(float csf, float grey, float white)
{
  Phantom phantom;
  phantom.image = ImageType::New();
  ImageType::SizeType size = { { 60, 60, 20 } };
  phantom.image->SetRegions(size);
  phantom.image->Allocate();
  // The fixed seed repeats the same noise in each call. Background voxels draw no number, so
  // changing the radii also shifts the noise of later voxels.
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  float* p = phantom.image->GetBufferPointer();
  // x runs fastest and z slowest, which is ITK's buffer order; tissue[k] therefore labels voxel k
  // of the buffer.
  for (int z = 0; z < 20; ++z)
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x)
      {
        // z plays no part, so the shells are cylinders and all slices have the same layout. 29.5
        // is the midpoint of indices 0 to 59. On row y = 30, x = 30 is white (r about 0.7), x = 45
        // grey (15.5), x = 47 CSF (17.5) and x = 48 background (18.5).
        const double r = std::sqrt((x - 29.5) * (x - 29.5) + (y - 29.5) * (y - 29.5));
        const int tissue = r < 12 ? 3 : r < 16 ? 2 : r < 18 ? 1 : 0;
        phantom.tissue.push_back(tissue);
        const float base = tissue == 3 ? white : tissue == 2 ? grey : tissue == 1 ? csf : 0.0f;
        *p++ = tissue == 0 ? 0.0f : base + noise(random);
      }
  return phantom;
}

// Must return void, since the ASSERT macros leave it with a plain return. Such a failure ends this
// helper only, not the calling test.
void ExpectStripeInWhiteMatter(const Phantom& phantom, float whiteMean, bool T1)
{
  const std::vector<float> before(phantom.image->GetBufferPointer(),
                                  phantom.image->GetBufferPointer() + phantom.tissue.size());
  WhiteStripe ws;
  // The arguments are stripe width, first and last slice, largest number of tissues, largest
  // smoothing, smoothing step, histogram size and the T1 switch.
  ws.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, T1);
  ImageType::Pointer mask;
  const ImageType::Pointer out = ws.process(phantom.image, mask);
  ASSERT_TRUE(out);
  ASSERT_TRUE(mask);
  EXPECT_NE(out.GetPointer(), phantom.image.GetPointer());
  // The input is unchanged.
  for (std::size_t k = 0; k < before.size(); ++k)
  {
    ASSERT_EQ(phantom.image->GetBufferPointer()[k], before[k]) << k;
  }
  double sum = 0, squares = 0, n = 0, inWhite = 0;
  for (std::size_t k = 0; k < before.size(); ++k)
  {
    if (mask->GetBufferPointer()[k] == 1.0f)
    {
      const double v = out->GetBufferPointer()[k];
      sum += v;
      squares += v * v;
      ++n;
      inWhite += phantom.tissue[k] == 3;
    }
    else
    {
      ASSERT_EQ(mask->GetBufferPointer()[k], 0.0f);
    }
  }
  // Guards the divisions by n below and keeps a tiny stripe from passing by luck.
  ASSERT_GT(n, 100);
  EXPECT_GT(inWhite / n, 0.99);
  const double mean = sum / n;
  // The output is scaled by the stripe's own statistics, so mean 0 and deviation 1 hold over the
  // masked voxels, not over the whole image.
  EXPECT_NEAR(mean, 0.0, 1e-4);
  EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 1.0, 1e-4);
  // The stripe sits at the white-matter intensity: a voxel of that value maps near 0.
  const std::size_t centre = 10 * 3600 + 30 * 60 + 30;
  EXPECT_NEAR(before[centre], whiteMean, 12.0f);
}
} // namespace

TEST(WhiteStripe, T1StripeIsTheBrightWhiteMatter)
{
  ExpectStripeInWhiteMatter(MakePhantom(30, 70, 110), 110, true);
}

TEST(WhiteStripe, T2StripeIsTheTallestPeak)
{
  // White is the darkest tissue here but the most frequent: its disc covers 12² = 144 (times pi),
  // the grey ring 16² - 12² = 112 and the CSF ring 18² - 16² = 68.
  ExpectStripeInWhiteMatter(MakePhantom(150, 90, 50), 50, false);
}

TEST(WhiteStripe, RefusedRunsGiveNoImageAndKeepTheMask)
{
  ImageType::Pointer untouched = ImageType::New();
  ImageType::Pointer mask = untouched;
  // All equal: nothing above the mean.
  Phantom flat = MakePhantom(5, 5, 5);
  flat.image->FillBuffer(4.0f);
  WhiteStripe ws;
  ws.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, true);
  EXPECT_FALSE(ws.process(flat.image, mask));
  EXPECT_EQ(mask, untouched);
  EXPECT_EQ(ws.errorMessage(), "the image holds the one value 4 in every voxel, so it has no white matter to "
                               "normalise by");

  // Not constant, but the band of slices is: nothing above the mean there.
  Phantom band = MakePhantom(5, 5, 5);
  band.image->FillBuffer(4.0f);
  band.image->GetBufferPointer()[0] = 900.0f; // slice 1
  WhiteStripe bandRun;
  bandRun.setParams(0.05f, 2, 20, 5, 10.0f, 0.5f, 200, true);
  EXPECT_FALSE(bandRun.process(band.image, mask));
  EXPECT_EQ(bandRun.errorMessage(), "no voxel of the slices 2 to 20 is brighter than the image's mean, so there is "
                                    "no white matter to find there");
  // Negative slice bounds stand for the first and the last-but-one slice.
  WhiteStripe defaults;
  defaults.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, true);
  // The single bright voxel lifts the mean to about 4.01, so the voxels of value 4 fall below it
  // and 900 alone remains.
  EXPECT_EQ(defaults.makeImageVoi(band.image), std::vector<float>{ 900.0f });
  EXPECT_EQ(defaults.sliceStartZ(), 1);
  EXPECT_EQ(defaults.sliceStopZ(), 19);

  const Phantom phantom = MakePhantom(30, 70, 110);
  struct Case
  {
    int start, stop;
    bool ok;
  };
  // Slices count from 1 and both ends are included: with 20 slices, 20 is accepted while 21, 0 and
  // a start after the stop are refused.
  for (const Case c : { Case{ 1, 20, true }, Case{ 1, 21, false }, Case{ 0, 5, false }, Case{ 8, 4, false } })
  {
    WhiteStripe range;
    range.setParams(0.05f, c.start, c.stop, 5, 10.0f, 0.5f, 200, true);
    ImageType::Pointer m;
    EXPECT_EQ(static_cast<bool>(range.process(phantom.image, m)), c.ok) << c.start << " " << c.stop;
    EXPECT_EQ(range.errorMessage().empty(), c.ok) << range.errorMessage();
  }

  // A stripe of one value has no spread: refused rather than divided by 0.
  Phantom twoValues = MakePhantom(1, 1, 1);
  float* p = twoValues.image->GetBufferPointer();
  for (std::size_t k = 0; k < twoValues.tissue.size(); ++k)
  {
    p[k] = twoValues.tissue[k] == 3 ? 100.0f : 0.0f;
  }
  WhiteStripe constant;
  constant.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, true);
  ImageType::Pointer m;
  EXPECT_FALSE(constant.process(twoValues.image, m));
  EXPECT_FALSE(m);
  EXPECT_NE(constant.errorMessage().find("the white stripe has no spread"), std::string::npos);
  // The indices are collected in ascending order, and the round trip through a mask at the end
  // compares them in that order.
  std::vector<unsigned int> white;
  for (unsigned int k = 0; k < twoValues.tissue.size(); ++k)
  {
    if (twoValues.tissue[k] == 3)
    {
      white.push_back(k);
    }
  }
  EXPECT_THROW(WhiteStripe::whitestripeNorm(twoValues.image, white), std::runtime_error);
  // The refused normalisation must leave the caller's voxels as they were.
  EXPECT_EQ(p[white[0]], 100.0f);
  EXPECT_DOUBLE_EQ(WhiteStripe::calcStdDev(twoValues.image, white), 0.0);
  EXPECT_EQ(WhiteStripe::whitestripeMasktoInd(WhiteStripe::whitestripeIndToMask(twoValues.image, white)), white);
}

TEST(WhiteStripe, T1HistogramDropsLowBins)
{
  const Phantom phantom = MakePhantom(30, 70, 110);
  WhiteStripe ws;
  ws.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, true);
  ImageType::Pointer mask;
  ASSERT_TRUE(ws.process(phantom.image, mask));
  std::vector<float> centres, raw, smoothed;
  std::vector<int> peaks;
  // Starts at an impossible bin, so the check for at least 0 also proves that getHisInfo() wrote a
  // value.
  int peakBin = -1;
  ws.getHisInfo(centres, raw, smoothed, peaks, peakBin);
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(centres.size(), raw.size());
  EXPECT_EQ(smoothed.size(), raw.size());
  const float tallest = *std::max_element(raw.begin(), raw.end());
  for (float count : raw)
  {
    // With a tallest bin of 1000, for example, a bin of 200 or fewer must not remain.
    EXPECT_GT(count, 0.2f * tallest);
  }
  EXPECT_GE(peakBin, 0);
  EXPECT_LE(peakBin, static_cast<int>(centres.size()));
}

// Settings the search cannot use are refused before any work, naming the
// setting and its value: an emptied field of the dialog arrives as 0, and a
// smoothing step of 0 would never reach the largest bandwidth.
TEST(WhiteStripe, UnusableSettingsAreRefusedNamingTheSetting)
{
  const Phantom phantom = MakePhantom(30, 70, 110);
  struct Case
  {
    float width, smoothMax, smoothDelta;
    int tissuesMax, histSize;
    const char* named;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row spoils one setting and leaves the others at the defaults run at the end. The NaN rows
  // matter because NaN makes a test such as "width <= 0" false, so a check written that way would
  // let it through.
  const Case cases[] = {
    { 0.0f, 10.0f, 0.5f, 5, 200, "stripe width" },       { -0.05f, 10.0f, 0.5f, 5, 200, "stripe width" },
    { nan, 10.0f, 0.5f, 5, 200, "stripe width" },
    { 0.05f, 10.0f, 0.0f, 5, 200, "smoothing step" },    { 0.05f, 10.0f, -1.0f, 5, 200, "smoothing step" },
    { 0.05f, 0.0f, 0.5f, 5, 200, "largest smoothing" },  { 0.05f, nan, 0.5f, 5, 200, "largest smoothing" },
    { 0.05f, 10.0f, 0.5f, 0, 200, "number of tissues" }, { 0.05f, 10.0f, 0.5f, 5, 1, "histogram size" },
  };
  for (const Case& c : cases)
  {
    WhiteStripe ws;
    // The order differs from that of the table's columns: here the number of tissues comes before
    // the two smoothing values.
    ws.setParams(c.width, -1, -1, c.tissuesMax, c.smoothMax, c.smoothDelta, c.histSize, true);
    ImageType::Pointer mask;
    EXPECT_FALSE(ws.process(phantom.image, mask)) << c.named;
    EXPECT_FALSE(mask) << c.named;
    EXPECT_NE(ws.errorMessage().find(c.named), std::string::npos) << ws.errorMessage();
  }
  // The dialog's defaults run.
  WhiteStripe defaults;
  defaults.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, true);
  ImageType::Pointer mask;
  EXPECT_TRUE(defaults.process(phantom.image, mask));
}
