#include "LBPMeasures.h"

#include "ParallelWork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The brighter-neighbour bits of count pixels (count a multiple of 8) from
// centres, eight pixels at a time: bit of neighbour k set where the pixel
// offsets[k] away is brighter (never for NaN), as the four-pixel form sets it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void BrighterBitsAvx2(const float* centres, long count, const long* offsets,
                                                      const std::int32_t* bits, std::size_t neighbours,
                                                      std::uint32_t* out)
{
  using Floats = float __attribute__((vector_size(32)));
  using Words = std::int32_t __attribute__((vector_size(32)));
  for (long x = 0; x + 8 <= count; x += 8)
  {
    Floats centre;
    std::memcpy(&centre, centres + x, sizeof(centre));
    Words found = { 0, 0, 0, 0, 0, 0, 0, 0 };
    for (std::size_t k = 0; k < neighbours; ++k)
    {
      Floats neighbour;
      std::memcpy(&neighbour, centres + x + offsets[k], sizeof(neighbour));
      const Words bit = { bits[k], bits[k], bits[k], bits[k], bits[k], bits[k], bits[k], bits[k] };
      found |= (neighbour > centre) & bit;
    }
    std::memcpy(out + x, &found, sizeof(found));
  }
}
#endif

bool HasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}
} // namespace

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

  // The masked image (0 where the mask is 0, as ITK's mask filter gives it)
  // widened by the radius on every side, each added pixel a copy of the
  // nearest pixel of the image (zero-flux Neumann boundary): every pixel of
  // the image then reads its whole box straight from the buffer.
  const auto whole = this->m_inputImage->GetBufferedRegion();
  const float* imageValues = this->m_inputImage->GetBufferPointer();
  const float* maskValues = this->m_inputMask->GetBufferPointer();
  std::array<long, D> size{}, stride{}, boxRadius{}, widened{}, widenedStride{};
  for (unsigned int a = 0; a < D; ++a)
  {
    size[a] = static_cast<long>(whole.GetSize()[a]);
    stride[a] = a == 0 ? 1 : stride[a - 1] * size[a - 1];
    boxRadius[a] = static_cast<long>(radius[a]);
    widened[a] = size[a] + 2 * boxRadius[a];
    widenedStride[a] = a == 0 ? 1 : widenedStride[a - 1] * widened[a - 1];
  }
  const std::size_t widenedPixels = static_cast<std::size_t>(widenedStride[D - 1] * widened[D - 1]);
  const std::size_t widenedRows = widenedPixels / static_cast<std::size_t>(widened[0]);
  // Every pixel is written below: the buffer is not zeroed first.
  const std::unique_ptr<float[]> padded(new float[widenedPixels]);
  orvel::RunJobs(
    widenedRows,
    [&](std::size_t row)
    {
      // The image row this widened row copies.
      long source = 0;
      std::size_t rest = row;
      for (unsigned int a = 1; a < D; ++a)
      {
        const long at = static_cast<long>(rest % static_cast<std::size_t>(widened[a])) - boxRadius[a];
        rest /= static_cast<std::size_t>(widened[a]);
        source += std::clamp(at, 0L, size[a] - 1) * stride[a];
      }
      float* out = padded.get() + row * static_cast<std::size_t>(widened[0]);
      for (long x = 0; x < widened[0]; ++x)
      {
        const long from = source + std::clamp(x - boxRadius[0], 0L, size[0] - 1);
        out[x] = maskValues[from] == 0 ? 0.0f : imageValues[from];
      }
    },
    orvel::WorkersForVoxels(widenedPixels));
  const float* values = padded.get();

  // The box positions in the order of ITK's neighbourhoods (x fastest), as
  // steps in the widened buffer.
  std::vector<long> steps;
  for (unsigned long long i = 0; i < positions; ++i)
  {
    unsigned long long rest = i;
    long step = 0;
    for (unsigned int a = 0; a < D; ++a)
    {
      const unsigned long long width = 2 * static_cast<unsigned long long>(boxRadius[a]) + 1;
      step += (static_cast<long>(rest % width) - boxRadius[a]) * widenedStride[a];
      rest /= width;
    }
    steps.push_back(step);
  }
  std::vector<double> powers;
  for (unsigned long long i = 0; i < positions; ++i)
  {
    powers.push_back(std::ldexp(1.0, static_cast<int>(i)));
  }
  // The box's centre is never brighter than itself: its bit stays 0.
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < steps.size(); ++i)
  {
    if (steps[i] != 0)
    {
      others.push_back(i);
    }
  }
  // The code of a pixel, kept at single precision, as in a float code image.
  auto codeAt = [&](long position)
  {
    const float centre = values[position];
    double code = 0;
    for (const std::size_t i : others)
    {
      if (values[position + steps[i]] > centre)
      {
        code += powers[i];
      }
    }
    return static_cast<double>(static_cast<float>(code));
  };
  // The codes of a stretch of a row as bits. Up to 53 box positions every
  // sum of their powers of two is exact in double precision, so the bits are
  // the same number. Up to 32 positions four pixels are compared with their
  // neighbours at once.
  const bool asBits = positions <= 53;
  using Words = std::int32_t __attribute__((vector_size(16)));
  std::vector<long> otherSteps;
  std::vector<Words> otherBits;
  std::vector<std::int32_t> plainBits;
  for (const std::size_t i : others)
  {
    otherSteps.push_back(steps[i]);
    const std::int32_t bit = positions <= 32 ? static_cast<std::int32_t>(std::uint32_t{ 1 } << i) : 0;
    otherBits.push_back(Words{ bit, bit, bit, bit });
    plainBits.push_back(bit);
  }
  constexpr long Stretch = 256;
  auto stretchCodes = [&](long first, long count, double* codes)
  {
    const float* centres = values + first;
    const std::size_t neighbours = otherSteps.size();
    const long* const offsets = otherSteps.data();
    const Words* const bitsOf = otherBits.data();
    long x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (positions <= 32 && HasAvx2())
    {
      std::array<std::uint32_t, Stretch> found;
      const long eights = count - count % 8;
      BrighterBitsAvx2(centres, eights, offsets, plainBits.data(), neighbours, found.data());
      for (; x < eights; ++x)
      {
        codes[x] = static_cast<double>(static_cast<float>(static_cast<double>(found[static_cast<std::size_t>(x)])));
      }
    }
#endif
    if (positions <= 32)
    {
      using Floats = float __attribute__((vector_size(16)));
      for (; x + 4 <= count; x += 4)
      {
        Floats centre;
        std::memcpy(&centre, centres + x, sizeof(centre));
        Words bits = { 0, 0, 0, 0 };
        for (std::size_t k = 0; k < neighbours; ++k)
        {
          Floats neighbour;
          std::memcpy(&neighbour, centres + x + offsets[k], sizeof(neighbour));
          // All ones where the neighbour is brighter (never for NaN).
          const Words brighter = neighbour > centre;
          bits |= brighter & bitsOf[k];
        }
        for (int j = 0; j < 4; ++j)
        {
          const double code = static_cast<double>(static_cast<std::uint32_t>(bits[j]));
          codes[x + j] = static_cast<double>(static_cast<float>(code));
        }
      }
    }
    for (; x < count; ++x)
    {
      std::uint64_t bits = 0;
      for (const std::size_t i : others)
      {
        bits |= static_cast<std::uint64_t>(centres[x + steps[i]] > centres[x]) << i;
      }
      codes[x] = static_cast<double>(static_cast<float>(static_cast<double>(bits)));
    }
  };
  // Adds the codes of one row of the image (x fastest) to the sum, pixel by
  // pixel.
  const std::size_t rows = whole.GetNumberOfPixels() / static_cast<std::size_t>(size[0]);
  auto sumRow = [&](std::size_t row, double& sum)
  {
    long rowStart = boxRadius[0];
    std::size_t rest = row;
    for (unsigned int a = 1; a < D; ++a)
    {
      rowStart += (static_cast<long>(rest % static_cast<std::size_t>(size[a])) + boxRadius[a]) * widenedStride[a];
      rest /= static_cast<std::size_t>(size[a]);
    }
    std::array<double, Stretch> codes;
    for (long start = 0; start < size[0]; start += Stretch)
    {
      const long end = std::min(size[0], start + Stretch);
      if (asBits)
      {
        stretchCodes(rowStart + start, end - start, codes.data());
        for (long x = 0; x < end - start; ++x)
        {
          sum += codes[x];
        }
      }
      else
      {
        for (long x = start; x < end; ++x)
        {
          sum += codeAt(rowStart + x);
        }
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
    orvel::RunJobs(
      rows, [&](std::size_t row) { sumRow(row, rowSums[row]); }, orvel::WorkersForVoxels(whole.GetNumberOfPixels()));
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
