/*
 * Measures how fast an image's spectral magnitude falls with frequency, as one slope fitted on
 * log-log axes. Update pads and transforms the image, moves the zero frequency to the centre,
 * averages the magnitudes over the rings of CreateRadialIndexTable and fits a line through them.
 * The image must be set first, and the result is kept until the base class marks it stale.
 */
#include "PowerSpectrum.h"

#include "ImageTable.h"
#include "Text.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

template <class TImage>
void PowerSpectrum<TImage>::SetLabelString(const std::string& label)
{
  m_label = orvel::replaceString(orvel::replaceString(orvel::replaceString(label, "(", ""), ")", ""), "|", "x");
}

template <class TImage>
long PowerSpectrum<TImage>::NextSmoothSize(long size)
{
  // Sizes below 1 start at 1, which passes at once. For 7 the remainder stays 7, so 8 is tried,
  // divides down to 1 and is returned.
  for (long candidate = std::max(1L, size);; ++candidate)
  {
    long rest = candidate;
    for (const long prime : { 2L, 3L, 5L })
    {
      while (rest % prime == 0)
      {
        rest /= prime;
      }
    }
    if (rest == 1)
    {
      return candidate;
    }
  }
}

template <class TImage>
std::vector<std::vector<int>> PowerSpectrum<TImage>::CreateRadialIndexTable(int width, int height)
{
  std::vector<std::vector<int>> table(height, std::vector<int>(width));
  const int cx = width / 2, cy = height / 2;
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      table[y][x] = std::max(std::abs(x - cx), std::abs(y - cy));
    }
  }
  return table;
}

template <class TImage>
void PowerSpectrum<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  if (this->m_inputImage.IsNull())
  {
    throw std::invalid_argument("Power spectrum features need an image.");
  }
  this->m_features.clear();
  const cv::Mat image = ImageToDoubleMat(this->m_inputImage.GetPointer());
  const int W = image.cols, H = image.rows;
  const int R = std::min(W, H) / 2;
  // Each axis is padded to its own FFT-friendly size, so a window that is not
  // square is measured too.
  const int paddedW = static_cast<int>(NextSmoothSize(W));
  const int paddedH = static_cast<int>(NextSmoothSize(H));
  cv::Mat padded(paddedH, paddedW, CV_64F);
  for (int y = 0; y < paddedH; ++y)
  {
    for (int x = 0; x < paddedW; ++x)
    {
      // The modulo repeats the first rows and columns: with W = 7 padded to 8, column 7 is column
      // 0 again.
      padded.at<double>(y, x) = image.at<double>(y % H, x % W);
    }
  }
  cv::Mat spectrum;
  cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);

  std::vector<std::vector<std::uint16_t>> shifted(paddedH, std::vector<std::uint16_t>(paddedW));
  for (int y = 0; y < paddedH; ++y)
  {
    for (int x = 0; x < paddedW; ++x)
    {
      const cv::Vec2d c = spectrum.at<cv::Vec2d>(y, x);
      // The transform's single-precision magnitude, windowed to 16 bits.
      const float magnitude = static_cast<float>(std::sqrt(c[0] * c[0] + c[1] * c[1]));
      // A NaN magnitude fails the comparison and keeps 65535. The conversion truncates: 50000
      // scales to 32767.5 and is stored as 32767.
      std::uint16_t level = 65535;
      if (magnitude <= 100000.0f)
      {
        level = static_cast<std::uint16_t>(static_cast<double>(magnitude) * (65535.0 / 100000.0));
      }
      // The zero frequency must land on the centre that the ring table measures from, size / 2
      // rounded down on both axes.
      shifted[(y + paddedH / 2) % paddedH][(x + paddedW / 2) % paddedW] = level;
    }
  }

  const std::vector<std::vector<int>> rings = CreateRadialIndexTable(paddedW, paddedH);
  std::vector<double> counts(R + 1, 0.0), sums(R + 1, 0.0);
  for (int y = 0; y < paddedH; ++y)
  {
    for (int x = 0; x < paddedW; ++x)
    {
      // Rings beyond R are counted in ring R, which keeps the index inside the R + 1 entries.
      const int r = std::min(rings[y][x], R);
      counts[r] += 1;
      sums[r] += shifted[y][x];
    }
  }
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  // Ring 0 holds the zero frequency alone and ln 0 is not finite, so the fit starts at ring 1.
  for (int r = 1; r <= R; ++r)
  {
    const double X = std::log(static_cast<double>(r));
    const double Y = std::log(sums[r] / counts[r]);
    sx += X;
    sy += Y;
    sxy += X * Y;
    sxx += X * X;
  }
  const double n = R;
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  this->m_features["Beta"] = -slope;
  this->m_algorithmDone = true;
}

template class PowerSpectrum<itk::Image<float, 2>>;
