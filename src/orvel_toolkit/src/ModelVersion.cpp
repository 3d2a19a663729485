#include "ModelVersion.h"

#include "ProgramVersion.h"
#include "Text.h"

#include <yaml-cpp/yaml.h>

namespace orvel
{
namespace
{
std::string requiredText(const YAML::Node& document, const char* key)
{
  const YAML::Node value = document[key];
  if (!value.IsDefined())
  {
    // The reader's own error for an entry that is not there.
    throw YAML::InvalidNode(std::string());
  }
  return value.as<std::string>();
}
} // namespace

int versionNumber(const std::string& versionText) { return std::stoi(replaceString(versionText, ".", "")); }

bool IsCompatible(const std::string& versionFile)
{
  const YAML::Node document = YAML::LoadFile(versionFile);
  // All three are read before any is converted, so a missing key is reported
  // before a bad value.
  const std::string versionText = requiredText(document, "Version");
  const std::string minimumText = requiredText(document, "Minimum");
  const std::string maximumText = requiredText(document, "Maximum");
  const int modelVersion = versionNumber(versionText);
  const int minimum = versionNumber(minimumText);
  const int maximum = versionNumber(maximumText);
  const int program = versionNumber(programVersion);
  return program == modelVersion || (minimum <= program && program <= maximum);
}
} // namespace orvel
