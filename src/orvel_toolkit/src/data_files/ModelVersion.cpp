#include "ModelVersion.h"

#include "ProgramVersion.h"
#include "Text.h"

#include <algorithm>
#include <stdexcept>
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

std::vector<int> versionComponents(const std::string& versionText)
{
  std::vector<int> components;
  const std::vector<std::string> parts = stringSplit(versionText, ".");
  for (std::size_t i = 0; i < parts.size(); ++i)
  {
    const std::string& part = parts[i];
    // Leading blanks only before the first number; a part that does not
    // start with a digit (a suffix such as "Alpha") ends the number.
    std::size_t start = 0;
    if (i == 0)
    {
      while (start < part.size() && (part[start] == ' ' || part[start] == '\t'))
      {
        ++start;
      }
    }
    if (start >= part.size() || part[start] < '0' || part[start] > '9')
    {
      break;
    }
    std::size_t end = start;
    while (end < part.size() && part[end] >= '0' && part[end] <= '9')
    {
      ++end;
    }
    components.push_back(std::stoi(part.substr(start, end - start))); // throws std::out_of_range
    if (end < part.size())
    {
      break; // "2rc1": the number ends with its digits
    }
  }
  if (components.empty())
  {
    throw std::invalid_argument("'" + versionText + "' is no version number");
  }
  return components;
}

int compareVersions(const std::string& first, const std::string& second)
{
  std::vector<int> a = versionComponents(first);
  std::vector<int> b = versionComponents(second);
  // Missing components are 0: "2" is "2.0".
  const std::size_t length = std::max(a.size(), b.size());
  a.resize(length, 0);
  b.resize(length, 0);
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsCompatible(const std::string& versionFile)
{
  const YAML::Node document = YAML::LoadFile(versionFile);
  // All three are read before any is converted, so a missing key is reported
  // before a bad value.
  const std::string versionText = requiredText(document, "Version");
  const std::string minimumText = requiredText(document, "Minimum");
  const std::string maximumText = requiredText(document, "Maximum");
  // Every value is converted before any comparison, so a bad one is always
  // reported.
  versionComponents(versionText);
  versionComponents(minimumText);
  versionComponents(maximumText);
  return compareVersions(programVersion, versionText) == 0 ||
         (compareVersions(minimumText, programVersion) <= 0 && compareVersions(programVersion, maximumText) <= 0);
}
} // namespace orvel
