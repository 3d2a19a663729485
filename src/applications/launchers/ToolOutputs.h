#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launchers
{
// The first executable file called name in the folders of the PATH
// environment variable; empty when there is none.
std::string findProgramOnPath(const std::string& name);

// A new private folder (mode 0700, unique name) inside the parent folder, in
// which a tool writes its outputs before the wanted ones are moved out;
// ends with '/'; empty when it cannot be made.
std::string makeStagingFolder(const std::string& parentFolder);

// Moves the NIfTI files (".nii", ".nii.gz") that a converter wrote into the
// staging folder to the output folder and removes the staging folder with
// whatever else is left in it (side-car files). Only the file name of each
// result is used, so a name taken from outside data cannot leave the output
// folder; an existing file is never replaced (a "_1", "_2", ... suffix is
// added before the extension). Returns the moved files' full paths, sorted.
std::vector<std::string> keepNiftiResults(const std::string& stagingFolder, const std::string& outputFolder);

// When a file was last written; nullopt when it does not exist.
std::optional<std::filesystem::file_time_type> lastWritten(const std::string& path);

// Whether a run wrote the file: it exists and is not the file that was there
// before the run (taken with lastWritten), so that a result of an earlier run
// does not count.
bool writtenSince(const std::string& path, const std::optional<std::filesystem::file_time_type>& before);
} // namespace launchers
