#include "DicomFileInspection.h"

#include <gdcmReader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

namespace orvel
{
namespace
{
using DicomShape = DicomFileShape;

constexpr std::uint64_t kPreambleEnd = 132; // 128 bytes of preamble, then "DICM"

std::uint16_t LittleEndian16(const unsigned char* bytes)
{
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t LittleEndian32(const unsigned char* bytes)
{
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool IsKnownVR(const char* vr)
{
  static constexpr std::array<const char*, 34> known = { "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                                         "IS", "LO", "LT", "OB", "OD", "OF", "OL", "OV", "OW",
                                                         "PN", "SH", "SL", "SQ", "SS", "ST", "SV", "TM", "UC",
                                                         "UI", "UL", "UN", "UR", "US", "UT", "UV" };
  return std::any_of(known.begin(), known.end(), [vr](const char* k) { return vr[0] == k[0] && vr[1] == k[1]; });
}

// Value representations whose explicit length field has four bytes (after two
// reserved ones) instead of two.
bool HasLongLength(const char* vr)
{
  static constexpr std::array<const char*, 13> longer = { "OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                          "SV", "UC", "UN", "UR", "UT", "UV" };
  return std::any_of(longer.begin(), longer.end(), [vr](const char* k) { return vr[0] == k[0] && vr[1] == k[1]; });
}

// One element header read from the file.
struct ElementHeader
{
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  char vr[2] = { 0, 0 };
  std::uint64_t headerLength = 0;
  std::uint32_t length = 0;
};

enum class Read
{
  Element,
  End,    // the file ends exactly here
  Damaged // a truncated header or an unknown value representation
};

Read ReadElementHeader(std::ifstream& in, std::uint64_t position, std::uint64_t fileSize, bool explicitVR,
                       ElementHeader& header)
{
  if (position == fileSize)
  {
    return Read::End;
  }
  unsigned char bytes[12];
  if (position + 8 > fileSize)
  {
    return Read::Damaged;
  }
  in.clear();
  in.seekg(static_cast<std::streamoff>(position));
  if (!in.read(reinterpret_cast<char*>(bytes), 8))
  {
    return Read::Damaged;
  }
  header.group = LittleEndian16(bytes);
  header.element = LittleEndian16(bytes + 2);
  if (!explicitVR)
  {
    header.headerLength = 8;
    header.length = LittleEndian32(bytes + 4);
    return Read::Element;
  }
  header.vr[0] = static_cast<char>(bytes[4]);
  header.vr[1] = static_cast<char>(bytes[5]);
  if (!IsKnownVR(header.vr))
  {
    return Read::Damaged;
  }
  if (!HasLongLength(header.vr))
  {
    header.headerLength = 8;
    header.length = LittleEndian16(bytes + 6);
    return Read::Element;
  }
  if (position + 12 > fileSize || !in.read(reinterpret_cast<char*>(bytes + 8), 4))
  {
    return Read::Damaged;
  }
  header.headerLength = 12;
  header.length = LittleEndian32(bytes + 8);
  return Read::Element;
}

// Walks the file meta group (group 0002, always explicit VR little endian) that
// follows the preamble: every element must have a known VR and a defined length
// inside the file, and a complete data element header must follow the group.
// Gives the position of the data set and the transfer syntax UID.
bool MetaGroupIsSound(std::ifstream& in, std::uint64_t fileSize, std::uint64_t& dataSetStart,
                      std::string& transferSyntax)
{
  std::uint64_t position = kPreambleEnd;
  bool sawMeta = false;
  for (int count = 0; count < 10000; ++count)
  {
    // The tag decides first: the data set that follows may have implicit VRs.
    ElementHeader header;
    if (ReadElementHeader(in, position, fileSize, false, header) != Read::Element)
    {
      return false; // the file ends inside the meta group or right after it
    }
    if (header.group != 0x0002)
    {
      dataSetStart = position;
      return sawMeta; // the data set begins; its first element header is complete
    }
    if (ReadElementHeader(in, position, fileSize, true, header) != Read::Element)
    {
      return false;
    }
    sawMeta = true;
    if (header.length == 0xffffffffu)
    {
      return false; // undefined lengths are not allowed in the meta group
    }
    if (header.element == 0x0010 && header.length < 256)
    {
      std::string uid(header.length, '\0');
      in.read(uid.data(), header.length);
      transferSyntax = uid.substr(0, uid.find_first_of(std::string(" \0", 2)));
    }
    position += header.headerLength + header.length;
    if (position > fileSize)
    {
      return false;
    }
  }
  return false;
}

// Walks the top level of a little-endian data set: tags strictly ascending,
// known VRs (explicit VR), every defined length inside the file. A damaged tag
// or length almost always breaks one of these. An element of undefined length
// (a sequence, or encapsulated pixel data) ends the walk: its items are not
// followed.
bool DataSetIsSound(std::ifstream& in, std::uint64_t position, std::uint64_t fileSize, bool explicitVR, bool& pixelData)
{
  pixelData = false;
  std::uint32_t previous = 0;
  bool first = true;
  for (;;)
  {
    ElementHeader header;
    const Read read = ReadElementHeader(in, position, fileSize, explicitVR, header);
    if (read == Read::End)
    {
      return !first;
    }
    if (read == Read::Damaged)
    {
      return false;
    }
    const std::uint32_t tag = (static_cast<std::uint32_t>(header.group) << 16) | header.element;
    if (!first && tag <= previous)
    {
      return false;
    }
    if (header.group == 0xfffe)
    {
      return false; // item delimiters belong inside sequences
    }
    first = false;
    previous = tag;
    pixelData = pixelData || tag == 0x7fe00010u;
    if (header.length == 0xffffffffu)
    {
      return true;
    }
    position += header.headerLength + header.length;
    if (position > fileSize)
    {
      return false;
    }
  }
}

// Reads the data set up to the pixel data with GDCM (no pixel decoding) and
// checks the samples per pixel, which GDCM's image reader asserts on.
DicomShape ImageHeaderShape(const std::string& fileName, std::uint64_t fileSize, bool needKeyElement, bool pixelData)
{
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  // Everything before the pixel data: elements out of ascending order (a
  // damaged tag) would stop a shorter read before the image header.
  if (!reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010)))
  {
    return needKeyElement ? DicomShape::NotDicom : DicomShape::Damaged;
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  if (needKeyElement)
  {
    const std::array<gdcm::Tag, 4> keys = { gdcm::Tag(0x0008, 0x0016), gdcm::Tag(0x0008, 0x0060),
                                            gdcm::Tag(0x0020, 0x000d), gdcm::Tag(0x0020, 0x000e) };
    if (std::none_of(keys.begin(), keys.end(),
                     [&dataSet](const gdcm::Tag& tag) { return dataSet.FindDataElement(tag); }))
    {
      return DicomShape::NotDicom;
    }
  }
  // An unsigned short element of the image header; -1 when absent, -2 when
  // its value is not two bytes.
  auto unsignedShort = [&](std::uint16_t element) -> int
  {
    const gdcm::Tag tag(0x0028, element);
    if (!dataSet.FindDataElement(tag))
    {
      return -1;
    }
    const gdcm::ByteValue* value = dataSet.GetDataElement(tag).GetByteValue();
    if (value == nullptr || value->GetLength() < 2)
    {
      return -2;
    }
    // GDCM has turned the values of a big-endian data set into this
    // machine's (little-endian) order while reading.
    return LittleEndian16(reinterpret_cast<const unsigned char*>(value->GetPointer()));
  };
  // Bit counts that some devices write as masks; GDCM reads them as it does here.
  auto bits = [](int count) { return count == 0xffff ? 16 : count == 0x0fff ? 12 : count == 0x00ff ? 8 : count; };

  const int samples = unsignedShort(0x0002);
  if (samples == -2 || (samples >= 0 && samples != 1 && samples != 3 && samples != 4))
  {
    return DicomShape::Damaged;
  }
  const int allocated = unsignedShort(0x0100);
  const int stored = unsignedShort(0x0101);
  const int highBit = unsignedShort(0x0102);
  if (allocated == -2 || stored == -2 || highBit == -2)
  {
    return DicomShape::Damaged;
  }
  // GDCM takes a zero or missing bit count as "unknown" and then finds more
  // bits stored than allocated.
  if (allocated == 0 || (pixelData && allocated < 0) || (allocated > 0 && stored > 0 && bits(stored) > bits(allocated)))
  {
    return DicomShape::Damaged;
  }
  if (stored > 0 && highBit >= 0 && highBit >= bits(stored))
  {
    return DicomShape::Damaged;
  }

  // A file cut short in its pixel data.
  const int rows = unsignedShort(0x0010);
  const int columns = unsignedShort(0x0011);
  const gdcm::TransferSyntax syntax = reader.GetFile().GetHeader().GetDataSetTransferSyntax();
  // Deflated data sets are smaller than their pixels; the check then lies
  // with the reading of the whole file.
  const bool compressed = syntax.IsEncapsulated() || syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
  if (!compressed && rows > 0 && columns > 0 && allocated > 0 && bits(allocated) % 8 == 0)
  {
    std::uint64_t frames = 1;
    const gdcm::Tag numberOfFrames(0x0028, 0x0008);
    if (dataSet.FindDataElement(numberOfFrames))
    {
      const gdcm::ByteValue* value = dataSet.GetDataElement(numberOfFrames).GetByteValue();
      if (value != nullptr)
      {
        const std::string text(value->GetPointer(), value->GetLength());
        try
        {
          frames = std::max<std::uint64_t>(1, std::stoull(text));
        }
        catch (const std::exception&)
        {
          frames = 1;
        }
      }
    }
    // YBR_FULL_422 and YBR_PARTIAL_422 store two samples per pixel: the
    // two colour samples are shared by each pair of pixels.
    std::string photometric;
    const gdcm::Tag photometricTag(0x0028, 0x0004);
    if (dataSet.FindDataElement(photometricTag) && dataSet.GetDataElement(photometricTag).GetByteValue() != nullptr)
    {
      const gdcm::ByteValue* value = dataSet.GetDataElement(photometricTag).GetByteValue();
      photometric.assign(value->GetPointer(), value->GetLength());
    }
    const bool shared = photometric.rfind("YBR_FULL_422", 0) == 0 || photometric.rfind("YBR_PARTIAL_422", 0) == 0;
    const std::uint64_t storedSamples =
      shared && samples == 3 ? 2 : static_cast<std::uint64_t>(samples > 0 ? samples : 1);
    const std::uint64_t needed = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) * frames *
                                 storedSamples * static_cast<std::uint64_t>(bits(allocated) / 8);
    if (fileSize < needed)
    {
      return DicomShape::Damaged;
    }
  }
  return DicomShape::Sound;
}

DicomShape InspectDicomFile(const std::string& fileName)
{
  // A stream opens a folder on Linux; test for a readable regular file first.
  struct stat status;
  if (fileName.empty() || ::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      ::access(fileName.c_str(), R_OK) != 0)
  {
    return DicomShape::NotDicom;
  }
  std::ifstream in(fileName, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0)
  {
    return DicomShape::NotDicom;
  }
  const auto fileSize = static_cast<std::uint64_t>(end);
  in.seekg(0);
  char head[kPreambleEnd] = {};
  const bool hasPreamble =
    fileSize >= kPreambleEnd && in.read(head, sizeof(head)) && std::string(head + 128, 4) == "DICM";
  if (hasPreamble)
  {
    std::uint64_t dataSetStart = 0;
    std::string transferSyntax;
    if (!MetaGroupIsSound(in, fileSize, dataSetStart, transferSyntax))
    {
      return DicomShape::Damaged;
    }
    // The data set's own layout is checked for the little-endian transfer
    // syntaxes (implicit VR, and explicit VR with or without compressed
    // pixels); big-endian and deflated data sets are left to GDCM.
    const bool bigEndianOrDeflated =
      transferSyntax == "1.2.840.10008.1.2.2" || transferSyntax == "1.2.840.10008.1.2.1.99";
    bool pixelData = false;
    if (!bigEndianOrDeflated &&
        !DataSetIsSound(in, dataSetStart, fileSize, transferSyntax != "1.2.840.10008.1.2", pixelData))
    {
      return DicomShape::Damaged;
    }
    return ImageHeaderShape(fileName, fileSize, false, pixelData);
  }
  // Without the preamble GDCM also accepts other binary files as a bare data
  // set; such a file counts as DICOM only when it holds an element that DICOM
  // objects carry.
  gdcm::Reader probe;
  probe.SetFileName(fileName.c_str());
  if (!probe.CanRead())
  {
    return DicomShape::NotDicom;
  }
  // A bare data set is little endian, with explicit VRs when its first element
  // names a known one.
  ElementHeader first;
  const bool explicitVR = ReadElementHeader(in, 0, fileSize, true, first) == Read::Element;
  bool pixelData = false;
  const bool layoutSound = DataSetIsSound(in, 0, fileSize, explicitVR, pixelData);
  const DicomShape shape = ImageHeaderShape(fileName, fileSize, true, pixelData);
  if (shape != DicomShape::Sound)
  {
    return shape;
  }
  return layoutSound ? DicomShape::Sound : DicomShape::Damaged;
}
} // namespace

std::string escapedField(const std::string& text)
{
  std::string result;
  for (const char c : text)
  {
    result += c == '\\'   ? std::string("\\\\")
              : c == '\n' ? std::string("\\n")
              : c == '\t' ? std::string("\\t")
                          : std::string(1, c);
  }
  return result;
}

std::string unescapedField(const std::string& text)
{
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] == '\\' && i + 1 < text.size())
    {
      ++i;
      result += text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
    }
    else
    {
      result += text[i];
    }
  }
  return result;
}

DicomFileShape inspectDicomFileInThisProcess(const std::string& fileName)
{
  return InspectDicomFile(fileName);
}
} // namespace orvel
