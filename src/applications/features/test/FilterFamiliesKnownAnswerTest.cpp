// The 2-D filter families on images whose answer is known beforehand: a
// ramp and a parabola for the Laws kernels (responses worked out by hand), a
// step edge for the edge enhancement (its Gaussian-derivative response summed
// along one axis), oriented gratings for the Gabor bank, and sums of
// sinusoids of chosen frequencies for the power spectrum.
#include "EdgeEnhancement.h"
#include "FeatureTestImages.h"
#include "GaborWavelets.h"
#include "LawsMeasures.h"
#include "PowerSpectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using feature_test::Image2D;
using feature_test::MakeImageFrom;

namespace
{
template <class TFeatures>
std::map<std::string, double> Compute(TFeatures& object, const Image2D::Pointer& image)
{
  object.SetInputImage(image);
  return object.GetOutput();
}

// Laws vectors L5 (1 4 6 4 1), E5 (-1 -2 0 2 1), S5 (-1 0 2 0 -1), W5 and
// R5; kernel n = 5a + b + 1 holds vector a down the rows and b along x. On an
// image that is constant down the columns only the L5 rows (n = 1..5)
// respond, with 16 (the sum of L5) times the horizontal response:
//   sum_c V[c] f(x + c) for f(x) = 3x:   L5 -> 48x + 96, E5 -> 24, others 0;
//   for f(x) = x^2:  L5 -> 16x^2 + 64x + 112... (by the moments below)
// The moments sum_c V[c] c^k (k = 0, 1, 2): L5 16, 32, 80; E5 0, 8, 32;
// S5 0, 0, -8; W5 0, 0, 0; R5 0, 0, 0.
TEST(LawsMeasures, RampsAndParabolasGiveTheResponsesOfTheKernelMoments)
{
  constexpr int W = 12, H = 9;
  const double moments[5][3] = { { 16, 32, 80 }, { 0, 8, 32 }, { 0, 0, -8 }, { 0, 0, 0 }, { 0, 0, 0 } };
  struct Case
  {
    const char* name;
    // f(x) = c0 + c1 x + c2 x^2
    double c1, c2;
  };
  for (const Case& c : { Case{ "ramp", 3, 0 }, Case{ "parabola", 0, 1 } })
  {
    const auto image = MakeImageFrom<Image2D>(
      { W, H }, [&c](const Image2D::IndexType& i) { return static_cast<float>(c.c1 * i[0] + c.c2 * i[0] * i[0]); });
    LawsMeasures<Image2D> laws;
    const auto features = Compute(laws, image);
    for (int a = 0; a < 5; ++a)
    {
      for (int b = 0; b < 5; ++b)
      {
        const std::string n = std::to_string(5 * a + b + 1);
        // Response at window column x: 16 [a = L5] times
        // sum_c V_b[c] f(x + c) = c1 (m1 + x m0) + c2 (m2 + 2 x m1 + x^2 m0).
        // Every one of the H - 4 response rows is the same.
        std::vector<double> response;
        for (int y = 0; y + 4 < H; ++y)
        {
          for (int x = 0; x + 4 < W; ++x)
          {
            const double* m = moments[b];
            const double horizontal = c.c1 * (m[1] + x * m[0]) + c.c2 * (m[2] + 2 * x * m[1] + x * x * m[0]);
            response.push_back(a == 0 ? 16 * horizontal : 0.0);
          }
        }
        double mean = 0, energy = 0;
        for (const double value : response)
        {
          mean += value / response.size();
          energy += value * value / response.size();
        }
        double variance = 0;
        for (const double value : response)
        {
          variance += (value - mean) * (value - mean) / (response.size() - 1);
        }
        const double scale = std::max(1.0, std::abs(mean));
        EXPECT_NEAR(features.at("Mean_" + n), mean, 1e-4 * scale) << c.name << " kernel " << n;
        EXPECT_NEAR(features.at("STD_" + n), std::sqrt(variance), 1e-3 * scale) << c.name << " kernel " << n;
        EXPECT_NEAR(features.at("Entropy_" + n), energy, 1e-4 * std::max(1.0, energy)) << c.name << " kernel " << n;
      }
    }
  }
  // Spot values worked out by hand: L5 x E5 on 3x is 16 * 3 * 8 = 384 in
  // every window; L5 x S5 on x^2 is 16 * -8 = -128.
  LawsMeasures<Image2D> ramp;
  EXPECT_NEAR(Compute(ramp, MakeImageFrom<Image2D>({ W, H }, [](const Image2D::IndexType& i) { return 3.0f * i[0]; }))
                .at("Mean_2"),
              384, 1e-3);
  LawsMeasures<Image2D> parabola;
  const auto square = Compute(
    parabola, MakeImageFrom<Image2D>({ W, H }, [](const Image2D::IndexType& i) { return float(i[0] * i[0]); }));
  EXPECT_NEAR(square.at("Mean_3"), -128, 1e-3);
  EXPECT_NEAR(square.at("Entropy_3"), 128 * 128, 1e-2);
}

// A vertical step of height h between columns 15 and 16. The derivative
// along y vanishes; along x the response at column x is h times the sum of
// the derivative taps -i g_i (g the normalised Gaussian of sigma r, i from
// -3r to 3r) whose sample falls right of the step: 0 outside columns
// 16 - 3r .. 15 + 3r. The measure is (0.8 w o)^2 / (1.2 w o + epsilon)^2 with
// o = |response| and w = exp(-o^2 / eta^2).
TEST(EdgeEnhancement, AStepEdgeGivesTheMeasureOfItsGaussianDerivative)
{
  constexpr int W = 32, H = 9, step = 16;
  struct Case
  {
    int radius;
    double height, eta, epsilon;
  };
  for (const Case& c : { Case{ 1, 50, 40, 10 }, Case{ 2, 20, 10, 1 }, Case{ 1, 5, 100, 0.5 } })
  {
    const int h = 3 * c.radius;
    std::vector<double> g;
    double total = 0;
    for (int i = -h; i <= h; ++i)
    {
      g.push_back(std::exp(-double(i * i) / (2.0 * c.radius * c.radius)));
      total += g.back();
    }
    std::vector<double> measure;
    for (int x = 0; x < W; ++x)
    {
      double response = 0;
      for (int i = -h; i <= h; ++i)
      {
        // The sample at x + i (edges repeated) lies right of the step.
        if (std::clamp(x + i, 0, W - 1) >= step)
        {
          response += -double(i) / (c.radius * c.radius) * g[i + h] / total * c.height;
        }
      }
      const double o = std::abs(response);
      const double w = std::exp(-o * o / (c.eta * c.eta));
      measure.push_back(o < 1e-9 ? 0.0 : std::pow(0.8 * w * o, 2) / std::pow(1.2 * w * o + c.epsilon, 2));
    }
    double maximum = 0, mean = 0;
    for (const double value : measure)
    {
      maximum = std::max(maximum, value);
      mean += value / W;
    }
    EdgeEnhancement<Image2D> edge;
    edge.SetRadius(c.radius);
    edge.SetETA(static_cast<float>(c.eta));
    edge.SetEpsilon(static_cast<float>(c.epsilon));
    const auto features = Compute(edge, MakeImageFrom<Image2D>({ W, H }, [&c](const Image2D::IndexType& i)
                                                               { return i[0] >= step ? float(c.height) : 0.0f; }));
    ASSERT_GT(maximum, 1e-3);
    EXPECT_NEAR(features.at("Maximum"), maximum, 1e-6 * maximum) << "radius " << c.radius;
    EXPECT_NEAR(features.at("Mean"), mean, 1e-6 * maximum) << "radius " << c.radius;
    EXPECT_NEAR(features.at("Sum"), mean * W * H, 1e-6 * maximum * W * H) << "radius " << c.radius;
    EXPECT_NEAR(features.at("Minimum"), 0, 1e-12);
    // Far from the step most pixels have no edge.
    EXPECT_NEAR(features.at("Median"), 0, 1e-12);
  }
}

// A grating cos(2 pi f (x sin t + y cos t)) with f the bank's first
// frequency: the orientation whose kernel has the same angle t answers with
// the largest spread.
TEST(GaborWavelets, AnOrientedGratingAnswersMostInItsOwnOrientation)
{
  constexpr double f = 0.25;
  for (int orientation = 1; orientation <= 8; ++orientation)
  {
    const double angle = (orientation - 1) * M_PI / 8;
    const auto grating = MakeImageFrom<Image2D>(
      { 48, 48 }, [angle, f](const Image2D::IndexType& i)
      { return static_cast<float>(100 * std::cos(2 * M_PI * f * (i[0] * std::sin(angle) + i[1] * std::cos(angle)))); });
    GaborWavelets<Image2D> bank;
    bank.SetRadius(11);
    bank.SetDirections(8);
    bank.SetLevel(1);
    bank.SetFMax(static_cast<float>(f));
    const auto features = Compute(bank, grating);
    int strongest = 0;
    double largest = -1;
    for (int o = 1; o <= 8; ++o)
    {
      const double spread = features.at("Scale_1_Orientation_" + std::to_string(o) + "_STD");
      if (spread > largest)
      {
        largest = spread;
        strongest = o;
      }
    }
    EXPECT_EQ(strongest, orientation);
    // The orientation at a right angle hardly answers.
    const int across = (orientation + 3) % 8 + 1;
    EXPECT_LT(features.at("Scale_1_Orientation_" + std::to_string(across) + "_STD"), 0.05 * largest)
      << "orientation " << orientation;
  }
}

// A 30 x 30 image (no padding: 30 = 2 x 3 x 5) holding one cosine along x per
// frequency r = 1 .. 15. The cosine of frequency r has two spectral peaks of
// magnitude A N / 2 (N = 900) in ring r, whose 8 r pixels (59 in the last,
// Nyquist ring, where the single peak has magnitude A N) are averaged; the
// 16-bit window maps magnitude m to m * 65535 / 100000. Amplitudes chosen for
// ring means of M r^-2 give a slope of exactly -2.
class PowerSpectrumOfSinusoids
{
public:
  // Amplitude of frequency r for the ring mean wanted.
  static double Amplitude(int r, double ringMean)
  {
    const double level = r < 15 ? ringMean * 8 * r / 2 : ringMean * 59;
    const double magnitude = level / 0.65535;
    return r < 15 ? 2 * magnitude / 900 : magnitude / 900;
  }

  static Image2D::Pointer Image(const std::vector<double>& amplitudes)
  {
    return MakeImageFrom<Image2D>({ 30, 30 }, [&amplitudes](const Image2D::IndexType& i)
                                  {
                                    double value = 500;
                                    for (int r = 1; r <= 15; ++r)
                                    {
                                      value += amplitudes[r] * std::cos(2 * M_PI * r * i[0] / 30.0);
                                    }
                                    return static_cast<float>(value);
                                  });
  }

  // Minus the least-squares slope of ln(mean) over ln r.
  static double Beta(const std::vector<double>& means)
  {
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int r = 1; r <= 15; ++r)
    {
      const double x = std::log(double(r)), y = std::log(means[r]);
      sx += x;
      sy += y;
      sxy += x * y;
      sxx += x * x;
    }
    return -(15 * sxy - sx * sy) / (15 * sxx - sx * sx);
  }
};

TEST(PowerSpectrum, SinusoidsOfChosenFrequenciesGiveTheSlopeOfTheirRings)
{
  std::vector<double> means(16), amplitudes(16);
  for (int r = 1; r <= 15; ++r)
  {
    means[r] = 15000.0 / (r * r);
    amplitudes[r] = PowerSpectrumOfSinusoids::Amplitude(r, means[r]);
  }
  PowerSpectrum<Image2D> powerLaw;
  EXPECT_NEAR(Compute(powerLaw, PowerSpectrumOfSinusoids::Image(amplitudes)).at("Beta"), 2.0, 2e-3);

  // One more sinusoid, of frequency 5, raises ring 5 alone: the slope is that
  // of the rings with ring 5 three times higher (still inside the window).
  means[5] *= 3;
  amplitudes[5] = PowerSpectrumOfSinusoids::Amplitude(5, means[5]);
  const double expected = PowerSpectrumOfSinusoids::Beta(means);
  EXPECT_GT(std::abs(expected - 2.0), 0.02) << "the raised ring must change the slope";
  PowerSpectrum<Image2D> raised;
  EXPECT_NEAR(Compute(raised, PowerSpectrumOfSinusoids::Image(amplitudes)).at("Beta"), expected, 2e-3);
}
} // namespace
