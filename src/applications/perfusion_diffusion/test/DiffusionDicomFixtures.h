#pragma once

// DICOM files of diffusion series as Siemens (one mosaic file per volume) and
// GE scanners (one file per slice) write them, with the vendors' private tags,
// written by the tests themselves.

#include <itkImage.h>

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
} // namespace diffusion_testing
