#pragma once

#include <string>

// The interpolation of the resampling step, as the parameters
// "ResamplingInterpolator_Image" and "ResamplingInterpolator_Mask" name it
// (in any letter case): "Linear"; "BSpline" or "Bicubic", a cubic B-spline;
// "Nearest" or "NearestNeighbor", nearest neighbour; "NearestLabel", label
// voting (each label smoothed by a Gaussian of sigma = spacing x sqrt(3), the
// strongest label wins, lowest label on ties). Unset: no value was given, and
// the resampling is linear.
enum class ResamplingInterpolator
{
  Unset,
  Linear,
  BSpline,
  Nearest,
  NearestLabel
};

// The interpolator a parameter value names (the empty value is Unset); any
// other text throws FeatureParameterError naming the parameter and quoting
// the value.
ResamplingInterpolator ResamplingInterpolatorFromText(const std::string& parameter, const std::string& text);

// Whether a mask resampled with the interpolator this value names has its
// values rounded to whole numbers afterwards, as stored parameter files have
// always been read: every value except those written with "Nearest" in that
// letter case ("Nearest", "NearestNeighbor", "NearestLabel"), so lower-case
// "nearest" resamples by nearest neighbour and then rounds halves upward.
bool RoundsResampledMask(const std::string& text);
