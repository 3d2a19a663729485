#pragma once

#include <string>

// The values each parameter of the feature table may hold. A value must fit
// the parameter's own rule (what the family code can use: a whole number, a
// real number or one of a list of words, within limits) and, when its row
// declares them, the row's "Type" ("Int", "Real") and "Range" (two bounds
// such as "(1:10)", inclusive, or words such as "[ROI:Image]"): the limits the
// advanced dialog's editors hold a user to. Values are read in the C
// notation; blanks around a value are allowed, nothing else.

// Largest neighbourhood radius in voxels, whether given in voxels or in
// millimetres (the local binary pattern cannot use more).
constexpr int MaximumRadiusVoxels = 64;

// Most voxels a resampled grid may hold (512 MiB of single-precision values
// per image); a finer resampling is refused before any work.
constexpr long long MaximumResampledVoxels = 512LL * 512LL * 512LL;

// Throws FeatureParameterError (parameter, value, what is wrong) when the
// value breaks the parameter's rule or its row's declaration. Bins and Radius
// are checked against the declaration only here: their grammar belongs to
// ParseBinsValue and ParseRadiusValue. Unknown parameter names have no rule
// of their own. Quantization_Type refuses numbers; an unknown word falls
// back (see QuantizationTypeFromText) and is not refused here.
void CheckFeatureParameter(const std::string& family, const std::string& name, const std::string& value,
                           const std::string& declaredType, const std::string& declaredRange, unsigned int dimension);

// The allowed values in words, for messages: "a whole number from 1 to 10",
// "one of 'ROI', 'Image'", with the row's declaration added when it has one.
std::string AllowedFeatureParameterValues(const std::string& family, const std::string& name,
                                          const std::string& declaredType, const std::string& declaredRange,
                                          unsigned int dimension);

// A whole text (blanks around it allowed) that is an optional sign and
// decimal digits, within the range of long long.
bool ReadWholeNumber(const std::string& text, long long& number);

// A whole text (blanks around it allowed) that is a finite decimal number in
// the C notation ("2", "-0.5", "1e3"); not "inf", "nan", hexadecimal or "7x".
bool ReadRealNumber(const std::string& text, double& number);

// For a flag or boundary word written otherwise than its plain form ("true",
// "1.0", "roi"), which stored parameter files hold and which is read as such
// files have always been read: a note saying how it was read and what to
// write instead; empty for the plain forms and every other parameter.
std::string FlagReadingNote(const std::string& family, const std::string& name, const std::string& value);
