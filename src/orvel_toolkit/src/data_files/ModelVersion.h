#pragma once

#include <string>
#include <vector>

// Whether a trained model may be used by this program version. A model folder
// carries "VERSION.yaml", a map with the keys "Version" (the version the model
// was made with), "Minimum" and "Maximum" (the program versions that accept it).
namespace orvel
{
// The numeric components of a version text, split at '.': "1.8.2" and
// "1.8.2.Alpha.2" are {1, 8, 2}, "1.10" is {1, 10}. Blanks may lead; the
// components end at the first part that does not start with a digit and after
// a part with a suffix ("2rc1" gives 2). Throws std::invalid_argument when no
// digit leads, std::out_of_range for a component beyond 32 bits.
std::vector<int> versionComponents(const std::string& versionText);

// -1, 0 or 1 as the first version is older than, equal to or newer than the
// second, comparing component by component; missing components count as 0
// ("2" equals "2.0", "1.10" is newer than "1.9").
int compareVersions(const std::string& first, const std::string& second);

// True when this program's version equals "Version" or lies between "Minimum"
// and "Maximum" (both included). Raises YAML::BadFile for a file that cannot
// be read, YAML::ParserException for one that is not YAML, YAML::InvalidNode
// (the reader's "invalid node; ..." text) for a missing key, and the errors of
// versionComponents for a value that is no version; nothing is caught inside.
bool IsCompatible(const std::string& versionFile);
} // namespace orvel
