#include "Environment.h"

#include <cstdlib>

namespace orvel
{
std::string getEnvironmentVariableValue(const std::string& name)
{
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

bool setEnvironmentVariable(const std::string& name, const std::string& value)
{
  // setenv copies both texts; a name that is empty or holds '=' is refused.
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool deleteEnvironmentVariable(const std::string& name)
{
  return ::unsetenv(name.c_str()) == 0;
}
} // namespace orvel
