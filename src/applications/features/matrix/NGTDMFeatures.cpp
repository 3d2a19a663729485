/*
 * Turns a masked image into five texture measures that compare a voxel's grey level with the mean
 * level of its neighbours in the region. Update settles the grey range, lays out the bins and
 * builds m_binAxis, then has AccumulateDifferences fill two tables with one entry per bin: voxel
 * counts and summed level differences. Update then divides the counts into probabilities and
 * combines both tables into the measures. GetBinIndex reads m_binAxis from several threads, so the
 * axis has to be complete before the accumulation starts.
 */
#include "NGTDMFeatures.h"

#include "HistogramAxis.h"
#include "ParallelWork.h"
#include "RecentResults.h"
#include "TextureRange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The index is clamped to 0 to m_Bins - 1: with 10 bins, -1 gives 0 and 10 gives 9. Without an
// axis the result is bin 0. m_Bins has to be at least 1, which Update checks through CheckBins
// before its look-ups.
template <class TImage>
unsigned int NGTDMFeatures<TImage>::GetBinIndex(double value) const
{
  const long index = m_binAxis != nullptr ? m_binAxis->Index(value) : 0;
  const double bin = std::min(std::max(static_cast<double>(index), 0.0), static_cast<double>(this->m_Bins) - 1);
  return static_cast<unsigned int>(bin);
}

template <class TImage>
void NGTDMFeatures<TImage>::Update()
{
  // SetRange leaves this flag alone, so a range given after a finished run has no effect while the
  // flag stays set.
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("NGTDM");
  this->CheckBins("NGTDM");
  this->m_features.clear();

  // The bin edges below are taken from both bounds, so these have to be settled first.
  SettleMaskedRange<TImage>(this->m_inputImage, this->m_inputMask, this->m_minimum, this->m_maximum);

  // The bin layout of the region histogram: m_Bins equal-width bins from the
  // minimum to the maximum. Only the layout is used, never the counts.
  using HistogramType = typename TextureFeatureBase<TImage>::HistogramType;
  this->m_histogram = HistogramType::New();
  this->m_histogram->SetMeasurementVectorSize(1);
  typename HistogramType::SizeType histogramSize(1);
  typename HistogramType::MeasurementVectorType lower(1);
  typename HistogramType::MeasurementVectorType upper(1);
  histogramSize[0] = this->m_Bins;
  lower[0] = static_cast<double>(this->m_minimum);
  upper[0] = static_cast<double>(this->m_maximum);
  this->m_histogram->Initialize(histogramSize, lower, upper);
  m_binAxis = std::make_shared<const HistogramAxis>(*this->m_histogram, 0);

  m_radius.Fill(m_range);

  if (this->m_debugMode)
  {
    std::cout << "\n[DEBUG] NGTDMFeatures - Update() : m_minimum = " << this->m_minimum << "\n" << std::flush;
    std::cout << "\n[DEBUG] NGTDMFeatures - Update() : m_maximum = " << this->m_maximum << "\n" << std::flush;
    std::cout
      << "\n[DEBUG] NGTDMFeatures - Update() : itk::LabelStatisticsImageFilter->SetHistogramParameters: (m_Bins="
      << this->m_Bins << " | m_minimum=" << this->m_minimum << " | m_maximum=" << this->m_maximum << ")\n"
      << std::flush;
    std::cout << "\n[DEBUG] NGTDMFeatures - Update() : m_range = " << m_range << "\n" << std::flush;
  }

  // Fresh sums for every computation.
  m_probabilities.assign(this->m_Bins, 0.0);
  m_differenceSums.assign(this->m_Bins, 0.0);
  const int voxels = AccumulateDifferences();

  const double n = static_cast<double>(voxels);
  double presentBins = 0;
  for (double& p : m_probabilities)
  {
    // The entries are still whole counts here, so above 0.1 means at least one voxel. The test has
    // to come before the division.
    if (p > 0.1)
    {
      presentBins += 1;
    }
    p /= n;
  }
  const std::vector<double>& p = m_probabilities;
  const std::vector<double>& s = m_differenceSums;
  const std::size_t bins = p.size();
  double weighted = 0;
  double differenceTotal = 0;
  for (std::size_t i = 0; i < bins; ++i)
  {
    weighted += p[i] * s[i];
    differenceTotal += s[i];
  }

  double contrastSum = 0;
  double busynessSum = 0;
  double complexitySum = 0;
  double strengthSum = 0;
  for (std::size_t i = 0; i < bins; ++i)
  {
    // Written as a negation so that NaN is skipped as well: when no voxel took part, 0 / 0 gives
    // NaN for every bin.
    if (!(p[i] > 0))
    {
      continue;
    }
    // Each pair of different bins is met twice, as (i, k) and (k, i), and both count towards the
    // sums. A bin paired with itself adds 0 to all four.
    for (std::size_t k = 0; k < bins; ++k)
    {
      const double difference = static_cast<double>(i) - static_cast<double>(k);
      contrastSum += p[i] * p[k] * difference * difference;
      if (!(p[k] > 0))
      {
        continue;
      }
      busynessSum += std::abs((static_cast<double>(i) + 1) * p[i] - (static_cast<double>(k) + 1) * p[k]);
      complexitySum += std::abs(difference) * (p[i] * s[i] + p[k] * s[k]) / (p[i] + p[k]);
      strengthSum += (p[i] + p[k]) * difference * difference;
    }
  }

  // Example with two voxels in bins 0 and 1, each the other's only neighbour: p is 0.5 and 0.5, s
  // is 1 and 1, so weighted is 1 and differenceTotal 2. Coarsness is 1, Contrast 0.5 / 2 / 1 / 2 *
  // 2 = 0.25, Busyness 1 / 1, Complexity 2 / 2 and Strength 2 / 2. A region of one grey level has
  // weighted 0, and the infinite quotient is capped at 1000000.
  const double coarseness = 1.0 / weighted;
  this->m_features["Coarsness"] = coarseness > 1000000 ? 1000000 : coarseness;
  // With one bin present the factor presentBins - 1 would be 0, hence the fixed result.
  this->m_features["Contrast"] =
    presentBins <= 1 ? 0.0 : contrastSum / presentBins / (presentBins - 1) / n * differenceTotal;
  this->m_features["Busyness"] = presentBins <= 1 ? 0.0 : weighted / busynessSum;
  this->m_features["Complexity"] = complexitySum / n;
  this->m_features["Strength"] = differenceTotal > 0 ? strengthSum / differenceTotal : 0.0;
  // Set last, so that a run ended by an exception is computed again by the next call.
  this->m_algorithmDone = true;
}

// Works in three passes: levels into a padded copy of the region's box, neighbour sums per voxel,
// then the tables per bin. The mask is read at the image's buffer offsets, so both need the same
// buffer layout. The caller has to size and zero the two tables first.
template <class TImage>
int NGTDMFeatures<TImage>::AccumulateDifferences()
{
  constexpr unsigned int D = TImage::ImageDimension;
  const TImage* image = this->m_inputImage;
  const TImage* mask = this->m_inputMask;
  const auto bounds = image->GetBufferedRegion();
  const long r = static_cast<long>(m_range);
  // Only the box of the region's voxels (mask above 0) holds centres, and
  // only region voxels count as neighbours: outside the box, and outside the
  // image (read as 0), nothing does.
  std::array<long, D> low{}, size{}, padded{}, stride{}, bufferStride{};
  std::size_t positions = 1;
  for (unsigned int a = 0; a < D; ++a)
  {
    low[a] = std::max(this->MaskLow()[a], bounds.GetIndex()[a]);
    const long high = std::min(this->MaskHigh()[a], bounds.GetIndex()[a] + static_cast<long>(bounds.GetSize()[a]) - 1);
    if (high < low[a])
    {
      return 0;
    }
    // The margin of r on both sides keeps every window inside the grid, so neighbours need no
    // bounds check. A box of 5 by 4 with r = 1 gives a grid of 7 by 6, strides 1 and 7, and 42
    // positions.
    size[a] = high - low[a] + 1;
    padded[a] = size[a] + 2 * r;
    stride[a] = a == 0 ? 1 : stride[a - 1] * padded[a - 1];
    bufferStride[a] = a == 0 ? 1 : bufferStride[a - 1] * static_cast<long>(bounds.GetSize()[a - 1]);
    positions *= static_cast<std::size_t>(padded[a]);
  }
  // The grey level (bin + 1) of every region voxel of the box widened by the
  // radius, 0 elsewhere: one bin look-up per voxel instead of one per
  // neighbour.
  std::vector<std::uint16_t> levels(positions, 0);
  // The first axis is left out, so this is the number of lines along x: 12 for a box of 5 by 4 by
  // 3.
  std::size_t boxVoxels = 1;
  for (unsigned int a = 1; a < D; ++a)
  {
    boxVoxels *= static_cast<std::size_t>(size[a]);
  }
  const std::size_t lines = boxVoxels;
  auto lineStart = [&](std::size_t line, long& paddedStart, long& bufferStart)
  {
    paddedStart = r;
    bufferStart = low[0] - bounds.GetIndex()[0];
    for (unsigned int a = 1; a < D; ++a)
    {
      const long at = static_cast<long>(line % static_cast<std::size_t>(size[a]));
      line /= static_cast<std::size_t>(size[a]);
      paddedStart += (at + r) * stride[a];
      bufferStart += (at + low[a] - bounds.GetIndex()[a]) * bufferStride[a];
    }
  };
  const float* values = image->GetBufferPointer();
  const float* maskValues = mask->GetBufferPointer();
  const std::size_t boxSize = lines * static_cast<std::size_t>(size[0]);
  // Lines in groups, each group remembering the levels of the values it met.
  constexpr std::size_t GroupLines = 64;
  // The group count is rounded up: 150 lines make 3 groups, the last with 22 lines. Groups write
  // separate lines of levels, so they need no lock.
  orvel::RunJobs((lines + GroupLines - 1) / GroupLines,
                 [&](std::size_t group)
                 {
                   // Local to the group because Get changes its slots.
                   RecentResults<float, std::uint16_t> recent;
                   auto level = [this](float value) { return static_cast<std::uint16_t>(GetBinIndex(value) + 1); };
                   for (std::size_t line = group * GroupLines; line < std::min(lines, (group + 1) * GroupLines); ++line)
                   {
                     long paddedStart = 0, bufferStart = 0;
                     lineStart(line, paddedStart, bufferStart);
                     for (long x = 0; x < size[0]; ++x)
                     {
                       if (maskValues[bufferStart + x] > 0)
                       {
                         levels[static_cast<std::size_t>(paddedStart + x)] = recent.Get(values[bufferStart + x], level);
                       }
                     }
                   }
                 },
                 orvel::WorkersForVoxels(boxSize));

  // The neighbours' steps in the widened box: the whole window but its centre.
  std::vector<long> steps;
  const long window = 2 * r + 1;
  long windowPositions = 1;
  for (unsigned int a = 0; a < D; ++a)
  {
    windowPositions *= window;
  }
  for (long k = 0; k < windowPositions; ++k)
  {
    // The digits of k in base window, less r, are the offsets per axis. With r = 1 and strides 1
    // and 7, k = 0 gives -8, k = 4 the centre and k = 8 gives 8.
    long step = 0, rest = k;
    for (unsigned int a = 0; a < D; ++a)
    {
      step += (rest % window - r) * stride[a];
      rest /= window;
    }
    // The padded lines are longer than 2 * r, so no offset but the centre's adds up to 0. With a
    // radius of 0 no step remains and no voxel takes part.
    if (step != 0)
    {
      steps.push_back(step);
    }
  }

  // Neighbour sum and count of every region voxel on several threads; the
  // differences are then summed in buffer order, as before, so every sum
  // keeps its rounding.
  struct SumAndCount
  {
    std::uint32_t sum = 0;
    std::uint32_t count = 0;
  };
  static_assert(sizeof(SumAndCount) == 8, "a sum and its count side by side");
  std::vector<SumAndCount> neighbours(boxVoxels * static_cast<std::size_t>(size[0]));
  // A level is at most m_Bins, so this bounds the largest possible sum, and the count too. With 26
  // neighbours it holds up to 2519 bins.
  const bool fitsSixteenBits = (static_cast<std::size_t>(this->m_Bins) + 1) * steps.size() <= 0xffff;
  orvel::RunJobs(
    lines,
    [&](std::size_t line)
    {
      long paddedStart = 0, bufferStart = 0;
      lineStart(line, paddedStart, bufferStart);
      SumAndCount* out = neighbours.data() + line * static_cast<std::size_t>(size[0]);
      // Shared by both loops: of 21 voxels the vector loop takes 16 and the plain loop the last 5.
      long x = 0;
#if defined(__SSE2__)
      // Eight centres at a time while the sums fit 16 bits (the window of
      // every centre lies in the widened box); a centre off the region gets
      // sums too, never read.
      if (fitsSixteenBits)
      {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= size[0]; x += 8)
        {
          const std::uint16_t* centres = levels.data() + paddedStart + x;
          // Every neighbour counts, less those off the region (the
          // comparison gives -1 there).
          __m128i sum = zero, count = _mm_set1_epi16(static_cast<short>(steps.size()));
          for (const long step : steps)
          {
            const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centres + step));
            sum = _mm_add_epi16(sum, level);
            count = _mm_add_epi16(count, _mm_cmpeq_epi16(level, zero));
          }
          // Pairs each sum with its count, then widens both to 32 bits with zeros, which gives the
          // memory layout of SumAndCount, two centres per store.
          const __m128i low = _mm_unpacklo_epi16(sum, count), high = _mm_unpackhi_epi16(sum, count);
          __m128i* target = reinterpret_cast<__m128i*>(out + x);
          _mm_storeu_si128(target, _mm_unpacklo_epi16(low, zero));
          _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(low, zero));
          _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(high, zero));
          _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(high, zero));
        }
      }
#endif
      for (; x < size[0]; ++x)
      {
        const std::size_t centre = static_cast<std::size_t>(paddedStart + x);
        if (levels[centre] == 0)
        {
          continue;
        }
        std::uint32_t sum = 0, count = 0;
        for (const long step : steps)
        {
          const std::uint16_t level = levels[static_cast<std::size_t>(static_cast<long>(centre) + step)];
          sum += level;
          count += level != 0;
        }
        out[x] = { sum, count };
      }
    },
    orvel::WorkersForVoxels(boxSize));

  int voxels = 0;
  for (std::size_t line = 0; line < lines; ++line)
  {
    long paddedStart = 0, bufferStart = 0;
    lineStart(line, paddedStart, bufferStart);
    const SumAndCount* in = neighbours.data() + line * static_cast<std::size_t>(size[0]);
    for (long x = 0; x < size[0]; ++x)
    {
      const std::uint16_t level = levels[static_cast<std::size_t>(paddedStart + x)];
      // A voxel without a neighbour in the region has no neighbourhood to
      // differ from and takes no part (nor in the voxel count).
      if (level == 0 || in[x].count == 0)
      {
        continue;
      }
      const unsigned int bin = level - 1u;
      // Levels 1, 2 and 4 around a voxel of level 3 give a mean of 7 / 3, so its bin gains about
      // 0.667. Neighbours off the region are in neither sum nor count.
      const double mean = static_cast<double>(in[x].sum) / static_cast<double>(in[x].count);
      m_probabilities[bin] += 1;
      m_differenceSums[bin] += std::abs(static_cast<double>(bin) + 1 - mean);
      ++voxels;
    }
  }
  return voxels;
}

// The method bodies are visible in this source alone, so another image type needs an instantiation
// here and its extern line in the header. Its pixels have to be float, as the buffers are read
// through float pointers.
template class NGTDMFeatures<itk::Image<float, 2>>;
template class NGTDMFeatures<itk::Image<float, 3>>;
