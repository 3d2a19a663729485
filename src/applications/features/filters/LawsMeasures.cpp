/*
 * Describes image texture by the responses to 25 small integer kernels. CreateKernels builds them
 * as products of five vectors; Update slides each over the image table, takes the basic statistics
 * from ComputeResponseStatistics and makes a second pass over the response for the higher moments,
 * which need the mean first.
 */
#include "LawsMeasures.h"

#include "ImageTable.h"

#include <cmath>
#include <stdexcept>
#include <string>

template <class TImage>
std::vector<typename LawsMeasures<TImage>::Kernel> LawsMeasures<TImage>::CreateKernels()
{
  // Only the first vector has a nonzero sum, 16. On a constant image of 1, kernel 1 thus responds
  // with 256 and the other 24 with 0.
  static const int vectors[5][5] = {
    { 1, 4, 6, 4, 1 }, { -1, -2, 0, 2, 1 }, { -1, 0, 2, 0, -1 }, { -1, 2, 0, -2, 1 }, { 1, -4, 6, -4, 1 }
  };
  std::vector<Kernel> kernels;
  for (int a = 0; a < 5; ++a)
  {
    for (int b = 0; b < 5; ++b)
    {
      Kernel kernel{};
      for (int r = 0; r < 5; ++r)
      {
        for (int c = 0; c < 5; ++c)
        {
          kernel[r][c] = vectors[a][r] * vectors[b][c];
        }
      }
      // Update numbers the features by position in this list, so changing the loop order would
      // rename them.
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

template <class TImage>
void LawsMeasures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  if (this->m_inputImage.IsNull())
  {
    throw std::invalid_argument("Laws features need an image.");
  }
  this->m_features.clear();
  const PixelTable T = ImageToTable(this->m_inputImage.GetPointer());
  const long H = static_cast<long>(T.size());
  const long W = H > 0 ? static_cast<long>(T[0].size()) : 0;
  if (W < 5 || H < 5)
  {
    // No response pixel: nothing to describe.
    this->m_algorithmDone = true;
    return;
  }
  // A 5-tap window fits W - 4 times: 64 columns give 60 responses.
  const long responseW = W - 4, responseH = H - 4;
  std::vector<float> response(static_cast<std::size_t>(responseW * responseH));
  const std::vector<Kernel> kernels = CreateKernels();
  for (std::size_t n = 0; n < kernels.size(); ++n)
  {
    const Kernel& K = kernels[n];
    for (long y = 0; y < responseH; ++y)
    {
      for (long x = 0; x < responseW; ++x)
      {
        double sum = 0;
        for (int r = 0; r < 5; ++r)
        {
          for (int c = 0; c < 5; ++c)
          {
            sum += K[r][c] * T[y + r][x + c];
          }
        }
        response[y * responseW + x] = static_cast<float>(sum);
      }
    }
    const ResponseStatistics statistics = ComputeResponseStatistics(response);
    const double sigma = std::sqrt(statistics.variance);
    const float centre = static_cast<float>(statistics.mean);
    double third = 0, fourth = 0, energy = 0;
    for (const float value : response)
    {
      // The deviation is taken in float and each power is rounded to float before the double sum;
      // other precisions would change the last digits of the features.
      const float centred = value - centre;
      third += static_cast<float>(std::pow(static_cast<double>(centred), 3.0));
      fourth += static_cast<float>(std::pow(static_cast<double>(centred), 4.0));
      energy += static_cast<float>(std::pow(static_cast<double>(value), 2.0));
    }
    const double count = statistics.count;
    const std::string number = std::to_string(n + 1);
    this->m_features["Mean_" + number] = statistics.mean;
    this->m_features["STD_" + number] = sigma;
    // The moments divide by N but sigma by N - 1. A 5 x 5 image leaves one response, whose sigma
    // is NaN rather than 0, so skewness and kurtosis are NaN too.
    this->m_features["Skewness_" + number] = sigma == 0 ? 0.0 : (third / count) / (sigma * sigma * sigma);
    this->m_features["Kurtosis_" + number] = sigma == 0 ? 0.0 : (fourth / count) / (sigma * sigma * sigma * sigma) - 3;
    this->m_features["Entropy_" + number] = energy / count;
  }
  this->m_algorithmDone = true;
}

template class LawsMeasures<itk::Image<float, 2>>;
