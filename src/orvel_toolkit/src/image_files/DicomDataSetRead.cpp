/*
 * Checks the meta group through a separate stream, then chooses a whole or shortened read on the
 * caller's reader, which must already have the same file name set.
 */
#include "DicomDataSetRead.h"

#include <gdcmFileMetaInformation.h>
#include <gdcmPreamble.h>
#include <gdcmReader.h>

#include <exception>
#include <fstream>
#include <set>

namespace orvel
{
bool isDeflatedDicomFile(const std::string& fileName)
{
  std::ifstream stream(fileName, std::ios::binary);
  if (!stream)
  {
    return false;
  }
  try
  {
    gdcm::Preamble preamble;
    // Moves the stream past the preamble and "DICM", where the meta group read next begins.
    preamble.Read(stream);
    gdcm::FileMetaInformation meta;
    meta.Read(stream);
    return meta.GetDataSetTransferSyntax() == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
  }
  catch (const std::exception&)
  {
    return false; // no preamble or no meta group: not a deflated file
  }
}

bool readDicomDataSetBeforePixels(gdcm::Reader& reader, const std::string& fileName)
{
  if (isDeflatedDicomFile(fileName))
  {
    return reader.Read();
  }
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  return reader.ReadUpToTag(pixelData, std::set<gdcm::Tag>{ pixelData });
}
} // namespace orvel
