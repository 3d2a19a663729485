#pragma once

#include <string>
#include <vector>

// Whether the voxels of a DICOM series can be read into an image: grey values
// (one sample per pixel) of any integer type GDCM gives (8, 16 or 32 bits,
// signed or not), or real numbers where the Rescale Slope or Intercept has a
// fraction (MR and PET series store such). Values with fractions are refused
// for an image of whole numbers (integerImage), which would cut them; colour
// pixels and files of more than three dimensions are refused always.
//
// Give it the files of a screened series in slice order (see
// ListDicomFolderSeries): the first file's header decides the pixel type,
// every slice's (and every frame's) own Rescale Slope and Intercept whether
// values have fractions, and every file must hold one sample per pixel.
// Empty when the voxels can be read, else why not, in words for a user,
// naming the file and what it holds.
std::string DicomSeriesPixelProblem(const std::vector<std::string>& files, bool integerImage = false);
