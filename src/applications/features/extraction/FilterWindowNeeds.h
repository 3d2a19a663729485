#pragma once

#include "itkSize.h"

#include <algorithm>
#include <cctype>
#include <string>

// The least 2-D windows the filter families compute on, in pixels a side, and
// the plane a 3-D run computes them in.

// Gabor wavelets of a radius (the kernel's side in pixels) need a window of
// the radius plus two pixels a side; a smaller window is skipped.
inline long GaborWindowNeed(int radius)
{
  return static_cast<long>(radius) + 2;
}

// Laws' 5 x 5 kernels leave no response pixel in a smaller window.
constexpr long LawsWindowNeed = 5;

inline bool WindowFits(const itk::Size<2>& size, long need)
{
  return static_cast<long>(size[0]) >= need && static_cast<long>(size[1]) >= need;
}

// The axis normal to the planes of a 3-D run's filter families: the Axis
// parameter ("x", "y" or "z" in any letter case), z when it is not given.
inline unsigned int NormalAxis(std::string axis)
{
  std::transform(axis.begin(), axis.end(), axis.begin(), [](unsigned char c) { return std::tolower(c); });
  return axis == "x" ? 0u : axis == "y" ? 1u : 2u;
}
