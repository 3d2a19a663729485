/*
 * Finds series whose slices cannot share one voxel grid and writes the reason into the listing.
 * The facts of each listed file are gathered once, in a map keyed by path, and both checks that
 * follow read only that map. The first check pools the parts of one series UID and compares slice
 * sizes. The second takes each series still without a problem and compares positions, then pixel
 * spacings. A problem already set is never overwritten, so the order of the checks decides which
 * reason the user sees.
 */
#include "DicomSliceAgreement.h"

#include "DicomDataSetRead.h"
#include "DicomFileCheck.h"
#include "DicomHeaderNumbers.h"

#include <gdcmReader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
std::string BaseName(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Trimmed(const std::string& text)
{
  // The length is given because the set ends in a NUL, which a plain C string would drop. DICOM
  // pads values to an even length with a space or a NUL, so both must go before texts are
  // compared.
  const std::string blanks(" \t\r\n\0", 5);
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What one slice says of its grid.
struct SliceFacts
{
  bool known = false; // its header was read and it holds one frame
  // True when the position element holds any text but blanks; the numbers in it are not examined
  // here.
  bool position = false;
  std::string spacingText; // Pixel Spacing as written, trimmed; empty when absent
  // To be used only when spacingParsed is true.
  double spacing[2] = { 0.0, 0.0 };
  bool spacingParsed = false;
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
};

// An unreadable file, a missing element and an element without a value all give the same empty
// text, so callers see them alike as "no spacing".
std::string PixelSpacingText(const std::string& file)
{
  const gdcm::Tag pixelSpacing(0x0028, 0x0030);
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!orvel::readDicomDataSetBeforePixels(reader, file))
  {
    return std::string();
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  if (!dataSet.FindDataElement(pixelSpacing))
  {
    return std::string();
  }
  const gdcm::ByteValue* bytes = dataSet.GetDataElement(pixelSpacing).GetByteValue();
  // The bytes of a value carry no terminator of their own, so the text is built from pointer and
  // length.
  return bytes == nullptr ? std::string() : Trimmed(std::string(bytes->GetPointer(), bytes->GetLength()));
}

// Every listed file gets an entry, even one that could not be used (known stays false). The later
// lookups with at() rely on this, as at() throws for a path that is not in the map.
std::map<std::string, SliceFacts> FactsOf(const DicomFolderListing& listing)
{
  // One flat list, so that screening i belongs to file i in the loop below.
  std::vector<std::string> files;
  for (const DicomFolderSeries& series : listing.series)
  {
    files.insert(files.end(), series.files.begin(), series.files.end());
  }
  // Answered from the screening's memory: these files were screened for the
  // listing.
  const std::vector<orvel::DicomScreening> screenings = orvel::screenDicomFiles(files);
  std::map<std::string, SliceFacts> facts;
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    SliceFacts slice;
    const orvel::DicomScreening& screening = screenings[i];
    // A frame count of 0 passes as a single frame; from 2 upwards the file is left out of the
    // comparisons.
    if (screening.shape == orvel::DicomFileShape::Sound && screening.headerRead && screening.header.frames <= 1)
    {
      slice.known = true;
      slice.position = !Trimmed(screening.header.position).empty();
      slice.rows = screening.header.rows;
      slice.columns = screening.header.columns;
      slice.spacingText = PixelSpacingText(files[i]);
      slice.spacingParsed = ParseFiniteDicomDecimals(slice.spacingText, 2, slice.spacing);
    }
    facts[files[i]] = slice;
  }
  return facts;
}

std::string SeriesName(const std::string& seriesUID)
{
  return seriesUID.empty() ? std::string("without series UID") : seriesUID;
}

// anyFile serves only to name the folder, so any slice of the series will do.
std::string Refusal(const std::string& seriesUID, const std::string& anyFile, const std::string& why)
{
  return "The DICOM series " + SeriesName(seriesUID) + " in '" + Folder(anyFile) +
         "' cannot be read as a volume: " + why;
}

// The slices named in a text: up to three, then how many more.
std::string Named(const std::vector<std::string>& files)
{
  std::string text;
  const std::size_t shown = std::min<std::size_t>(files.size(), 3);
  for (std::size_t i = 0; i < shown; ++i)
  {
    // The "and" comes before the last name only when no count follows: two files give "'a' and
    // 'b'", three give "'a', 'b' and 'c'", five give "'a', 'b', 'c' and 2 more".
    text += (i == 0 ? "" : i + 1 == shown && files.size() == shown ? " and " : ", ") + ("'" + BaseName(files[i]) + "'");
  }
  if (files.size() > shown)
  {
    text += " and " + std::to_string(files.size() - shown) + " more";
  }
  return text;
}

std::string Slices(std::size_t count)
{
  return std::to_string(count) + (count == 1 ? " slice" : " slices");
}

// Without two parsed spacings the texts decide, so two slices that both lack a spacing agree with
// each other.
bool SameSpacing(const SliceFacts& a, const SliceFacts& b)
{
  if (!a.spacingParsed || !b.spacingParsed)
  {
    return a.spacingText == b.spacingText;
  }
  // The slack is 0.0001 mm up to a spacing of 1 mm and grows with b above that: 0.97656 and
  // 0.976563 agree, 0.9375 and 0.938 do not.
  for (int i = 0; i < 2; ++i)
  {
    // Spacings written with other rounding (0.9375 and 0.93750) agree.
    if (std::fabs(a.spacing[i] - b.spacing[i]) > 1e-4 * std::max(1.0, std::fabs(b.spacing[i])))
    {
      return false;
    }
  }
  return true;
}

// Why the slices of one listed series disagree on positions or pixel
// spacing; empty when they agree.
std::string PositionOrSpacingProblem(const DicomFolderSeries& series, const std::map<std::string, SliceFacts>& facts)
{
  // Files without usable facts are neither counted nor blamed; at least two others are needed for
  // a disagreement.
  std::vector<std::string> known;
  for (const std::string& file : series.files)
  {
    if (facts.at(file).known)
    {
      known.push_back(file);
    }
  }
  if (known.size() < 2)
  {
    return std::string();
  }
  std::vector<std::string> unplaced;
  for (const std::string& file : known)
  {
    if (!facts.at(file).position)
    {
      unplaced.push_back(file);
    }
  }
  // Only a mixture is refused here. When no slice gives a position, the series passes on to the
  // spacing comparison.
  if (!unplaced.empty() && unplaced.size() < known.size())
  {
    const bool one = unplaced.size() == 1;
    return Refusal(series.seriesUID, known.front(),
                   std::string(one ? "its slice " : "its slices ") + Named(unplaced) + (one ? " has" : " have") +
                     " no Image Position (Patient) (0020,0032), so " + (one ? "its" : "their") +
                     " place in the volume is unknown (the other " + Slices(known.size() - unplaced.size()) +
                     " give theirs).");
  }
  // A spacing that is no spacing at all is named as damaged by the check of
  // the header numbers, which the read makes.
  for (const std::string& file : known)
  {
    const SliceFacts& slice = facts.at(file);
    const bool usable = slice.spacingParsed && slice.spacing[0] > 0.0 && slice.spacing[1] > 0.0 &&
                        slice.spacing[0] <= kLargestDicomSpacingMillimetres &&
                        slice.spacing[1] <= kLargestDicomSpacingMillimetres;
    // One damaged spacing ends the check for the whole series without a problem. An absent spacing
    // does not: it stays in and is grouped below like a value of its own.
    if (!slice.spacingText.empty() && !usable)
    {
      return std::string();
    }
  }
  // The spacing most slices give is taken for the series' own; the others
  // are named.
  std::vector<std::vector<std::string>> groups;
  // By here every spacing text that is not empty has parsed to two usable numbers.
  for (const std::string& file : known)
  {
    // A slice is compared with the first member of a group, not with its neighbour, so small steps
    // do not add up: after 1.0 and 1.00008 share a group, 1.00016 is 0.00016 from 1.0 and starts
    // another.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::string>& members)
                              { return SameSpacing(facts.at(file), facts.at(members.front())); });
    if (group == groups.end())
    {
      groups.push_back({ file });
    }
    else
    {
      group->push_back(file);
    }
  }
  if (groups.size() < 2)
  {
    return std::string();
  }
  // Stable, so of two groups of equal size the one whose slice comes first in the series counts as
  // the usual one.
  std::stable_sort(groups.begin(), groups.end(), [](const std::vector<std::string>& a, const std::vector<std::string>& b)
                   { return a.size() > b.size(); });
  const auto spacingOf = [&facts](const std::string& file)
  {
    const std::string& text = facts.at(file).spacingText;
    return text.empty() ? std::string("no Pixel Spacing (0028,0030)")
                        : "a Pixel Spacing (0028,0030) of '" + text + "' mm";
  };
  const std::vector<std::string>& usual = groups.front();
  // Only the second largest group is named, the rest are counted. With ten slices of 0.5 mm, two
  // of 0.6 and one of 0.7, the two are named and "(and 1 slice another spacing still)" is added.
  const std::vector<std::string>& odd = groups[1];
  std::string why = std::string(odd.size() == 1 ? "its slice " : "its slices ") + Named(odd) +
                    (odd.size() == 1 ? " has " : " have ") + spacingOf(odd.front()) + " where the other " +
                    Slices(usual.size()) + " have " + spacingOf(usual.front());
  std::size_t others = 0;
  for (std::size_t g = 2; g < groups.size(); ++g)
  {
    others += groups[g].size();
  }
  if (others > 0)
  {
    why += " (and " + Slices(others) + " another spacing still)";
  }
  return Refusal(series.seriesUID, known.front(), why + "; its voxels would be placed with one slice's spacing.");
}
} // namespace

void CheckDicomSliceAgreement(DicomFolderListing& listing)
{
  if (listing.series.empty())
  {
    return;
  }
  const std::map<std::string, SliceFacts> facts = FactsOf(listing);

  // Parts of one series UID that GDCM's grouping split by Rows and Columns.
  std::map<std::string, std::vector<std::size_t>> partsOf;
  for (std::size_t i = 0; i < listing.series.size(); ++i)
  {
    // Series without a UID are not pooled: the empty text would join series that have nothing else
    // in common.
    if (!listing.series[i].seriesUID.empty())
    {
      partsOf[listing.series[i].seriesUID].push_back(i);
    }
  }
  for (const auto& [uid, parts] : partsOf)
  {
    // Slices by their size, the largest group first.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::string>> bySize;
    // The slices of all parts are counted together, because each part taken alone may well be of
    // one size.
    for (const std::size_t part : parts)
    {
      for (const std::string& file : listing.series[part].files)
      {
        const SliceFacts& slice = facts.at(file);
        if (slice.known)
        {
          bySize[{ slice.rows, slice.columns }].push_back(file);
        }
      }
    }
    if (bySize.size() < 2)
    {
      continue;
    }
    // A map is ordered by its key, so the groups are copied out to be sorted by their number of
    // slices. On a tie the map's order stays, fewer rows first, then fewer columns: two slices of
    // 256 x 256 and two of 512 x 512 make 512 x 512 the odd size.
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::string>>> sizes(bySize.begin(),
                                                                                                   bySize.end());
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    const auto sizeText = [](const std::pair<std::uint64_t, std::uint64_t>& size)
    {
      return std::to_string(size.first) + " rows and " + std::to_string(size.second) + " columns";
    };
    const std::vector<std::string>& odd = sizes[1].second;
    const std::string problem =
      Refusal(uid, odd.front(),
              std::string(odd.size() == 1 ? "its slice " : "its slices ") + Named(odd) +
                (odd.size() == 1 ? " has " : " have ") + sizeText(sizes[1].first) + " (Rows (0028,0010), Columns "
                "(0028,0011)) where the other " + Slices(sizes[0].second.size()) + " have " +
                sizeText(sizes[0].first) + "; slices of one series must all be of one size.");
    // The parts share one text, including the part that holds the usual size, since loading that
    // part alone would silently drop the other slices.
    for (const std::size_t part : parts)
    {
      if (listing.series[part].problem.empty())
      {
        listing.series[part].problem = problem;
      }
    }
  }

  // Runs after the size check, so parts refused for their size keep that reason. Series without a
  // UID are examined here too.
  for (DicomFolderSeries& series : listing.series)
  {
    if (series.problem.empty())
    {
      series.problem = PositionOrSpacingProblem(series, facts);
    }
  }
}
