#pragma once

#include "DescriptiveStatistics.h"
#include "FeatureOffsets.h"
#include "FeatureParameterNames.h"
#include "FeatureParameters.h"

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

// What a feature extraction run knows before it computes its first entry:
// every family's parameters (the general values plus the family's rows), the
// texture offsets, how far the families read beyond a region, and the
// whole-region statistics the "Image" quantisation extent needs. Made once
// per run by the planning step from the parameter table, the entries and the
// resampled grid; read (never changed) by the steps that prepare the entries
// and compute the families, on all cores.
template <class TImage>
struct FeatureRunPlan
{
  static constexpr unsigned int Dimension = TImage::ImageDimension;
  using OffsetSets = std::vector<OffsetVectorPointer<Dimension>>;

  // The values after the general families (Lattice, Generic) were read.
  FeatureParameters general;
  // Every family's values, for every family of the table, enabled or not.
  std::map<FeatureFamily, FeatureParameters> families;
  // The offset sets of each enabled texture family and radius: set 0 for the
  // whole region, in 3-D then the X, Y and Z sets of the slice computations.
  std::map<std::pair<FeatureFamily, int>, OffsetSets> offsets;
  // The crop margin of whole regions, in voxels: the farthest any enabled
  // family reads from a region voxel, and one more.
  long margin = 1;
  // Some enabled family computes on the largest slice of each axis (3-D).
  bool sliceMasksWanted = false;
  // With the "Image" quantisation extent, the statistics of each whole
  // region per image (image index -> ROI value -> statistics); else empty.
  std::vector<std::map<int, DescriptiveStatistics<float>>> regionStatistics;
  // Pixels of the whole resampled grid when only a box of it was resampled;
  // 0 otherwise.
  std::size_t wholeGridPixels = 0;
  // The lattice as the entries were built: on, and its window in voxels.
  bool lattice = false;
  typename TImage::SizeType latticeWindowSize{};
  // Radius in world units for the families given a radius of -1.
  float radiusWorld = 0;

  const FeatureParameters& Family(FeatureFamily family) const { return families.at(family); }

  // With the "Image" extent, the statistics of the region of this value on
  // this image; else none.
  const DescriptiveStatistics<float>* WholeRegionStatistics(std::size_t imageIndex, int value) const
  {
    if (imageIndex >= regionStatistics.size())
    {
      return nullptr;
    }
    const auto found = regionStatistics[imageIndex].find(value);
    return found != regionStatistics[imageIndex].end() ? &found->second : nullptr;
  }
};
