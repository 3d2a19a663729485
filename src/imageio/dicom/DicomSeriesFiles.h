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

// Only sound DICOM files take part (see orvel::inspectDicomFile): GDCM reads
// every file of a folder it scans and would end the process on some damaged
// ones. A damaged DICOM file is left out with a message on the error stream
// naming it, so the folder's other series still read. A series whose slice
// positions repeat or are missing and that holds a file without instance
// number (GDCM cannot order that safely) is left out with a message naming
// the file; the folder's other series still read. A folder
// holding other files is scanned through a private folder of links to its
// DICOM files; the grouping itself runs in the screening program. The paths
// returned are those in the given folder.

// Every series of the folder, in the generator's order; each entry lists the
// full paths of one series' files in slice order. Empty, after a message, when
// the grouping fails.
std::vector<std::vector<std::string>> GetDicomSeriesFileLists(const std::string& folder,
                                                              const std::vector<std::string>& restrictions = {});

// The files of one series of the folder: the series that holds memberFile when
// it is given (empty when no series of the folder holds it), else the first
// series. Empty when the folder has no DICOM series.
std::vector<std::string> GetDicomSeriesFileNames(const std::string& folder,
                                                 const std::string& memberFile = std::string(),
                                                 const std::vector<std::string>& restrictions = {});
