/*
 * Groups the files of a DICOM folder into series with GDCM and picks out one series as a list of
 * file names. The grouping runs first, with optional tag restrictions; the selection then takes
 * the first series, or the one that holds a given member file. An empty list is the answer when
 * nothing matches, so callers need to test for it.
 */
#include "DicomSeriesFiles.h"

#include "Paths.h"

#include <itkGDCMSeriesFileNames.h>

#include <algorithm>

std::vector<std::vector<std::string>> GetDicomSeriesFileLists(const std::string& folder,
                                                              const std::vector<std::string>& restrictions)
{
  auto generator = itk::GDCMSeriesFileNames::New();
  // Series details split files that share one series UID by further header fields, so a single UID
  // can yield several lists.
  generator->SetUseSeriesDetails(true);
  // Restrictions refine the grouping only when given before the folder.
  for (const std::string& tag : restrictions)
  {
    generator->AddSeriesRestriction(tag);
  }
  generator->SetGlobalWarningDisplay(false);
  generator->SetInputDirectory(folder);

  std::vector<std::vector<std::string>> series;
  for (const std::string& identifier : generator->GetSeriesUIDs())
  {
    std::vector<std::string> files = generator->GetFileNames(identifier);
    if (!files.empty())
    {
      series.push_back(std::move(files));
    }
  }
  return series;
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
  // Without this stop, an empty path would equal that of any series file that resolves to nothing
  // as well.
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
      // The list is a reference into the local series, so it is moved out instead of copied.
      return std::move(files);
    }
  }
  return {};
}
