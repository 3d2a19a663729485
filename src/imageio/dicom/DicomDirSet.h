#pragma once

#include "DicomSeriesSummary.h"

#include <string>
#include <vector>

// DICOMDIR sets, as PACS and scanners write them on CDs and memory sticks: a
// DICOMDIR file at the top whose directory records name the set's files
// (typically PT000000/ST000000/SE000000/IM000001, without extension). The
// set's series are those of the folders its records name, grouped, checked
// and summarised as a folder's series are (SummariseDicomFolderSeries).

// The DICOMDIR a path stands for: the path when it is a file named DICOMDIR
// (in any letter case), the DICOMDIR directly inside it when it is a folder;
// empty otherwise. A trailing '/' is dropped.
std::string DicomDirOf(const std::string& path);

struct DicomDirListing
{
  // The series whose files the records name, folder by folder (sorted by
  // path); the series of a folder in which a named file is missing
  // are listed with that as their problem (never read short of it).
  std::vector<DicomSeriesSummary> series;
  // Why the DICOMDIR cannot be read, names files outside its folder, or
  // lists no series whose files are there; empty when nothing is wrong.
  std::string problem;
};

// The series of the set the DICOMDIR describes. Its records are read in the
// DICOM screening program; a file name is looked for as written and, as a CD
// mounted with lower-case names shows it, in lower case.
DicomDirListing ListDicomDirSeries(const std::string& dicomdir);
