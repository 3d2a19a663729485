/*
 * Reads download addresses out of a parsed links file, giving an empty string where a node is
 * absent or has the wrong shape.
 */
#include "PretrainedModelLink.h"

namespace
{
std::string trimmed(const std::string& text)
{
  const auto first = text.find_first_not_of(" \t\r\n");
  // For "  ab " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
} // namespace

std::string downloadLink(const YAML::Node& links, const std::string& entry)
{
  try
  {
    const YAML::Node inputs = links["inputs"];
    if (!inputs || !inputs.IsMap())
    {
      return std::string();
    }
    const YAML::Node node = inputs[entry];
    if (!node || !node.IsMap() || !node["Data"] || !node["Data"].IsScalar())
    {
      return std::string();
    }
    const std::string link = trimmed(node["Data"].as<std::string>());
    // Compared after trimming, so " N.A. " also counts as no address.
    return link == "N.A." ? std::string() : link;
  }
  catch (const std::exception&)
  {
    return std::string();
  }
}

std::string pretrainedModelLink(const YAML::Node& links, const char* key)
{
  try
  {
    // Indexing a missing node throws, so an absent "inputs" or key ends in the catch below.
    const YAML::Node model = links["inputs"][key]["Model"];
    return model && model.IsScalar() ? model.as<std::string>() : std::string();
  }
  catch (const YAML::Exception&)
  {
    return std::string();
  }
}
