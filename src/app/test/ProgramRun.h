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

// A program started in the background, its two streams going to files.
struct StartedProgram
{
  int pid = -1;
  std::string outFile;
  std::string errFile;
};

// Starts a program as RunProgram does, without waiting for it; the variables
// named in removed are taken out of its environment.
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment = {},
                            const std::vector<std::string>& removed = {});

// Waits for a started program (after sending it SIGTERM when terminate is
// set) and collects what it left.
ProgramRun FinishProgram(const StartedProgram& started, bool terminate = false);

// The environment a running process was started with (as the kernel keeps it
// from its last exec), "NAME=value" each; empty when it cannot be read.
std::vector<std::string> StartEnvironmentOf(int pid);

// A copy of the Tevra executable in a scratch installation tree:
// <root>/bin/Tevra, <root>/Resources/bin/ and
// <root>/Resources/etc/cwlDefinitions/ (omitted when withDefinitionFolder is
// false). Returns the copied executable's path.
std::string CopyTevraIntoTree(const std::string& root, bool withDefinitionFolder = true);
} // namespace tevra_testing
