#pragma once

#include <functional>
#include <string>
#include <vector>

namespace launchers
{
// Where an application finds its outside program and how it starts it: the
// caller counts and logs the runs (see runCountedProgram).
struct ToolProgram
{
  // Not an executable file: the application does the work in-process where it can.
  std::string path;
  // Starts the program with an argument vector and waits; 0 when it exited with 0.
  std::function<int(const std::string& program, const std::vector<std::string>& arguments)> run;
  // The daily log; empty for none.
  std::string logFile;

  bool Installed() const;
  void Log(const std::string& text) const;
};
} // namespace launchers
