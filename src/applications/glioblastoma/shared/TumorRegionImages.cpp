/*
 * Turns a tumour label map into binary region masks and distance maps, and these, together with
 * atlas images, into the numbers that go into feature vectors: distances, atlas comparisons and
 * percentages per region. The masks come first, with small core pieces removed, and the region
 * percentages are then counted on the cleaned core. Images are walked side by side with iterators
 * that test only one of them for its end, so the functions taking several images first insist on a
 * common voxel grid. Some functions rescale or clamp the images they are given in place, which
 * callers reusing an image have to reckon with.
 */
#include "TumorRegionImages.h"

#include "ImageCreation.h"
#include "NiftiDataManager.h"

#include <itkConnectedComponentImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

namespace TumorRegionImages
{
namespace
{
using ConstIterator = itk::ImageRegionConstIterator<ImageType>;
using Iterator = itk::ImageRegionIterator<ImageType>;

bool IsCore(float label)
{
  return label == 1.0f || label == 4.0f;
}

ImagePointer NewImageLike(const ImagePointer& reference)
{
  return CreateImageLike<ImageType>(reference, 0.0f);
}

// The tolerance is relative for large values and never below 1e-4: an origin near 240 may differ
// by 0.024, a direction cosine by 0.0001. A NaN on either side compares false and so counts as
// different.
bool Close(double first, double second)
{
  return std::abs(first - second) <= 1e-4 * std::max(1.0, std::max(std::abs(first), std::abs(second)));
}

// The mean of the count smallest values, added in ascending order.
double MeanOfSmallest(std::vector<double>& values, std::size_t count)
{
  // Keeps the sort's middle position inside the vector; an image of 60 voxels is averaged over 60
  // values, not 100.
  count = std::min(count, values.size());
  // Only the leading values are put in order, as the rest are never read. The caller's vector is
  // left rearranged.
  std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), values.end());
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i)
  {
    sum += values[i];
  }
  return sum / static_cast<double>(count);
}

// Changes the image itself: with a maximum of 250, a voxel of 50 becomes 20. A second call finds a
// maximum of 100 and leaves the values practically as they are.
void ScaleToHundred(const ImagePointer& atlas)
{
  double maximum = 0;
  for (ConstIterator it(atlas, atlas->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    maximum = std::max(maximum, static_cast<double>(it.Get()));
  }
  for (Iterator it(atlas, atlas->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    // The product is rounded to single precision before the division in double; another order or
    // precision can change the last digits of the features.
    const float scaled = it.Get() * 100.0f;
    it.Set(static_cast<float>(static_cast<double>(scaled) / maximum));
  }
}

// Atlas label -> region (1 .. 21) and region -> group (1 .. 8) of the
// survival predictor's atlas features.
const std::map<int, int>& LabelRegions()
{
  // Built once, on the first call. The row position gives the region, so moving or inserting a row
  // renumbers the ones after it: label 108 stands in the sixth row, is region 6 and ends in group
  // 5.
  static const std::map<int, int> table = []
  {
    const std::vector<std::vector<int>> regions = {
      { 1, 2, 5, 6, 10, 17, 75, 106, 114 },
      { 21, 26, 36, 59, 86, 99, 100, 125, 130, 139, 140, 145, 165 },
      { 18, 61, 62, 64, 83, 92, 94, 95, 96, 101, 118, 119, 196 },
      { 33, 72, 102 },
      { 19, 32, 60, 88, 105, 107, 110 },
      { 108 },
      { 11, 16, 35, 53, 128 },
      { 38, 45, 63, 97, 112, 132, 175 },
      { 12, 14, 34, 39, 43 },
      { 133 },
      { 9, 15, 30, 50, 70, 80, 85, 90, 136 },
      { 41, 52, 56, 57, 74, 137, 159 },
      { 37, 54, 69, 73, 98, 154, 251 },
      { 20 },
      { 23, 25, 203 },
      { 254 },
      { 27 },
      { 29 },
      { 4 },
      { 67, 76 },
      { 7 },
    };
    std::map<int, int> map;
    for (std::size_t r = 0; r < regions.size(); ++r)
    {
      for (const int label : regions[r])
      {
        // A label listed in two rows would silently keep the later one, so the rows have to stay
        // disjoint.
        map[label] = static_cast<int>(r) + 1;
      }
    }
    return map;
  }();
  return table;
}

int RegionGroup(int region)
{
  // Slot 0 is a filler that lets the region number index the array directly. Several regions share
  // a group, such as regions 2 and 3 in group 2.
  static const std::array<int, 22> groups = { 0, 1, 2, 2, 4, 3, 5, 4, 7, 4, 6, 1, 3, 7, 5, 4, 6, 6, 6, 5, 8, 6 };
  return region >= 1 && region <= 21 ? groups[static_cast<std::size_t>(region)] : 0;
}
} // namespace

// Compares size, spacing, origin and direction, and requires both images to be wholly in memory.
// Passing the same image twice is how single-image functions test for a null pointer and a
// complete buffer.
void RequireSameGrid(const ImagePointer& first, const char* firstName, const ImagePointer& second,
                     const char* secondName)
{
  if (first.IsNull() || second.IsNull())
  {
    throw std::invalid_argument(std::string("The ") + (first.IsNull() ? firstName : secondName) + " is missing.");
  }
  bool same = first->GetLargestPossibleRegion().GetSize() == second->GetLargestPossibleRegion().GetSize() &&
              first->GetBufferedRegion() == first->GetLargestPossibleRegion() &&
              second->GetBufferedRegion() == second->GetLargestPossibleRegion();
  // The loops stop at the first mismatch; without that condition a later matching axis would
  // overwrite the false result.
  for (unsigned int i = 0; same && i < 3; ++i)
  {
    same =
      Close(first->GetSpacing()[i], second->GetSpacing()[i]) && Close(first->GetOrigin()[i], second->GetOrigin()[i]);
    for (unsigned int j = 0; same && j < 3; ++j)
    {
      same = Close(first->GetDirection()[i][j], second->GetDirection()[i][j]);
    }
  }
  if (!same)
  {
    throw std::invalid_argument(std::string("The ") + secondName + " lies on another voxel grid than the " + firstName +
                                ".");
  }
}

// Finds the connected pieces of the core (labels 1 and 4 together) and clears those of at most
// sizeLimit voxels from all three masks. With a limit of 99 a piece of 99 voxels goes and one of
// 100 stays; a negative limit keeps everything. Callers rely on the core being the first element.
std::vector<ImagePointer> TumorRegionMasks(const ImagePointer& labels, int sizeLimit)
{
  RequireSameGrid(labels, "label map", labels, "label map");
  ImagePointer core = NewImageLike(labels);
  ImagePointer enhancing = NewImageLike(labels);
  ImagePointer nonEnhancing = NewImageLike(labels);
  {
    ConstIterator in(labels, labels->GetBufferedRegion());
    Iterator k(core, core->GetBufferedRegion());
    Iterator e(enhancing, enhancing->GetBufferedRegion());
    Iterator n(nonEnhancing, nonEnhancing->GetBufferedRegion());
    for (; !in.IsAtEnd(); ++in, ++k, ++e, ++n)
    {
      const float label = in.Get();
      k.Set(IsCore(label) ? 1.0f : 0.0f);
      e.Set(label == 4.0f ? 1.0f : 0.0f);
      n.Set(label == 1.0f ? 1.0f : 0.0f);
    }
  }

  using ComponentImage = itk::Image<std::uint16_t, 3>;
  auto components = itk::ConnectedComponentImageFilter<ImageType, ComponentImage>::New();
  components->SetInput(core);
  // Voxels touching only at an edge or corner belong to one piece. Face contact alone would split
  // pieces and push more of them under the size limit.
  components->SetFullyConnected(true);
  components->SetBackgroundValue(0);
  components->Update();
  const ComponentImage::Pointer pieces = components->GetOutput();

  // Piece numbers start at 1, so the extra slot 0 takes the background count.
  std::vector<std::size_t> sizes(static_cast<std::size_t>(components->GetObjectCount()) + 1, 0);
  for (itk::ImageRegionConstIterator<ComponentImage> it(pieces, pieces->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    ++sizes[it.Get()];
  }
  {
    itk::ImageRegionConstIterator<ComponentImage> piece(pieces, pieces->GetBufferedRegion());
    Iterator k(core, core->GetBufferedRegion());
    Iterator e(enhancing, enhancing->GetBufferedRegion());
    Iterator n(nonEnhancing, nonEnhancing->GetBufferedRegion());
    for (; !piece.IsAtEnd(); ++piece, ++k, ++e, ++n)
    {
      const auto id = piece.Get();
      // The sign is tested before the cast, since a negative limit turned into an unsigned size
      // would be huge and remove every piece.
      const bool small = sizeLimit >= 0 && sizes[id] <= static_cast<std::size_t>(sizeLimit);
      if (id != 0 && small)
      {
        k.Set(0.0f);
      }
      // The core voxel has to be cleared before these products, which carry the removal over to
      // the two partial masks.
      e.Set(e.Get() * k.Get());
      n.Set(n.Get() * k.Get());
    }
  }
  return { core, enhancing, nonEnhancing };
}

ImagePointer DistanceMapOfMask(const ImagePointer& mask)
{
  RequireSameGrid(mask, "mask", mask, "mask");
  return NiftiDataManager().GetDistanceMap(mask);
}

ImagePointer DistanceMapOfLabel(const ImagePointer& labels, int label)
{
  RequireSameGrid(labels, "label map", labels, "label map");
  ImagePointer mask = NewImageLike(labels);
  ConstIterator in(labels, labels->GetBufferedRegion());
  Iterator out(mask, mask->GetBufferedRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    out.Set(in.Get() == static_cast<float>(label) ? 1.0f : 0.0f);
  }
  return DistanceMapOfMask(mask);
}

// Adds, voxel by voxel, the distance to the reference c to the distance to a and to b, and
// averages the 100 smallest sums of each. Distances of 3 and 4 give a sum of 7; the smallest sums
// come from voxels close to both structures.
std::vector<double> DistanceFeatures(const ImagePointer& a, const ImagePointer& b, const ImagePointer& c,
                                     bool clampNegative)
{
  RequireSameGrid(a, "first distance map", b, "second distance map");
  RequireSameGrid(a, "first distance map", c, "reference distance map");
  if (clampNegative)
  {
    for (const ImagePointer& map : { a, b, c })
    {
      // The clamping writes into the caller's maps, so they stay without negative values for later
      // uses.
      for (Iterator it(map, map->GetBufferedRegion()); !it.IsAtEnd(); ++it)
      {
        it.Set(std::max(it.Get(), 0.0f));
      }
    }
  }
  std::vector<double> sumsA;
  std::vector<double> sumsB;
  const std::size_t voxels = a->GetBufferedRegion().GetNumberOfPixels();
  sumsA.reserve(voxels);
  sumsB.reserve(voxels);
  ConstIterator itA(a, a->GetBufferedRegion());
  ConstIterator itB(b, b->GetBufferedRegion());
  ConstIterator itC(c, c->GetBufferedRegion());
  for (; !itA.IsAtEnd(); ++itA, ++itB, ++itC)
  {
    const float sumA = itA.Get() + itC.Get();
    const float sumB = itB.Get() + itC.Get();
    sumsA.push_back(sumA);
    sumsB.push_back(sumB);
  }
  constexpr std::size_t closest = 100;
  const double meanA = MeanOfSmallest(sumsA, closest);
  const double meanB = MeanOfSmallest(sumsB, closest);
  // The flag also swaps the order of the results, so code reading them by position has to know
  // which form was asked for.
  if (clampNegative)
  {
    return { meanB, meanA };
  }
  return { meanA, meanB };
}

// Compares two atlases over the core voxels, after scaling each to a maximum of 100 in place.
// Means of 40 and 20 with maxima of 90 and 60 give 20, 30, 2 and 1.5. Without a core voxel the
// differences are 0 and the ratios NaN.
std::vector<double> AtlasComparisonFeatures(const ImagePointer& labels, const ImagePointer& atlasP,
                                            const ImagePointer& atlasQ)
{
  RequireSameGrid(labels, "label map", atlasP, "first atlas");
  RequireSameGrid(labels, "label map", atlasQ, "second atlas");
  ScaleToHundred(atlasP);
  ScaleToHundred(atlasQ);

  double sumP = 0;
  double sumQ = 0;
  double maxP = 0;
  double maxQ = 0;
  std::size_t count = 0;
  ConstIterator label(labels, labels->GetBufferedRegion());
  ConstIterator p(atlasP, atlasP->GetBufferedRegion());
  ConstIterator q(atlasQ, atlasQ->GetBufferedRegion());
  for (; !label.IsAtEnd(); ++label, ++p, ++q)
  {
    if (!IsCore(label.Get()))
    {
      continue;
    }
    const double valueP = p.Get();
    const double valueQ = q.Get();
    // The first core voxel sets the maximum, so a core with only negative atlas values does not
    // report 0.
    maxP = count == 0 ? valueP : std::max(maxP, valueP);
    maxQ = count == 0 ? valueQ : std::max(maxQ, valueQ);
    sumP += valueP;
    sumQ += valueQ;
    ++count;
  }
  const double meanP = count == 0 ? 0.0 : sumP / static_cast<double>(count);
  const double meanQ = count == 0 ? 0.0 : sumQ / static_cast<double>(count);
  const std::vector<double> result = { meanP - meanQ, maxP - maxQ, meanP / meanQ, maxP / maxQ };
  std::cout << result[0] << " " << result[1] << " " << result[2] << " " << result[3] << std::endl;
  return result;
}

std::vector<double> RegionVoxelCounts(const ImagePointer& core, const ImagePointer& regions, int regionCount)
{
  RequireSameGrid(core, "tumour core mask", regions, "region template");
  // A negative region count gives an empty list, and the range test below then lets no voxel
  // through.
  std::vector<double> counts(static_cast<std::size_t>(std::max(regionCount, 0)), 0.0);
  ConstIterator k(core, core->GetBufferedRegion());
  ConstIterator r(regions, regions->GetBufferedRegion());
  for (; !k.IsAtEnd(); ++k, ++r)
  {
    const float region = k.Get() * r.Get();
    // The product is the region number inside the core and 0 outside. Range and wholeness are
    // checked before the value becomes an index; region 3 is counted in slot 2, and a NaN or 2.5
    // is passed over.
    if (region >= 1.0f && region <= static_cast<float>(regionCount) && std::nearbyint(region) == region)
    {
      ++counts[static_cast<std::size_t>(region) - 1];
    }
  }
  return counts;
}

// Shares refer to the counted voxels only, so core voxels outside the regions do not lower them:
// counts of 1 and 3 give 25 and 75. When all counts are 0 every share is NaN.
std::vector<double> Percentages(const std::vector<double>& counts)
{
  double total = 0;
  for (const double count : counts)
  {
    total += count;
  }
  std::vector<double> shares;
  shares.reserve(counts.size());
  for (const double count : counts)
  {
    shares.push_back(count * 100 / total);
  }
  return shares;
}

std::vector<double> RegionPercentageFeatures(const ImagePointer& labels, const ImagePointer& regions, int regionCount,
                                             int sizeLimit)
{
  RequireSameGrid(labels, "label map", regions, "region template");
  return Percentages(RegionVoxelCounts(TumorRegionMasks(labels, sizeLimit)[0], regions, regionCount));
}

// Goes from label to region to group; 0 stands for a label in no region.
int AtlasLabelGroup(int atlasLabel)
{
  const auto& table = LabelRegions();
  const auto found = table.find(atlasLabel);
  return found == table.end() ? 0 : RegionGroup(found->second);
}

// Works on masks already made by TumorRegionMasks and reads only the first, the core.
std::vector<double> AtlasRegionPercentageFeatures(const std::vector<ImagePointer>& masks,
                                                  const ImagePointer& atlasLabels)
{
  if (masks.empty())
  {
    throw std::invalid_argument("The tumour core mask is missing.");
  }
  RequireSameGrid(atlasLabels, "atlas label image", masks[0], "tumour core mask");
  constexpr std::size_t groupCount = 9; // the ninth group is empty; the models hold nine values
  std::vector<double> counts(groupCount, 0.0);
  ConstIterator k(masks[0], masks[0]->GetBufferedRegion());
  ConstIterator s(atlasLabels, atlasLabels->GetBufferedRegion());
  for (; !k.IsAtEnd(); ++k, ++s)
  {
    const float atlasLabel = s.Get();
    // Written as a negation so that a NaN is skipped too; the bound keeps the cast to int within
    // range.
    if (!(std::abs(atlasLabel) < 1e6f) || std::nearbyint(atlasLabel) != atlasLabel)
    {
      continue;
    }
    const int group = AtlasLabelGroup(static_cast<int>(atlasLabel));
    // Voxels outside the core or in no group give 0, which matches none of the groups from 1 up
    // and so stays out of the total.
    const float value = k.Get() * static_cast<float>(group);
    for (std::size_t g = 1; g <= groupCount; ++g)
    {
      if (value == static_cast<float>(g))
      {
        ++counts[g - 1];
      }
    }
  }
  return Percentages(counts);
}
} // namespace TumorRegionImages
