/*
 * Translates between the words of the parameter table and the enumerations a run works with.
 * Family names are found in a table whose row numbers are the enumerator values, while axis and
 * offset words sit in pair tables that serve both reading and writing. An unknown word is answered
 * in one of three ways: a false result for a family, a cleared flag with a default for the binning
 * type, and a FeatureParameterError quoting the text for the extent, axis, offset and
 * interpolator. The tables are constant, and no call leaves state behind for the next.
 */
#include "FeatureParameterNames.h"

#include "FeatureParameterError.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

// A row's position is its enumerator's value, and nothing checks the match: a family added to the
// enumeration needs its row at the same place here, or the names after it shift. Rows missing at
// the end would compile as empty names. A slot holds 19 characters and the closing zero.
const char FeatureFamilyNames[FeatureFamilyCount + 1][20] = {
  "Generic",       "Intensity", "Histogram",       "Volumetric",    "Morphologic", "GLCM",    "GLRLM",
  "GLSZM",         "NGTDM",     "NGLDM",           "LBP",           "Collage",     "Lattice", "FractalDimension",
  "GaborWavelets", "Laws",      "EdgeEnhancement", "PowerSpectrum", "FeatureMax"
};

// Rows follow FeatureParameter in the same way. The longest name, ResamplingInterpolator_Image,
// takes 28 characters and the closing zero, which leaves one spare character of the 30.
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
// Works on its own copy, so the caller keeps the text as written and can quote it in an error.
std::string LowerCase(std::string text)
{
  // Characters pass as unsigned char because std::tolower is undefined for most negative values,
  // which a plain char can hold for letters outside ASCII.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A value's word in a table of { value, word } pairs; empty when it has none.
template <class TEnum, std::size_t N>
const char* WordOf(const std::pair<TEnum, const char*> (&words)[N], TEnum value)
{
  for (const auto& [known, word] : words)
  {
    if (known == value)
    {
      return word;
    }
  }
  // Unset has the empty word as well, so an empty result does not tell a value without a row from
  // Unset.
  return "";
}

// The value whose word is the text; false when no word is.
template <class TEnum, std::size_t N>
bool ValueOf(const std::pair<TEnum, const char*> (&words)[N], const std::string& text, TEnum& value)
{
  for (const auto& [known, word] : words)
  {
    if (text == word)
    {
      value = known;
      return true;
    }
  }
  // The output value is untouched on this path, so what the caller put in it before the search
  // remains.
  return false;
}

// The words of the Axis and Offset parameters; the empty word is Unset.
constexpr std::pair<FeaturePlaneAxis, const char*> AxisWords[] = {
  { FeaturePlaneAxis::Unset, "" }, { FeaturePlaneAxis::X, "x" }, { FeaturePlaneAxis::Y, "y" },
  { FeaturePlaneAxis::Z, "z" }
};
// These words are compared as written, so their capitals count. The axis words above must stay in
// lower case, because their reader lowers the text before the search.
constexpr std::pair<TextureOffsetSelector, const char*> OffsetWords[] = {
  { TextureOffsetSelector::Unset, "" },
  { TextureOffsetSelector::Combined, "Combined" },
  { TextureOffsetSelector::Average, "Average" },
  { TextureOffsetSelector::Individual, "Individual" }
};
} // namespace

bool FeatureFamilyNamed(const std::string& name, FeatureFamily& family)
{
  // Stops before the closing row, so the text "FeatureMax" is not accepted as a family.
  for (int index = 0; index < FeatureFamilyCount; ++index)
  {
    if (name == FeatureFamilyNames[index])
    {
      family = static_cast<FeatureFamily>(index);
      return true;
    }
  }
  return false;
}

QuantizationType QuantizationTypeFromText(const std::string& text, bool& recognised)
{
  const std::string lower = LowerCase(text);
  // Set first and cleared only when no word matches, so the caller's earlier flag never matters.
  // Empty text also falls through to the end: it gives false and FixedBinNumber, not Unset.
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
  // Letter case is not folded here: "image" or "roi" ends in the exception below.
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
  return WordOf(AxisWords, axis);
}

FeaturePlaneAxis FeaturePlaneAxisFromText(const std::string& text)
{
  FeaturePlaneAxis axis = FeaturePlaneAxis::Unset;
  // Empty text matches the Unset row, so only a non-empty text without a row reaches the throw.
  // "Y" is lowered to "y" and gives Y; a refused text is quoted in its original spelling.
  if (ValueOf(AxisWords, LowerCase(text), axis))
  {
    return axis;
  }
  throw FeatureParameterError("Axis", text, "The axis must be 'x', 'y' or 'z' (any letter case).");
}

const char* TextureOffsetSelectorName(TextureOffsetSelector selector)
{
  return WordOf(OffsetWords, selector);
}

TextureOffsetSelector TextureOffsetSelectorFromText(const std::string& text)
{
  TextureOffsetSelector selector = TextureOffsetSelector::Unset;
  if (ValueOf(OffsetWords, text, selector))
  {
    return selector;
  }
  throw FeatureParameterError("Offset", text, "The offset selector must be 'Combined', 'Average' or 'Individual'.");
}

// Two parameters share this reader, so the caller passes the name that an error should carry.
ResamplingInterpolator ResamplingInterpolatorFromText(const std::string& parameter, const std::string& text)
{
  std::string name = text;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  using I = ResamplingInterpolator;
  // The word comes first here, the reverse of the pair tables above, as several words lead to one
  // value: "Bicubic" is lowered to "bicubic" and gives BSpline, as "BSpline" does. A word added
  // here must be in lower case to be found.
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
  // Needs the text as the table wrote it: in a lowered copy "Nearest" would no longer be found,
  // and the answer would turn to true. Empty text gives true, in line with the default of
  // m_RoundResampledMask.
  return text.find("Nearest") == std::string::npos;
}
