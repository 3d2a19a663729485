/*
 * Checks five image feature classes on edge cases: flat, single-pixel, all-zero and non-square
 * inputs, where a fit or a ratio could break down. Small builders make constant or textured
 * images, and a helper hands one to a configured feature object and returns its map of named
 * values. Expected values are exact where simple arithmetic gives them; on textured images the
 * checks ask only for a plausible range or a finite number. Each case uses a fresh object, so
 * settings do not carry over.
 */
#include "EdgeEnhancement.h"
#include "FeatureTestImages.h"
#include "FractalBoxCount.h"
#include "GaborWavelets.h"
#include "LawsMeasures.h"
#include "PowerSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>

using feature_test::Image2D;
using feature_test::MakeImageFrom;

namespace
{
Image2D::Pointer Constant(unsigned int width, unsigned int height, float value)
{
  return MakeImageFrom<Image2D>({ width, height }, [value](const Image2D::IndexType&) { return value; });
}

// Two waves of different period plus a modulo term make the surface rough along both axes, and the
// same on every run.
Image2D::Pointer Textured(unsigned int width, unsigned int height)
{
  return MakeImageFrom<Image2D>(
    { width, height }, [](const Image2D::IndexType& i)
    { return static_cast<float>(std::sin(0.7 * i[0]) * 40 + std::cos(0.3 * i[1]) * 25 + (i[0] * i[1]) % 7); });
}

// Settings must be made on the object before this call, since reading the output is what yields
// the results. The unnamed namespace keeps this template apart from the one of the same name in
// the known-answer test.
template <class TFeatures>
std::map<std::string, double> Compute(TFeatures& object, const Image2D::Pointer& image)
{
  object.SetInputImage(image);
  return object.GetOutput();
}

TEST(FractalBoxCount, FlatSurfacesHaveNoRoughnessAndTooSmallImagesNoSlope)
{
  FractalBoxCount<Image2D> flat;
  flat.SetMirrorPad(true);
  const auto features = Compute(flat, Constant(8, 8, 3));
  EXPECT_NEAR(features.at("BoxCount"), 0, 1e-12);
  EXPECT_NEAR(features.at("Minkovski"), 0, 1e-12);

  FractalBoxCount<Image2D> tiny;
  tiny.SetMirrorPad(true);
  // A single pixel offers no second box size, so no line can be fitted and the result is NaN
  // rather than 0.
  EXPECT_TRUE(std::isnan(Compute(tiny, Constant(1, 1, 3)).at("BoxCount")));
  // A 40 x 33 window is padded to 64 x 64; a rough surface lies between
  // dimensions 0 and 3.
  FractalBoxCount<Image2D> rough;
  rough.SetMirrorPad(true);
  const auto padded = Compute(rough, Textured(40, 33));
  EXPECT_GT(padded.at("BoxCount"), 0);
  EXPECT_LT(padded.at("BoxCount"), 3);
  // Padding is left off here, and 40 x 33 is then rejected with an exception.
  FractalBoxCount<Image2D> unpadded;
  unpadded.SetInputImage(Textured(40, 33));
  EXPECT_THROW(unpadded.Update(), std::invalid_argument);
}

TEST(GaborWavelets, ASingleTapScalesTheImage)
{
  GaborWavelets<Image2D> gabor;
  gabor.SetRadius(1);
  gabor.SetDirections(2);
  gabor.SetLevel(1);
  const auto features = Compute(gabor, Constant(5, 4, 2));
  // The lone tap is about 0.00995, so pixels of 2 become about 0.0199 and the 20 pixels of the 5 x
  // 4 image sum to about 0.398.
  const double tap = 0.25 * 0.25 / (M_PI * 1.4142135f * 1.4142135f);
  // 2 orientations x 5 measures at one scale.
  EXPECT_EQ(features.size(), 10u);
  EXPECT_NEAR(features.at("Scale_1_Orientation_1_Mean"), 2 * tap, 1e-7);
  EXPECT_NEAR(features.at("Scale_1_Orientation_2_Sum"), 20 * 2 * tap, 1e-6);
  EXPECT_NEAR(features.at("Scale_1_Orientation_1_STD"), 0, 1e-9);
  // An even kernel has no centre tap; orientation 1 varies along y only.
  const auto kernel = GaborWavelets<Image2D>::CreateKernel(1, 1, 2, 0.25, 1.4142135);
  ASSERT_EQ(kernel.size(), 2u);
  EXPECT_DOUBLE_EQ(kernel[0][0], kernel[0][1]);
  EXPECT_DOUBLE_EQ(kernel[0][0], kernel[1][0]);
}

TEST(LawsMeasures, ConstantImagesRespondOnlyToTheLevelKernel)
{
  LawsMeasures<Image2D> laws;
  const auto features = Compute(laws, Constant(8, 7, 2));
  EXPECT_EQ(features.size(), 125u);
  // The taps of the first kernel sum to 16 * 16 = 256, so pixels of 2 answer 512; Entropy is the
  // mean of the squared responses, hence 512 squared.
  EXPECT_DOUBLE_EQ(features.at("Mean_1"), 512);
  EXPECT_DOUBLE_EQ(features.at("Entropy_1"), 512.0 * 512.0);
  for (int n = 1; n <= 25; ++n)
  {
    const std::string k = std::to_string(n);
    // Zero spread must give 0 here, not the NaN of dividing by a zero variance.
    EXPECT_EQ(features.at("STD_" + k), 0) << n;
    EXPECT_EQ(features.at("Skewness_" + k), 0) << n;
    EXPECT_EQ(features.at("Kurtosis_" + k), 0) << n;
    if (n > 1)
    {
      EXPECT_EQ(features.at("Entropy_" + k), 0) << n;
    }
  }
  // Kernels 2 and 6 are transposes of each other.
  const auto kernels = LawsMeasures<Image2D>::CreateKernels();
  EXPECT_EQ(kernels[1][0][1], kernels[5][1][0]);
}

TEST(EdgeEnhancement, FlatAreasHaveNoEdgeInsteadOfNotANumber)
{
  EdgeEnhancement<Image2D> flat;
  flat.SetRadius(1);
  const auto features = Compute(flat, Constant(9, 9, 0));
  EXPECT_EQ(features.size(), 10u);
  for (const std::string name : { "Minimum", "Maximum", "Mean", "Sum", "Mode", "Median", "Variance" })
  {
    EXPECT_EQ(features.at(name), 0) << name;
  }
  // A ramp along x: pixels away from the borders share one edge value.
  EdgeEnhancement<Image2D> ramp;
  ramp.SetRadius(1);
  ramp.SetETA(100);
  const auto image = MakeImageFrom<Image2D>({ 16, 9 }, [](const Image2D::IndexType& i) { return 3.0f * i[0]; });
  const auto values = Compute(ramp, image);
  EXPECT_GT(values.at("Maximum"), 0);
  EXPECT_FALSE(std::isnan(values.at("Mean")));
  // With radius 1 the derivative reaches 3 pixels, so columns 3 to 12 of 16 share one value, which
  // outnumbers the border values.
  EXPECT_GT(values.at("Mode"), 0);
}

TEST(PowerSpectrum, WindowsThatAreNotSquareArePaddedPerAxis)
{
  EXPECT_EQ(PowerSpectrum<Image2D>::NextSmoothSize(64), 64);
  // Sizes grow to the next product of 2, 3 and 5: 98 and 99 contain 7 and 11, so 97 goes to 100.
  // The 37 x 29 window below thus becomes 40 x 30.
  EXPECT_EQ(PowerSpectrum<Image2D>::NextSmoothSize(97), 100);
  EXPECT_EQ(PowerSpectrum<Image2D>::NextSmoothSize(973), 1000);
  PowerSpectrum<Image2D> square;
  square.SetLabelString("(12|34)");
  EXPECT_EQ(square.GetLabelString(), "12x34");
  const auto squareBeta = Compute(square, Textured(32, 32)).at("Beta");
  EXPECT_TRUE(std::isfinite(squareBeta));
  PowerSpectrum<Image2D> wide;
  const auto wideBeta = Compute(wide, Textured(37, 29)).at("Beta");
  EXPECT_TRUE(std::isfinite(wideBeta));
  // An image of zeros has an empty spectrum: no slope.
  PowerSpectrum<Image2D> zero;
  EXPECT_TRUE(std::isnan(Compute(zero, Constant(16, 16, 0)).at("Beta")));
  const auto rings = PowerSpectrum<Image2D>::CreateRadialIndexTable(5, 4);
  EXPECT_EQ(rings[2][2], 0);
  // Rings are square: the corner lies 2 from the centre along each axis and belongs to ring 2.
  EXPECT_EQ(rings[0][0], 2);
}
} // namespace
