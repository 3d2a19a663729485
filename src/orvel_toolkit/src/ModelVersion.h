#pragma once

#include <string>

// Whether a trained model may be used by this program version. A model folder
// carries "VERSION.yaml", a map with the keys "Version" (the version the model
// was made with), "Minimum" and "Maximum" (the program versions that accept it).
namespace orvel
{
// A version text as a number: every "." removed, then the leading decimal
// digits read as a 32-bit integer (blanks and a sign allowed before them). So
// "1.8.2" and "1.8.2.Alpha.2" are 182, "1.10.0" is 1100 and "1.9" is 19: texts
// with different numbers of parts compare by their joined digits. Throws
// std::invalid_argument when no digit leads, std::out_of_range beyond 32 bits.
int versionNumber(const std::string& versionText);

// True when this program's version equals "Version" or lies between "Minimum"
// and "Maximum" (both included). Raises YAML::BadFile for a file that cannot
// be read, YAML::ParserException for one that is not YAML, YAML::InvalidNode
// (the reader's "invalid node; ..." text) for a missing key, and the errors of
// versionNumber for a value that is no version; nothing is caught inside.
bool IsCompatible(const std::string& versionFile);
} // namespace orvel
