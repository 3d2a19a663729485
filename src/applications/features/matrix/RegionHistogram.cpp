#include "RegionHistogram.h"

#include "HistogramAxis.h"
#include "ParallelWork.h"
#include "RecentResults.h"

#include "itkMaskedImageToHistogramFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

template <class TImage>
itk::Statistics::Histogram<double>::Pointer RegionHistogram(const TImage* image, const TImage* mask,
                                                            itk::SizeValueType bins)
{
  using HistogramType = itk::Statistics::Histogram<double>;
  const auto region = image->GetBufferedRegion();
  if (region != image->GetLargestPossibleRegion() || mask->GetBufferedRegion() != region)
  {
    using FilterType = itk::Statistics::MaskedImageToHistogramFilter<TImage, TImage>;
    auto filter = FilterType::New();
    filter->SetInput(image);
    filter->SetMaskImage(mask);
    filter->SetMaskValue(1);
    typename FilterType::HistogramSizeType size(1);
    size[0] = bins;
    filter->SetHistogramSize(size);
    filter->Update();
    HistogramType::Pointer histogram = filter->GetOutput();
    histogram->DisconnectPipeline();
    return histogram;
  }
  const float* values = image->GetBufferPointer();
  const float* maskValues = mask->GetBufferPointer();
  const std::size_t pixels = region.GetNumberOfPixels();
  // The range as the filter finds it: std::min and std::max of each value
  // as a double, from the float's largest magnitude on either side.
  // Found a range of voxels at a time on several threads and the ranges'
  // results taken in order as the filter takes each value: ties go to the
  // later value, so the result is the same. A value that is no finite
  // number (after which the filter's running result depends on the order)
  // sends the search back to one pass in order.
  constexpr std::size_t RangeVoxels = std::size_t{ 1 } << 18;
  const std::size_t ranges = (pixels + RangeVoxels - 1) / RangeVoxels;
  struct Extremes
  {
    double minimum = std::numeric_limits<float>::max();
    double maximum = -std::numeric_limits<float>::max();
    bool finite = true;
  };
  auto search = [&](std::size_t first, std::size_t last)
  {
    Extremes found;
    for (std::size_t p = first; p < last; ++p)
    {
      if (maskValues[p] == 1.0f)
      {
        const double value = values[p];
        found.minimum = std::min(value, found.minimum);
        found.maximum = std::max(value, found.maximum);
        found.finite = found.finite && std::isfinite(value);
      }
    }
    return found;
  };
  std::vector<Extremes> rangeExtremes(ranges);
  orvel::RunRanges(
    pixels, RangeVoxels,
    [&](std::size_t first, std::size_t last) { rangeExtremes[first / RangeVoxels] = search(first, last); },
    orvel::WorkersForVoxels(pixels));
  Extremes whole;
  for (const Extremes& found : rangeExtremes)
  {
    whole.minimum = std::min(found.minimum, whole.minimum);
    whole.maximum = std::max(found.maximum, whole.maximum);
    whole.finite = whole.finite && found.finite;
  }
  if (!whole.finite)
  {
    whole = search(0, pixels);
  }
  double minimum = whole.minimum;
  double maximum = whole.maximum;
  // Its margin: a hundredth of a bin above the maximum, unless adding it
  // would overflow (then the ends are not clipped).
  bool clip = true;
  const double margin = (static_cast<double>(maximum - minimum) / static_cast<double>(bins)) / 100.0;
  if ((std::numeric_limits<double>::max() - maximum) > margin)
  {
    maximum = maximum + margin;
  }
  else
  {
    clip = false;
  }
  auto histogram = HistogramType::New();
  histogram->SetClipBinsAtEnds(clip);
  histogram->SetMeasurementVectorSize(1);
  HistogramType::SizeType size(1);
  size[0] = bins;
  HistogramType::MeasurementVectorType lower(1), upper(1);
  lower[0] = minimum;
  upper[0] = maximum;
  histogram->Initialize(size, lower, upper);
  const HistogramAxis axis(*histogram, 0);
  // Counted a range of voxels at a time on several threads: the counts are
  // whole numbers, so their sums are the same in any order.
  std::vector<std::vector<double>> rangeCounts(ranges);
  orvel::RunRanges(
    pixels, RangeVoxels,
    [&](std::size_t first, std::size_t last)
    {
      // A bin is a function of the value alone (scanner values repeat);
      // four tallies of each bin taken in turn, so that voxels of one bin do
      // not wait on one another's count; the spare last bin takes values
      // outside every bin.
      RecentResults<float, std::uint32_t> recent;
      auto binOf = [&](float value)
      {
        const long bin = axis.Index(static_cast<double>(value));
        return static_cast<std::uint32_t>(bin >= 0 && bin < static_cast<long>(bins) ? bin : static_cast<long>(bins));
      };
      constexpr std::size_t Ways = 4;
      std::vector<std::uint64_t> tallies(Ways * (bins + 1), 0);
      for (std::size_t p = first; p < last; ++p)
      {
        if (maskValues[p] == 1.0f)
        {
          ++tallies[(p % Ways) * (bins + 1) + recent.Get(values[p], binOf)];
        }
      }
      std::vector<double> counted(bins, 0.0);
      for (std::size_t bin = 0; bin < bins; ++bin)
      {
        std::uint64_t total = 0;
        for (std::size_t way = 0; way < Ways; ++way)
        {
          total += tallies[way * (bins + 1) + bin];
        }
        counted[bin] = static_cast<double>(total);
      }
      rangeCounts[first / RangeVoxels] = std::move(counted);
    },
    orvel::WorkersForVoxels(pixels));
  std::vector<double> counts(bins, 0.0);
  for (const std::vector<double>& counted : rangeCounts)
  {
    for (itk::SizeValueType bin = 0; bin < bins; ++bin)
    {
      counts[bin] += counted[bin];
    }
  }
  HistogramType::IndexType index(1);
  for (itk::SizeValueType bin = 0; bin < bins; ++bin)
  {
    index[0] = static_cast<HistogramType::IndexValueType>(bin);
    histogram->SetFrequencyOfIndex(index, counts[bin]);
  }
  return histogram;
}

#define TEVRA_REGION_HISTOGRAM_INSTANTIATE(D)                                                                          \
  template itk::Statistics::Histogram<double>::Pointer RegionHistogram<itk::Image<float, D>>(                         \
    const itk::Image<float, D>*, const itk::Image<float, D>*, itk::SizeValueType);
TEVRA_REGION_HISTOGRAM_INSTANTIATE(2)
TEVRA_REGION_HISTOGRAM_INSTANTIATE(3)
