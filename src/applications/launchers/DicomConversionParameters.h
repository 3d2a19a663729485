#pragma once

#include <string>

// What the DICOM to NIfTI dialog asks for: the folder of the series (or a
// file in it) and the folder the converted images go to.
struct DicomConversionParameters
{
  std::string inputFolder;
  std::string outputFolder;
};
