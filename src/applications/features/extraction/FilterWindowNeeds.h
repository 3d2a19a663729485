#pragma once

#include "FeatureParameterNames.h"

#include "itkSize.h"

#include <algorithm>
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

// The response values one Laws kernel leaves in a window ("valid"
// correlation: the window less 4 pixels on each axis).
inline long LawsResponseValues(const itk::Size<2>& size)
{
  return std::max(0L, static_cast<long>(size[0]) - 4) * std::max(0L, static_cast<long>(size[1]) - 4);
}
// The kurtosis of n values (fourth moment over the squared variance with
// divisor n - 1) is a constant for n up to 3: -7/3 for 3 values whatever they
// are, so Laws' statistics need at least 4 response values. The least square
// window of the lattice's odd sides that leaves them is 7 x 7 (9 values).
constexpr long LawsLeastResponseValues = 4;
constexpr long LawsLeastSquareWindow = 7;

// The power spectrum's slope is fitted over the square rings 1 .. min(W, H) / 2
// of the spectrum: two rings need a shorter side of 4 pixels; below it
// Beta is 0 / 0.
constexpr long PowerSpectrumWindowNeed = 4;

// The edge measure is summarised over every pixel of the window; its
// kurtosis needs at least 4 of them (a window 1 pixel wide has 1 or 3).
constexpr long EdgeEnhancementLeastPixels = 4;

inline bool WindowFits(const itk::Size<2>& size, long need)
{
  return static_cast<long>(size[0]) >= need && static_cast<long>(size[1]) >= need;
}

// The axis normal to the planes of a 3-D run's filter families: the Axis
// parameter's axis, z when it is not given.
inline unsigned int NormalAxis(FeaturePlaneAxis axis)
{
  switch (axis)
  {
    case FeaturePlaneAxis::X:
      return 0u;
    case FeaturePlaneAxis::Y:
      return 1u;
    case FeaturePlaneAxis::Z:
    case FeaturePlaneAxis::Unset:
      break;
  }
  return 2u;
}
