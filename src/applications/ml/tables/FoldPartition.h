#pragma once

#include <cstddef>
#include <utility>

// Positions [first, last) of the test block of one fold when n samples are
// dealt into k folds: fold i holds positions i*n/k to (i+1)*n/k - 1, so every
// sample is tested exactly once and fold sizes differ by at most one.
inline std::pair<std::size_t, std::size_t> FoldTestBlock(std::size_t samples, std::size_t folds, std::size_t fold)
{
  return { fold * samples / folds, (fold + 1) * samples / folds };
}
