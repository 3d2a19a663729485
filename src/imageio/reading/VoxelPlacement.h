#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Where a read puts each stored voxel in the buffer it fills: stored voxel
// (i, j, k, t) goes to first + i step[0] + j step[1] + k step[2] + t step[3].
// The stored order has the steps 1, nx, nx ny, nx ny nz and first 0; an axis
// read in reverse has a negative step, and first is then the place of the
// stored voxel 0; exchanged axes exchange their steps.
struct VoxelPlacement
{
  std::ptrdiff_t first = 0;
  std::array<std::ptrdiff_t, 4> step{};

  // The stored order of an image of the given size (up to four axes; the
  // axes not given count as one voxel long).
  static VoxelPlacement StoredOrder(const std::vector<std::size_t>& size)
  {
    VoxelPlacement placement;
    std::ptrdiff_t stride = 1;
    for (std::size_t axis = 0; axis < placement.step.size(); ++axis)
    {
      placement.step[axis] = stride;
      stride *= static_cast<std::ptrdiff_t>(axis < size.size() ? size[axis] : 1);
    }
    return placement;
  }
};
