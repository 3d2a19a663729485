#pragma once

#include <string>

// The fixed vocabulary of the feature parameter table: family names, parameter
// names and the enumerations their values select.
//
// The family index order is also the order in which a run computes the
// families; the last entry of each table is its count, not a name in use.

enum class FeatureFamily : int
{
  Generic = 0,
  Intensity,
  Histogram,
  Volumetric,
  Morphologic,
  GLCM,
  GLRLM,
  GLSZM,
  NGTDM,
  NGLDM,
  LBP,
  Collage,
  Lattice,
  FractalDimension,
  GaborWavelets,
  Laws,
  EdgeEnhancement,
  PowerSpectrum,
  FeatureMax
};

enum class FeatureParameter : int
{
  Dimension = 0,
  Axis,
  Radius,
  Neighborhood,
  Bins,
  Bins_Min,
  Directions,
  Offset,
  Range,
  Window,
  Step,
  Boundary,
  PatchBoundary,
  Weight,
  FullImage,
  FMax,
  Gamma,
  Level,
  ETA,
  Epsilon,
  Quantization_Extent,
  Quantization_Type,
  Resampling,
  ResamplingInterpolator_Image,
  ResamplingInterpolator_Mask,
  SliceComputation,
  NaNHandling,
  LBPStyle,
  Feret,
  ParamMax
};

// Zero-padded name slots, indexed by FeatureFamily and FeatureParameter.
constexpr int FeatureFamilyCount = static_cast<int>(FeatureFamily::FeatureMax);
constexpr int FeatureParameterCount = static_cast<int>(FeatureParameter::ParamMax);
extern const char FeatureFamilyNames[FeatureFamilyCount + 1][20];
extern const char FeatureParameterNames[FeatureParameterCount + 1][30];

inline const char* FeatureFamilyName(FeatureFamily family)
{
  return FeatureFamilyNames[static_cast<int>(family)];
}
// The family a table's family name stands for, matched exactly; false for a
// name no family has.
bool FeatureFamilyNamed(const std::string& name, FeatureFamily& family);
inline const char* FeatureParameterName(FeatureParameter parameter)
{
  return FeatureParameterNames[static_cast<int>(parameter)];
}

// Grey-level binning of the histogram and texture families, as the parameter
// Quantization_Type names it (Unset while the table gave none).
enum class QuantizationType
{
  Unset,
  FixedBinNumber,
  FixedBinSize,
  Equal
};

// Whose intensity range the quantisation uses: the whole region ("Image") or
// the current sample, a region or a lattice window ("ROI"). Matched exactly.
enum class QuantizationExtent
{
  Unset,
  Image,
  ROI
};

// The binning a Quantization_Type text names, letter case ignored. For any
// other text recognised is false and the answer FixedBinNumber, the
// documented default.
QuantizationType QuantizationTypeFromText(const std::string& text, bool& recognised);
// The extent a Quantization_Extent value names, "Image" or "ROI" exactly (the
// empty value is Unset); any other text throws FeatureParameterError naming
// the parameter and quoting the value.
QuantizationExtent QuantizationExtentFromText(const std::string& text);

// The axis normal to the planes of a 3-D run's filter families, as the "Axis"
// parameter names it: "x", "y" or "z" in any letter case. Unset: the table
// gave no value, and the planes are normal to z.
enum class FeaturePlaneAxis
{
  Unset,
  X,
  Y,
  Z
};

// The parameter's word ("x", "y", "z", as the shipped presets write it);
// empty for Unset.
const char* FeaturePlaneAxisName(FeaturePlaneAxis axis);
// The axis a parameter value names, letter case ignored (the empty value is
// Unset); any other text throws FeatureParameterError naming the Axis
// parameter and quoting the value.
FeaturePlaneAxis FeaturePlaneAxisFromText(const std::string& text);

// How the co-occurrence and run-length families treat the offsets of a
// region, as the "Offset" parameter names it:
// - Combined: one matrix over all offsets at once;
// - Average: one matrix per offset, each feature the mean over the offsets;
// - Individual: one matrix per offset, names ending "_Offset_<position>".
// Unset: the parameter table gave no offset row.
enum class TextureOffsetSelector
{
  Unset,
  Combined,
  Average,
  Individual
};

// The parameter's word ("Combined", "Average", "Individual"); empty for Unset.
const char* TextureOffsetSelectorName(TextureOffsetSelector selector);
// The selector a parameter value names: one of the three words exactly as
// written above (the empty value is Unset); any other text throws
// FeatureParameterError naming the Offset parameter and quoting the value.
TextureOffsetSelector TextureOffsetSelectorFromText(const std::string& text);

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
