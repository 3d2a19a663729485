/*
 * Finds tool programs and takes over the files that tools leave behind. A converter writes into
 * the folder from makeStagingFolder; once it has ended, keepConversionResults groups those files
 * by stem, moves them out and deletes the folder. For a tool that writes straight to its final
 * path, lastWritten is called before the run and its result is handed to writtenSince afterwards.
 * No state is held between calls except what is on disk.
 */
#include "ToolOutputs.h"

#include "FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

namespace launchers
{
namespace fs = std::filesystem;

std::string findProgramOnPath(const std::string& name)
{
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
  {
    if (folder.empty())
    {
      continue;
    }
    const std::string candidate = folder + "/" + name;
    std::error_code error;
    // A directory can carry execute permission too, so access alone would not do. The error_code
    // form keeps an unreadable PATH folder from throwing and ending the search.
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
    {
      return candidate;
    }
  }
  return "";
}

std::string makeStagingFolder(const std::string& parentFolder)
{
  std::string pattern = parentFolder;
  if (pattern.empty() || pattern.back() != '/')
  {
    pattern += '/';
  }
  pattern += ".tool-output-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
  {
    return "";
  }
  return std::string(buffer.data()) + "/";
}

namespace
{
// A result's name split into its stem and its extension (".nii.gz", or the
// text from the last dot; none for a name without one).
std::pair<std::string, std::string> stemAndExtension(const std::string& name)
{
  // Stem plus extension must give back the full name, because keepConversionResults rebuilds the
  // source path from them: "scan.1.nii.gz" splits into "scan.1" and ".nii.gz".
  if (name.size() > 7 && name.compare(name.size() - 7, 7, ".nii.gz") == 0)
  {
    return { name.substr(0, name.size() - 7), ".nii.gz" };
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
  {
    return { name, "" };
  }
  return { name.substr(0, dot), name.substr(dot) };
}

bool isNiftiExtension(const std::string& extension)
{
  return extension == ".nii" || extension == ".nii.gz";
}

// The first of stem, stem_1, stem_2, ... under which none of the extensions
// names an existing entry of the folder.
std::string unusedStem(const fs::path& folder, const std::string& stem, const std::vector<std::string>& extensions)
{
  std::string candidate = stem;
  for (int attempt = 1;; ++attempt)
  {
    // symlink_status does not follow links, so a dangling link also counts as taken. One clash
    // moves the whole group: if only "x.bval" exists, the image goes to "x_1" as well.
    const bool taken = std::any_of(extensions.begin(), extensions.end(),
                                   [&](const std::string& extension)
                                   { return fs::exists(fs::symlink_status(folder / (candidate + extension))); });
    if (!taken)
    {
      return candidate;
    }
    candidate = stem + "_" + std::to_string(attempt);
  }
}
} // namespace

std::vector<std::string> keepConversionResults(const std::string& stagingFolder, const std::string& outputFolder)
{
  std::vector<std::string> kept;
  std::error_code error;
  // The files of one result share a stem: "x.nii.gz" with "x.bval",
  // "x.bvec", "x.json".
  std::map<std::string, std::vector<std::string>> results; // stem -> extensions
  // Names are gathered first and moved later, so the folder does not change while it is iterated.
  // Subfolders are passed over, and a folder that cannot be opened gives no results.
  for (const fs::directory_entry& entry : fs::directory_iterator(stagingFolder, error))
  {
    if (entry.is_regular_file(error))
    {
      const auto [stem, extension] = stemAndExtension(entry.path().filename().string());
      results[stem].push_back(extension);
    }
  }
  const bool anyImage = std::any_of(results.begin(), results.end(),
                                    [](const auto& result)
                                    {
                                      return std::any_of(result.second.begin(), result.second.end(), isNiftiExtension);
                                    });
  // One image in any group is enough to move every group, including those that hold no image.
  if (anyImage)
  {
    for (const auto& [stem, extensions] : results)
    {
      // The disk is checked anew for each group, so earlier moves count: with "x.nii.gz" already
      // present, a staged "x.nii.gz" becomes "x_1.nii.gz", and a staged "x_1.nii.gz" then becomes
      // "x_1_1.nii.gz".
      const std::string target = unusedStem(outputFolder, stem, extensions);
      for (const std::string& extension : extensions)
      {
        const fs::path to = fs::path(outputFolder) / (target + extension);
        fs::rename(fs::path(stagingFolder) / (stem + extension), to, error);
        if (!error && isNiftiExtension(extension))
        {
          kept.push_back(to.string());
        }
      }
    }
  }
  fs::remove_all(stagingFolder, error);
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::optional<std::filesystem::file_time_type> lastWritten(const std::string& path)
{
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error)
  {
    return std::nullopt;
  }
  return time;
}

bool writtenSince(const std::string& path, const std::optional<std::filesystem::file_time_type>& before)
{
  const auto now = lastWritten(path);
  // The times are compared for difference, not for later, so a file replaced by one with an older
  // time stamp counts too. With no earlier time, any file now present counts.
  return now && orvel::isFile(path) && (!before || *now != *before);
}
} // namespace launchers
