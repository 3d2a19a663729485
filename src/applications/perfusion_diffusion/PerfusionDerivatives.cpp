#include "PerfusionDerivatives.h"
#include "PerfusionSeriesFile.h"

#include "ExtractImagesAlongAxis.h"
#include "FeatureCsvWriters.h"
#include "ImageReading.h"

#include <itkImageDuplicator.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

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

Volume::Pointer FirstVolume(const Series::Pointer& series)
{
  auto volumes = ExtractVolumesAlongTime(series);
  if (volumes.empty())
  {
    throw std::invalid_argument("The perfusion series holds no time point.");
  }
  return volumes[0];
}

// Mean of one voxel's curve over [first, last] (both included), in double.
double WindowMean(const float* buffer, const SeriesShape& shape, std::size_t voxel, int first, int last)
{
  double sum = 0;
  for (int t = first; t <= last; ++t)
  {
    sum += buffer[shape.Offset(voxel, static_cast<std::size_t>(t))];
  }
  return sum / static_cast<double>(last - first + 1);
}

float CurveMinimum(const float* buffer, const SeriesShape& shape, std::size_t voxel)
{
  float smallest = std::numeric_limits<float>::max();
  for (std::size_t t = 0; t < shape.t; ++t)
  {
    smallest = std::min(smallest, buffer[shape.Offset(voxel, t)]);
  }
  return smallest;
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
  for (std::size_t i = 0; i < count; ++i)
  {
    if (buffer[i] < 0)
    {
      return true;
    }
  }
  return false;
}

template <class TImageType>
std::vector<double> PerfusionDerivatives<TImageType>::CalculateAverageCurve(const SeriesPointer& series) const
{
  const SeriesShape shape(*series);
  std::vector<double> curve(shape.t, 0.0);
  if (shape.voxels == 0)
  {
    return curve;
  }
  const float* buffer = series->GetBufferPointer();
  for (std::size_t t = 0; t < shape.t; ++t)
  {
    double sum = 0;
    for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
    {
      sum += buffer[shape.Offset(voxel, t)];
    }
    curve[t] = Rounded(sum / static_cast<double>(shape.voxels));
  }
  return curve;
}

template <class TImageType>
bool PerfusionDerivatives<TImageType>::ValidatePerfusionCurve(const SeriesPointer& series, std::string outputFolder)
{
  const std::vector<double> curve = CalculateAverageCurve(series);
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
  const Windows windows = WindowIndices(shape.t);
  auto raw = FirstVolume(series);
  const float* buffer = series->GetBufferPointer();
  float* psr = raw->GetBufferPointer();
  float smallest = std::numeric_limits<float>::max();
  float largest = std::numeric_limits<float>::lowest();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    const float baseline =
      static_cast<float>(WindowMean(buffer, shape, voxel, windows.baselineStart, windows.baselineEnd));
    const float minimum = CurveMinimum(buffer, shape, voxel);
    const float recovery =
      static_cast<float>(WindowMean(buffer, shape, voxel, windows.recoveryStart, windows.recoveryEnd));
    const float depth = baseline - minimum;
    psr[voxel] = depth == 0.0f ? 0.0f : (recovery - minimum) / depth * 255.0f;
    smallest = std::min(smallest, psr[voxel]);
    largest = std::max(largest, psr[voxel]);
  }
  std::cout << "Min:" << smallest << "\nMax:" << largest << "\n";
  auto result = MapType::New();
  result->CopyInformation(raw);
  result->SetRegions(raw->GetLargestPossibleRegion());
  result->Allocate(true);
  float* out = result->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    const float value = psr[voxel];
    out[voxel] = value <= 255.0f ? static_cast<float>(Rounded(value)) : 255.0f;
  }
  return result;
}

template <class TImageType>
typename PerfusionDerivatives<TImageType>::MapPointer
PerfusionDerivatives<TImageType>::CalculatePH(const SeriesPointer& series) const
{
  const SeriesShape shape(*series);
  const Windows windows = WindowIndices(shape.t);
  auto result = FirstVolume(series);
  const float* buffer = series->GetBufferPointer();
  float* out = result->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    const float baseline =
      static_cast<float>(WindowMean(buffer, shape, voxel, windows.baselineStart, windows.baselineEnd));
    out[voxel] = std::fabs(baseline - CurveMinimum(buffer, shape, voxel));
  }
  return result;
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
  auto result = FirstVolume(series);
  const float* buffer = series->GetBufferPointer();
  float* out = result->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    out[voxel] = static_cast<float>(Rounded(WindowMean(buffer, shape, voxel, first, last)));
  }
  return result;
}

template <class TImageType>
typename PerfusionDerivatives<TImageType>::MapPointer
PerfusionDerivatives<TImageType>::CalculateRCBV(const SeriesPointer& series) const
{
  constexpr std::size_t tissueVolume = 6;
  constexpr float tissueThreshold = 30.0f;
  const SeriesShape shape(*series);
  if (shape.t <= tissueVolume)
  {
    throw std::invalid_argument("The rCBV map needs at least " + std::to_string(tissueVolume + 1) +
                                " time points; the series has " + std::to_string(shape.t) + ".");
  }
  const Windows windows = WindowIndices(shape.t);

  // Tissue mask: the seventh volume, values below 30 cleared.
  auto tissue = ExtractVolumesAlongTime(series)[tissueVolume];
  float* mask = tissue->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    if (mask[voxel] < tissueThreshold)
    {
      mask[voxel] = 0;
    }
  }

  // Baseline S0, kept away from zero so that the division below is defined.
  auto baseline = CalculateBaselineImage(series, windows.baselineStart, windows.baselineEnd);
  float* s0 = baseline->GetBufferPointer();
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    s0[voxel] = static_cast<float>(static_cast<double>(s0[voxel]) + 2.2204e-16);
  }

  // Change of relaxation rate: -ln(S / S0) / TE with TE 0.05 s, signal above
  // the baseline taken as no change.
  float* buffer = series->GetBufferPointer();
  for (std::size_t t = 0; t < shape.t; ++t)
  {
    for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
    {
      float& value = buffer[shape.Offset(voxel, t)];
      value = value / s0[voxel];
      if (value > 1.0f)
      {
        value = 1.0f;
      }
      if (value != 0.0f)
      {
        value = static_cast<float>(static_cast<double>(std::log(value)) / -0.05);
      }
    }
  }

  // Mean curve over tissue voxels (strictly above the threshold).
  std::vector<double> mean(shape.t, 0.0);
  std::size_t tissueCount = 0;
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    if (mask[voxel] > tissueThreshold)
    {
      ++tissueCount;
      for (std::size_t t = 0; t < shape.t; ++t)
      {
        mean[t] += buffer[shape.Offset(voxel, t)];
      }
    }
  }
  if (tissueCount == 0)
  {
    throw std::invalid_argument("The rCBV map needs tissue: no voxel of the seventh volume lies above 30.");
  }
  for (double& value : mean)
  {
    value = std::max(0.0, value / static_cast<double>(tissueCount));
  }

  // Integration window: from the foot before the peak to where the curve has
  // come back within 0.5 of its smallest value after the peak.
  const std::size_t peak = static_cast<std::size_t>(std::max_element(mean.begin(), mean.end()) - mean.begin());
  const std::size_t foot = FirstMinimumIndex(mean, 0, peak);
  const double tail = *std::min_element(mean.begin() + static_cast<std::ptrdiff_t>(peak), mean.end());
  std::size_t end = peak;
  while (end < shape.t && !(mean[end] < tail + 0.5))
  {
    ++end;
  }

  auto result = FirstVolume(series);
  float* out = result->GetBufferPointer();
  std::vector<float> all(shape.voxels);
  for (std::size_t voxel = 0; voxel < shape.voxels; ++voxel)
  {
    double sum = 0;
    if (mask[voxel] != 0.0f)
    {
      for (std::size_t t = foot; t <= end; ++t)
      {
        sum += buffer[shape.Offset(voxel, t)];
      }
    }
    out[voxel] = static_cast<float>(sum);
    all[voxel] = out[voxel];
  }

  // Reference: the value at the 99.9th-percentile position of the sorted maps.
  std::sort(all.begin(), all.end());
  const std::size_t firstLargest =
    static_cast<std::size_t>(std::lower_bound(all.begin(), all.end(), all.back()) - all.begin());
  const double position = static_cast<double>(firstLargest);
  const auto reference = static_cast<std::size_t>(Rounded(position - 0.001 * position));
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

template <class TImageType>
std::vector<typename PerfusionDerivatives<TImageType>::MapPointer>
PerfusionDerivatives<TImageType>::Run(std::string inputFile, bool rcbv, bool psr, bool ph, std::string outputFolder)
{
  m_ErrorMessage.clear();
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
    series = ReadImage<TImageType>(inputFile, ".nii.gz,.nii,.dcm", ",");
  }
  catch (const std::exception& error)
  {
    return fail(std::string("Unable to open the given DSC-MRI file. Error code : ") + error.what());
  }
  if (series.IsNull())
  {
    return fail("Unable to open the given DSC-MRI file. Error code : '" + inputFile + "' is not a readable series.");
  }
  if (HasNegativeValues(series))
  {
    return fail("Cannot proceed with Perfusion Derivatives calculation, input image contains negative values.");
  }
  if (!ValidatePerfusionCurve(series, outputFolder))
  {
    return fail("Perfusion curve is not good quality.");
  }
  std::cout << "Perfusion curve validated!!!\n";
  std::vector<MapPointer> maps(3);
  try
  {
    auto copy = [&series]()
    {
      auto duplicator = itk::ImageDuplicator<TImageType>::New();
      duplicator->SetInputImage(series);
      duplicator->Update();
      return SeriesPointer(duplicator->GetOutput());
    };
    if (psr)
    {
      maps[0] = CalculatePSR(copy());
    }
    if (ph)
    {
      maps[1] = CalculatePH(copy());
    }
    if (rcbv)
    {
      maps[2] = CalculateRCBV(series);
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
