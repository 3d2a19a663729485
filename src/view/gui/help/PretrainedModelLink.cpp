#include "PretrainedModelLink.h"

std::string pretrainedModelLink(const YAML::Node& links, const char* key)
{
  try
  {
    const YAML::Node model = links["inputs"][key]["Model"];
    return model && model.IsScalar() ? model.as<std::string>() : std::string();
  }
  catch (const YAML::Exception&)
  {
    return std::string();
  }
}
