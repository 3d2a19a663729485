#pragma once

#include <itkImage.h>

#include <string>
#include <vector>

// Writes a 3-D image as one DICOM series of signed 16-bit slices into an
// existing folder: one file per slice, "<prefix>_0001.dcm", "<prefix>_0002.dcm",
// ... in slice order. Every file carries the slice's position, the image's
// direction and spacing, and the same (newly made) study and series UIDs, so
// that the folder reads back as one volume with the image's geometry. A
// left-handed grid (its third axis against the cross product of the first
// two, which a DICOM series cannot hold) is written with its slices reversed:
// it reads back as the same voxels at the same physical points, with the
// third direction turned round and the origin at the image's last slice. Values
// outside the 16-bit range are clamped to it; fractions are cut towards zero.
//
// The slices are written into a private folder beside them and moved in only
// when every one is whole, so a write cut short (a full disk) leaves the
// folder as it was. Returns the files written. Throws std::runtime_error with
// the reason in words for a user (a missing folder, an empty image, a failed
// write) otherwise.
std::vector<std::string> WriteShortDicomSeries(const itk::Image<float, 3>::Pointer& image, const std::string& folder,
                                               const std::string& prefix);
