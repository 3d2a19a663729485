/*
 * Finds the run-time data folder by building an ordered list of candidate paths and taking the
 * first that exists. Building the list is separate from searching it, so a search can run for any
 * executable folder. A failed search shows a box and yields an empty text, which the caller has to
 * test for.
 */
#include "DataDirectory.h"

#include "FileSystem.h"
#include "MessageBoxes.h"
#include "TevraGlobals.h"

std::string findDataDirectory()
{
#ifdef TEVRA_SOURCE_DATA_DIR
  const std::string sourceDataFolder = TEVRA_SOURCE_DATA_DIR;
#else
  // Stays empty without the macro, so the list gets no source tree entry.
  const std::string sourceDataFolder;
#endif
  return findDataDirectory(dataDirectoryCandidates(exePath, sourceDataFolder));
}

std::vector<std::string> dataDirectoryCandidates(const std::string& executableFolder,
                                                 const std::string& sourceDataFolder)
{
  std::vector<std::string> candidates = { executableFolder + "../data/", executableFolder + "../../data/",
                                          executableFolder + "../Resources/data/" };
  if (!sourceDataFolder.empty())
  {
    // back() needs a non-empty text, which the test above ensures. "/src/data" becomes
    // "/src/data/".
    candidates.push_back(sourceDataFolder.back() == '/' ? sourceDataFolder : sourceDataFolder + "/");
  }
  return candidates;
}

std::string findDataDirectory(const std::vector<std::string>& candidates)
{
  for (const std::string& candidate : candidates)
  {
    if (orvel::exists(candidate))
    {
      return candidate;
    }
  }
  showModalMessage("Data Directory not found. Please re-install", nullptr, "Error");
  return std::string();
}
