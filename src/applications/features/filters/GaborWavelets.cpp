/*
 * Filters an image with a bank of cosine waves under a Gaussian envelope and stores statistics of
 * each response. Update settles the kernel side, copies the image into a table, then for each
 * scale and orientation asks CreateKernel for the weights, fills one shared response buffer and
 * passes it to ComputeResponseStatistics.
 */
#include "GaborWavelets.h"

#include "ImageTable.h"

#include <cmath>
#include <stdexcept>
#include <string>

template <class TImage>
typename GaborWavelets<TImage>::KernelTable GaborWavelets<TImage>::CreateKernel(int scale, int orientation, int size,
                                                                                double fMax, double gamma)
{
  KernelTable kernel;
  if (size < 1)
  {
    return kernel;
  }
  // Scale 1 keeps fMax; with gamma the square root of 2, scale 3 halves 0.25 to 0.125. The
  // envelope shrinks with f, so coarser waves also get a wider Gaussian.
  const double f = fMax / std::pow(gamma, scale - 1);
  // Orientation 1 varies down the rows and orientation 5 along the columns. Orientation 9 only
  // negates u, and as the cosine is even it repeats orientation 1.
  const double theta = (orientation - 1) * 0.125 * M_PI;
  const double amplitude = f * f / (M_PI * gamma * gamma);
  const double envelope = (f / gamma) * (f / gamma);
  std::vector<double> taps(size);
  for (int i = 0; i < size; ++i)
  {
    // Centres the taps on 0 for even sides too: size 3 gives -1, 0, 1 and size 4 gives -1.5, -0.5,
    // 0.5, 1.5.
    taps[i] = i - (size - 1) / 2.0;
  }
  kernel.assign(size, std::vector<double>(size));
  for (int j = 0; j < size; ++j)
  {
    for (int k = 0; k < size; ++k)
    {
      const double x = taps[k], y = taps[j];
      const double u = x * std::sin(theta) + y * std::cos(theta);
      kernel[j][k] = amplitude * std::exp(-envelope * (x * x + y * y)) * std::cos(2 * M_PI * f * u);
    }
  }
  return kernel;
}

template <class TImage>
void GaborWavelets<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  if (this->m_inputImage.IsNull())
  {
    throw std::invalid_argument("Gabor wavelet features need an image.");
  }
  this->m_features.clear();
  if (m_radius == -1)
  {
    const double q = m_radiusWorld / this->m_inputImage->GetSpacing()[1];
    // A quotient of 0.3 becomes 1 rather than rounding to 0, and 2.5 becomes 3. The result
    // replaces the -1, so it stays as the pixel radius.
    m_radius = (q > 0 && q < 1) ? 1 : static_cast<int>(std::lround(q));
  }
  const int Z = m_radius;
  const PixelTable T = ImageToTable(this->m_inputImage.GetPointer());
  const long H = static_cast<long>(T.size());
  const long W = H > 0 ? static_cast<long>(T[0].size()) : 0;
  // Z is the full side of the kernel, not half of it, so the image must hold at least one whole Z
  // x Z window.
  if (Z > 0 && (W < Z || H < Z))
  {
    throw std::invalid_argument("Gabor wavelet features need an image of at least " + std::to_string(Z) + " x " +
                                std::to_string(Z) + " pixels.");
  }
  // A kernel of no taps leaves the whole image-sized response at 0.
  const long responseW = Z > 0 ? W - Z + 1 : W + 1 - Z;
  const long responseH = Z > 0 ? H - Z + 1 : H + 1 - Z;
  // Every kernel has the same side, so one buffer serves the whole bank.
  std::vector<float> response(static_cast<std::size_t>(std::max(0L, responseW) * std::max(0L, responseH)));

  for (int s = 1; s <= m_level; ++s)
  {
    for (int o = 1; o <= m_directions; ++o)
    {
      const KernelTable K = CreateKernel(s, o, Z, m_fMax, m_gamma);
      std::fill(response.begin(), response.end(), 0.0f);
      if (Z > 0)
      {
        for (long y = 0; y < responseH; ++y)
        {
          for (long x = 0; x < responseW; ++x)
          {
            double sum = 0;
            for (int j = 0; j < Z; ++j)
            {
              const std::vector<double>& row = T[y + j];
              for (int k = 0; k < Z; ++k)
              {
                sum += K[j][k] * row[x + k];
              }
            }
            response[y * responseW + x] = static_cast<float>(sum);
          }
        }
      }
      const ResponseStatistics statistics = ComputeResponseStatistics(response);
      const std::string prefix = "Scale_" + std::to_string(s) + "_Orientation_" + std::to_string(o);
      this->m_features[prefix + "_Mean"] = statistics.mean;
      this->m_features[prefix + "_STD"] = std::sqrt(statistics.variance);
      this->m_features[prefix + "_Variance"] = statistics.variance;
      this->m_features[prefix + "_Max"] = statistics.maximum;
      this->m_features[prefix + "_Sum"] = statistics.sum;
    }
  }
  // Set last, so a run that throws is not taken for a finished one.
  this->m_algorithmDone = true;
}

template class GaborWavelets<itk::Image<float, 2>>;
