#pragma once

#include "FeatureParameterError.h"

#include <string>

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
inline const char* TextureOffsetSelectorName(TextureOffsetSelector selector)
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

// The selector a parameter value names: one of the three words exactly as
// written above (the empty value is Unset); any other text throws
// FeatureParameterError naming the Offset parameter and quoting the value.
inline TextureOffsetSelector TextureOffsetSelectorFromText(const std::string& text)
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
