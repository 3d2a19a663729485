#pragma once

#include <string>
#include <vector>

// Whether the files of one DICOM series, as their headers place them (Image
// Position and Image Orientation (Patient), as the screening read them), make
// a volume: slices parallel, at distinct positions evenly spaced along their
// normal, each straight above the one below. A slice missing, doubled or out
// of place would otherwise be read as a volume stretched or squeezed without
// a word, and a stack sheared by a tilted CT gantry (slices stepping along
// the table, not along their normal) as a straight one too tall, each
// slice's shift in its plane lost: such a stack is refused with its lean in
// degrees, as an image grid cannot hold it. Steps may differ from the usual
// one by 1 % or 0.02 mm, whichever is more (positions written with two
// decimals give steps 0.01 mm apart); a slice may lie 0.05 mm or 0.5 % of
// its height above the first beside it. Series whose files do not all give
// a position and an orientation are not checked here.
//
// One multi-frame file is checked frame by frame as its functional groups
// place the frames (see DicomFrameGeometry.h); frames stored out of the order
// of their positions are fine (the reader sorts them).
//
// Slices at repeated positions that are several volumes told apart by their
// Echo Numbers (0018,0086) or Temporal Position Identifier (0020,0100) are
// refused saying so ("two echoes", "six time points") and how to load them.
//
// Before that, every file's placing and scaling numbers are checked (see
// DicomHeaderNumbersProblem: a zero orientation, a spacing of 1e308 mm) and
// the size of its JPEG frames (see DicomFrameSizeProblem), for one file too.
//
// Give it the files of one series in any order. Empty when the slices fit,
// else why not, in words for a user, naming the series (or the file), its
// folder, the slices (frames) and the spacing found.
std::string DicomSeriesGeometryProblem(const std::vector<std::string>& files);
