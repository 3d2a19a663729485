#pragma once

#include <string>
#include <vector>

// Whether the files of one DICOM series, as their headers place them (Image
// Position and Image Orientation (Patient), as the screening read them), make
// a volume: slices parallel, at distinct positions evenly spaced along their
// normal. A slice missing, doubled or out of place would otherwise be read as
// a volume stretched or squeezed without a word. Steps may differ from the
// usual one by 1 % or 0.02 mm, whichever is more (positions written with two
// decimals give steps 0.01 mm apart). Series of one file, files of several frames and
// series whose files do not all give a position and an orientation are not
// checked here.
//
// Give it the files of one series in any order. Empty when the slices fit,
// else why not, in words for a user, naming the series, its folder, the
// slices and the spacing found.
std::string DicomSeriesGeometryProblem(const std::vector<std::string>& files);
