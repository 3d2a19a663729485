#pragma once

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cstddef>

// Runs work(first, last) over [0, count) cut into runs of chunkSize items, on
// the image toolkit's threads. Each item lies in exactly one run and every run
// goes through its items in ascending order, so a per-item result does not
// depend on the number of threads. work must not throw.
template <class Work>
void ForEachChunk(std::size_t count, std::size_t chunkSize, Work&& work)
{
  if (count == 0)
  {
    return;
  }
  chunkSize = std::max<std::size_t>(chunkSize, 1);
  const std::size_t chunks = (count + chunkSize - 1) / chunkSize;
  if (chunks == 1)
  {
    work(std::size_t{ 0 }, count);
    return;
  }
  itk::MultiThreaderBase::New()->ParallelizeArray(
    0, static_cast<itk::SizeValueType>(chunks),
    [&work, count, chunkSize](itk::SizeValueType chunk)
    {
      const std::size_t first = static_cast<std::size_t>(chunk) * chunkSize;
      work(first, std::min(count, first + chunkSize));
    },
    nullptr);
}
