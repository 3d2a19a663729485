#pragma once

#include <string>

// The process environment.
namespace orvel
{
// Value of an environment variable; empty when it is not set.
std::string getEnvironmentVariableValue(const std::string& name);

// Sets name=value in the process environment (seen by programs started
// afterwards); false when the name is empty or holds '='.
bool setEnvironmentVariable(const std::string& name, const std::string& value);

// Removes the variable from the environment of this process and of the
// programs it starts.
// Kept for scripts and programs outside Tevra that link the toolkit.
bool deleteEnvironmentVariable(const std::string& name);
} // namespace orvel
