/*
 * Turns each series that the folder listing finds into a summary a user can choose by, and words
 * that summary as a list line or an image name. A refused series is kept with its reason, and its
 * size and texts are still filled in as far as its headers can be read. The two wording functions
 * work from the summary alone and read no file.
 */
#include "DicomSeriesSummary.h"

#include "DicomFileCheck.h"
#include "DicomHeaderText.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesGeometry.h"
#include "DicomSeriesPixels.h"

#include <map>

namespace
{
std::string Trimmed(const std::string& text)
{
  // The length 5 keeps the NUL, which pads some DICOM values, in the set of blanks.
  const std::string blanks(" \t\r\n\0", 5);
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  // A last character that is not blank must exist once a first was found. For " 6 " both are at
  // index 1, which gives a length of 1.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string TextOf(const std::map<std::string, std::string>& texts, const std::string& tag)
{
  const auto found = texts.find(tag);
  return found == texts.end() ? std::string() : Trimmed(found->second);
}
} // namespace

std::vector<DicomSeriesSummary> SummariseDicomFolderSeries(const std::string& folder)
{
  std::vector<DicomSeriesSummary> summaries;
  const DicomFolderListing listing = ListDicomFolderSeries(folder);
  for (const DicomFolderSeries& series : listing.series)
  {
    DicomSeriesSummary summary;
    summary.seriesUID = series.seriesUID;
    summary.files = series.files;
    summary.problem = series.problem;
    summary.caution = series.caution;
    // The first reason found stands: each later check runs only while the problem is still empty,
    // so it never overwrites an earlier one.
    if (summary.problem.empty())
    {
      summary.problem = DicomSeriesGeometryProblem(series.files);
    }
    if (summary.problem.empty())
    {
      // Leaves integerImage at false, so rescales with fractions do not refuse a series here.
      summary.problem = DicomSeriesPixelProblem(series.files);
    }
    const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(series.files);
    for (const orvel::DicomScreening& screening : screenings)
    {
      // A file whose header was not read counts as one slice. Three files of one frame give 3, one
      // file of 40 frames gives 40.
      summary.slices += screening.headerRead ? screening.header.frames : 1;
    }
    // Rows and columns stay 0 when the first header was not read, and the list line then shows 0 x
    // 0.
    if (!screenings.empty() && screenings.front().headerRead)
    {
      summary.rows = screenings.front().header.rows;
      summary.columns = screenings.front().header.columns;
    }
    std::map<std::string, std::string> texts;
    // When the texts cannot be read, number, description and modality stay empty and the series is
    // listed all the same.
    if (orvel::readDicomHeaderTexts(series.files.front(), texts))
    {
      summary.number = TextOf(texts, "0020|0011");
      summary.description = TextOf(texts, "0008|103e");
      summary.modality = TextOf(texts, "0008|0060");
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::string DicomSeriesSummaryText(const DicomSeriesSummary& series)
{
  std::string text = series.number.empty() ? std::string("a series without number") : "series " + series.number;
  if (!series.description.empty())
  {
    text += " '" + series.description + "'";
  }
  if (!series.modality.empty())
  {
    text += ", " + series.modality;
  }
  return text + ", " + std::to_string(series.columns) + " x " + std::to_string(series.rows) + " x " +
         std::to_string(series.slices) + " voxels";
}

std::string DicomSeriesImageName(const DicomSeriesSummary& series)
{
  std::string name = series.description;
  const std::string number = series.number.empty() ? std::string("series without number") : "series " + series.number;
  name = name.empty() ? number : name + " (" + number + ")";
  // Runs over the finished name, so separators in the number are replaced too: "T1/T2" of series 6
  // becomes "T1-T2 (series 6)".
  for (char& c : name)
  {
    if (c == '/' || c == '\\')
    {
      c = '-';
    }
  }
  return name;
}
