#include "ToolOutputs.h"

#include "FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
bool isNifti(const std::string& name)
{
  auto endsWith = [&name](const std::string& end)
  { return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0; };
  return endsWith(".nii") || endsWith(".nii.gz");
}

fs::path unusedName(const fs::path& folder, const std::string& name)
{
  fs::path target = folder / name;
  const std::size_t extension =
    name.size() >= 7 && name.compare(name.size() - 7, 7, ".nii.gz") == 0 ? name.size() - 7 : name.size() - 4;
  for (int attempt = 1; fs::exists(fs::symlink_status(target)); ++attempt)
  {
    target = folder / (name.substr(0, extension) + "_" + std::to_string(attempt) + name.substr(extension));
  }
  return target;
}
} // namespace

std::vector<std::string> keepNiftiResults(const std::string& stagingFolder, const std::string& outputFolder)
{
  std::vector<std::string> kept;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(stagingFolder, error))
  {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(error) || !isNifti(name))
    {
      continue;
    }
    const fs::path target = unusedName(outputFolder, name);
    fs::rename(entry.path(), target, error);
    if (!error)
    {
      kept.push_back(target.string());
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
  return now && orvel::isFile(path) && (!before || *now != *before);
}
} // namespace launchers
