#pragma once

// A private folder for the fixtures of one benchmark run (mkdtemp under /tmp),
// removed when the program exits.

#include "FileSystem.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tevra_bench
{
inline std::string MakeScratchFolder(const std::string& name)
{
  std::string pattern = "/tmp/tevra-" + name + "-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
  {
    throw std::runtime_error("cannot make a scratch folder for the benchmarks");
  }
  return pattern;
}

// The one folder of this run; the name goes into the folder's name.
inline const std::string& ScratchFolder(const std::string& name)
{
  static const std::string folder = MakeScratchFolder(name);
  // Registered after the folder name exists, so it runs before the name goes.
  static const bool removedAtExit = std::atexit([] { orvel::removeDirectoryRecursively(folder); }) == 0;
  (void)removedAtExit;
  return folder;
}
} // namespace tevra_bench
