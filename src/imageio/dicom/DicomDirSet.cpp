#include "DicomDirSet.h"

#include "DicomFileCheck.h"
#include "FileSystem.h"
#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace
{
namespace fs = std::filesystem;

std::string Upper(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The components of a Referenced File ID; empty when one of them would lead
// out of the set's folder (empty, ".", "..").
std::vector<std::string> Components(const std::string& fileId)
{
  std::vector<std::string> components;
  std::size_t start = 0;
  for (;;)
  {
    const std::size_t slash = fileId.find('/', start);
    const std::string component = fileId.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component.empty() || component == "." || component == "..")
    {
      return {};
    }
    components.push_back(component);
    if (slash == std::string::npos)
    {
      return components;
    }
    start = slash + 1;
  }
}

// The file on the medium: as written, else with every component in lower
// case; empty when neither exists.
std::string OnMedium(const fs::path& top, const std::vector<std::string>& components)
{
  fs::path written = top;
  fs::path lower = top;
  for (const std::string& component : components)
  {
    written /= component;
    lower /= Lower(component);
  }
  std::error_code error;
  if (fs::is_regular_file(written, error))
  {
    return written.string();
  }
  if (fs::is_regular_file(lower, error))
  {
    return lower.string();
  }
  return std::string();
}

void AddLine(std::string& text, const std::string& line)
{
  text += (text.empty() ? "" : "\n") + line;
}
} // namespace

std::string DicomDirOf(const std::string& path)
{
  std::string given = path;
  while (given.size() > 1 && given.back() == '/')
  {
    given.pop_back();
  }
  std::error_code error;
  if (fs::is_regular_file(given, error))
  {
    return Upper(fs::path(given).filename().string()) == "DICOMDIR" ? given : std::string();
  }
  if (!fs::is_directory(given, error))
  {
    return std::string();
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(given, error))
  {
    if (Upper(entry.path().filename().string()) == "DICOMDIR" && entry.is_regular_file(error))
    {
      return given + "/" + entry.path().filename().string();
    }
  }
  return std::string();
}

DicomDirListing ListDicomDirSeries(const std::string& dicomdir)
{
  DicomDirListing listing;
  std::vector<std::string> records;
  std::string problem;
  if (!orvel::listDicomDirFiles(dicomdir, records, problem))
  {
    listing.problem = problem;
    return listing;
  }
  const fs::path top = fs::path(dicomdir).parent_path();
  std::vector<std::string> folders;
  std::set<std::string> named;                                // the files found, resolved
  // A file's record names no series (the series record lies elsewhere in
  // the record tree): a missing file is put to its folder.
  std::map<std::string, std::vector<std::string>> missing; // folder -> files named but absent
  for (const std::string& record : records)
  {
    const std::vector<std::string> components = Components(record);
    if (components.empty())
    {
      AddLine(listing.problem, "The DICOMDIR '" + dicomdir + "' names the file '" + record +
                                 "', which lies outside its folder; it is left out.");
      continue;
    }
    const std::string file = OnMedium(top, components);
    const std::string folder = fs::path(file.empty() ? (top / record).string() : file).parent_path().string();
    if (file.empty())
    {
      missing[folder].push_back((top / record).string());
      continue;
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
    {
      folders.push_back(folder);
    }
    named.insert(orvel::realPath(file));
  }
  // Folder by folder as a file browser shows them (record order is the
  // writer's own).
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders)
  {
    std::vector<DicomSeriesSummary> ofTheSet;
    for (DicomSeriesSummary& summary : SummariseDicomFolderSeries(folder))
    {
      if (std::any_of(summary.files.begin(), summary.files.end(),
                      [&named](const std::string& file) { return named.count(orvel::realPath(file)) > 0; }))
      {
        ofTheSet.push_back(std::move(summary));
      }
    }
    const auto absent = missing.find(folder);
    if (absent != missing.end())
    {
      // Every series of the folder may be the one short of them; what else
      // is known against it follows.
      for (DicomSeriesSummary& summary : ofTheSet)
      {
        summary.problem = "The DICOMDIR '" + dicomdir + "' names " + std::to_string(absent->second.size()) +
                          " file(s) in the folder of this series that are missing, the first '" +
                          absent->second.front() + "'; the series is not loaded without them." +
                          (summary.problem.empty() ? "" : "\n" + summary.problem);
      }
      missing.erase(absent);
    }
    listing.series.insert(listing.series.end(), ofTheSet.begin(), ofTheSet.end());
  }
  for (const auto& [folder, files] : missing)
  {
    AddLine(listing.problem, "The DICOMDIR '" + dicomdir + "' names " + std::to_string(files.size()) +
                               " file(s) that are missing, the first '" + files.front() + "'.");
  }
  if (listing.series.empty() && listing.problem.empty())
  {
    listing.problem = "The DICOMDIR '" + dicomdir + "' names no DICOM series.";
  }
  return listing;
}
