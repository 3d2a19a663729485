#pragma once

#include <string>
#include <vector>

// The folder of run-time data files (links file, style sheet, icons, presets).

// The first existing of "../data/", "../../data/" and "../Resources/data/"
// beside the executable, then the "data/" folder of the source tree the
// program was built from. Returned as built (not normalised), ending in '/'.
// When none exists: the modal "Error" box "Data Directory not found. Please
// re-install" and an empty text.
std::string findDataDirectory();

// The candidates above for an executable in executableFolder (ending in '/')
// and a source tree data folder (may be empty: no such candidate).
std::vector<std::string> dataDirectoryCandidates(const std::string& executableFolder,
                                                 const std::string& sourceDataFolder);

// The first candidate that exists (a file or folder, links followed), or,
// after the "Data Directory not found" box, an empty text.
std::string findDataDirectory(const std::vector<std::string>& candidates);
