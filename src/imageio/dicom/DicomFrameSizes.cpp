#include "DicomFrameSizes.h"

#include "DicomFileCheck.h"

#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
// The height and width of a JPEG or JPEG-LS code stream from its frame
// header (SOF0-SOF15 but DHT, JPG and DAC, or SOF55): the markers after the
// start of image are followed up to it. False when there is none.
bool JpegFrameSize(const unsigned char* bytes, std::size_t length, unsigned int& height, unsigned int& width)
{
  if (length < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
  {
    return false;
  }
  std::size_t at = 2;
  while (at + 4 <= length)
  {
    if (bytes[at] != 0xff)
    {
      return false;
    }
    const unsigned char marker = bytes[at + 1];
    if (marker == 0xff)
    {
      ++at; // fill byte
      continue;
    }
    const std::size_t segment = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
    const bool frameHeader =
      (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) || marker == 0xf7;
    if (frameHeader)
    {
      if (at + 9 > length)
      {
        return false;
      }
      height = (static_cast<unsigned int>(bytes[at + 5]) << 8) | bytes[at + 6];
      width = (static_cast<unsigned int>(bytes[at + 7]) << 8) | bytes[at + 8];
      return true;
    }
    if (marker == 0xda || segment < 2)
    {
      return false; // the scan starts before any frame header
    }
    at += 2 + segment;
  }
  return false;
}

unsigned int UnsignedShort(const gdcm::DataSet& dataSet, std::uint16_t element)
{
  const gdcm::Tag tag(0x0028, element);
  if (!dataSet.FindDataElement(tag))
  {
    return 0;
  }
  const gdcm::ByteValue* value = dataSet.GetDataElement(tag).GetByteValue();
  if (value == nullptr || value->GetLength() < 2)
  {
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(value->GetPointer());
  return bytes[0] | (bytes[1] << 8); // GDCM holds the values in this machine's order
}
} // namespace

std::string DicomFrameSizeProblem(const std::string& fileName)
{
  // The screening's answer (kept per file) tells the transfer syntax, so
  // that uncompressed files are not read whole here.
  const orvel::DicomScreening screening = orvel::screenDicomFiles({ fileName }).front();
  const gdcm::TransferSyntax syntax(gdcm::TransferSyntax::GetTSType(screening.header.transferSyntax.c_str()));
  if (screening.shape != orvel::DicomFileShape::Sound || !syntax.IsEncapsulated())
  {
    return std::string();
  }
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  if (!reader.Read())
  {
    return std::string();
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  const gdcm::Tag pixelTag(0x7fe0, 0x0010);
  if (!dataSet.FindDataElement(pixelTag))
  {
    return std::string();
  }
  const gdcm::SequenceOfFragments* fragments = dataSet.GetDataElement(pixelTag).GetSequenceOfFragments();
  if (fragments == nullptr)
  {
    return std::string();
  }
  const unsigned int rows = UnsignedShort(dataSet, 0x0010);
  const unsigned int columns = UnsignedShort(dataSet, 0x0011);
  unsigned int frame = 0;
  for (std::size_t i = 0; i < fragments->GetNumberOfFragments(); ++i)
  {
    const gdcm::ByteValue* value =
      fragments->GetFragment(static_cast<gdcm::SequenceOfFragments::SizeType>(i)).GetByteValue();
    unsigned int height = 0;
    unsigned int width = 0;
    if (value == nullptr ||
        !JpegFrameSize(reinterpret_cast<const unsigned char*>(value->GetPointer()), value->GetLength(), height,
                       width))
    {
      continue; // the rest of a frame's stream, or no JPEG stream
    }
    ++frame;
    if (height != rows || width != columns)
    {
      return "The DICOM file '" + fileName + "' is damaged: its header declares Rows (0028,0010) " +
             std::to_string(rows) + " and Columns (0028,0011) " + std::to_string(columns) +
             ", but the JPEG code stream of frame " + std::to_string(frame) + " holds " + std::to_string(height) +
             " rows and " + std::to_string(width) + " columns.";
    }
  }
  return std::string();
}
