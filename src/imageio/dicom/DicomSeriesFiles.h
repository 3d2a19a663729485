#pragma once

#include <string>
#include <vector>

// Grouping of a folder's DICOM files into series and the slice order within a
// series, as ITK's GDCM series file-name generator does it (series details on:
// series UID refined by series number, sequence name, slice thickness, rows and
// columns; sub-folders not searched).
//
// Extra restrictions are DICOM tags as "gggg|eeee" (for example "0020|0012",
// the acquisition number) that split a series further: files differing in any
// of them fall into different series.

// Only sound DICOM files take part (see orvel::screenDicomFiles): GDCM reads
// every file of a folder it scans and would end the process on some damaged
// ones. A damaged DICOM file, or one the screening did not finish, is left
// out with a text naming it, and the series it belongs
// to (when its header told) is refused as a whole, never read with a gap; the
// folder's other series still read. A series whose slice positions repeat or
// are missing and that holds a file without instance number (GDCM cannot order
// that safely) is left out with a message naming the file. A folder holding
// other files is scanned through a private folder of links to its DICOM
// files; the grouping itself runs in the screening program. The paths
// returned are those in the given folder.

// One series of a folder as the grouping found it.
struct DicomFolderSeries
{
  std::string seriesUID;
  std::vector<std::string> files; // its sound files, in slice order
  // Why the series must not be read (a file of it damaged or not checked);
  // empty when it may.
  std::string problem;
  // What a user must be told when it is read: the folder holds files that
  // cannot be read and whose header does not tell their series (they may be
  // slices missing from it), named, with the ends of the stack read. Empty
  // when there are none.
  std::string caution;
};

// What a folder holds: its series in the generator's order (refused ones
// included, with their problem: a damaged or unchecked file, or slices that
// disagree on their grid, see DicomSliceAgreement.h), and the texts of
// everything else that was left out (damaged files of no listed series,
// series that cannot be put in order), one per line. Nothing is printed.
struct DicomFolderListing
{
  std::vector<DicomFolderSeries> series;
  std::vector<std::string> leftOut;
};
DicomFolderListing ListDicomFolderSeries(const std::string& folder, const std::vector<std::string>& restrictions = {});

// The files of one series of the folder: the series that holds memberFile when
// it is given, else the folder's first series. Throws ImageReadError when
// there is no such series (with what the folder left out, or that it holds no
// series) or it is refused (with its refusal, then what the folder left out).
std::vector<std::string> GetDicomSeriesFileNames(const std::string& folder,
                                                 const std::string& memberFile = std::string(),
                                                 const std::vector<std::string>& restrictions = {});
