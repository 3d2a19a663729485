#pragma once

#include "FeatureParameterNames.h"

#include <limits>

// What a run hands the co-occurrence and run-length objects for one Bins value:
// the number of grey-level bins and the grey-value range to split.
struct TextureQuantization
{
  unsigned int bins = 10;
  float minimum = 0;
  float maximum = 0;
  // False for Equal (and Unset): the matrix filter keeps its own range.
  bool rangeGiven = false;
};

// Most grey-level bins of a texture family. The co-occurrence and run-length
// matrices hold bins x bins counts of 8 bytes: 8192 bins make 512 MiB per
// matrix, and a larger count would not fit in memory (nor finish).
constexpr unsigned int MaximumTextureBins = 8192;

// Bin counts a run allows whatever the size of its regions; above it a count
// must not exceed the voxels of the largest sample (its bins would stay
// empty while the matrices grow with the square of the count).
constexpr unsigned int AlwaysAllowedBins = 256;

// The Bins_Min value that means "no fixed lower bin edge".
constexpr float BinsMinimumUnset = std::numeric_limits<float>::max();

// Bins of width binWidth over [minimum, maximum], truncated toward zero, and
// never fewer than one: a flat region (maximum == minimum), or a width larger
// than the range, still gives one bin.
unsigned int FixedBinSizeBinCount(float minimum, float maximum, float binWidth);

// The quantisation table of the texture families. quantizationType is the
// binning the Quantization_Type parameter names;
// binsParameter is the Bins value (a bin width for fixed bin size);
// binsMinimum, unless BinsMinimumUnset, replaces the range minimum, and the
// replacement is written back to quantizationMinimum because later families
// of the same sample use it too.
TextureQuantization ComputeTextureQuantization(QuantizationType quantizationType, int binsParameter,
                                               float& quantizationMinimum, float quantizationMaximum,
                                               float binsMinimum);
