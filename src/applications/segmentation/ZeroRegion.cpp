/*
 * Finds the empty surroundings of a scan by a flood from its border, decides which drawn labels
 * belong there, and writes them into a result. The mask from ZeroRegionOf feeds ZeroRegionLabels,
 * and both outputs feed LabelZeroRegion together with the same drawn labels. Voxels are addressed
 * by one linear index into raw buffers, so the images must be fully buffered; sizes are compared,
 * spacing and origin are not.
 */
#include "ZeroRegion.h"

#include "AdaptiveGeodesicDistance.h"
#include "GeodesicTrainingProcessing.h"

#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace GeodesicTrainingSegmentation
{
namespace
{
// Guards the raw indexing below: one voxel count bounds the loops over all the buffers, so a
// smaller image would be read or written past its end.
template <class TA, class TB>
void RequireSameSize(const TA& a, const TB& b)
{
  if (a.GetLargestPossibleRegion().GetSize() != b.GetLargestPossibleRegion().GetSize())
  {
    throw std::invalid_argument("The zero region and the labels image differ in size.");
  }
}
} // namespace

template <unsigned int D>
typename ZeroRegionMask<D>::Pointer ZeroRegionOf(const itk::Image<float, D>& image)
{
  auto mask = ZeroImageOnGridOf<ZeroRegionMask<D>>(&image);
  const auto size = image.GetLargestPossibleRegion().GetSize();
  const std::size_t voxels = image.GetLargestPossibleRegion().GetNumberOfPixels();
  const float* values = image.GetBufferPointer();
  unsigned char* region = mask->GetBufferPointer();
  std::size_t stride[D];
  std::size_t step = 1;
  // Size 4 x 3 x 2 gives strides 1, 4, 12; voxel 17 is then (17 % 4, 17 / 4 % 3, 17 / 12 % 2) =
  // (1, 1, 1).
  for (unsigned int d = 0; d < D; ++d)
  {
    stride[d] = step;
    step *= size[d];
  }
  // A flood from every zero voxel on a face of the grid, through the zero
  // voxels that share a face (a stack of voxel numbers; each is pushed once).
  std::vector<std::size_t> pending;
  // The mask doubles as the visited flag. Marking before the push keeps a voxel from entering the
  // stack again through another neighbour.
  const auto reach = [&](std::size_t k)
  {
    if (region[k] == 0 && values[k] == 0.0f)
    {
      region[k] = 1;
      pending.push_back(k);
    }
  };
  const auto onBorder = [&](std::size_t k)
  {
    for (unsigned int d = 0; d < D; ++d)
    {
      const std::size_t i = (k / stride[d]) % size[d];
      // Without the size test every voxel of a single slice would have i == 0 and count as border,
      // so enclosed zeros would join the region.
      if (size[d] > 1 && (i == 0 || i + 1 == size[d]))
      {
        return true;
      }
    }
    return false;
  };
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (values[k] == 0.0f && region[k] == 0 && onBorder(k))
    {
      reach(k);
      while (!pending.empty())
      {
        const std::size_t at = pending.back();
        pending.pop_back();
        for (unsigned int d = 0; d < D; ++d)
        {
          // The coordinate keeps a step from wrapping into the next row: at width 4, voxel 3 plus
          // 1 is voxel 4, the start of another row.
          const std::size_t i = (at / stride[d]) % size[d];
          if (i > 0)
          {
            reach(at - stride[d]);
          }
          if (i + 1 < size[d])
          {
            reach(at + stride[d]);
          }
        }
      }
    }
  }
  return mask;
}

template <unsigned int D>
std::set<int> ZeroRegionLabels(const ZeroRegionMask<D>& zeroRegion, const itk::Image<int, D>& labels)
{
  RequireSameSize(zeroRegion, labels);
  const std::size_t voxels = labels.GetLargestPossibleRegion().GetNumberOfPixels();
  const unsigned char* region = zeroRegion.GetBufferPointer();
  const int* drawn = labels.GetBufferPointer();
  std::map<int, std::pair<std::size_t, std::size_t>> counts; // all, on the region
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (drawn[k] != 0)
    {
      auto& count = counts[drawn[k]];
      ++count.first;
      count.second += region[k] != 0;
    }
  }
  std::set<int> claiming;
  for (const auto& entry : counts)
  {
    // A strict majority in integers: 4 of 6 voxels claim (8 > 6), 3 of 6 do not (6 > 6).
    if (2 * entry.second.second > entry.second.first)
    {
      claiming.insert(entry.first);
    }
  }
  return claiming;
}

template <unsigned int D>
void LabelZeroRegion(const ZeroRegionMask<D>& zeroRegion, const itk::Image<int, D>& labels,
                     const std::set<int>& zeroRegionLabels, itk::Image<int, D>& result)
{
  using IntImage = itk::Image<int, D>;
  RequireSameSize(zeroRegion, labels);
  RequireSameSize(zeroRegion, result);
  const std::size_t voxels = result.GetLargestPossibleRegion().GetNumberOfPixels();
  const unsigned char* inRegion = zeroRegion.GetBufferPointer();
  int* out = result.GetBufferPointer();
  if (zeroRegionLabels.size() <= 1)
  {
    // With no claiming label this clears whatever the result held on the region.
    const int label = zeroRegionLabels.empty() ? 0 : *zeroRegionLabels.begin();
    for (std::size_t k = 0; k < voxels; ++k)
    {
      out[k] = inRegion[k] != 0 ? label : out[k];
    }
    return;
  }
  // Several labels: the distance from each one's strokes on the region,
  // within the region (flat intensity there), and the nearest wins.
  auto region = ZeroImageOnGridOf<IntImage>(&result);
  // Only strokes on the region become seeds, so the part of a claiming label drawn outside it has
  // no influence here.
  auto seeds = ZeroImageOnGridOf<IntImage>(&result);
  const auto flat = ZeroImageOnGridOf<IntImage>(&result);
  const int* drawn = labels.GetBufferPointer();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (inRegion[k] != 0)
    {
      region->GetBufferPointer()[k] = 1;
      seeds->GetBufferPointer()[k] = drawn[k];
    }
  }
  // One above the 2147483646 that an unreached voxel keeps in the uncapped map, so a region voxel
  // no stroke reaches still takes the first, smallest label.
  std::vector<int> best(voxels, std::numeric_limits<int>::max());
  for (const int label : zeroRegionLabels)
  {
    // The last argument leaves distances uncapped; capped at 255, far voxels would tie and all go
    // to the smallest label.
    const auto distance = AdaptiveGeodesicDistance<D>(flat, region, seeds, label, false, false);
    const int* d = distance->GetBufferPointer();
    for (std::size_t k = 0; k < voxels; ++k)
    {
      // The set iterates in ascending order, so the strict comparison leaves a tie with the
      // smaller label.
      if (inRegion[k] != 0 && d[k] < best[k])
      {
        best[k] = d[k];
        out[k] = label;
      }
    }
  }
}

// The templates are defined in this source file, so other sources can link only to the dimensions
// instantiated here.
#define GTS_INSTANTIATE_ZERO_REGION(D)                                                                                 \
  template ZeroRegionMask<D>::Pointer ZeroRegionOf<D>(const itk::Image<float, D>&);                                   \
  template std::set<int> ZeroRegionLabels<D>(const ZeroRegionMask<D>&, const itk::Image<int, D>&);                     \
  template void LabelZeroRegion<D>(const ZeroRegionMask<D>&, const itk::Image<int, D>&, const std::set<int>&,          \
                                   itk::Image<int, D>&);
GTS_INSTANTIATE_ZERO_REGION(2)
GTS_INSTANTIATE_ZERO_REGION(3)
} // namespace GeodesicTrainingSegmentation
