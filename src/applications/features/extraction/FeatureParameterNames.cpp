#include "FeatureParameterNames.h"

#include <algorithm>
#include <cctype>

const char FeatureFamilyNames[FeatureFamilyCount + 1][20] = {
  "Generic",       "Intensity", "Histogram",       "Volumetric",    "Morphologic", "GLCM",    "GLRLM",
  "GLSZM",         "NGTDM",     "NGLDM",           "LBP",           "Collage",     "Lattice", "FractalDimension",
  "GaborWavelets", "Laws",      "EdgeEnhancement", "PowerSpectrum", "FeatureMax"
};

const char FeatureParameterNames[FeatureParameterCount + 1][30] = { "Dimension",
                                                                    "Axis",
                                                                    "Radius",
                                                                    "Neighborhood",
                                                                    "Bins",
                                                                    "Bins_Min",
                                                                    "Directions",
                                                                    "Offset",
                                                                    "Range",
                                                                    "Window",
                                                                    "Step",
                                                                    "Boundary",
                                                                    "PatchBoundary",
                                                                    "Weight",
                                                                    "FullImage",
                                                                    "FMax",
                                                                    "Gamma",
                                                                    "Level",
                                                                    "ETA",
                                                                    "Epsilon",
                                                                    "Quantization_Extent",
                                                                    "Quantization_Type",
                                                                    "Resampling",
                                                                    "ResamplingInterpolator_Image",
                                                                    "ResamplingInterpolator_Mask",
                                                                    "SliceComputation",
                                                                    "NaNHandling",
                                                                    "LBPStyle",
                                                                    "Feret",
                                                                    "ParamMax" };

namespace
{
std::string LowerCase(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

QuantizationType QuantizationTypeFromText(const std::string& text, bool& recognised)
{
  const std::string lower = LowerCase(text);
  recognised = true;
  if (lower == "fixedbinnumber")
  {
    return QuantizationType::FixedBinNumber;
  }
  if (lower == "fixedbinsize")
  {
    return QuantizationType::FixedBinSize;
  }
  if (lower == "equal")
  {
    return QuantizationType::Equal;
  }
  recognised = false;
  return QuantizationType::FixedBinNumber;
}

QuantizationExtent QuantizationExtentFromText(const std::string& text)
{
  if (text.empty())
  {
    return QuantizationExtent::Unset;
  }
  if (text == "Image")
  {
    return QuantizationExtent::Image;
  }
  if (text == "ROI")
  {
    return QuantizationExtent::ROI;
  }
  return QuantizationExtent::Unknown;
}

ResamplingInterpolator ResamplingInterpolatorFromText(const std::string& text)
{
  const std::string lower = LowerCase(text);
  if (lower == "bspline")
  {
    return ResamplingInterpolator::BSpline;
  }
  if (lower.find("bicubic") != std::string::npos)
  {
    return ResamplingInterpolator::Bicubic;
  }
  if (lower.find("nearest") != std::string::npos)
  {
    return lower.find("nearestlabel") != std::string::npos ? ResamplingInterpolator::NearestLabel
                                                           : ResamplingInterpolator::NearestNeighbor;
  }
  return ResamplingInterpolator::Linear;
}
