#include "DicomSeriesFiles.h"

#include "DicomFileCheck.h"
#include "FileSystem.h"
#include "Paths.h"

#include <gdcmReader.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <map>
#include <set>

#include <unistd.h>

namespace
{
std::string WithoutTrailingSlash(std::string folder)
{
  while (folder.size() > 1 && folder.back() == '/')
  {
    folder.pop_back();
  }
  return folder;
}

std::string BaseName(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ElementText(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element)
{
  const gdcm::Tag tag(group, element);
  if (!dataSet.FindDataElement(tag))
  {
    return {};
  }
  const gdcm::ByteValue* value = dataSet.GetDataElement(tag).GetByteValue();
  if (value == nullptr)
  {
    return {};
  }
  std::string text(value->GetPointer(), value->GetLength());
  const std::size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// What GDCM's slice ordering reads of a file.
struct SliceKeys
{
  std::string series;
  std::string position;
  bool oriented = false;
  bool numbered = false;
};

SliceKeys ReadSliceKeys(const std::string& file)
{
  SliceKeys keys;
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!reader.ReadUpToTag(gdcm::Tag(0x0028, 0x0000)))
  {
    return keys;
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  keys.series = ElementText(dataSet, 0x0020, 0x000e);
  keys.position = ElementText(dataSet, 0x0020, 0x0032);
  keys.oriented = !ElementText(dataSet, 0x0020, 0x0037).empty();
  const std::string instance = ElementText(dataSet, 0x0020, 0x0013);
  const std::size_t first = instance.find_first_not_of(' ');
  int number = 0;
  keys.numbered = first != std::string::npos &&
                  std::from_chars(instance.data() + first, instance.data() + instance.size(), number).ec == std::errc();
  return keys;
}

// GDCM orders a series by slice position and, when positions repeat or are
// missing, by instance number; that second ordering reads memory it does not
// own when a file has no instance number, and may end the process. Gives the
// series of the files that GDCM cannot order safely, each with such a file.
std::map<std::string, std::string> UnorderableSeries(const std::vector<std::pair<std::string, SliceKeys>>& files)
{
  std::map<std::string, std::vector<const std::pair<std::string, SliceKeys>*>> bySeries;
  for (const auto& file : files)
  {
    bySeries[file.second.series].push_back(&file);
  }
  std::map<std::string, std::string> unorderable;
  for (const auto& [series, slices] : bySeries)
  {
    if (slices.size() < 2)
    {
      continue;
    }
    std::set<std::string> positions;
    bool positionsOrder = true;
    for (const auto* slice : slices)
    {
      positionsOrder = positionsOrder && slice->second.oriented && !slice->second.position.empty() &&
                       positions.insert(slice->second.position).second;
    }
    if (positionsOrder)
    {
      continue;
    }
    for (const auto* slice : slices)
    {
      if (!slice->second.numbered)
      {
        unorderable.emplace(series, slice->first);
        break;
      }
    }
  }
  return unorderable;
}

// The folder GDCM may scan. GDCM reads every file of the folder it scans and
// would end the process on some damaged DICOM files: a folder holding damaged
// files, files that are not DICOM or a series GDCM cannot order safely is
// scanned through a private folder of links to its other sound DICOM files,
// removed when the scan is done.
class ScreenedFolder
{
public:
  explicit ScreenedFolder(const std::string& folder) : m_folder(WithoutTrailingSlash(folder))
  {
    bool allSound = true;
    std::vector<std::string> sound;
    std::vector<std::string> files;
    for (const std::string& entry : orvel::filesInDirectory(m_folder, true))
    {
      if (orvel::isFile(entry))
      {
        files.push_back(entry); // sub-folders are not scanned anyway
      }
      else
      {
        allSound = false;
      }
    }
    std::vector<std::string> reasons;
    std::vector<std::string> damagedSeries;
    const std::vector<orvel::DicomFileShape> shapes = orvel::inspectDicomFiles(files, &reasons, &damagedSeries);
    for (std::size_t i = 0; i < files.size(); ++i)
    {
      switch (shapes[i])
      {
        case orvel::DicomFileShape::Sound:
          sound.push_back(files[i]);
          break;
        case orvel::DicomFileShape::NotDicom:
          allSound = false;
          break;
        case orvel::DicomFileShape::Damaged:
          // Left out, so the other series of the folder still read. When its
          // series is known, that series is refused as a whole rather than
          // read with a gap.
          std::cerr << "The DICOM file '" << files[i] << "' is damaged (" << reasons[i]
                    << "); it is left out of the DICOM series of '" << m_folder << "'.\n";
          if (!damagedSeries[i].empty())
          {
            m_damagedSeries.emplace(damagedSeries[i], files[i]);
          }
          allSound = false;
          break;
      }
    }
    // A series GDCM cannot order is left out as a whole; the folder's other
    // series are still read.
    std::vector<std::pair<std::string, SliceKeys>> keyed;
    for (const std::string& file : sound)
    {
      keyed.emplace_back(file, ReadSliceKeys(file));
    }
    const std::map<std::string, std::string> unorderable = UnorderableSeries(keyed);
    if (!unorderable.empty())
    {
      for (const auto& [series, file] : unorderable)
      {
        std::cerr << "The DICOM file '" << file
                  << "' has no instance number while its series repeats or lacks slice positions; that series ("
                  << (series.empty() ? std::string("without series UID") : series) << ") of '" << m_folder
                  << "' cannot be put in order and is left out.\n";
      }
      sound.clear();
      for (const auto& [file, keys] : keyed)
      {
        if (unorderable.count(keys.series) == 0)
        {
          sound.push_back(file);
        }
      }
      allSound = false;
    }
    if (allSound)
    {
      m_scanned = m_folder;
      return;
    }
    m_links = orvel::createTmpDir();
    if (m_links.empty())
    {
      return; // nothing is scanned rather than risking the damaged files
    }
    for (const std::string& file : sound)
    {
      ::symlink(orvel::realPath(file).c_str(), (m_links + BaseName(file)).c_str());
    }
    m_scanned = m_links;
  }

  ~ScreenedFolder()
  {
    if (!m_links.empty())
    {
      try
      {
        orvel::removeDirectoryRecursively(m_links);
      }
      catch (const std::exception&)
      {
        // A temporary folder left behind is no reason to fail the read.
      }
    }
  }

  ScreenedFolder(const ScreenedFolder&) = delete;
  ScreenedFolder& operator=(const ScreenedFolder&) = delete;

  // The folder to scan; empty when nothing can be scanned safely.
  const std::string& Scanned() const { return m_scanned; }

  // The damaged file of a series that must not be read, or an empty text.
  std::string DamagedFileOfSeries(const std::string& seriesUID) const
  {
    const auto found = m_damagedSeries.find(seriesUID);
    return found == m_damagedSeries.end() ? std::string() : found->second;
  }

  // The path in the original folder of a file the scan listed.
  std::string Original(const std::string& scannedPath) const
  {
    return m_links.empty() ? scannedPath : m_folder + "/" + BaseName(scannedPath);
  }

private:
  std::string m_folder;
  std::string m_links;
  std::string m_scanned;
  std::map<std::string, std::string> m_damagedSeries; // series UID -> damaged file
};
} // namespace

std::vector<std::vector<std::string>> GetDicomSeriesFileLists(const std::string& folder,
                                                              const std::vector<std::string>& restrictions)
{
  if (!orvel::isDir(folder))
  {
    return {};
  }
  const ScreenedFolder screened(folder);
  if (screened.Scanned().empty())
  {
    return {};
  }

  // The grouping runs in the screening program too: GDCM's ordering of a
  // series must not be able to end this process either.
  std::vector<std::vector<std::string>> series;
  std::string problem;
  if (!orvel::listDicomSeries(screened.Scanned(), restrictions, series, problem))
  {
    std::cerr << problem << "\n";
    return {};
  }
  std::vector<std::vector<std::string>> whole;
  for (std::vector<std::string>& files : series)
  {
    for (std::string& file : files)
    {
      file = screened.Original(file);
    }
    const std::string damaged = screened.DamagedFileOfSeries(ReadSliceKeys(files.front()).series);
    if (!damaged.empty())
    {
      std::cerr << "The DICOM series of '" << files.front() << "' is not read: its file '" << damaged
                << "' is damaged.\n";
      continue;
    }
    whole.push_back(std::move(files));
  }
  return whole;
}

std::vector<std::string> GetDicomSeriesFileNames(const std::string& folder, const std::string& memberFile,
                                                 const std::vector<std::string>& restrictions)
{
  std::vector<std::vector<std::string>> series = GetDicomSeriesFileLists(folder, restrictions);
  if (series.empty())
  {
    return {};
  }
  if (memberFile.empty())
  {
    return series.front();
  }
  // The generator joins folder and entry names its own way; compare resolved
  // paths so that "a//b", "./b" or a linked folder still match.
  const std::string wanted = orvel::realPath(memberFile);
  if (wanted.empty())
  {
    return {};
  }
  for (std::vector<std::string>& files : series)
  {
    const bool holdsFile = std::any_of(files.begin(), files.end(),
                                       [&wanted](const std::string& file) { return orvel::realPath(file) == wanted; });
    if (holdsFile)
    {
      return std::move(files);
    }
  }
  return {};
}
