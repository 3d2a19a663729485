#include "GeodesicDistanceMaps.h"

#include "AdaptiveGeodesicDistance.h"
#include "GeodesicTrainingProcessing.h"
#include "ParallelWork.h"

#include <itkCastImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkIntensityWindowingImageFilter.h>
#include <itkInvertIntensityImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkRescaleIntensityImageFilter.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace GeodesicTrainingSegmentation
{
namespace
{
template <unsigned int D>
using IntImage = itk::Image<int, D>;
template <unsigned int D>
using FloatImage = itk::Image<float, D>;

// Map writes running at once: compressing is slow, and a few writes at a
// time leave the other jobs' sweeps most of the cores.
constexpr std::size_t maxConcurrentMapWrites = 4;
// Jobs running at once when each turns its map into a feature (a map of the
// whole grid per job, held until written when it is written).
constexpr std::size_t maxConcurrentMapFeatures = 8;
constexpr std::size_t maxConcurrentWrittenMapFeatures = 4;
// Held-out halves: cubes of the image's scale, so that a drawn voxel's
// nearest held-out strokes are about as far as the strokes are from the
// voxels they label.
constexpr long heldOutCubesPerSide = 4;

// The image mapped linearly from [low, high] onto [0, 255] and clamped
// there: the transform a rescale onto [0, 255] applies to an image whose
// range is [low, high].
template <class TImage>
typename TImage::Pointer Windowed(const typename TImage::Pointer& image, double low, double high)
{
  using Pixel = typename TImage::PixelType;
  auto window = itk::IntensityWindowingImageFilter<TImage, TImage>::New();
  window->SetInput(image);
  window->SetWindowMinimum(static_cast<Pixel>(low));
  window->SetWindowMaximum(static_cast<Pixel>(std::max(high, low + 1)));
  window->SetOutputMinimum(0);
  window->SetOutputMaximum(255);
  window->Update();
  typename TImage::Pointer output = window->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <class TImage>
std::pair<double, double> RangeOf(const TImage* image)
{
  auto range = itk::MinimumMaximumImageCalculator<TImage>::New();
  range->SetImage(image);
  range->Compute();
  return { static_cast<double>(range->GetMinimum()), static_cast<double>(range->GetMaximum()) };
}

// The label's full distance map with every drawn voxel of one half reading
// the distance from the label's strokes in the other half (no change when
// the label has no two halves).
template <unsigned int D>
typename IntImage<D>::Pointer HeldOutDistances(const typename IntImage<D>::Pointer& working,
                                               const typename IntImage<D>::Pointer& domain,
                                               const typename IntImage<D>::Pointer& labels,
                                               const IntImage<D>& halves, const IntImage<D>& distance, int label)
{
  const std::size_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
  const int* drawn = labels->GetBufferPointer();
  const int* half = halves.GetBufferPointer();
  auto training = ZeroImageOnGridOf<IntImage<D>>(labels.GetPointer());
  std::copy_n(distance.GetBufferPointer(), voxels, training->GetBufferPointer());
  // Each half of the label's strokes as seeds of its own.
  typename IntImage<D>::Pointer seeds[2] = { ZeroImageOnGridOf<IntImage<D>>(labels.GetPointer()),
                                             ZeroImageOnGridOf<IntImage<D>>(labels.GetPointer()) };
  bool seeded[2] = { false, false };
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (drawn[k] == label && half[k] != 0)
    {
      seeds[half[k] - 1]->GetBufferPointer()[k] = label;
      seeded[half[k] - 1] = true;
    }
  }
  if (!seeded[0] || !seeded[1])
  {
    return training;
  }
  typename IntImage<D>::Pointer from[2];
  for (int h = 0; h < 2; ++h)
  {
    from[h] = AdaptiveGeodesicDistance<D>(working, domain, seeds[h], label, false, true);
    seeds[h] = nullptr;
  }
  int* out = training->GetBufferPointer();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (half[k] != 0)
    {
      // A drawn voxel of the first half reads the distance from the label's
      // second half, and the other way round.
      out[k] = from[2 - half[k]]->GetBufferPointer()[k];
    }
  }
  return training;
}
} // namespace

template <unsigned int D>
void DistanceMaps<D>::Append(DistanceMaps&& other)
{
  for (auto& map : other.maps)
  {
    maps.push_back(std::move(map));
  }
  for (auto& map : other.trainingMaps)
  {
    trainingMaps.push_back(std::move(map));
  }
  for (auto& feature : other.features)
  {
    features.push_back(std::move(feature));
  }
  other = DistanceMaps();
}

template <unsigned int D>
typename itk::Image<int, D>::Pointer DistanceDomain(const ZeroRegionMask<D>& zeroRegion,
                                                    const itk::Image<int, D>& working)
{
  if (zeroRegion.GetLargestPossibleRegion().GetSize() != working.GetLargestPossibleRegion().GetSize())
  {
    throw std::invalid_argument("The zero region and the image of a distance map differ in size.");
  }
  auto domain = ZeroImageOnGridOf<IntImage<D>>(&working);
  const std::size_t voxels = working.GetLargestPossibleRegion().GetNumberOfPixels();
  const unsigned char* region = zeroRegion.GetBufferPointer();
  const int* intensity = working.GetBufferPointer();
  int* inside = domain->GetBufferPointer();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    inside[k] = region[k] == 0 || intensity[k] != 0 ? 1 : 0;
  }
  return domain;
}

template <unsigned int D>
typename itk::Image<int, D>::Pointer WorkingIntensities(const typename itk::Image<float, D>::Pointer& image)
{
  auto rescale = itk::RescaleIntensityImageFilter<FloatImage<D>, FloatImage<D>>::New();
  rescale->SetInput(image);
  rescale->SetOutputMinimum(0.0);
  rescale->SetOutputMaximum(255.0);
  rescale->Update();
  typename FloatImage<D>::Pointer rescaled = rescale->GetOutput();
  rescaled->DisconnectPipeline();
  return CastAndRescale<D>(rescaled);
}

template <unsigned int D>
typename itk::Image<int, D>::Pointer
DistanceMapOf(const typename itk::Image<int, D>::Pointer& working, const typename itk::Image<int, D>::Pointer& domain,
              const typename itk::Image<int, D>::Pointer& labels, int label,
              const typename itk::Image<int, D>::Pointer& halves, typename itk::Image<int, D>::Pointer* trainingMap)
{
  typename IntImage<D>::Pointer distance = AdaptiveGeodesicDistance<D>(working, domain, labels, label, false, true);
  if (trainingMap != nullptr)
  {
    if (halves.IsNull())
    {
      throw std::logic_error("a held-out distance map needs the strokes' halves.");
    }
    // On the full map's scale, taken before that map is rescaled in place.
    const auto range = RangeOf(distance.GetPointer());
    *trainingMap = Windowed<IntImage<D>>(HeldOutDistances<D>(working, domain, labels, *halves, *distance, label),
                                         range.first, range.second);
  }
  // Rescaled in the distance map's own memory: one map per job at a time.
  auto rescaleMap = itk::RescaleIntensityImageFilter<IntImage<D>, IntImage<D>>::New();
  rescaleMap->SetInput(distance);
  rescaleMap->SetOutputMinimum(0);
  rescaleMap->SetOutputMaximum(255);
  rescaleMap->InPlaceOn();
  rescaleMap->Update();
  typename IntImage<D>::Pointer map = rescaleMap->GetOutput();
  map->DisconnectPipeline();
  return map;
}

template <unsigned int D>
typename itk::Image<int, D>::Pointer StrokeHalves(const itk::Image<int, D>& labels)
{
  using IndexType = typename IntImage<D>::IndexType;
  std::map<int, std::vector<std::pair<std::size_t, IndexType>>> voxelsOf;
  std::size_t k = 0;
  itk::ImageRegionConstIteratorWithIndex<IntImage<D>> it(&labels, labels.GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++k)
  {
    if (it.Get() != 0)
    {
      voxelsOf[it.Get()].emplace_back(k, it.GetIndex());
    }
  }
  const auto size = labels.GetLargestPossibleRegion().GetSize();
  const long firstEdge =
    std::max<long>(1, static_cast<long>(*std::max_element(size.begin(), size.end())) / heldOutCubesPerSide);
  auto result = ZeroImageOnGridOf<IntImage<D>>(&labels);
  int* out = result->GetBufferPointer();
  for (const auto& entry : voxelsOf)
  {
    const auto& voxels = entry.second;
    // The cubes start at the corner of the label's strokes.
    IndexType corner = voxels.front().second;
    for (const auto& voxel : voxels)
    {
      for (unsigned int d = 0; d < D; ++d)
      {
        corner[d] = std::min(corner[d], voxel.second[d]);
      }
    }
    const auto halfOf = [&](const IndexType& index, long edge)
    {
      long cube = 0;
      for (unsigned int d = 0; d < D; ++d)
      {
        cube += (index[d] - corner[d]) / edge;
      }
      return 1 + static_cast<int>(cube % 2);
    };
    for (long edge = firstEdge; edge >= 1; edge /= 2)
    {
      std::size_t inFirstHalf = 0;
      for (const auto& voxel : voxels)
      {
        inFirstHalf += halfOf(voxel.second, edge) == 1;
      }
      if (inFirstHalf > 0 && inFirstHalf < voxels.size())
      {
        for (const auto& voxel : voxels)
        {
          out[voxel.first] = halfOf(voxel.second, edge);
        }
        break;
      }
    }
  }
  return result;
}

template <unsigned int D>
DistanceFeature<D> DistanceFeatureOf(const itk::Image<int, D>& map, const typename FeatureTable<D>::Rows& rows)
{
  // The map's values (onto [0, 255] already) are the codes; the float of
  // each code is what converting the whole map gives it: the same filters
  // on an image holding every whole number of the map's range, which has
  // the map's minimum and maximum.
  const auto range = RangeOf(&map);
  if (range.first < 0 || range.second > 255)
  {
    throw std::logic_error("a distance map lies outside [0, 255].");
  }
  const int low = static_cast<int>(range.first);
  const int high = static_cast<int>(range.second);
  using Line = itk::Image<int, 1>;
  auto line = Line::New();
  Line::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(high - low + 1);
  line->SetRegions(size);
  line->Allocate();
  for (int v = low; v <= high; ++v)
  {
    line->GetBufferPointer()[v - low] = v;
  }
  using FloatLine = itk::Image<float, 1>;
  auto converted = CastToFloatAndRescale<1>(line);
  auto invert = itk::InvertIntensityImageFilter<FloatLine, FloatLine>::New();
  invert->SetInput(converted);
  invert->SetMaximum(255);
  invert->Update();
  DistanceFeature<D> feature;
  for (int v = low; v <= high; ++v)
  {
    feature.values[static_cast<std::size_t>(v)] = invert->GetOutput()->GetBufferPointer()[v - low];
  }
  const int* values = map.GetBufferPointer();
  auto codes = std::make_shared<typename FeatureTable<D>::Codes>(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    (*codes)[r] = static_cast<std::uint8_t>(values[rows[r]]);
  }
  feature.codes = std::move(codes);
  return feature;
}

template <unsigned int D>
DistanceMaps<D> ComputeDistanceMaps(const std::vector<DistanceMapJob<D>>& givenJobs,
                                    const DistanceMapSettings<D>& settings)
{
  if (settings.labels.IsNull() || settings.zeroRegion.IsNull())
  {
    throw std::invalid_argument("The distance maps need the labels image and the zero region.");
  }
  // Each job fills its own place, so the maps come in job order whatever
  // order the threads end in; a job without a map (label 0) leaves a gap.
  std::vector<DistanceMapJob<D>> jobs = givenJobs;
  std::vector<typename IntImage<D>::Pointer> slots(jobs.size());
  std::vector<typename IntImage<D>::Pointer> trainingSlots(jobs.size());
  std::vector<DistanceFeature<D>> featureSlots(jobs.size());
  std::vector<bool> converted(jobs.size(), false);
  const typename IntImage<D>::Pointer halves =
    settings.heldOut ? StrokeHalves<D>(*settings.labels) : typename IntImage<D>::Pointer();
  // The jobs of an image share its working intensities, made by the first of
  // them to run and let go with the last: the jobs come image by image and
  // start in order, so only the images of the running jobs have them.
  struct SharedWorking
  {
    std::once_flag made;
    typename IntImage<D>::Pointer image;
    typename IntImage<D>::Pointer domain;
    std::size_t jobsLeft = 0;
  };
  std::map<const FloatImage<D>*, std::shared_ptr<SharedWorking>> sharedWorking;
  for (const auto& job : jobs)
  {
    if (job.image.IsNotNull())
    {
      auto& shared = sharedWorking[job.image.GetPointer()];
      if (!shared)
      {
        shared = std::make_shared<SharedWorking>();
      }
      ++shared->jobsLeft;
    }
  }
  const bool toFeatures = settings.featureRows != nullptr;
  std::size_t cap = std::max<std::size_t>(1, settings.threads);
  if (toFeatures)
  {
    cap = std::min(cap, settings.write ? maxConcurrentWrittenMapFeatures : maxConcurrentMapFeatures);
  }
  std::mutex mutex;
  std::condition_variable writeSlotFreed;
  std::size_t writesRunning = 0;
  std::size_t done = 0;
  const auto write = [&](const typename IntImage<D>::Pointer& map, const std::string& name)
  {
    std::unique_lock<std::mutex> lock(mutex);
    writeSlotFreed.wait(lock, [&] { return writesRunning < maxConcurrentMapWrites; });
    ++writesRunning;
    lock.unlock();
    try
    {
      settings.write(map, name);
    }
    catch (...)
    {
      lock.lock();
      --writesRunning;
      writeSlotFreed.notify_one();
      throw;
    }
    lock.lock();
    --writesRunning;
    writeSlotFreed.notify_one();
  };
  orvel::RunJobs(
    jobs.size(),
    [&](std::size_t i)
    {
      DistanceMapJob<D>& job = jobs[i];
      std::shared_ptr<SharedWorking> shared;
      if (job.image.IsNotNull())
      {
        shared = sharedWorking.at(job.image.GetPointer());
      }
      if (job.label != 0)
      {
        if (!shared)
        {
          throw std::invalid_argument("A distance map was asked of no image.");
        }
        std::call_once(shared->made,
                       [&]()
                       {
                         shared->image = WorkingIntensities<D>(job.image);
                         shared->domain = DistanceDomain<D>(*settings.zeroRegion, *shared->image);
                       });
        slots[i] = DistanceMapOf<D>(shared->image, shared->domain, settings.labels, job.label, halves,
                                    settings.heldOut ? &trainingSlots[i] : nullptr);
        // Written as soon as it is made: no map waits for the classifier.
        if (job.save && settings.write)
        {
          write(slots[i], "agd_" + job.name + "_class" + std::to_string(job.label));
        }
        if (toFeatures)
        {
          featureSlots[i] = DistanceFeatureOf<D>(*slots[i], *settings.featureRows);
          converted[i] = true;
          slots[i] = nullptr;
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      job.image = nullptr;
      if (shared && --shared->jobsLeft == 0)
      {
        shared->image = nullptr;
        shared->domain = nullptr;
      }
      ++done;
      if (done < jobs.size() && settings.progress)
      {
        settings.progress(static_cast<int>(100 * done / jobs.size()));
      }
    },
    cap);
  DistanceMaps<D> result;
  for (std::size_t i = 0; i < slots.size(); ++i)
  {
    if (converted[i])
    {
      result.features.push_back(std::move(featureSlots[i]));
    }
    else if (slots[i].IsNotNull())
    {
      result.maps.push_back(std::move(slots[i]));
      if (settings.heldOut)
      {
        result.trainingMaps.push_back(std::move(trainingSlots[i]));
      }
    }
  }
  return result;
}

template <unsigned int D>
HeldOutFeatures AppendDistanceFeatures(FeatureTable<D>& table, DistanceMaps<D> maps)
{
  HeldOutFeatures heldOut;
  heldOut.firstFeature = table.NumberOfFeatures();
  const bool training = !maps.trainingMaps.empty() && maps.trainingMaps.size() == maps.maps.size();
  for (std::size_t i = 0; i < maps.maps.size(); ++i)
  {
    auto& map = maps.maps[i];
    if (training)
    {
      // The training features by the very transform of the map's own.
      const auto range = RangeOf(map.GetPointer());
      auto cast = itk::CastImageFilter<IntImage<D>, FloatImage<D>>::New();
      cast->SetInput(maps.trainingMaps[i]);
      cast->Update();
      auto invert = itk::InvertIntensityImageFilter<FloatImage<D>, FloatImage<D>>::New();
      invert->SetInput(Windowed<FloatImage<D>>(cast->GetOutput(), range.first, range.second));
      invert->SetMaximum(255);
      invert->Update();
      const auto& rows = table.Voxels();
      const float* values = invert->GetOutput()->GetBufferPointer();
      std::vector<float> column(rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r)
      {
        column[r] = values[rows[r]];
      }
      heldOut.columns.push_back(std::move(column));
      maps.trainingMaps[i] = nullptr;
    }
    // Each map is let go once converted; the features hold a byte per row.
    DistanceFeature<D> feature = DistanceFeatureOf<D>(*map, table.Voxels());
    map = nullptr;
    table.AppendCodes(feature.codes, feature.values);
  }
  for (auto& feature : maps.features)
  {
    table.AppendCodes(feature.codes, feature.values);
  }
  return heldOut;
}

#define GTS_INSTANTIATE_DISTANCE_MAPS(D)                                                                               \
  template struct DistanceMaps<D>;                                                                                     \
  template DistanceMaps<D> ComputeDistanceMaps<D>(const std::vector<DistanceMapJob<D>>&,                               \
                                                  const DistanceMapSettings<D>&);                                      \
  template itk::Image<int, D>::Pointer DistanceDomain<D>(const ZeroRegionMask<D>&, const itk::Image<int, D>&);        \
  template itk::Image<int, D>::Pointer WorkingIntensities<D>(const itk::Image<float, D>::Pointer&);                    \
  template itk::Image<int, D>::Pointer DistanceMapOf<D>(                                                               \
    const itk::Image<int, D>::Pointer&, const itk::Image<int, D>::Pointer&, const itk::Image<int, D>::Pointer&, int,   \
    const itk::Image<int, D>::Pointer&, itk::Image<int, D>::Pointer*);                                                 \
  template itk::Image<int, D>::Pointer StrokeHalves<D>(const itk::Image<int, D>&);                                     \
  template DistanceFeature<D> DistanceFeatureOf<D>(const itk::Image<int, D>&, const FeatureTable<D>::Rows&);           \
  template HeldOutFeatures AppendDistanceFeatures<D>(FeatureTable<D>&, DistanceMaps<D>);
GTS_INSTANTIATE_DISTANCE_MAPS(2)
GTS_INSTANTIATE_DISTANCE_MAPS(3)
} // namespace GeodesicTrainingSegmentation
