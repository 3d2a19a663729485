#include "PerfusionDerivatives.h"
#include "PerfusionSeriesFile.h"

#include "DicomFileCheck.h"
#include "FeatureCsvWriters.h"
#include "FileSystem.h"
#include "ImageReading.h"
#include "ParallelWork.h"

#include <itkExtractImageFilter.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

namespace
{
using Series = itk::Image<float, 4>;
using Volume = itk::Image<float, 3>;

// Sizes of a series and the offset of a voxel at one time point in its buffer
// (x fastest, then y, z and t).
struct SeriesShape
{
  explicit SeriesShape(const Series& series)
  {
    const auto size = series.GetLargestPossibleRegion().GetSize();
    x = size[0];
    y = size[1];
    z = size[2];
    t = size[3];
    voxels = x * y * z;
  }
  std::size_t Offset(std::size_t voxel, std::size_t time) const { return voxel + voxels * time; }
  std::size_t x, y, z, t, voxels;
};

// Halves away from zero.
double Rounded(double value)
{
  return std::round(value);
}

int TimePointOfPercent(itk::SizeValueType timePoints, double percent)
{
  return static_cast<int>(static_cast<double>(timePoints) * percent / 100.0);
}

std::size_t FirstMinimumIndex(const std::vector<double>& values, std::size_t first, std::size_t last)
{
  std::size_t best = first;
  for (std::size_t i = first; i <= last; ++i)
  {
    if (values[i] < values[best])
    {
      best = i;
    }
  }
  return best;
}

// Voxels per run of the threaded passes: a run's accumulators stay in cache
// while the pass walks through the time points.
constexpr std::size_t ChunkVoxels = 4096;

// A copy of the volume at time point t, on the grid the series' first three
// axes give (the direction's sub-matrix kept).
Volume::Pointer VolumeAt(const Series::Pointer& series, std::size_t t)
{
  const auto largest = series->GetLargestPossibleRegion();
  if (t >= largest.GetSize()[3])
  {
    throw std::invalid_argument("The perfusion series holds no time point " + std::to_string(t) + ".");
  }
  Series::SizeType size = largest.GetSize();
  size[3] = 0;
  Series::IndexType start = largest.GetIndex();
  start[3] += static_cast<itk::IndexValueType>(t);
  auto extract = itk::ExtractImageFilter<Series, Volume>::New();
  extract->SetExtractionRegion(Series::RegionType(start, size));
  extract->SetInput(series);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  Volume::Pointer volume = extract->GetOutput();
  volume->DisconnectPipeline();
  return volume;
}

// Per voxel: the baseline mean (a double sum in time order, divided, then
// made float; rounded half away from zero first on request), the curve's
// smallest value and, on request, the recovery mean.
struct CurveSummary
{
  std::vector<float> baseline, minimum, recovery;
  // On request, beside the baseline: the baseline mean rounded first.
  std::vector<float> roundedBaseline;
  // On request, per time point the sum of its volume: each run of voxels'
  // sum taken in eight interleaved parts, the runs' sums added in order.
  std::vector<double> timeSums;  // On request, rCBV's logarithms of the products of each block of voxels'
  // ratios per time point and their exponents (see BlockRateLogs), the
  // blocks' rows read while they are still in the processor's cache.
  std::vector<double> blockLogs;
  std::vector<std::int64_t> blockExponents;
};

// rCBV's tissue: the seventh volume above 30; its baseline: the rounded
// baseline mean kept away from zero.
constexpr std::size_t TissueVolume = 6;
constexpr float TissueThreshold = 30.0f;

float KeptFromZero(float baseline)
{
  return static_cast<float>(static_cast<double>(baseline) + 2.2204e-16);
}

// Voxels of a block of the rates' products.
constexpr std::size_t RateBlockVoxels = 2048;

void BlockRateLogs(const float* values, std::size_t stride, const float* s0, const float* mask, float threshold,
                   std::size_t count, std::size_t times, double* logs, std::int64_t* exponents);

// One pass over the series: every run of voxels walks the time points once.
template <class TWindows>
CurveSummary Summarise(const Series& series, const TWindows& windows, bool withRecovery, bool roundedBaseline = false,
                       bool withMinimum = true, bool withRoundedBaseline = false, bool withTimeSums = false,
                       bool withRateLogs = false)
{
  const SeriesShape shape(series);
  CurveSummary summary;
  // The time sums and the rates need every time point, which the minimum
  // reads; the rates a tissue volume and their blocks as runs.
  withRateLogs = withRateLogs && shape.t > TissueVolume;
  withMinimum = withMinimum || withTimeSums || withRateLogs;
  const std::size_t runVoxels = withRateLogs ? RateBlockVoxels : ChunkVoxels;
  const std::size_t runs = (shape.voxels + runVoxels - 1) / runVoxels;
  std::vector<double> runSums(withTimeSums ? runs * shape.t : 0);
  if (withRateLogs)
  {
    summary.blockLogs.resize(runs * shape.t);
    summary.blockExponents.resize(runs * shape.t);
  }
  summary.baseline.resize(shape.voxels);
  if (withMinimum)
  {
    summary.minimum.resize(shape.voxels);
  }
  if (withRecovery)
  {
    summary.recovery.resize(shape.voxels);
  }
  if (withRoundedBaseline)
  {
    summary.roundedBaseline.resize(shape.voxels);
  }
  const float* buffer = series.GetBufferPointer();
  const double baselineCount = static_cast<double>(windows.baselineEnd - windows.baselineStart + 1);
  const double recoveryCount = static_cast<double>(windows.recoveryEnd - windows.recoveryStart + 1);
  orvel::RunRanges(shape.voxels, runVoxels,
                   [&](std::size_t first, std::size_t last)
                   {
                     const std::size_t n = last - first;
                     std::vector<double> baselineSum(n, 0.0), recoverySum(withRecovery ? n : 0, 0.0);
                     std::vector<float> smallest(withMinimum ? n : 0, std::numeric_limits<float>::max());
                     // Without the minimum only the windows' time points are read.
                     const std::size_t firstTime =
                       withMinimum ? 0
                                   : static_cast<std::size_t>(withRecovery
                                                                ? std::min(windows.baselineStart, windows.recoveryStart)
                                                                : windows.baselineStart);
                     const std::size_t lastTime =
                       withMinimum
                         ? shape.t
                         : static_cast<std::size_t>(withRecovery ? std::max(windows.baselineEnd, windows.recoveryEnd)
                                                                 : windows.baselineEnd) +
                             1;
                     for (std::size_t t = firstTime; t < lastTime; ++t)
                     {
                       const float* values = buffer + shape.Offset(first, t);
                       const int time = static_cast<int>(t);
                       if (time >= windows.baselineStart && time <= windows.baselineEnd)
                       {
                         for (std::size_t i = 0; i < n; ++i)
                         {
                           baselineSum[i] += values[i];
                         }
                       }
                       if (withRecovery && time >= windows.recoveryStart && time <= windows.recoveryEnd)
                       {
                         for (std::size_t i = 0; i < n; ++i)
                         {
                           recoverySum[i] += values[i];
                         }
                       }
                       for (std::size_t i = 0; i < smallest.size(); ++i)
                       {
                         smallest[i] = std::min(smallest[i], values[i]);
                       }
                       if (withTimeSums)
                       {
                         double part[8] = {};
                         std::size_t i = 0;
                         for (; i + 8 <= n; i += 8)
                         {
                           for (std::size_t k = 0; k < 8; ++k)
                           {
                             part[k] += values[i + k];
                           }
                         }
                         for (; i < n; ++i)
                         {
                           part[0] += values[i];
                         }
                         runSums[first / runVoxels * shape.t + t] =
                           ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
                       }
                     }
                     for (std::size_t i = 0; i < n; ++i)
                     {
                       const double mean = baselineSum[i] / baselineCount;
                       summary.baseline[first + i] = static_cast<float>(roundedBaseline ? Rounded(mean) : mean);
                       if (withRoundedBaseline)
                       {
                         summary.roundedBaseline[first + i] = static_cast<float>(Rounded(mean));
                       }
                       if (withMinimum)
                       {
                         summary.minimum[first + i] = smallest[i];
                       }
                       if (withRecovery)
                       {
                         summary.recovery[first + i] = static_cast<float>(recoverySum[i] / recoveryCount);
                       }
                     }
                     if (withRateLogs)
                     {
                       std::vector<float> s0(n);
                       for (std::size_t i = 0; i < n; ++i)
                       {
                         s0[i] = KeptFromZero(static_cast<float>(Rounded(baselineSum[i] / baselineCount)));
                       }
                       const std::size_t block = first / runVoxels;
                       BlockRateLogs(buffer + first, shape.voxels, s0.data(), buffer + shape.Offset(first, TissueVolume),
                                     TissueThreshold, n, shape.t, summary.blockLogs.data() + block * shape.t,
                                     summary.blockExponents.data() + block * shape.t);
                     }
                   });
  if (withTimeSums)
  {
    summary.timeSums.assign(shape.t, 0.0);
    for (std::size_t run = 0; run < runSums.size() / std::max<std::size_t>(1, shape.t); ++run)
    {
      for (std::size_t t = 0; t < shape.t; ++t)
      {
        summary.timeSums[t] += runSums[run * shape.t + t];
      }
    }
  }
  return summary;
}

// The PSR map of a summary with recovery means: (recovery - minimum) /
// (baseline - minimum) * 255, rounded half away from zero, at most 255.
Volume::Pointer PsrMap(const Series::Pointer& series, const CurveSummary& summary)
{
  auto result = VolumeAt(series, 0);
  float* out = result->GetBufferPointer();
  const std::size_t voxels = summary.baseline.size();
  float smallest = std::numeric_limits<float>::max();
  float largest = std::numeric_limits<float>::lowest();
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    const float minimum = summary.minimum[voxel];
    const float depth = summary.baseline[voxel] - minimum;
    out[voxel] = depth == 0.0f ? 0.0f : (summary.recovery[voxel] - minimum) / depth * 255.0f;
    smallest = std::min(smallest, out[voxel]);
    largest = std::max(largest, out[voxel]);
  }
  std::cout << "Min:" << smallest << "\nMax:" << largest << "\n";
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    const float value = out[voxel];
    out[voxel] = value <= 255.0f ? static_cast<float>(Rounded(value)) : 255.0f;
  }
  return result;
}

// The PH map: |baseline - minimum|.
Volume::Pointer PhMap(const Series::Pointer& series, const CurveSummary& summary)
{
  auto result = VolumeAt(series, 0);
  float* out = result->GetBufferPointer();
  const std::size_t voxels = summary.baseline.size();
  for (std::size_t voxel = 0; voxel < voxels; ++voxel)
  {
    out[voxel] = std::fabs(summary.baseline[voxel] - summary.minimum[voxel]);
  }
  return result;
}

// The relaxation-rate change of a voxel at a time point is -ln(r) / TE (TE
// 0.05 s) of the ratio r = S / S0 in float precision, where a ratio above 1
// (signal above the baseline) counts as 1, no change, and a ratio of 0 (no
// signal, no logarithm) as a rate of 0. The maps only ever need sums of these
// rates: over the tissue voxels at each time point (the mean curve) and over
// the integration window at each voxel. A sum of logarithms is the logarithm
// of a product, so no logarithm is taken per value: a positive float is
// 2^e * m with m in [1, 2), both exact in double precision; the exponents are
// added as integers and the mantissas multiplied in double precision (each
// step rounds by at most 2^-53 of the product), the product's own exponent
// moved into the sum before it could overflow. One logarithm then serves a
// whole block of values. The sum is within a few 1e-16 of the exact sum of the
// logarithms per value, closer than the values' logarithms rounded to float
// each and added.
constexpr double Ln2 = 0.69314718055994530942;
constexpr double EchoTime = 0.05;

// Eight floats and four doubles or 64-bit integers side by side: the
// compiler keeps them in vector registers (two halves each without AVX).
// The functions taking them are all inlined, so the compiler's note on how
// such values cross a call does not apply (it is given where the file ends).
#pragma GCC diagnostic ignored "-Wpsabi"
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Words4 = std::uint64_t __attribute__((vector_size(32)));
using Exponents4 = std::int64_t __attribute__((vector_size(32)));

inline __attribute__((always_inline)) Floats8 Load8(const float* values)
{
  Floats8 loaded;
  std::memcpy(&loaded, values, sizeof loaded);
  return loaded;
}

// The ratios whose logarithms enter the sums, 1 (adding nothing) where the
// ratio lies above 1, is 0, or the voxel is not taken.
inline __attribute__((always_inline)) Floats8 RateRatios(Floats8 values, Floats8 s0, Ints8 taken)
{
  const Floats8 ratio = values / s0;
  const Ints8 kept = taken & (ratio <= 1.0f) & (ratio != 0.0f);
  const Floats8 one = { 1, 1, 1, 1, 1, 1, 1, 1 };
  return kept ? ratio : one;
}

// Takes four positive finite values into products kept as mantissa *
// 2^exponent, each value as 2^e * m with m in [1, 2) (exact).
inline __attribute__((always_inline)) void MultiplyInto(Doubles4& mantissa, Exponents4& exponent, Doubles4 values)
{
  const Words4 bits = reinterpret_cast<Words4>(values);
  exponent += reinterpret_cast<Exponents4>(bits >> 52) - 1023;
  const Words4 fraction = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
  mantissa *= reinterpret_cast<Doubles4>(fraction);
}

// Moves the exponents of products' mantissas (at least 1, below 2^1023)
// into their exponents: the mantissas are then in [1, 2).
inline __attribute__((always_inline)) void Normalise(Doubles4& mantissa, Exponents4& exponent)
{
  const Doubles4 values = mantissa;
  mantissa = Doubles4{ 1, 1, 1, 1 };
  MultiplyInto(mantissa, exponent, values);
}

inline __attribute__((always_inline)) void MultiplyInto(Doubles4& low, Exponents4& lowExponent, Doubles4& high,
                                                        Exponents4& highExponent, Floats8 ratios)
{
  const Floats4 first = { ratios[0], ratios[1], ratios[2], ratios[3] };
  const Floats4 second = { ratios[4], ratios[5], ratios[6], ratios[7] };
  MultiplyInto(low, lowExponent, __builtin_convertvector(first, Doubles4));
  MultiplyInto(high, highExponent, __builtin_convertvector(second, Doubles4));
}

// ln(mantissa * 2^exponent) / -TE: the sum of the rates of the product's
// ratios (+0 for a product of 1).
inline double RateSumOf(double logOfMantissa, std::int64_t exponent)
{
  return (logOfMantissa + static_cast<double>(exponent) * Ln2) / -EchoTime + 0.0;
}

// The ratio of one voxel, as RateRatios.
inline float RateRatio(float value, float s0, bool taken)
{
  const float ratio = value / s0;
  return taken && ratio <= 1.0f && ratio != 0.0f ? ratio : 1.0f;
}

// Eight voxels per step; each of the eight products takes at most 256 + 7
// mantissas in [1, 2) of a block (RateBlockVoxels) before it is normalised.

// For each time point in [0, times), the logarithm of the product of one
// block's mantissas (at most RateBlockVoxels voxels starting at values; the
// rows stride apart) over the voxels whose mask lies above the threshold,
// and the sum of their exponents. The block's mask and baseline stay in the
// processor's cache while the rows go by.
inline __attribute__((always_inline)) void BlockRateLogsOfRows(const float* values, std::size_t stride,
                                                                const float* s0, const float* mask, float threshold,
                                                                std::size_t count, std::size_t times, double* logs,
                                                                std::int64_t* exponents)
{
  for (std::size_t t = 0; t < times; ++t)
  {
    const float* row = values + t * stride;
    Doubles4 low = { 1, 1, 1, 1 }, high = { 1, 1, 1, 1 };
    Exponents4 lowExponent = {}, highExponent = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
      const Ints8 taken = Load8(mask + i) > threshold;
      MultiplyInto(low, lowExponent, high, highExponent, RateRatios(Load8(row + i), Load8(s0 + i), taken));
    }
    for (; i < count; ++i)
    {
      const Doubles4 one = { RateRatio(row[i], s0[i], mask[i] > threshold), 1, 1, 1 };
      MultiplyInto(low, lowExponent, one);
    }
    Normalise(low, lowExponent);
    Normalise(high, highExponent);
    const Doubles4 both = low * high; // below 2^2 each
    logs[t] = std::log(both[0] * both[1] * both[2] * both[3]);
    std::int64_t exponent = 0;
    for (int lane = 0; lane < 4; ++lane)
    {
      exponent += lowExponent[lane] + highExponent[lane];
    }
    exponents[t] = exponent;
  }
}

// The sums of the rates of count voxels (a multiple of 8) over the time
// points [first, last]: each voxel's ratios multiplied in time order,
// normalised every 512 time points (below 2^512). Runs of 512 voxels go
// through the time points, each row read in order and the products kept in
// the processor's cache.
inline __attribute__((always_inline)) void VoxelRateSumsOfRows(const float* values, std::size_t stride,
                                                                const float* s0, std::size_t count, std::size_t first,
                                                                std::size_t last, double* sums)
{
  constexpr std::size_t width = 512;
  Doubles4 mantissa[width / 4];
  Exponents4 exponent[width / 4];
  const Ints8 all = { -1, -1, -1, -1, -1, -1, -1, -1 };
  for (std::size_t start = 0; start < count; start += width)
  {
    const std::size_t groups = std::min(width, count - start) / 8;
    for (std::size_t g = 0; g < 2 * groups; ++g)
    {
      mantissa[g] = Doubles4{ 1, 1, 1, 1 };
      exponent[g] = Exponents4{};
    }
    for (std::size_t t = first; t <= last; ++t)
    {
      const float* row = values + t * stride + start;
      for (std::size_t g = 0; g < groups; ++g)
      {
        MultiplyInto(mantissa[2 * g], exponent[2 * g], mantissa[2 * g + 1], exponent[2 * g + 1],
                     RateRatios(Load8(row + 8 * g), Load8(s0 + start + 8 * g), all));
      }
      if ((t - first) % 512 == 511)
      {
        for (std::size_t g = 0; g < 2 * groups; ++g)
        {
          Normalise(mantissa[g], exponent[g]);
        }
      }
    }
    for (std::size_t g = 0; g < 2 * groups; ++g)
    {
      for (int lane = 0; lane < 4; ++lane)
      {
        sums[start + 4 * g + static_cast<std::size_t>(lane)] = RateSumOf(std::log(mantissa[g][lane]), exponent[g][lane]);
      }
    }
  }
}

// The two above compiled for processors with AVX2 and for any other; the
// results are the same to the bit (the same exact steps in the same order).
__attribute__((target("avx2"))) void BlockRateLogsAvx2(const float* values, std::size_t stride, const float* s0,
                                                       const float* mask, float threshold, std::size_t count,
                                                       std::size_t times, double* logs, std::int64_t* exponents)
{
  BlockRateLogsOfRows(values, stride, s0, mask, threshold, count, times, logs, exponents);
}

void BlockRateLogsPlain(const float* values, std::size_t stride, const float* s0, const float* mask, float threshold,
                        std::size_t count, std::size_t times, double* logs, std::int64_t* exponents)
{
  BlockRateLogsOfRows(values, stride, s0, mask, threshold, count, times, logs, exponents);
}

__attribute__((target("avx2"))) void VoxelRateSumsAvx2(const float* values, std::size_t stride, const float* s0,
                                                       std::size_t count, std::size_t first, std::size_t last,
                                                       double* sums)
{
  VoxelRateSumsOfRows(values, stride, s0, count, first, last, sums);
}

void VoxelRateSumsPlain(const float* values, std::size_t stride, const float* s0, std::size_t count,
                        std::size_t first, std::size_t last, double* sums)
{
  VoxelRateSumsOfRows(values, stride, s0, count, first, last, sums);
}

bool HasAvx2()
{
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

void BlockRateLogs(const float* values, std::size_t stride, const float* s0, const float* mask, float threshold,
                   std::size_t count, std::size_t times, double* logs, std::int64_t* exponents)
{
  if (HasAvx2())
  {
    BlockRateLogsAvx2(values, stride, s0, mask, threshold, count, times, logs, exponents);
  }
  else
  {
    BlockRateLogsPlain(values, stride, s0, mask, threshold, count, times, logs, exponents);
  }
}

// The rate sums of count voxels (any count) over the time points [first, last].
void VoxelRateSums(const float* values, std::size_t stride, const float* s0, std::size_t count, std::size_t first,
                   std::size_t last, double* sums)
{
  const std::size_t whole = count / 8 * 8;
  if (HasAvx2())
  {
    VoxelRateSumsAvx2(values, stride, s0, whole, first, last, sums);
  }
  else
  {
    VoxelRateSumsPlain(values, stride, s0, whole, first, last, sums);
  }
  for (std::size_t i = whole; i < count; ++i)
  {
    Doubles4 mantissa = { 1, 1, 1, 1 };
    Exponents4 exponent = {};
    for (std::size_t t = first; t <= last; ++t)
    {
      MultiplyInto(mantissa, exponent, Doubles4{ RateRatio(values[t * stride + i], s0[i], true), 1, 1, 1 });
      if ((t - first) % 512 == 511)
      {
        Normalise(mantissa, exponent);
      }
    }
    sums[i] = RateSumOf(std::log(mantissa[0]), exponent[0]);
  }
}

// Where the mean tissue curve of the rates is integrated: from its foot (the
// first smallest value up to its peak, the first largest) to the first time
// point from the peak on that lies within 0.5 of its smallest value after the
// peak (the last time point when none does).
struct IntegrationWindow
{
  std::size_t foot = 0, end = 0;
};

IntegrationWindow WindowOfCurve(const std::vector<double>& mean)
{
  const std::size_t peak = static_cast<std::size_t>(std::max_element(mean.begin(), mean.end()) - mean.begin());
  IntegrationWindow window;
  window.foot = FirstMinimumIndex(mean, 0, peak);
  const double tail = *std::min_element(mean.begin() + static_cast<std::ptrdiff_t>(peak), mean.end());
  std::size_t end = peak;
  while (end < mean.size() && !(mean[end] < tail + 0.5))
  {
    ++end;
  }
  window.end = std::min(end, mean.size() - 1); // only a curve of NaN runs past its last point
  return window;
}

// Per time point the sum of its volume taken through the voxels in order,
// and whether any value is below 0: one pass, each run going through eight
// time points side by side, so that the sums do not wait on one another.
struct TimePointScan
{
  std::vector<double> sums;
  bool negative = false;
};

TimePointScan ScanTimePoints(const Series& series)
{
  const SeriesShape shape(series);
  TimePointScan scan;
  scan.sums.assign(shape.t, 0.0);
  const float* buffer = series.GetBufferPointer();
  constexpr std::size_t timesPerRun = 8;
  std::atomic<bool> negative{ false };
  orvel::RunRanges(shape.t, timesPerRun,
                   [&](std::size_t firstTime, std::size_t lastTime)
                   {
                     const std::size_t times = lastTime - firstTime;
                     double sum[timesPerRun] = {};
                     bool below[timesPerRun] = {};
                     const float* rows[timesPerRun] = {};
                     for (std::size_t k = 0; k < times; ++k)
                     {
                       rows[k] = buffer + shape.Offset(0, firstTime + k);
                     }
                     if (times == timesPerRun)
                     {
                       for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
                       {
                         for (std::size_t k = 0; k < timesPerRun; ++k)
                         {
                           const float value = rows[k][voxel];
                           sum[k] += value;
                           below[k] |= value < 0.0f;
                         }
                       }
                     }
                     else
                     {
                       for (std::size_t k = 0; k < times; ++k)
                       {
                         for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
                         {
                           const float value = rows[k][voxel];
                           sum[k] += value;
                           below[k] |= value < 0.0f;
                         }
                       }
                     }
                     for (std::size_t k = 0; k < times; ++k)
                     {
                       scan.sums[firstTime + k] = sum[k];
                       if (below[k])
                       {
                         negative.store(true, std::memory_order_relaxed);
                       }
                     }
                   });
  scan.negative = negative.load();
  return scan;
}

// The average curve of the sums: each mean rounded half away from zero.
std::vector<double> AverageCurve(const TimePointScan& scan, std::size_t voxels)
{
  std::vector<double> curve(scan.sums.size(), 0.0);
  if (voxels == 0)
  {
    return curve;
  }
  for (std::size_t t = 0; t < curve.size(); ++t)
  {
    curve[t] = Rounded(scan.sums[t] / static_cast<double>(voxels));
  }
  return curve;
}
} // namespace

template <class TImageType>
typename PerfusionDerivatives<TImageType>::Windows
PerfusionDerivatives<TImageType>::WindowIndices(itk::SizeValueType timePoints) const
{
  Windows windows;
  windows.baselineStart = TimePointOfPercent(timePoints, m_BaselineStartPercent);
  windows.baselineEnd = TimePointOfPercent(timePoints, m_BaselineEndPercent);
  windows.recoveryStart = TimePointOfPercent(timePoints, m_RecoveryStartPercent);
  windows.recoveryEnd = TimePointOfPercent(timePoints, m_RecoveryEndPercent);
  const int last = static_cast<int>(timePoints) - 1;
  for (const int index : { windows.baselineStart, windows.baselineEnd, windows.recoveryStart, windows.recoveryEnd })
  {
    if (index < 0 || index > last)
    {
      throw std::invalid_argument("The baseline and recovery windows must lie within the " +
                                  std::to_string(timePoints) + " time points of the series; time point " +
                                  std::to_string(index) + " does not.");
    }
  }
  if (windows.baselineStart > windows.baselineEnd || windows.recoveryStart > windows.recoveryEnd)
  {
    throw std::invalid_argument("A baseline or recovery window starts after its end.");
  }
  return windows;
}

template <class TImageType>
bool PerfusionDerivatives<TImageType>::HasNegativeValues(const SeriesPointer& series) const
{
  const std::size_t count = series->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* buffer = series->GetBufferPointer();
  std::atomic<bool> negative{ false };
  orvel::RunRanges(count, ChunkVoxels * 64,
                   [&](std::size_t first, std::size_t last)
                   {
                     if (!negative.load(std::memory_order_relaxed) &&
                         std::any_of(buffer + first, buffer + last, [](float value) { return value < 0; }))
                     {
                       negative.store(true, std::memory_order_relaxed);
                     }
                   });
  return negative.load();
}

template <class TImageType>
std::vector<double> PerfusionDerivatives<TImageType>::CalculateAverageCurve(const SeriesPointer& series) const
{
  return AverageCurve(ScanTimePoints(*series), SeriesShape(*series).voxels);
}

template <class TImageType>
bool PerfusionDerivatives<TImageType>::ValidatePerfusionCurve(const SeriesPointer& series, std::string outputFolder)
{
  return ValidateCurve(CalculateAverageCurve(series), outputFolder);
}

template <class TImageType>
bool PerfusionDerivatives<TImageType>::ValidateCurve(const std::vector<double>& curve, const std::string& outputFolder)
{
  // Only the last level, as the image writer makes it.
  if (!outputFolder.empty() && !orvel::isDir(outputFolder))
  {
    orvel::createDir(outputFolder);
  }
  writeValuesCSV(curve, outputFolder + "/AveragePerfusionCurve.csv", false);
  Windows windows;
  try
  {
    windows = WindowIndices(curve.size());
  }
  catch (const std::invalid_argument& error)
  {
    std::cout << error.what() << "\n";
    m_Logger.Write(error.what());
    return false;
  }
  const std::size_t drop = curve.empty() ? 0 : FirstMinimumIndex(curve, 0, curve.size() - 1);
  std::cout << "Number of time-points: " << curve.size() << "\n"
            << "Baseline start: " << windows.baselineStart << "\n"
            << "Baseline end: " << windows.baselineEnd << "\n"
            << "Recovery start: " << windows.recoveryStart << "\n"
            << "Recovery end: " << windows.recoveryEnd << "\n"
            << "Drop location: " << drop << "\n";
  const int dropIndex = static_cast<int>(drop);
  if (windows.baselineEnd < dropIndex && dropIndex < windows.recoveryStart)
  {
    return true;
  }
  const std::string message = "Drop of the curve does not lie in between the baseline and the recovery signal. "
                              "Perfusion derivatives can not be calculated.";
  std::cout << message << "\n";
  m_Logger.Write(message);
  return false;
}

template <class TImageType>
typename PerfusionDerivatives<TImageType>::MapPointer
PerfusionDerivatives<TImageType>::CalculatePSR(const SeriesPointer& series) const
{
  const SeriesShape shape(*series);
  return PsrMap(series, Summarise(*series, WindowIndices(shape.t), true));
}

template <class TImageType>
typename PerfusionDerivatives<TImageType>::MapPointer
PerfusionDerivatives<TImageType>::CalculatePH(const SeriesPointer& series) const
{
  const SeriesShape shape(*series);
  return PhMap(series, Summarise(*series, WindowIndices(shape.t), false));
}

template <class TImageType>
typename PerfusionDerivatives<TImageType>::MapPointer
PerfusionDerivatives<TImageType>::CalculateBaselineImage(const SeriesPointer& series, int first, int last) const
{
  const SeriesShape shape(*series);
  if (first < 0 || last < first || last >= static_cast<int>(shape.t))
  {
    throw std::invalid_argument("The baseline window [" + std::to_string(first) + ", " + std::to_string(last) +
                                "] does not fit the " + std::to_string(shape.t) + " time points of the series.");
  }
  Windows window;
  window.baselineStart = first;
  window.baselineEnd = last;
  const CurveSummary summary = Summarise(*series, window, false, true, false);
  auto result = VolumeAt(series, 0);
  std::copy(summary.baseline.begin(), summary.baseline.end(), result->GetBufferPointer());
  return result;
}

namespace
{
// The rCBV map of a series whose baseline means, each rounded half away from
// zero, are given, and the logarithms of its rates' products when a pass
// over the series made them (empty otherwise).
Volume::Pointer RcbvMap(const Series::Pointer& series, std::vector<float> s0, std::vector<double> blockLogs = {},
                        std::vector<std::int64_t> blockExponents = {})
{
  const SeriesShape shape(*series);
  if (shape.t <= TissueVolume)
  {
    throw std::invalid_argument("The rCBV map needs at least " + std::to_string(TissueVolume + 1) +
                                " time points; the series has " + std::to_string(shape.t) + ".");
  }

  // Tissue mask: the seventh volume, values below 30 cleared.
  auto tissue = VolumeAt(series, TissueVolume);
  float* mask = tissue->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    if (mask[voxel] < TissueThreshold)
    {
      mask[voxel] = 0;
    }
  }

  // Baseline S0, kept away from zero so that the division below is defined.
  for (float& value : s0)
  {
    value = KeptFromZero(value);
  }

  std::size_t tissueCount = 0;
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    tissueCount += mask[voxel] > TissueThreshold ? 1 : 0;
  }
  if (tissueCount == 0)
  {
    throw std::invalid_argument("The rCBV map needs tissue: no voxel of the seventh volume lies above 30.");
  }

  // The mean curve of the rates over tissue voxels (strictly above the
  // threshold): each block of voxels' logarithms per time point, added in
  // the blocks' order.
  const float* buffer = series->GetBufferPointer();
  const float* baseline = s0.data();
  const std::size_t blocks = (shape.voxels + RateBlockVoxels - 1) / RateBlockVoxels;
  if (blockLogs.size() != blocks * shape.t || blockExponents.size() != blocks * shape.t)
  {
    blockLogs.assign(blocks * shape.t, 0.0);
    blockExponents.assign(blocks * shape.t, 0);
    orvel::RunRanges(shape.voxels, RateBlockVoxels,
                     [&](std::size_t first, std::size_t last)
                     {
                       const std::size_t block = first / RateBlockVoxels;
                       BlockRateLogs(buffer + first, shape.voxels, baseline + first, mask + first, TissueThreshold,
                                     last - first, shape.t, blockLogs.data() + block * shape.t,
                                     blockExponents.data() + block * shape.t);
                     });
  }
  std::vector<double> mean(shape.t, 0.0);
  for (std::size_t t = 0; t < shape.t; ++t)
  {
    double logSum = 0;
    std::int64_t exponentSum = 0;
    for (std::size_t block = 0; block < blocks; ++block)
    {
      logSum += blockLogs[block * shape.t + t];
      exponentSum += blockExponents[block * shape.t + t];
    }
    mean[t] = std::max(0.0, RateSumOf(logSum, exponentSum) / static_cast<double>(tissueCount));
  }
  const IntegrationWindow window = WindowOfCurve(mean);

  // The integral of each tissue voxel's rates over the window.
  auto result = VolumeAt(series, 0);
  float* out = result->GetBufferPointer();
  orvel::RunRanges(shape.voxels, ChunkVoxels,
                   [&](std::size_t first, std::size_t last)
                   {
                     std::vector<double> sums(last - first);
                     VoxelRateSums(buffer + first, shape.voxels, baseline + first, last - first, window.foot, window.end,
                                   sums.data());
                     for (std::size_t i = 0; i < sums.size(); ++i)
                     {
                       out[first + i] = mask[first + i] != 0.0f ? static_cast<float>(sums[i]) : 0.0f;
                     }
                   });

  // Reference: the value at the 99.9th-percentile position of the sorted
  // maps, where the position is counted among the values below the largest.
  std::vector<float> all(out, out + shape.voxels);
  const float largest = *std::max_element(all.begin(), all.end());
  const auto belowLargest =
    static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [largest](float value) { return value < largest; }));
  const double position = static_cast<double>(belowLargest);
  const auto reference = static_cast<std::size_t>(Rounded(position - 0.001 * position));
  std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(reference), all.end());
  const double scale = Rounded(all[reference]);
  if (scale == 0)
  {
    throw std::invalid_argument("The rCBV map cannot be scaled: its reference value is 0.");
  }
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    out[voxel] = static_cast<float>(static_cast<double>(out[voxel] * 255.0f) / scale);
  }
  return result;
}
} // namespace

template <class TImageType>
typename PerfusionDerivatives<TImageType>::MapPointer
PerfusionDerivatives<TImageType>::CalculateRCBV(const SeriesPointer& series) const
{
  const SeriesShape shape(*series);
  const Windows windows = WindowIndices(shape.t);
  return RcbvMap(series, Summarise(*series, windows, false, false, false, true).roundedBaseline);
}

template <class TImageType>
std::vector<typename PerfusionDerivatives<TImageType>::MapPointer>
PerfusionDerivatives<TImageType>::Run(std::string inputFile, bool rcbv, bool psr, bool ph, std::string outputFolder)
{
  m_ErrorMessage.clear();
  // A file the screening could not finish last time (a busy machine) is
  // tried again by every run; within it every read takes the same answer.
  orvel::forgetUnfinishedDicomScreenings();
  auto fail = [this](const std::string& message)
  {
    m_ErrorMessage = message;
    m_Logger.WriteError(message);
    return std::vector<MapPointer>();
  };
  const std::string notASeries = PerfusionSeriesProblem(inputFile);
  if (!notASeries.empty())
  {
    return fail(notASeries);
  }
  SeriesPointer series;
  try
  {
    series = ReadPerfusionSeries(inputFile);
  }
  catch (const std::exception& error)
  {
    return fail(std::string("Unable to open the given DSC-MRI file. Error code : ") + error.what());
  }
  // One pass over the series gives the negative-value check, the average
  // curve and what the maps need of each voxel's curve (unless the windows do
  // not fit the series, which the curve's check reports).
  const auto timePoints = series->GetLargestPossibleRegion().GetSize()[3];
  bool windowsFit = true;
  try
  {
    WindowIndices(timePoints);
  }
  catch (const std::invalid_argument&)
  {
    windowsFit = false;
  }
  CurveSummary summary;
  TimePointScan scan;
  if (windowsFit)
  {
    summary = Summarise(*series, WindowIndices(timePoints), psr, false, true, rcbv, true, rcbv);
    scan.sums = std::move(summary.timeSums);
    scan.negative = std::any_of(summary.minimum.begin(), summary.minimum.end(), [](float value) { return value < 0; });
  }
  else
  {
    scan = ScanTimePoints(*series);
  }
  if (scan.negative)
  {
    return fail("Cannot proceed with Perfusion Derivatives calculation, input image contains negative values.");
  }
  bool curveGood = false;
  try
  {
    curveGood = ValidateCurve(AverageCurve(scan, SeriesShape(*series).voxels), outputFolder);
  }
  catch (const std::runtime_error& error)
  {
    return fail(error.what());
  }
  if (!curveGood)
  {
    return fail("Perfusion curve is not good quality.");
  }
  std::cout << "Perfusion curve validated!!!\n";
  std::vector<MapPointer> maps(3);
  try
  {
    // The curve's check has refused windows that do not fit.
    if (psr)
    {
      maps[0] = PsrMap(series, summary);
    }
    if (ph)
    {
      maps[1] = PhMap(series, summary);
    }
    if (rcbv)
    {
      maps[2] = RcbvMap(series, std::move(summary.roundedBaseline), std::move(summary.blockLogs),
                        std::move(summary.blockExponents));
    }
  }
  catch (const std::exception& error)
  {
    // A requested map that could not be made fails the run: the caller would
    // otherwise report maps as saved that were never computed.
    return fail(std::string("Unable to calculate perfusion descriptors. Error code : ") + error.what());
  }
  return maps;
}

template class PerfusionDerivatives<itk::Image<float, 4>>;
