#include "FeatureParameterNames.h"

#include "FeatureParameterError.h"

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
  throw FeatureParameterError("Quantization_Extent", text, "The quantisation extent must be 'ROI' or 'Image'.");
}

const char* FeaturePlaneAxisName(FeaturePlaneAxis axis)
{
  switch (axis)
  {
    case FeaturePlaneAxis::X:
      return "x";
    case FeaturePlaneAxis::Y:
      return "y";
    case FeaturePlaneAxis::Z:
      return "z";
    case FeaturePlaneAxis::Unset:
      break;
  }
  return "";
}

FeaturePlaneAxis FeaturePlaneAxisFromText(const std::string& text)
{
  const std::string lower = LowerCase(text);
  for (const FeaturePlaneAxis axis :
       { FeaturePlaneAxis::Unset, FeaturePlaneAxis::X, FeaturePlaneAxis::Y, FeaturePlaneAxis::Z })
  {
    if (lower == FeaturePlaneAxisName(axis))
    {
      return axis;
    }
  }
  throw FeatureParameterError("Axis", text, "The axis must be 'x', 'y' or 'z' (any letter case).");
}

const char* TextureOffsetSelectorName(TextureOffsetSelector selector)
{
  switch (selector)
  {
    case TextureOffsetSelector::Combined:
      return "Combined";
    case TextureOffsetSelector::Average:
      return "Average";
    case TextureOffsetSelector::Individual:
      return "Individual";
    case TextureOffsetSelector::Unset:
      break;
  }
  return "";
}

TextureOffsetSelector TextureOffsetSelectorFromText(const std::string& text)
{
  for (const TextureOffsetSelector selector :
       { TextureOffsetSelector::Unset, TextureOffsetSelector::Combined, TextureOffsetSelector::Average,
         TextureOffsetSelector::Individual })
  {
    if (text == TextureOffsetSelectorName(selector))
    {
      return selector;
    }
  }
  throw FeatureParameterError("Offset", text, "The offset selector must be 'Combined', 'Average' or 'Individual'.");
}

ResamplingInterpolator ResamplingInterpolatorFromText(const std::string& parameter, const std::string& text)
{
  std::string name = text;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  using I = ResamplingInterpolator;
  const std::pair<const char*, I> words[] = { { "", I::Unset },           { "linear", I::Linear },
                                              { "bspline", I::BSpline },  { "bicubic", I::BSpline },
                                              { "nearest", I::Nearest },  { "nearestneighbor", I::Nearest },
                                              { "nearestlabel", I::NearestLabel } };
  for (const auto& [word, interpolator] : words)
  {
    if (name == word)
    {
      return interpolator;
    }
  }
  throw FeatureParameterError(parameter, text,
                              "The interpolator must be 'Linear', 'BSpline', 'Bicubic', 'Nearest', "
                              "'NearestNeighbor' or 'NearestLabel' (any letter case).");
}

bool RoundsResampledMask(const std::string& text)
{
  return text.find("Nearest") == std::string::npos;
}
