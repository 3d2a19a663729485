#include "DicomSeriesFiles.h"

#include "DicomFileCheck.h"
#include "DicomSliceAgreement.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "Paths.h"

#include <algorithm>
#include <charconv>
#include <exception>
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

std::string SeriesName(const std::string& seriesUID)
{
  return seriesUID.empty() ? std::string("without series UID") : seriesUID;
}

bool Numbered(const std::string& instance)
{
  const std::size_t first = instance.find_first_not_of(' ');
  int number = 0;
  return first != std::string::npos &&
         std::from_chars(instance.data() + first, instance.data() + instance.size(), number).ec == std::errc();
}

// GDCM orders a series by slice position and, when positions repeat or are
// missing, by instance number; that second ordering reads memory it does not
// own when a file has no instance number, and may end the process. Gives the
// series of the files that GDCM cannot order safely, each with such a file.
std::map<std::string, std::string> UnorderableSeries(const std::vector<std::string>& files,
                                                     const std::vector<orvel::DicomHeaderFacts>& headers)
{
  std::map<std::string, std::vector<std::size_t>> bySeries;
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    bySeries[headers[i].seriesUID].push_back(i);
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
    for (const std::size_t slice : slices)
    {
      positionsOrder = positionsOrder && !headers[slice].orientation.empty() && !headers[slice].position.empty() &&
                       positions.insert(headers[slice].position).second;
    }
    if (positionsOrder)
    {
      continue;
    }
    for (const std::size_t slice : slices)
    {
      if (!Numbered(headers[slice].instanceNumber))
      {
        unorderable.emplace(series, files[slice]);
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
    std::vector<std::string> sound;
    std::vector<orvel::DicomHeaderFacts> headers;
    const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
    for (std::size_t i = 0; i < files.size(); ++i)
    {
      const orvel::DicomScreening& screening = screenings[i];
      if (screening.shape == orvel::DicomFileShape::Sound)
      {
        sound.push_back(files[i]);
        headers.push_back(screening.header);
        continue;
      }
      allSound = false;
      if (screening.shape == orvel::DicomFileShape::NotDicom)
      {
        continue;
      }
      // Left out, so that the other series of the folder still read; the
      // series it belongs to, when known, is refused as a whole rather than
      // read with a gap.
      const bool damaged = screening.shape == orvel::DicomFileShape::Damaged;
      const std::string what =
        damaged ? "is damaged: " + screening.reason
                : "could not be checked: " + screening.reason + " (it is checked again when it is opened again)";
      m_leftOut.push_back("The DICOM file '" + files[i] + "' " + what + "; it is left out of the DICOM series of '" +
                          m_folder + "'.");
      if (!screening.headerRead)
      {
        m_unattributed.push_back("'" + BaseName(files[i]) + "' (" + screening.reason + ")");
      }
      else if (m_refused.count(screening.header.seriesUID) == 0)
      {
        m_refused[screening.header.seriesUID] = "The DICOM series " + SeriesName(screening.header.seriesUID) + " of '" +
                                                m_folder + "' is not read: its file '" + BaseName(files[i]) + "' " +
                                                (damaged ? "is damaged (" : "could not be checked (") +
                                                screening.reason + ").";
      }
    }
    // A series GDCM cannot order is left out as a whole; the folder's other
    // series are still read.
    const std::map<std::string, std::string> unorderable = UnorderableSeries(sound, headers);
    if (!unorderable.empty())
    {
      for (const auto& [series, file] : unorderable)
      {
        m_leftOut.push_back(
          "The DICOM file '" + file +
          "' has no instance number while its series repeats or lacks slice positions; that series (" +
          SeriesName(series) + ") of '" + m_folder + "' cannot be put in order and is left out.");
      }
      std::vector<std::string> orderable;
      for (std::size_t i = 0; i < sound.size(); ++i)
      {
        if (unorderable.count(headers[i].seriesUID) == 0)
        {
          orderable.push_back(sound[i]);
          m_seriesOf[sound[i]] = headers[i].seriesUID;
        }
      }
      sound = std::move(orderable);
      allSound = false;
    }
    else
    {
      for (std::size_t i = 0; i < sound.size(); ++i)
      {
        m_seriesOf[sound[i]] = headers[i].seriesUID;
      }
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

  // The path in the original folder of a file the scan listed.
  std::string Original(const std::string& scannedPath) const
  {
    return m_links.empty() ? scannedPath : m_folder + "/" + BaseName(scannedPath);
  }

  // The series UID of a sound file of the folder (by its path there).
  std::string SeriesOf(const std::string& file) const
  {
    const auto found = m_seriesOf.find(file);
    return found == m_seriesOf.end() ? std::string() : found->second;
  }

  // The files left out whose header does not tell their series, each
  // named with why: "'IM0007' (GDCM cannot parse its header)".
  const std::vector<std::string>& Unattributed() const { return m_unattributed; }

  // Why a series must not be read, or an empty text.
  std::string RefusalOf(const std::string& seriesUID) const
  {
    const auto found = m_refused.find(seriesUID);
    return found == m_refused.end() ? std::string() : found->second;
  }

  // Texts on the refused series that the scan will not list (none of their
  // files is sound), after the texts on the files left out.
  std::vector<std::string> LeftOut(const std::set<std::string>& listedSeries) const
  {
    std::vector<std::string> texts = m_leftOut;
    for (const auto& [series, text] : m_refused)
    {
      if (listedSeries.count(series) == 0)
      {
        texts.push_back(text);
      }
    }
    return texts;
  }

private:
  std::string m_folder;
  std::string m_links;
  std::string m_scanned;
  std::vector<std::string> m_leftOut;
  std::vector<std::string> m_unattributed;
  std::map<std::string, std::string> m_refused;  // series UID -> why it is not read
  std::map<std::string, std::string> m_seriesOf; // sound file -> its series UID
};

// The series GetDicomSeriesFileNames gives, from a listing; null when none.
const DicomFolderSeries* ChosenSeries(const DicomFolderListing& listing, const std::string& memberFile)
{
  if (memberFile.empty())
  {
    return listing.series.empty() ? nullptr : &listing.series.front();
  }
  // The generator joins folder and entry names its own way; compare resolved
  // paths so that "a//b", "./b" or a linked folder still match.
  const std::string wanted = orvel::realPath(memberFile);
  if (wanted.empty())
  {
    return nullptr;
  }
  for (const DicomFolderSeries& series : listing.series)
  {
    if (std::any_of(series.files.begin(), series.files.end(),
                    [&wanted](const std::string& file) { return orvel::realPath(file) == wanted; }))
    {
      return &series;
    }
  }
  return nullptr;
}

// What a series read beside files of unknown series lacks, if they are
// its slices: the files, and the ends of the stack read.
std::string UnattributedCaution(const std::string& folder, const std::vector<std::string>& unattributed,
                                const std::vector<std::string>& files)
{
  std::string named;
  for (std::size_t i = 0; i < unattributed.size() && i < 10; ++i)
  {
    named += (i == 0 ? "" : ", ") + unattributed[i];
  }
  if (unattributed.size() > 10)
  {
    named += " and " + std::to_string(unattributed.size() - 10) + " more";
  }
  const std::vector<orvel::DicomScreening> ends = orvel::screenDicomFiles({ files.front(), files.back() });
  const auto at = [](const orvel::DicomScreening& end)
  {
    std::string position = end.header.position;
    position.erase(position.find_last_not_of(std::string(" \0", 2)) + 1);
    return position.empty() ? std::string() : " (at " + position + " mm)";
  };
  // A series read is evenly spaced where its slices give positions (see
  // DicomSeriesGeometryProblem): what it lacks lies beyond its ends.
  const bool placed = !at(ends.front()).empty() && !at(ends.back()).empty();
  return "The folder '" + folder + "' holds " + std::to_string(unattributed.size()) + " DICOM file" +
         (unattributed.size() == 1 ? "" : "s") + " that cannot be read, whose series is unknown: " + named +
         ". If they are slices of this series, the volume lacks them: it holds " + std::to_string(files.size()) +
         " slice" + (files.size() == 1 ? "" : "s") + ", from '" + BaseName(files.front()) + "'" + at(ends.front()) +
         " to '" + BaseName(files.back()) + "'" + at(ends.back()) +
         (placed ? ", evenly spaced, so slices missing from it lie beyond these ends." : ".");
}

std::string Joined(const std::vector<std::string>& texts)
{
  std::string joined;
  for (const std::string& text : texts)
  {
    joined += (joined.empty() ? "" : "\n") + text;
  }
  return joined;
}
} // namespace

DicomFolderListing ListDicomFolderSeries(const std::string& folder, const std::vector<std::string>& restrictions)
{
  DicomFolderListing listing;
  if (!orvel::isDir(folder))
  {
    return listing;
  }
  const ScreenedFolder screened(folder);
  if (screened.Scanned().empty())
  {
    listing.leftOut = screened.LeftOut({});
    return listing;
  }
  // The grouping runs in the screening program too: GDCM's ordering of a
  // series must not be able to end this process either.
  std::vector<std::vector<std::string>> series;
  std::string problem;
  if (!orvel::listDicomSeries(screened.Scanned(), restrictions, series, problem))
  {
    listing.leftOut = screened.LeftOut({});
    listing.leftOut.push_back(problem);
    return listing;
  }
  std::set<std::string> listed;
  for (std::vector<std::string>& files : series)
  {
    for (std::string& file : files)
    {
      file = screened.Original(file);
    }
    DicomFolderSeries entry;
    entry.seriesUID = screened.SeriesOf(files.front());
    entry.problem = screened.RefusalOf(entry.seriesUID);
    if (!screened.Unattributed().empty())
    {
      entry.caution = UnattributedCaution(WithoutTrailingSlash(folder), screened.Unattributed(), files);
    }
    entry.files = std::move(files);
    listed.insert(entry.seriesUID);
    listing.series.push_back(std::move(entry));
  }
  listing.leftOut = screened.LeftOut(listed);
  CheckDicomSliceAgreement(listing);
  return listing;
}

std::vector<std::string> GetDicomSeriesFileNames(const std::string& folder, const std::string& memberFile,
                                                 const std::vector<std::string>& restrictions)
{
  const DicomFolderListing listing = ListDicomFolderSeries(folder, restrictions);
  const DicomFolderSeries* chosen = ChosenSeries(listing, memberFile);
  if (chosen == nullptr)
  {
    std::string reason = Joined(listing.leftOut);
    if (reason.empty())
    {
      reason = memberFile.empty() ? "The folder '" + WithoutTrailingSlash(folder) + "' holds no DICOM series."
                                  : "No DICOM series of the folder '" + WithoutTrailingSlash(folder) +
                                      "' holds the file '" + memberFile + "'.";
    }
    throw ImageReadError(memberFile.empty() ? folder : memberFile, reason);
  }
  if (!chosen->problem.empty())
  {
    // The refusal first; what the folder left out (the damaged files it
    // names among them) after it.
    std::vector<std::string> texts{ chosen->problem };
    texts.insert(texts.end(), listing.leftOut.begin(), listing.leftOut.end());
    throw ImageReadError(memberFile.empty() ? folder : memberFile, Joined(texts));
  }
  return chosen->files;
}
