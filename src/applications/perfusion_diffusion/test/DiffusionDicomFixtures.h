#pragma once

// DICOM files of diffusion series as Siemens (one mosaic file per volume) and
// GE scanners (one file per slice) write them, with the vendors' private tags,
// written by the tests themselves.

#include <itkImage.h>

#include <array>
#include <string>
#include <vector>

namespace diffusion_testing
{
struct DicomElement
{
  unsigned short group;
  unsigned short element;
  std::string vr;    // two letters ("DS", "IS", "LO", "SH", "FD")
  std::string value; // text; for FD the values separated by "\"
};

// One file of short pixels (columns along x). Every element is written with
// its value representation; the series and study identifiers are the same for
// every file of a folder, the instance number is given.
void WriteDicomFile(const std::string& file, const itk::Image<short, 2>::Pointer& pixels, int instanceNumber,
                    const std::vector<DicomElement>& elements);
// A diffusion series as GE scanners write it, one file per slice, volume
// after volume: slices of 6 x 5 voxels of 2 mm, 3 mm apart, each volume with
// its b-value (0043,1039) and gradient direction (0019,10bb-10bd), fixed
// study date and time, head first supine. The voxels differ volume by volume
// and slice by slice.
void WriteGEDiffusionSeries(const std::string& folder, const std::vector<double>& bValues,
                            const std::vector<std::array<double, 3>>& directions, int slicesPerVolume);
} // namespace diffusion_testing
