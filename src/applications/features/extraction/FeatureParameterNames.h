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
inline const char* FeatureParameterName(FeatureParameter parameter)
{
  return FeatureParameterNames[static_cast<int>(parameter)];
}

// Grey-level binning of the histogram and texture families; the stored code is
// the value of the parameter Quantization_Type (-1 while unset).
enum class QuantizationType : int
{
  Unset = -1,
  FixedBinNumber = 0,
  FixedBinSize = 1,
  Equal = 2
};

// Whose intensity range the quantisation uses: the whole region ("Image") or
// the current sample, a region or a lattice window ("ROI"). Matched exactly.
enum class QuantizationExtent
{
  Unset,
  Image,
  ROI,
  Unknown
};

// Code of a Quantization_Type text, letter case ignored. For any other text
// recognised is false and the answer FixedBinNumber, the documented default.
QuantizationType QuantizationTypeFromText(const std::string& text, bool& recognised);
QuantizationExtent QuantizationExtentFromText(const std::string& text);
