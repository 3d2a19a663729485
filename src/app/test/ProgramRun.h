#pragma once

#include <map>
#include <string>
#include <vector>

namespace tevra_testing
{
// What a program run left: its exit status (128 + signal when killed) and
// everything it wrote to its two streams.
struct ProgramRun
{
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program directly with its arguments (no shell) and extra
// environment variables, and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment = {});

// A copy of the Tevra executable in a scratch installation tree:
// <root>/bin/Tevra, <root>/Resources/bin/ and
// <root>/Resources/etc/cwlDefinitions/ (omitted when withDefinitionFolder is
// false). Returns the copied executable's path.
std::string CopyTevraIntoTree(const std::string& root, bool withDefinitionFolder = true);
} // namespace tevra_testing
