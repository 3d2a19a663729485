/*
 * Measures how rough the grey-level surface of an image is at doubling scales. Update pads or
 * checks the image, copies it into a table of doubles and collects one point per scale for the
 * variation sum and, above scale 1, one for the window ranges. FitSlope then reduces each set of
 * points to a slope on logarithms, from which the two features are stored.
 */
#include "FractalBoxCount.h"

#include "ImageTable.h"

#include "itkMirrorPadImageFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
// The logarithm of 0 would be minus infinity and make the slope NaN; a flat image, whose window
// ranges are all 0, reaches this case.
double LogOrFloor(double value)
{
  return value == 0 ? -8.0 : std::log(value);
}

double FitSlope(const std::vector<std::pair<double, double>>& points)
{
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (const auto& [x, y] : points)
  {
    const double lx = LogOrFloor(x);
    const double ly = LogOrFloor(y);
    sx += lx;
    sy += ly;
    sxy += lx * ly;
    sxx += lx * lx;
  }
  const double n = static_cast<double>(points.size());
  // The divisor is 0 unless at least two points differ in x, so both fits need a side N of 8 or
  // more.
  return (sxy - sx * sy / n) / (sxx - sx * sx / n);
}
} // namespace

template <class TImage>
void FractalBoxCount<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  if (this->m_inputImage.IsNull())
  {
    throw std::invalid_argument("Fractal dimension features need an image.");
  }
  this->m_features.clear();
  const auto size = this->m_inputImage->GetBufferedRegion().GetSize();
  const double largest = static_cast<double>(std::max(size[0], size[1]));
  // Rounding the quotient to float drops its tiny double error, which could otherwise lift an
  // exact power of two to the next M. A 300 x 200 image gives M = 9 and N = 512, hence upper pads
  // of 212 and 312.
  const int M = static_cast<int>(std::ceil(static_cast<float>(std::log(largest) / std::log(2.0))));
  const long N = M > 0 ? (1L << M) : 1;

  typename TImage::Pointer padded = this->m_inputImage;
  if (m_mirrorPad)
  {
    using PadType = itk::MirrorPadImageFilter<TImage, TImage>;
    auto pad = PadType::New();
    pad->SetInput(this->m_inputImage);
    typename TImage::SizeType lower{}, upper{};
    upper[0] = static_cast<itk::SizeValueType>(N - static_cast<long>(size[0]));
    upper[1] = static_cast<itk::SizeValueType>(N - static_cast<long>(size[1]));
    pad->SetPadLowerBound(lower);
    pad->SetPadUpperBound(upper);
    pad->Update();
    padded = pad->GetOutput();
  }
  else if (static_cast<long>(size[0]) != N || static_cast<long>(size[1]) != N)
  {
    throw std::invalid_argument("Without padding, fractal dimension features need a square image whose side is a "
                                "power of two.");
  }
  const PixelTable T = ImageToTable(padded.GetPointer());

  std::vector<std::pair<double, double>> boxPoints, minkowskiPoints;
  for (int f = 0; f < M; ++f)
  {
    const long g = 1L << f;
    double variation = 0;
    for (long y = 0; y + g < N; ++y)
    {
      for (long x = 0; x + g < N; ++x)
      {
        variation += std::fabs(T[y][x] - T[y + g][x]) + std::fabs(T[y][x] - T[y][x + g]);
      }
    }
    const double gd = static_cast<double>(g);
    // On a flat image the variation is 0 and g^2 remains: slope 2, so BoxCount is 0.
    boxPoints.emplace_back(gd, gd * variation + gd * gd);
    if (g > 1)
    {
      const long t = g / 2;
      double volume = 0;
      for (long y = 0; y < N; ++y)
      {
        // The end is exclusive: with g = 4 and N = 8, y = 5 covers rows 3 to 6, while y = 1 is
        // clipped to rows 0 to 2.
        const long r0 = std::max(0L, y - t), r1 = std::min(y + t, N);
        for (long x = 0; x < N; ++x)
        {
          const long c0 = std::max(0L, x - t), c1 = std::min(x + t, N);
          double high = T[r0][c0], low = T[r0][c0];
          for (long r = r0; r < r1; ++r)
          {
            for (long c = c0; c < c1; ++c)
            {
              high = std::max(high, T[r][c]);
              low = std::min(low, T[r][c]);
            }
          }
          volume += high - low;
        }
      }
      minkowskiPoints.emplace_back(1.0 / gd, volume / (gd * gd * gd));
    }
  }
  this->m_features["BoxCount"] = 2.0 - FitSlope(boxPoints);
  this->m_features["Minkovski"] = FitSlope(minkowskiPoints);
  this->m_algorithmDone = true;
}

template class FractalBoxCount<itk::Image<float, 2>>;
