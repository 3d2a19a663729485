#pragma once

#include <string>
#include <vector>

// One entry of a run's region list: a whole region of interest, or one lattice
// point with the voxels of its window (patch). Indices are voxel indices of
// the mask.
template <class TImage>
struct RoiEntry
{
  using IndexType = typename TImage::IndexType;

  RoiEntry() { index.Fill(0); }

  // Label value of the region.
  int value = 0;
  // Region label; "_Full" is appended to whole regions in lattice mode and
  // "_Lattice" to lattice entries.
  std::string label;
  // Share of the lattice window that carries the region's value; 1 otherwise.
  float weight = 1.0f;
  // The entry's voxels, in the order they were found (none for a whole
  // region whose voxels the construction was told not to list).
  std::vector<IndexType> indices;
  // Lattice point (window centre); zero for whole regions.
  IndexType index;
  bool isLatticePoint = false;
};
