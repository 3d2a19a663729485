#include "ImageReading.h"

#include "DicomFileCheck.h"
#include "Paths.h"

bool IsDicomFile(const std::string& fileName)
{
  const std::string extension = orvel::getFilenameExtension(fileName, true);
  // Analyze headers and data files are never handed to GDCM; letter case
  // matters (".HDR" is tested like any other file).
  if (extension == ".hdr" || extension == ".img")
  {
    return false;
  }
  return orvel::isDicomFileContent(fileName);
}
