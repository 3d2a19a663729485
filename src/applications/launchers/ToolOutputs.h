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

// Moves what a converter wrote into the staging folder to the output folder
// when it wrote a NIfTI image (".nii", ".nii.gz"): every file, the side-cars
// beside each image ("x.bval", "x.bvec", "x.json" with "x.nii.gz") included,
// and removes the staging folder. Only the file name of each result is used,
// so a name taken from outside data cannot leave the output folder; an
// existing file is never replaced: the files of one result take the first
// name "x", "x_1", "x_2", ... under which none of them exists, so that the
// side-cars keep the name of their image. Returns the moved images' full
// paths, sorted; empty (and nothing moved) when it wrote no image.
std::vector<std::string> keepConversionResults(const std::string& stagingFolder, const std::string& outputFolder);

// When a file was last written; nullopt when it does not exist.
std::optional<std::filesystem::file_time_type> lastWritten(const std::string& path);

// Whether a run wrote the file: it exists and is not the file that was there
// before the run (taken with lastWritten), so that a result of an earlier run
// does not count.
bool writtenSince(const std::string& path, const std::optional<std::filesystem::file_time_type>& before);
} // namespace launchers
