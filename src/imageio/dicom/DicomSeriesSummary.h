#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a user is told of the series of a DICOM folder to choose one by: its
// number, description, modality and size, as the header of its first file
// gives them, and a file to name it by.
struct DicomSeriesSummary
{
  std::string seriesUID;
  std::string number;      // Series Number (0020,0011) as written; empty when absent
  std::string description; // Series Description (0008,103E); empty when absent
  std::string modality;    // Modality (0008,0060)
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::uint64_t slices = 0;       // its files times their frames
  std::vector<std::string> files; // in slice order
  std::string problem;            // why it cannot be read; empty when it may
  std::string caution;            // what to tell when it is read (see DicomFolderSeries)
};

// The series of the folder in the order of ListDicomFolderSeries, refused ones
// included with their problem (its slice checks too). Empty when the folder
// holds no DICOM series.
std::vector<DicomSeriesSummary> SummariseDicomFolderSeries(const std::string& folder);

// One line for a list of series: "series 6 'T1 sagittal', MR, 48 x 40 x 12
// voxels" (the number or description left out when the header has none).
std::string DicomSeriesSummaryText(const DicomSeriesSummary& series);

// A name for an image of the series among others of its folder: its
// description and number ("T1 sagittal (series 6)"), the number alone when it
// has no description; no '/' in it.
std::string DicomSeriesImageName(const DicomSeriesSummary& series);
