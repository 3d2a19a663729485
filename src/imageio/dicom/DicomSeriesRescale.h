#pragma once

#include <array>
#include <string>
#include <vector>

// The Rescale Slope and Intercept every slice of a DICOM series gives its
// stored values (value = stored x slope + intercept). PET and some MR series
// give each slice, or each frame of an enhanced file, its own: a series read
// in the voxel type its first slice needs would cut every other slice's
// fractions, or wrap its negative values.
struct DicomSeriesRescales
{
  // One per file of the series, or for one multi-frame file one per frame,
  // in the order given (frames as stored); slope, then intercept.
  std::vector<std::array<double, 2>> slices;
  // How the texts name each slice ("'slice_0004.dcm'", "frame 3").
  std::vector<std::string> names;
  // Why a slice's rescale cannot be taken at its word, naming the file; the
  // other members are then incomplete.
  std::string problem;

  // Whether two slices differ in their slope or intercept.
  bool Differ() const;
  // The first slice whose slope or intercept is not a whole number; -1 when
  // every one is.
  int FirstWithFraction() const;
  // Whether the series' values need real numbers: rescales that differ from
  // slice to slice or have a fraction.
  bool NeedRealNumbers() const { return Differ() || FirstWithFraction() >= 0; }
};

// Reads the rescale of every file (the files of one series, in slice order,
// each screened sound), or of every frame of a single multi-frame file (see
// DicomFrameGeometry.h).
DicomSeriesRescales ReadDicomSeriesRescales(const std::vector<std::string>& files);
