/*
 * Computes an edge measure for each pixel of a 2-D image and reports its statistics as features.
 * Update settles the radius in pixels, filters the image with a Gaussian derivative along each
 * axis, combines the two gradients into one value per pixel and hands the list to
 * DescriptiveStatistics.
 */
#include "EdgeEnhancement.h"

#include "DescriptiveStatistics.h"
#include "ImageTable.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

template <class TImage>
typename EdgeEnhancement<TImage>::Table
EdgeEnhancement<TImage>::FilterWithGaussianDerivative(const Table& T, int radius, int rowFlag, int columnFlag)
{
  const long H = static_cast<long>(T.size());
  const long W = H > 0 ? static_cast<long>(T[0].size()) : 0;
  // The radius serves as the Gaussian's sigma, and the kernel reaches three of them each way:
  // radius 2 gives h = 6 and 13 weights. A radius of 0 would divide by zero; Update returns before
  // that.
  const long h = 3L * radius;
  std::vector<double> gaussian(2 * h + 1), derivative(2 * h + 1);
  double total = 0;
  for (long i = -h; i <= h; ++i)
  {
    gaussian[i + h] = std::exp(-static_cast<double>(i * i) / (2.0 * radius * radius));
    total += gaussian[i + h];
  }
  const double radiusSquared = static_cast<double>(radius * radius);
  for (long i = -h; i <= h; ++i)
  {
    // Weights summing to 1 leave a flat image unchanged. This must precede the next loop, which
    // builds the derivative from the normalised weights.
    gaussian[i + h] /= total;
  }
  for (long i = -h; i <= h; ++i)
  {
    derivative[i + h] = -(static_cast<double>(i) / radiusSquared) * gaussian[i + h];
  }
  // p runs down the rows and q along the columns, so flags (1, 0) differentiate in y and smooth in
  // x.
  const std::vector<double>& p = rowFlag ? derivative : gaussian;
  const std::vector<double>& q = columnFlag ? derivative : gaussian;
  Table out(H, std::vector<double>(W, 0.0));
  for (long y = 0; y < H; ++y)
  {
    for (long x = 0; x < W; ++x)
    {
      double sum = 0;
      for (long a = 0; a <= 2 * h; ++a)
      {
        // Positions outside the image repeat the nearest edge pixel.
        const std::vector<double>& row = T[std::clamp(y + a - h, 0L, H - 1)];
        for (long b = 0; b <= 2 * h; ++b)
        {
          sum += p[a] * q[b] * row[std::clamp(x + b - h, 0L, W - 1)];
        }
      }
      out[y][x] = sum;
    }
  }
  return out;
}

template <class TImage>
void EdgeEnhancement<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  if (this->m_inputImage.IsNull())
  {
    throw std::invalid_argument("Edge enhancement features need an image.");
  }
  this->m_features.clear();
  if (m_radius == -1)
  {
    // -1 means the radius is taken from world units: 3 over a spacing of 2 is 1.5 and gives 2,
    // while 0.4 pixels are raised to 1.
    const double q = m_radiusWorld / this->m_inputImage->GetSpacing()[1];
    m_radius = (q > 0 && q < 1) ? 1 : static_cast<int>(std::lround(q));
  }
  if (m_radius < 1)
  {
    // A Gaussian of no width has no derivative: nothing to describe.
    this->m_algorithmDone = true;
    return;
  }
  const Table T = ImageToTable(this->m_inputImage.GetPointer());
  const Table A = FilterWithGaussianDerivative(T, m_radius, 1, 0);
  const Table B = FilterWithGaussianDerivative(T, m_radius, 0, 1);
  const double eta = static_cast<double>(m_eta * m_eta);
  const double epsilon = m_epsilon;
  std::vector<double> values;
  for (std::size_t y = 0; y < T.size(); ++y)
  {
    for (std::size_t x = 0; x < T[y].size(); ++x)
    {
      const double e = A[y][x], f = B[y][x];
      const double s = e * e + f * f;
      const double o = std::sqrt(s);
      // A flat spot would divide by zero below; storing 0 keeps it in the statistics.
      if (o == 0)
      {
        values.push_back(0.0);
        continue;
      }
      // g falls from 1 toward 0 as the gradient grows, and a is a fifth of it.
      const double g = std::exp(-s / eta);
      const double a = 0.2 * g;
      const double b = (g - a) * e * f / o;
      const double t = (g * f * f + a * e * e) / o;
      const double m = (a * f * f + g * e * e) / o;
      // Algebraically this is (0.8 g o / (1.2 g o + epsilon)) squared. It nears 0.444 while
      // epsilon is comparatively small and drops to 0 for very strong gradients, where g vanishes
      // and a positive epsilon keeps the denominator above zero.
      values.push_back((4 * b * b + (t - m) * (t - m)) / ((t + m + epsilon) * (t + m + epsilon)));
    }
  }
  DescriptiveStatistics<double> statistics;
  statistics.SetInput(values);
  this->m_features["Minimum"] = statistics.GetMinimum();
  this->m_features["Maximum"] = statistics.GetMaximum();
  this->m_features["Mean"] = statistics.GetMean();
  this->m_features["Sum"] = statistics.GetSum();
  this->m_features["Mode"] = statistics.GetMode();
  this->m_features["Median"] = statistics.GetMedian();
  this->m_features["Variance"] = statistics.GetVariance();
  this->m_features["StandardDeviation"] = statistics.GetStandardDeviation();
  this->m_features["Skewness"] = statistics.GetSkewness();
  this->m_features["Kurtosis"] = statistics.GetKurtosis();
  this->m_algorithmDone = true;
}

template class EdgeEnhancement<itk::Image<float, 2>>;
