/*
 * Reads, sets and removes variables in the environment of the running process through the C
 * library.
 */
#include "Environment.h"

#include "Text.h"

#include <cstdlib>
#include <exception>
#include <iostream>

namespace orvel
{
std::string getEnvironmentVariableValue(const std::string& name)
{
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

bool setEnvironmentVariable(const std::string& name, const std::string& value)
{
  try
  {
    // putenv keeps using the array itself, so it is never released.
    char* entry = constCharToChar(name + "=" + value);
    ::putenv(entry);
    return true;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Exception caught: " << error.what() << std::endl;
    return false;
  }
}

bool deleteEnvironmentVariable(const std::string& name)
{
  // unsetenv also succeeds for a name that was not set; an empty name or one containing '=' gives
  // false.
  return ::unsetenv(name.c_str()) == 0;
}
} // namespace orvel
