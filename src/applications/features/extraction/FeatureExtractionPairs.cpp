// The preparation step of a feature extraction run: for each (entry, image)
// pair the family image (a lattice window, or the region's box widened by the
// run's margin), the entry's mask and sample, its grey range and, in 3-D, the
// largest slice of each axis.
#include "FeatureExtraction.h"

#include "ImageCreation.h"
#include "ImageRegionCopy.h"
#include "ParallelWork.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <algorithm>

namespace
{
// The voxels of a region in one plane of its mask (the planes are those of
// the last axis): how many voxels equal the region's value and the box of
// their indices. A voxel belongs to a region only when its value is above
// 0, as the region construction finds them.
template <class TImage>
struct PlaneMatches
{
  // A count of 0 means that low and high were not set, so readers must test it before using the
  // box.
  std::size_t count = 0;
  // Both corners are inclusive image indices that already contain the start of the mask's region;
  // they are not offsets into its buffer.
  typename TImage::IndexType low{};
  typename TImage::IndexType high{};
};

// Each plane is one job that writes only its own element of the result, so no lock is needed and
// the planes come back in order whichever thread ends first. A value of 0 or below matches
// nothing.
template <class TImage>
std::vector<PlaneMatches<TImage>> MatchPlanes(const TImage* mask, float value)
{
  constexpr unsigned int D = TImage::ImageDimension;
  const auto region = mask->GetBufferedRegion();
  const std::size_t width = region.GetSize()[0];
  const std::size_t planes = region.GetSize()[D - 1];
  // The guards keep an empty region from dividing by zero. For a mask of 512x400x100 a plane has
  // 204800 pixels in 400 rows; in 2-D a plane is a single row.
  const std::size_t planePixels = region.GetNumberOfPixels() / std::max<std::size_t>(1, planes);
  const std::size_t planeRows = planePixels / std::max<std::size_t>(1, width);
  const float* values = mask->GetBufferPointer();
  std::vector<PlaneMatches<TImage>> matches(planes);
  orvel::RunJobs(
    planes,
    [&](std::size_t plane)
    {
      PlaneMatches<TImage>& found = matches[plane];
      for (std::size_t row = 0; row < planeRows; ++row)
      {
        const float* line = values + plane * planePixels + row * width;
        std::size_t first = 0;
        while (first < width && !(line[first] > 0 && line[first] == value))
        {
          ++first;
        }
        if (first == width)
        {
          continue;
        }
        std::size_t last = width - 1;
        // Needs no lower bound: the voxel at first matches, so the walk stops there at the latest.
        while (!(line[last] > 0 && line[last] == value))
        {
          --last;
        }
        std::size_t count = 0;
        for (std::size_t x = first; x <= last; ++x)
        {
          // The comparison adds 0 or 1, so gaps inside the row are not counted. For value 2, the
          // row 0 2 2 0 2 0 gives first 1, last 4 and count 3.
          count += line[x] > 0 && line[x] == value;
        }
        typename TImage::IndexType low = region.GetIndex(), high;
        low[0] += static_cast<itk::IndexValueType>(first);
        std::size_t rest = row;
        // Recovers the row's index on the axes between the first and the last from its number. In
        // 2-D there are none and the loop does not run.
        for (unsigned int a = 1; a + 1 < D; ++a)
        {
          low[a] += static_cast<itk::IndexValueType>(rest % region.GetSize()[a]);
          rest /= region.GetSize()[a];
        }
        low[D - 1] += static_cast<itk::IndexValueType>(plane);
        high = low;
        high[0] = region.GetIndex()[0] + static_cast<itk::IndexValueType>(last);
        // The first matching row replaces the zeros the box starts with; otherwise a row starting
        // at index 12 would leave low at 0.
        if (found.count == 0)
        {
          found.low = low;
          found.high = high;
        }
        for (unsigned int a = 0; a < D; ++a)
        {
          found.low[a] = std::min(found.low[a], low[a]);
          found.high[a] = std::max(found.high[a], high[a]);
        }
        found.count += count;
      }
    },
    orvel::WorkersForVoxels(region.GetNumberOfPixels()));
  return matches;
}

// Walks the rows of the box (inside the mask's region) plane by plane on
// several threads: writes 1 where the mask equals the value (above 0) and 0
// elsewhere into boxMask (the box's grid) when one is given, and the image's
// values at those voxels into sample, each plane's from the place its
// earlier planes' matches leave (MatchPlanes' counts), so the sample keeps
// buffer order.
template <class TImage>
void FillRegionRows(const TImage* mask, float value, const TImage* image,
                    const std::vector<PlaneMatches<TImage>>& matches, const typename TImage::RegionType& box,
                    TImage* boxMask, std::vector<float>& sample)
{
  constexpr unsigned int D = TImage::ImageDimension;
  const auto region = mask->GetBufferedRegion();
  // Running totals give each plane its first place in the sample. Counts of 3, 0 and 5 give 0, 3,
  // 3 and 8: the last plane writes from place 3 and the sample holds 8 values.
  std::vector<std::size_t> before(matches.size() + 1, 0);
  for (std::size_t plane = 0; plane < matches.size(); ++plane)
  {
    before[plane + 1] = before[plane] + matches[plane].count;
  }
  // The size is fixed before the jobs start, so threads write to separate places and the vector
  // does not reallocate under them.
  sample.resize(before.back());
  const std::size_t width = box.GetSize()[0];
  const std::size_t boxPlanes = box.GetSize()[D - 1];
  const std::size_t planeRows = box.GetNumberOfPixels() / std::max<std::size_t>(1, width * boxPlanes);
  const float* maskValues = mask->GetBufferPointer();
  // The image is read with offsets computed for the mask, so both buffers must cover the same
  // region. The box must also hold every match counted, or places in the sample would stay
  // unfilled.
  const float* imageValues = image->GetBufferPointer();
  float* boxValues = boxMask != nullptr ? boxMask->GetBufferPointer() : nullptr;
  orvel::RunJobs(
    boxPlanes,
    [&](std::size_t boxPlane)
    {
      // Turns a plane of the box into a plane of the mask, by which the matches are numbered: with
      // the box starting at 10 and the mask at 0, box plane 2 is mask plane 12.
      const std::size_t plane = boxPlane + static_cast<std::size_t>(box.GetIndex()[D - 1] - region.GetIndex()[D - 1]);
      std::size_t next = before[plane];
      for (std::size_t row = 0; row < planeRows; ++row)
      {
        // The row's first voxel in the mask's buffer.
        std::size_t at = static_cast<std::size_t>(box.GetIndex()[0] - region.GetIndex()[0]);
        // The stride is the distance in the buffer between neighbours on axis a. For a 100x80x50
        // mask starting at 0 and a box starting at (10, 20, 5), row 3 of box plane 2 begins at 10
        // + 23 * 100 + 7 * 8000 = 58310.
        std::size_t stride = region.GetSize()[0];
        std::size_t rest = row;
        for (unsigned int a = 1; a < D; ++a)
        {
          const std::size_t coordinate = a + 1 < D ? rest % box.GetSize()[a] : boxPlane;
          rest = a + 1 < D ? rest / box.GetSize()[a] : rest;
          at += (coordinate + static_cast<std::size_t>(box.GetIndex()[a] - region.GetIndex()[a])) * stride;
          stride *= region.GetSize()[a];
        }
        float* out = boxValues != nullptr ? boxValues + (boxPlane * planeRows + row) * width : nullptr;
        for (std::size_t x = 0; x < width; ++x)
        {
          const float v = maskValues[at + x];
          // Must remain the same test as in MatchPlanes, whose counts reserve the places: a looser
          // one would write into the next plane's part of the sample.
          const bool inRegion = v > 0 && v == value;
          if (out != nullptr)
          {
            out[x] = inRegion ? 1.0f : 0.0f;
          }
          if (inRegion)
          {
            sample[next++] = imageValues[at + x];
          }
        }
      }
    },
    orvel::WorkersForVoxels(box.GetNumberOfPixels()));
}
} // namespace

template <class TImage>
typename FeatureExtraction<TImage>::ImagePointer
FeatureExtraction<TImage>::ExtractPatch(const ImagePointer& image, const IndexType& patchStart) const
{
  // Windows are cut on many threads at once: by reading the buffer only,
  // never through a filter that writes the shared image's requested region.
  return CopyImageRegion<TImage>(image.GetPointer(), typename TImage::RegionType(patchStart, m_latticeWindowSize));
}

// Works in two passes: the first finds the fullest slice on each axis, the second copies its
// voxels. In 3-D the result is three masks in axis order, each on the full grid and 0 outside its
// slice; in 2-D it is empty.
template <class TImage>
std::vector<typename FeatureExtraction<TImage>::ImagePointer>
FeatureExtraction<TImage>::GetLargestSliceMasks(const ImagePointer& mask) const
{
  std::vector<ImagePointer> masks;
  if constexpr (Dimension == 3)
  {
    const auto region = mask->GetLargestPossibleRegion();
    const auto start = region.GetIndex();
    const auto size = region.GetSize();
    // Non-zero voxels per slice of each axis, counted in one pass.
    std::vector<std::vector<long>> counts(3);
    for (unsigned int a = 0; a < 3; ++a)
    {
      counts[a].assign(size[a], 0);
    }
    itk::ImageRegionConstIteratorWithIndex<TImage> it(mask, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      if (it.Get() != 0)
      {
        const IndexType index = it.GetIndex();
        for (unsigned int a = 0; a < 3; ++a)
        {
          ++counts[a][index[a] - start[a]];
        }
      }
    }
    long chosen[3] = { -1, -1, -1 };
    for (unsigned int a = 0; a < 3; ++a)
    {
      long best = 0;
      for (std::size_t w = 0; w < counts[a].size(); ++w)
      {
        // The strict comparison keeps the lowest slice on a tie: counts of 4, 9 and 9 with a start
        // of 10 choose slice 11. For an empty mask chosen stays at -1, and the second pass has
        // nothing to copy.
        if (counts[a][w] > best)
        {
          best = counts[a][w];
          chosen[a] = static_cast<long>(w) + start[a];
        }
      }
      masks.push_back(CreateImageLike<TImage>(mask, 0.0f));
    }
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      const float value = it.Get();
      if (value > 0)
      {
        const IndexType index = it.GetIndex();
        // All three axes are tested for each voxel, because one lying where chosen slices cross
        // belongs to several masks.
        for (unsigned int a = 0; a < 3; ++a)
        {
          if (index[a] == chosen[a])
          {
            masks[a]->SetPixel(index, value);
          }
        }
      }
    }
  }
  return masks;
}

// Fills one pair from its entry, image and plan; as a const method it leaves the extraction's own
// members alone. The order counts: the grey range may come from the sample, and the slice masks
// are cut from the entry mask, so both must be filled first.
template <class TImage>
void FeatureExtraction<TImage>::PreparePair(Pair& pair, const Plan& plan) const
{
  const Entry& entry = *pair.entry;
  const ImagePointer& image = pair.fullImage;
  if (pair.entry->isLatticePoint)
  {
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      // Centres the window on the lattice point. For index 50, a size of 7 starts at 47 and covers
      // 47 to 53; a size of 8 starts at 46 and covers 46 to 53, one voxel more below the point
      // than above.
      pair.patchStart[a] = entry.index[a] - static_cast<long>(plan.latticeWindowSize[a] / 2);
    }
  }
  else
  {
    pair.patchStart = entry.index;
  }
  // The index (12, 40, 7) becomes "(12|40|7)".
  pair.latticeLabel = "(";
  for (unsigned int a = 0; a < Dimension; ++a)
  {
    pair.latticeLabel += (a ? "|" : "") + std::to_string(entry.index[a]);
  }
  pair.latticeLabel += ")";

  if (entry.isLatticePoint)
  {
    pair.familyImage = ExtractPatch(image, pair.patchStart);
    // The window's mask is 1 throughout, whereas the sample comes only from the entry's listed
    // indices. These are read from the full image, and GetPixel does not check bounds, so they
    // must lie inside its buffer.
    pair.entryMask = CreateImageLike<TImage>(pair.familyImage, 1.0f);
    pair.sample.reserve(entry.indices.size());
    for (const IndexType& index : entry.indices)
    {
      pair.sample.push_back(image->GetPixel(index));
    }
  }
  else
  {
    GatherRegion(pair, plan.margin, plan.wholeGridPixels);
  }
  // Decides which grey range the pair uses. If the whole region spans 0 to 200 and a window's
  // sample 50 to 80, the window gets 0 and 200 when region statistics are returned, and 50 and 80
  // when the pointer is null.
  const DescriptiveStatistics<float>* region = WholeRegionStatistics(pair, plan);
  if (region != nullptr)
  {
    pair.quantizationMinimum = static_cast<float>(region->GetMinimum());
    pair.quantizationMaximum = static_cast<float>(region->GetMaximum());
  }
  else
  {
    double minimum = 0, maximum = 0;
    DescriptiveStatistics<float>::Range(pair.sample, minimum, maximum);
    pair.quantizationMinimum = static_cast<float>(minimum);
    pair.quantizationMaximum = static_cast<float>(maximum);
  }

  if constexpr (Dimension == 3)
  {
    if (plan.sliceMasksWanted && !pair.latticePair)
    {
      pair.sliceMasks = GetLargestSliceMasks(pair.entryMask);
    }
  }
}

// Scans the mask once and uses the matches twice: their boxes give the region to copy, their
// counts the layout of the sample. It fills the pair's family image, entry mask, sample and
// boxShare.
template <class TImage>
void FeatureExtraction<TImage>::GatherRegion(Pair& pair, long margin, std::size_t wholeGridPixels) const
{
  const Entry& entry = *pair.entry;
  const ImagePointer& image = pair.fullImage;
  const auto whole = image->GetLargestPossibleRegion();
  const float value = static_cast<float>(entry.value);
  const auto matches = MatchPlanes<TImage>(m_mask.GetPointer(), value);
  IndexType low{}, high{};
  bool any = false;
  for (const PlaneMatches<TImage>& plane : matches)
  {
    if (plane.count == 0)
    {
      continue;
    }
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      low[a] = any ? std::min(low[a], plane.low[a]) : plane.low[a];
      high[a] = any ? std::max(high[a], plane.high[a]) : plane.high[a];
    }
    any = true;
  }
  // Stays the whole image when no voxel has the value; the entry mask is then 0 throughout and the
  // sample empty.
  typename TImage::RegionType box = whole;
  if (any)
  {
    typename TImage::SizeType size;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      // low is widened first and the size is taken from the widened value. With low 10, high 20
      // and a margin of 3, low becomes 7 and the size 20 + 3 - 7 + 1 = 17, covering 7 to 23. Crop
      // then cuts off what lies outside the image.
      low[a] -= margin;
      size[a] = static_cast<itk::SizeValueType>(high[a] + margin - low[a] + 1);
    }
    box = typename TImage::RegionType(low, size);
    box.Crop(whole);
  }
  pair.familyImage = CopyImageRegion<TImage>(image.GetPointer(), box);
  pair.entryMask = TImage::New();
  pair.entryMask->CopyInformation(pair.familyImage);
  pair.entryMask->SetRegions(box);
  // Allocate leaves the pixels unset, which is enough here because FillRegionRows writes 0 or 1 to
  // each voxel of the box.
  pair.entryMask->Allocate();
  FillRegionRows<TImage>(m_mask.GetPointer(), value, image.GetPointer(), matches, box, pair.entryMask.GetPointer(),
                         pair.sample);
  // After a box-only resampling the image is itself just a part of the grid, so the share is taken
  // of the whole grid: a box of 1000 pixels on a grid of 8000 gives 0.125, even if the image holds
  // only 2000.
  const std::size_t wholePixels = wholeGridPixels > 0 ? wholeGridPixels : whole.GetNumberOfPixels();
  pair.boxShare = static_cast<double>(box.GetNumberOfPixels()) / static_cast<double>(wholePixels);
}

// Gathers a region's grey values without building a box or a mask: it passes the mask's whole
// region and no output mask. Values come in buffer order, as in GatherRegion, so the sample is the
// same for the same image and value.
template <class TImage>
std::vector<float> FeatureExtraction<TImage>::RegionSample(const ImagePointer& image, int value) const
{
  std::vector<float> sample;
  const auto matches = MatchPlanes<TImage>(m_mask.GetPointer(), static_cast<float>(value));
  FillRegionRows<TImage>(m_mask.GetPointer(), static_cast<float>(value), image.GetPointer(), matches,
                         m_mask->GetBufferedRegion(), nullptr, sample);
  return sample;
}

// A null result tells PreparePair to take the range from the pair's own sample. The extent is read
// from the Intensity family's parameters, so that one setting decides the range stored for the
// pair.
template <class TImage>
const DescriptiveStatistics<float>* FeatureExtraction<TImage>::WholeRegionStatistics(const Pair& pair,
                                                                                    const Plan& plan)
{
  if (plan.Family(FeatureFamily::Intensity).m_Quantization_Extent != QuantizationExtent::Image)
  {
    return nullptr;
  }
  return plan.WholeRegionStatistics(pair.imageIndex, pair.entry->value);
}

template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
