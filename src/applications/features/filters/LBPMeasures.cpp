#include "LBPMeasures.h"

#include "FeatureThreads.h"

#include "itkMaskImageFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

template <class TImage>
void LBPMeasures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("LBP");
  this->m_features.clear();

  constexpr unsigned int D = TImage::ImageDimension;
  typename TImage::SizeType radius;
  const auto spacing = this->m_inputImage->GetSpacing();
  unsigned long long positions = 1;
  for (unsigned int a = 0; a < D; ++a)
  {
    long axisRadius = m_radius;
    if (m_radius == -1)
    {
      const double quotient = static_cast<double>(m_radiusWorld) / spacing[a];
      axisRadius = (quotient > 0 && quotient < 1) ? 1 : std::lround(quotient);
    }
    if (axisRadius < 0)
    {
      throw std::invalid_argument("LBP features need a radius of at least 0, not " + std::to_string(axisRadius) + ".");
    }
    if (axisRadius > 64)
    {
      throw std::invalid_argument("The LBP radius " + std::to_string(axisRadius) + " is too large.");
    }
    radius[a] = static_cast<itk::SizeValueType>(axisRadius);
    positions *= 2 * static_cast<unsigned long long>(axisRadius) + 1;
  }
  if (positions > MaximumBoxPositions)
  {
    throw std::invalid_argument("The LBP radius gives " + std::to_string(positions) + " box positions; at most " +
                                std::to_string(MaximumBoxPositions) + " fit a pattern code.");
  }

  using MaskFilterType = itk::MaskImageFilter<TImage, TImage, TImage>;
  auto masked = MaskFilterType::New();
  masked->SetInput(this->m_inputImage);
  masked->SetMaskImage(this->m_inputMask);
  masked->SetOutsideValue(0);
  masked->Update();
  const TImage* maskedImage = masked->GetOutput();

  // The box positions in the order of ITK's neighbourhoods (x fastest), as
  // steps in the buffer and as offsets; a position outside the image reads
  // the nearest pixel of the image (zero-flux Neumann boundary).
  const auto whole = maskedImage->GetBufferedRegion();
  const float* values = maskedImage->GetBufferPointer();
  std::array<long, D> size{}, stride{}, boxRadius{};
  for (unsigned int a = 0; a < D; ++a)
  {
    size[a] = static_cast<long>(whole.GetSize()[a]);
    stride[a] = a == 0 ? 1 : stride[a - 1] * size[a - 1];
    boxRadius[a] = static_cast<long>(radius[a]);
  }
  std::vector<std::array<long, D>> boxOffsets;
  std::vector<long> steps;
  for (unsigned long long i = 0; i < positions; ++i)
  {
    std::array<long, D> offset{};
    unsigned long long rest = i;
    long step = 0;
    for (unsigned int a = 0; a < D; ++a)
    {
      const unsigned long long width = 2 * static_cast<unsigned long long>(boxRadius[a]) + 1;
      offset[a] = static_cast<long>(rest % width) - boxRadius[a];
      rest /= width;
      step += offset[a] * stride[a];
    }
    boxOffsets.push_back(offset);
    steps.push_back(step);
  }
  std::vector<double> powers;
  for (unsigned long long i = 0; i < positions; ++i)
  {
    powers.push_back(std::ldexp(1.0, static_cast<int>(i)));
  }
  // The code of each pixel is kept at single precision, as in a float code
  // image.
  auto codeAt = [&](long position, const std::array<long, D>& at, bool interior)
  {
    const float centre = values[position];
    double code = 0;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
      float neighbour = 0;
      if (interior)
      {
        neighbour = values[position + steps[i]];
      }
      else
      {
        long clamped = 0;
        for (unsigned int a = 0; a < D; ++a)
        {
          clamped += std::clamp(at[a] + boxOffsets[i][a], 0L, size[a] - 1) * stride[a];
        }
        neighbour = values[clamped];
      }
      if (neighbour > centre)
      {
        code += powers[i];
      }
    }
    return static_cast<double>(static_cast<float>(code));
  };
  // The codes of a stretch of an interior row as bits. Up to 53 box
  // positions every sum of their powers of two is exact in double
  // precision, so the bits are the same number. Up to 32 positions four
  // pixels are compared with their neighbours at once.
  const bool asBits = positions <= 53;
  constexpr long Stretch = 256;
  auto interiorCodes = [&](long first, long count, double* codes)
  {
    const float* centres = values + first;
    long x = 0;
    if (positions <= 32)
    {
      using Floats = float __attribute__((vector_size(16)));
      using Words = std::int32_t __attribute__((vector_size(16)));
      for (; x + 4 <= count; x += 4)
      {
        Floats centre;
        std::memcpy(&centre, centres + x, sizeof(centre));
        Words bits = { 0, 0, 0, 0 };
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
          Floats neighbour;
          std::memcpy(&neighbour, centres + x + steps[i], sizeof(neighbour));
          // All ones where the neighbour is brighter (never for NaN).
          const Words brighter = neighbour > centre;
          bits |= brighter & static_cast<std::int32_t>(std::uint32_t{ 1 } << i);
        }
        for (int k = 0; k < 4; ++k)
        {
          const double code = static_cast<double>(static_cast<std::uint32_t>(bits[k]));
          codes[x + k] = static_cast<double>(static_cast<float>(code));
        }
      }
    }
    for (; x < count; ++x)
    {
      std::uint64_t bits = 0;
      for (std::size_t i = 0; i < steps.size(); ++i)
      {
        bits |= static_cast<std::uint64_t>(centres[x + steps[i]] > centres[x]) << i;
      }
      codes[x] = static_cast<double>(static_cast<float>(static_cast<double>(bits)));
    }
  };
  // Adds the codes of one row (x fastest) to the sum, pixel by pixel.
  const std::size_t rows = whole.GetNumberOfPixels() / static_cast<std::size_t>(size[0]);
  auto sumRow = [&](std::size_t row, double& sum)
  {
    std::array<long, D> at{};
    std::size_t rest = row;
    bool interiorRow = true;
    for (unsigned int a = 1; a < D; ++a)
    {
      at[a] = static_cast<long>(rest % static_cast<std::size_t>(size[a]));
      rest /= static_cast<std::size_t>(size[a]);
      interiorRow = interiorRow && at[a] >= boxRadius[a] && at[a] < size[a] - boxRadius[a];
    }
    const long rowStart = static_cast<long>(row) * size[0];
    const long interiorFirst = boxRadius[0], interiorEnd = size[0] - boxRadius[0];
    std::array<double, Stretch> codes;
    for (long start = 0; start < size[0]; start += Stretch)
    {
      const long end = std::min(size[0], start + Stretch);
      // The interior part of the stretch, as bits.
      const long first = std::max(start, interiorFirst), last = std::min(end, interiorEnd);
      if (interiorRow && asBits && first < last)
      {
        interiorCodes(rowStart + first, last - first, codes.data() + (first - start));
      }
      for (long x = start; x < end; ++x)
      {
        at[0] = x;
        const bool interior = interiorRow && x >= interiorFirst && x < interiorEnd;
        sum += interior && asBits ? codes[x - start] : codeAt(rowStart + x, at, interior);
      }
    }
  };
  // Each code is a whole number below 2^(box positions). While the image's
  // pixels times that bound stay below 2^53, every partial sum is exact and
  // the rows can be summed on several threads in any order; otherwise the
  // codes are summed in buffer order on one thread, so the sum keeps its
  // rounding.
  double sum = 0;
  const double pixels = static_cast<double>(whole.GetNumberOfPixels());
  if (static_cast<double>(positions) + std::log2(pixels + 1) < 53)
  {
    std::vector<double> rowSums(rows, 0.0);
    ForEachItem(rows, whole.GetNumberOfPixels(), [&](std::size_t row) { sumRow(row, rowSums[row]); });
    for (const double rowSum : rowSums)
    {
      sum += rowSum;
    }
  }
  else
  {
    for (std::size_t row = 0; row < rows; ++row)
    {
      sumRow(row, sum);
    }
  }
  this->m_features["LBP"] = sum / pixels;
  this->m_algorithmDone = true;
}

template class LBPMeasures<itk::Image<float, 2>>;
template class LBPMeasures<itk::Image<float, 3>>;
