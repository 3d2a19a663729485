#pragma once

#include "DicomSeriesFiles.h"

// Whether the single-frame slices of each series of a folder agree on what
// makes them one volume, beside their places along the normal (which
// DicomSeriesGeometryProblem checks): every slice gives an Image Position
// (Patient) when any slice of its series does (the reader would otherwise
// stretch the volume over a slice of unknown place), every slice gives the
// Pixel Spacing of the others (the reader takes the first slice's for all),
// and every slice of one Series Instance UID has the same Rows and Columns
// (GDCM's grouping puts a slice of another size into a "series" of its own
// under the same UID, which a file of it would then load alone).
//
// A series that fails gets its problem set, in words for a user naming the
// series, its folder, the slice and the value; every part of a UID split by
// size is refused. Series refused already, files of several frames, files
// whose header cannot be read and spacings that are no spacing (which
// DicomHeaderNumbersProblem names as damaged) are left as they are. Give it only listings of
// screened files (ListDicomFolderSeries).
void CheckDicomSliceAgreement(DicomFolderListing& listing);
