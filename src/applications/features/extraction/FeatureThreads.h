#pragma once

#include "itkMultiThreaderBase.h"

#include <cstddef>
#include <functional>

// Runs work(0) .. work(count - 1) on ITK's threads when the items together
// cover enough voxels to gain from them, else in order on the calling
// thread: a lattice run computes thousands of small windows, side by side
// already, where handing each window's few rows to the thread pool costs
// more than it saves.
inline void ForEachItem(std::size_t count, std::size_t voxels, const std::function<void(std::size_t)>& work)
{
  constexpr std::size_t WorthThreads = std::size_t{ 1 } << 16;
  if (count <= 1 || voxels < WorthThreads)
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      work(i);
    }
    return;
  }
  auto threader = itk::MultiThreaderBase::New();
  threader->ParallelizeArray(
    0, count, [&work](itk::SizeValueType i) { work(static_cast<std::size_t>(i)); }, nullptr);
}
