/*
 * Turns a Bins value into the bin count and grey range of a texture matrix.
 * ComputeTextureQuantization validates the value, applies a fixed lower edge if there is one, and
 * then reads Bins as a count or, for FixedBinSize, as a width that FixedBinSizeBinCount converts.
 */
#include "TextureQuantization.h"

#include "FeatureParameterError.h"
#include "NumberText.h"

#include <cmath>
#include <string>

unsigned int FixedBinSizeBinCount(float minimum, float maximum, float binWidth)
{
  // A range of 0 to 100 with width 30 gives 3.33, cut to 3 bins.
  const float count = (maximum - minimum) / binWidth;
  if (!(count >= 1)) // also NaN and negative ranges
  {
    return 1;
  }
  // Converting a float beyond the unsigned range is undefined, so the count saturates; the
  // caller's limit then rejects it.
  if (count >= static_cast<float>(std::numeric_limits<unsigned int>::max()))
  {
    return std::numeric_limits<unsigned int>::max();
  }
  return static_cast<unsigned int>(count);
}

TextureQuantization ComputeTextureQuantization(QuantizationType quantizationType, int binsParameter,
                                               float& quantizationMinimum, float quantizationMaximum, float binsMinimum)
{
  if (binsParameter < 1)
  {
    throw FeatureParameterError("Bins", std::to_string(binsParameter), "Bins need to be at least 1.");
  }
  // Done before the switch, so the caller's minimum changes for every quantization type.
  if (binsMinimum != BinsMinimumUnset)
  {
    quantizationMinimum = binsMinimum;
  }
  TextureQuantization quantization;
  switch (quantizationType)
  {
    case QuantizationType::FixedBinNumber:
      quantization.bins = static_cast<unsigned int>(binsParameter);
      quantization.minimum = quantizationMinimum;
      quantization.maximum = quantizationMaximum;
      quantization.rangeGiven = true;
      break;
    case QuantizationType::FixedBinSize:
      quantization.bins =
        FixedBinSizeBinCount(quantizationMinimum, quantizationMaximum, static_cast<float>(binsParameter));
      // Width 1 over 0 to 10000 asks for 10000 bins, above the limit of 8192, and throws.
      if (quantization.bins > MaximumTextureBins)
      {
        throw FeatureParameterError("Bins", std::to_string(binsParameter),
                                    "A bin width of " + std::to_string(binsParameter) + " over the range " +
                                      NumberText::Default(quantizationMinimum) + " to " +
                                      NumberText::Default(quantizationMaximum) + " gives " +
                                      std::to_string(quantization.bins) + " bins; at most " +
                                      std::to_string(MaximumTextureBins) + " fit the texture matrices in memory.");
      }
      quantization.minimum = quantizationMinimum;
      quantization.maximum = quantizationMaximum;
      quantization.rangeGiven = true;
      break;
    case QuantizationType::Equal:
      quantization.bins = static_cast<unsigned int>(binsParameter);
      break;
    // Keeps the default of 10 bins; the Bins value is checked but not used.
    case QuantizationType::Unset:
      break;
  }
  return quantization;
}
