#include "DicomFileInspection.h"

#include "DicomDataSetRead.h"

#include <gdcmFragment.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

// GDCM's JPEG 2000 codec asks openjpeg how many processors the machine has
// and has it start a pool of that many threads for every code stream it
// opens, the header-only looks included (reading one 256 x 256 slice, with
// the looks ITK's image IO takes before it, starts and ends about fifty
// threads on a 16-core machine, more than the decoding itself costs; a
// 128-slice series started 24,800 threads). Neither OPJ_NUM_THREADS nor the
// processor affinity changes that count, and GDCM offers no setting for the
// codec it makes inside its image reader. Every program that reads DICOM
// links this file and exports this definition (see the toolkit's
// CMakeLists.txt), which openjpeg's callers find before openjpeg's own: one
// processor, so that each code stream is decoded in the thread that asks,
// as dcm2niix decodes them.
extern "C" int opj_get_num_cpus(void)
{
  return 1;
}

namespace orvel
{
namespace
{
using DicomShape = DicomFileShape;

constexpr std::uint64_t kPreambleEnd = 132; // 128 bytes of preamble, then "DICM"
constexpr std::uint64_t kUnknownLength = ~std::uint64_t(0);

std::uint16_t LittleEndian16(const unsigned char* bytes)
{
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t LittleEndian32(const unsigned char* bytes)
{
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t BigEndian16(const unsigned char* bytes)
{
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t BigEndian32(const unsigned char* bytes)
{
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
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

// bigEndian: the element's numbers (tag, length) are stored most significant
// byte first, as in the big-endian transfer syntax (always with explicit VRs).
Read ReadElementHeader(std::ifstream& in, std::uint64_t position, std::uint64_t fileSize, bool explicitVR,
                       ElementHeader& header, bool bigEndian = false)
{
  const auto read16 = bigEndian ? BigEndian16 : LittleEndian16;
  const auto read32 = bigEndian ? BigEndian32 : LittleEndian32;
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
  header.group = read16(bytes);
  header.element = read16(bytes + 2);
  if (!explicitVR)
  {
    header.headerLength = 8;
    header.length = read32(bytes + 4);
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
    header.length = read16(bytes + 6);
    return Read::Element;
  }
  if (position + 12 > fileSize || !in.read(reinterpret_cast<char*>(bytes + 8), 4))
  {
    return Read::Damaged;
  }
  header.headerLength = 12;
  header.length = read32(bytes + 8);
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

// What a walk over a data set found besides whether it is sound.
struct Walk
{
  bool pixelData = false;
  // The defined length of the top-level pixel data element, when the walk
  // passed it (undefined for encapsulated pixel data).
  std::uint64_t pixelDataLength = kUnknownLength;
  std::string seriesUID; // (0020,000E), when the walk passed it
  // The file ends inside the pixel data element: the length the element
  // declares, and how much of it the file holds.
  bool cutInPixelData = false;
  std::uint64_t pixelLength = 0;
  std::uint64_t pixelHeld = 0;
  // Another element whose declared length runs past the end of the file:
  // its tag (group << 16 | element) and that length.
  std::uint32_t tooLongTag = 0;
  std::uint64_t tooLongLength = 0;
};

// Walks the top level of a little-endian data set: tags strictly ascending,
// known VRs (explicit VR), every defined length inside the file. A damaged tag
// or length almost always breaks one of these. An element of undefined length
// (a sequence, or encapsulated pixel data) ends the walk: its items are not
// followed.
bool DataSetIsSound(std::ifstream& in, std::uint64_t position, std::uint64_t fileSize, bool explicitVR, Walk& walk,
                    bool bigEndian = false)
{
  std::uint32_t previous = 0;
  bool first = true;
  for (;;)
  {
    ElementHeader header;
    const Read read = ReadElementHeader(in, position, fileSize, explicitVR, header, bigEndian);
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
    walk.pixelData = walk.pixelData || tag == 0x7fe00010u;
    if (header.length == 0xffffffffu)
    {
      return true;
    }
    const std::uint64_t value = position + header.headerLength;
    if (value + header.length > fileSize)
    {
      walk.cutInPixelData = tag == 0x7fe00010u;
      walk.pixelLength = header.length;
      walk.pixelHeld = fileSize - std::min(fileSize, value);
      walk.tooLongTag = tag;
      walk.tooLongLength = header.length;
      return false;
    }
    if (tag == 0x7fe00010u)
    {
      walk.pixelDataLength = header.length;
    }
    if (tag == 0x0020000eu && header.length < 256)
    {
      std::string uid(header.length, '\0');
      in.clear();
      in.seekg(static_cast<std::streamoff>(value));
      if (in.read(uid.data(), header.length))
      {
        walk.seriesUID = uid.substr(0, uid.find_last_not_of(std::string(" \0", 2)) + 1);
      }
    }
    position = value + header.length;
  }
}

// The text of an element of the data set read so far, without the padding of
// its even length; empty when the element is absent or has no value.
std::string ElementText(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element)
{
  const gdcm::Tag tag(group, element);
  if (!dataSet.FindDataElement(tag))
  {
    return std::string();
  }
  const gdcm::ByteValue* value = dataSet.GetDataElement(tag).GetByteValue();
  if (value == nullptr)
  {
    return std::string();
  }
  std::string text(value->GetPointer(), value->GetLength());
  const std::string blanks(" \0", 2);
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The first value of a decimal string ("2.5", "+1e-3", "1\2"), or false.
bool FirstNumber(const std::string& text, double& value)
{
  std::string first = text.substr(0, text.find('\\'));
  first.erase(0, first.find_first_not_of(' '));
  first.erase(first.find_last_not_of(' ') + 1);
  if (!first.empty() && first.front() == '+')
  {
    first.erase(0, 1); // DICOM allows a leading plus sign; from_chars does not
  }
  const auto result = std::from_chars(first.data(), first.data() + first.size(), value);
  return !first.empty() && result.ec == std::errc() && result.ptr == first.data() + first.size() &&
         std::isfinite(value);
}

std::string Number(std::uint64_t value)
{
  return std::to_string(value);
}

// Reads the data set up to the pixel data with GDCM (no pixel decoding),
// notes what the header says and checks the image header values GDCM asserts
// on.
DicomShape ImageHeaderShape(const std::string& fileName, std::uint64_t fileSize, bool needKeyElement, bool pixelData,
                            std::string& why, DicomHeaderFacts& facts, std::uint64_t pixelDataLength = kUnknownLength)
{
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  // Everything before the pixel data: elements out of ascending order (a
  // damaged tag) would stop a shorter read before the image header. The
  // pixel data themselves are skipped (GDCM would read all of them), except
  // in a deflated data set, which is read whole.
  if (!readDicomDataSetBeforePixels(reader, fileName))
  {
    why = "GDCM cannot parse its header";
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

  const gdcm::TransferSyntax syntax = reader.GetFile().GetHeader().GetDataSetTransferSyntax();
  const int samples = unsignedShort(0x0002);
  const int allocated = unsignedShort(0x0100);
  const int stored = unsignedShort(0x0101);
  const int highBit = unsignedShort(0x0102);
  const int rows = unsignedShort(0x0010);
  const int columns = unsignedShort(0x0011);
  facts.seriesUID = ElementText(dataSet, 0x0020, 0x000e);
  facts.position = ElementText(dataSet, 0x0020, 0x0032);
  facts.orientation = ElementText(dataSet, 0x0020, 0x0037);
  facts.instanceNumber = ElementText(dataSet, 0x0020, 0x0013);
  facts.transferSyntax = syntax.GetString() != nullptr ? syntax.GetString() : "";
  facts.transferSyntax.erase(facts.transferSyntax.find_last_not_of(std::string(" \0", 2)) + 1);
  facts.rows = rows > 0 ? static_cast<std::uint64_t>(rows) : 0;
  facts.columns = columns > 0 ? static_cast<std::uint64_t>(columns) : 0;
  facts.samples = samples > 0 ? static_cast<std::uint64_t>(samples) : 1;
  facts.bitsAllocated = allocated > 0 ? static_cast<std::uint64_t>(bits(allocated)) : 0;
  double frames = 1.0;
  facts.frames = FirstNumber(ElementText(dataSet, 0x0028, 0x0008), frames) && frames >= 1.0
                   ? (frames < 1e18 ? static_cast<std::uint64_t>(frames) : std::uint64_t(1e18))
                   : 1;

  if (samples == -2 || (samples >= 0 && samples != 1 && samples != 3 && samples != 4))
  {
    why = "its Samples per Pixel (0028,0002) is " + (samples == -2 ? std::string("unreadable") : Number(samples)) +
          "; it must be 1, 3 or 4";
    return DicomShape::Damaged;
  }
  if (allocated == -2 || stored == -2 || highBit == -2)
  {
    why = "its Bits Allocated, Bits Stored or High Bit (0028,0100-0102) is unreadable";
    return DicomShape::Damaged;
  }
  // GDCM takes a zero or missing bit count as "unknown" and then finds more
  // bits stored than allocated.
  if (allocated == 0 || (pixelData && allocated < 0))
  {
    why = "it has pixel data but no Bits Allocated (0028,0100)";
    return DicomShape::Damaged;
  }
  if (allocated > 0 && stored > 0 && bits(stored) > bits(allocated))
  {
    why = "its Bits Stored (0028,0101) " + Number(bits(stored)) + " exceed its Bits Allocated (0028,0100) " +
          Number(bits(allocated));
    return DicomShape::Damaged;
  }
  if (stored > 0 && highBit >= 0 && highBit >= bits(stored))
  {
    why = "its High Bit (0028,0102) " + Number(highBit) + " is not below its Bits Stored (0028,0101) " +
          Number(bits(stored));
    return DicomShape::Damaged;
  }
  // GDCM asserts on a rescale without a usable slope (the image IO asks it
  // to apply the rescale of every image, MR ones included).
  const std::string intercept = ElementText(dataSet, 0x0028, 0x1052);
  const std::string slope = ElementText(dataSet, 0x0028, 0x1053);
  double slopeValue = 0.0;
  if (!intercept.empty() && slope.empty())
  {
    why = "its Rescale Intercept (0028,1052) is given without a Rescale Slope (0028,1053)";
    return DicomShape::Damaged;
  }
  if (!slope.empty() && (!FirstNumber(slope, slopeValue) || slopeValue == 0.0))
  {
    why = "its Rescale Slope (0028,1053) holds '" + slope + "'; it must be a number other than 0";
    return DicomShape::Damaged;
  }

  // A file cut short in its pixel data. Deflated data sets are smaller than
  // their pixels; the check then lies with dicomPixelDataFitProblem.
  const bool compressed = syntax.IsEncapsulated() || syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
  if (!compressed && rows > 0 && columns > 0 && allocated > 0 && bits(allocated) % 8 == 0)
  {
    // YBR_FULL_422 and YBR_PARTIAL_422 store two samples per pixel: the
    // two colour samples are shared by each pair of pixels.
    const std::string photometric = ElementText(dataSet, 0x0028, 0x0004);
    const bool shared = photometric.rfind("YBR_FULL_422", 0) == 0 || photometric.rfind("YBR_PARTIAL_422", 0) == 0;
    DicomHeaderFacts storedPixels = facts;
    storedPixels.samples = shared && samples == 3 ? 2 : facts.samples;
    const std::uint64_t needed = storedPixels.DecodedBytes();
    // The pixel data element holds exactly the declared pixels (an odd
    // count padded by one byte): other rows or columns than the pixels were
    // stored with would read every row shifted, or past the pixels.
    if (pixelDataLength != kUnknownLength && pixelDataLength != needed && pixelDataLength != needed + 1)
    {
      why = "its pixel data hold " + Number(pixelDataLength) + " bytes, but its header declares " +
            Number(needed) + " (Rows (0028,0010) " + Number(facts.rows) + " x Columns (0028,0011) " +
            Number(facts.columns) + " x " + Number(facts.frames) + (facts.frames == 1 ? " frame" : " frames") +
            " x " + Number(storedPixels.samples) + (storedPixels.samples == 1 ? " sample" : " samples") + " of " +
            Number(bits(allocated)) + " bits)";
      return DicomShape::Damaged;
    }
    if (fileSize < needed)
    {
      why = "the file holds " + Number(fileSize) + " bytes, fewer than the " + Number(needed) +
            " bytes of uncompressed pixel data its header declares (" + Number(facts.rows) + " rows x " +
            Number(facts.columns) + " columns x " + Number(facts.frames) + " frames); it is cut short";
      return DicomShape::Damaged;
    }
  }
  return DicomShape::Sound;
}

// Why a data set whose walk failed is damaged. A file cut inside its pixel
// data has an intact header, which tells the series it belongs to and what
// its pixels should have been; of other damage only the series is told, when
// the walk passed its element.
DicomShape LayoutDamage(const std::string& fileName, std::uint64_t fileSize, const Walk& walk, std::string& why,
                        DicomHeaderFacts& facts)
{
  if (walk.cutInPixelData)
  {
    std::string headerWhy;
    ImageHeaderShape(fileName, fileSize, false, true, headerWhy, facts);
    why = "the file ends inside its pixel data: it holds " + Number(walk.pixelHeld) + " of the " +
          Number(walk.pixelLength) + " bytes their element declares; it is cut short";
    return DicomShape::Damaged;
  }
  facts.seriesUID = walk.seriesUID;
  if (walk.tooLongLength > 0)
  {
    // GDCM would allocate what the length declares before finding the end.
    char tag[16];
    std::snprintf(tag, sizeof(tag), "(%04X,%04X)", walk.tooLongTag >> 16, walk.tooLongTag & 0xffffu);
    why = std::string("its data element ") + tag + " declares " + Number(walk.tooLongLength) +
          " bytes, more than the " + Number(fileSize) + " bytes of the whole file";
    return DicomShape::Damaged;
  }
  why = "its data elements are out of order, of an unknown kind or longer than the file";
  return DicomShape::Damaged;
}

DicomShape InspectDicomFile(const std::string& fileName, std::string& why, DicomHeaderFacts& facts)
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
      why = "its file meta information (group 0002) is cut short or damaged";
      return DicomShape::Damaged;
    }
    // The data set's own layout is checked for every transfer syntax but
    // the deflated one (its data set is measured once inflated, see
    // dicomPixelDataFitProblem): implicit VR, explicit VR with or without
    // compressed pixels, and big endian (explicit VR).
    const bool bigEndian = transferSyntax == "1.2.840.10008.1.2.2";
    const bool deflated = transferSyntax == "1.2.840.10008.1.2.1.99";
    Walk walk;
    if (!deflated &&
        !DataSetIsSound(in, dataSetStart, fileSize, transferSyntax != "1.2.840.10008.1.2", walk, bigEndian))
    {
      return LayoutDamage(fileName, fileSize, walk, why, facts);
    }
    return ImageHeaderShape(fileName, fileSize, false, walk.pixelData, why, facts, walk.pixelDataLength);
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
  Walk walk;
  const bool layoutSound = DataSetIsSound(in, 0, fileSize, explicitVR, walk);
  const DicomShape shape = ImageHeaderShape(fileName, fileSize, true, walk.pixelData, why, facts, walk.pixelDataLength);
  if (shape != DicomShape::Sound || layoutSound)
  {
    return shape;
  }
  return LayoutDamage(fileName, fileSize, walk, why, facts);
}

// The width and height a JPEG 2000 code stream declares in its SIZ marker
// segment; false when the bytes do not start with one.
bool CodeStreamSize(const std::string& bytes, std::uint64_t& width, std::uint64_t& height)
{
  // SOC (ff 4f), then SIZ (ff 51): length, capabilities, then Xsiz, Ysiz,
  // XOsiz, YOsiz as big-endian 32-bit numbers.
  if (bytes.size() < 24 || static_cast<unsigned char>(bytes[0]) != 0xff ||
      static_cast<unsigned char>(bytes[1]) != 0x4f || static_cast<unsigned char>(bytes[2]) != 0xff ||
      static_cast<unsigned char>(bytes[3]) != 0x51)
  {
    return false;
  }
  const auto big32 = [&bytes](std::size_t at)
  {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  const std::uint64_t xsiz = big32(8);
  const std::uint64_t ysiz = big32(12);
  const std::uint64_t xosiz = big32(16);
  const std::uint64_t yosiz = big32(20);
  width = xsiz > xosiz ? xsiz - xosiz : 0;
  height = ysiz > yosiz ? ysiz - yosiz : 0;
  return true;
}

std::string DeclaredPixels(const DicomHeaderFacts& facts)
{
  return Number(facts.frames) + (facts.frames == 1 ? " frame" : " frames") + " of " + Number(facts.rows) + " x " +
         Number(facts.columns) + " pixels (" + Number(facts.DecodedBytes()) + " bytes decoded)";
}

// Whether a fragment's bytes end with the end-of-image marker (ff d9) that
// closes every JPEG, JPEG-LS and JPEG 2000 code stream; a fragment is padded
// to an even length, and some writers add fill bytes (ff), so a few zero or
// fill bytes may follow the marker.
bool EndsWithEndOfImage(const gdcm::Fragment& fragment)
{
  const gdcm::ByteValue* value = fragment.GetByteValue();
  if (value == nullptr)
  {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(value->GetPointer());
  std::size_t end = value->GetLength();
  for (std::size_t padding = 0; end > 2 && (bytes[end - 1] == 0x00 || bytes[end - 1] == 0xff) && padding < 8;
       ++padding)
  {
    --end;
  }
  return end >= 2 && bytes[end - 2] == 0xff && bytes[end - 1] == 0xd9;
}

// A frame of compressed pixel data whose fragments end before the code
// stream's end-of-image marker is cut: decoders fill the rest with what they
// guess (other values, read as sound), and an external one may grow without
// end on it. A frame may span several fragments; the last one of each frame
// carries the marker. Empty when every frame ends with its marker.
std::string CutFrameProblem(const gdcm::SequenceOfFragments& fragments, std::uint64_t frames)
{
  const std::uint64_t count = fragments.GetNumberOfFragments();
  std::uint64_t ended = 0; // frames whose stream ended so far
  for (std::uint64_t i = 0; i < count; ++i)
  {
    const gdcm::Fragment& fragment = fragments.GetFragment(static_cast<gdcm::SequenceOfFragments::SizeType>(i));
    if (EndsWithEndOfImage(fragment))
    {
      ++ended;
    }
    else if (count == frames || i + 1 == count)
    {
      // One fragment per frame, or the last fragment: its frame is cut.
      return "its compressed pixel data are cut: the code stream of frame " + Number(ended + 1) + " of " +
             Number(frames) + " (fragment " + Number(i + 1) + " of " + Number(count) + ", " +
             Number(fragment.GetVL()) + " bytes) ends before its end-of-image marker";
    }
  }
  if (ended < frames)
  {
    return "its compressed pixel data are cut: they hold the code streams of " + Number(ended) + " whole frames of " +
           Number(frames);
  }
  return std::string();
}

// Inflates a deflated data set without keeping it, counting its bytes and
// stopping once they exceed what its header allows: the declared pixel data
// and room for the other elements. A deflate stream may expand a thousand
// times, and GDCM inflates the whole of it before looking at a single size.
std::string InflatedSizeProblem(const std::string& fileName, const DicomHeaderFacts& facts)
{
  std::ifstream in(fileName, std::ios::binary);
  char head[kPreambleEnd + 12] = {};
  if (!in.read(head, sizeof(head)) || std::string(head + 128, 4) != "DICM" ||
      std::string(head + kPreambleEnd, 4) != std::string("\x02\x00\x00\x00", 4))
  {
    return std::string(); // the layout checks have spoken on the meta group
  }
  const std::uint64_t metaEnd =
    kPreambleEnd + 12 + LittleEndian32(reinterpret_cast<const unsigned char*>(head + kPreambleEnd + 8));
  in.seekg(static_cast<std::streamoff>(metaEnd));
  const std::uint64_t declared = facts.DecodedBytes();
  // The elements besides the pixel data: 64 MiB, and a quarter of the pixels
  // for overlays, icons and private data scaled with the image.
  const std::uint64_t allowed = declared + (std::uint64_t(64) << 20) + declared / 4;
  z_stream stream{};
  if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK)
  {
    return std::string();
  }
  std::vector<unsigned char> input(1 << 16);
  std::vector<unsigned char> output(1 << 18);
  std::uint64_t inflated = 0;
  int result = Z_OK;
  while (result == Z_OK && inflated <= allowed)
  {
    if (stream.avail_in == 0)
    {
      in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(in.gcount());
      if (stream.avail_in == 0)
      {
        break; // the stream ends early; GDCM's own read judges that
      }
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    result = ::inflate(&stream, Z_NO_FLUSH);
    inflated += output.size() - stream.avail_out;
  }
  ::inflateEnd(&stream);
  if (inflated > allowed)
  {
    return "its deflated data set inflates to more than " + Number(allowed) + " bytes, more than the " +
           DeclaredPixels(facts) + " its header declares and room for its other elements";
  }
  if ((result == Z_STREAM_END || result == Z_OK) && inflated < declared)
  {
    return "its deflated data set inflates to " + Number(inflated) + " bytes, fewer than the " +
           DeclaredPixels(facts) + " its header declares; it is cut short";
  }
  return std::string();
}
} // namespace

std::uint64_t DicomHeaderFacts::DecodedBytes() const
{
  const std::uint64_t bytesPerSample = (bitsAllocated + 7) / 8;
  std::uint64_t total = 1;
  for (const std::uint64_t factor : { rows, columns, frames, samples, bytesPerSample })
  {
    if (factor != 0 && total > std::numeric_limits<std::uint64_t>::max() / factor)
    {
      return std::numeric_limits<std::uint64_t>::max();
    }
    total *= factor;
  }
  return total;
}

std::string dicomPixelDataFitProblem(const std::string& fileName, const DicomHeaderFacts& facts)
{
  const std::uint64_t declared = facts.DecodedBytes();
  if (declared == 0)
  {
    return std::string();
  }
  const std::string& syntax = facts.transferSyntax;
  if (syntax == "1.2.840.10008.1.2.1.99")
  {
    // Deflate packs at most 1032 bytes into one.
    struct stat status;
    if (::stat(fileName.c_str(), &status) == 0 && declared / 1032 > static_cast<std::uint64_t>(status.st_size))
    {
      return "its header declares " + DeclaredPixels(facts) + ", more than its " + Number(status.st_size) +
             " deflated bytes can hold";
    }
    return InflatedSizeProblem(fileName, facts);
  }
  if (!gdcm::TransferSyntax(gdcm::TransferSyntax::GetTSType(syntax.c_str())).IsEncapsulated())
  {
    return std::string(); // uncompressed pixel data were measured with the header
  }
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  if (!reader.Read())
  {
    return "GDCM cannot parse its compressed pixel data";
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  const gdcm::Tag pixelTag(0x7fe0, 0x0010);
  if (!dataSet.FindDataElement(pixelTag))
  {
    return std::string(); // no pixel data: nothing to decode
  }
  const gdcm::SequenceOfFragments* fragments = dataSet.GetDataElement(pixelTag).GetSequenceOfFragments();
  if (fragments == nullptr)
  {
    return "its transfer syntax is a compressed one, but its pixel data are not split into fragments";
  }
  const std::uint64_t count = fragments->GetNumberOfFragments();
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    bytes += fragments->GetFragment(static_cast<gdcm::SequenceOfFragments::SizeType>(i)).GetVL();
  }
  // A fragment never holds data of two frames.
  if (facts.frames > count)
  {
    return "its header declares " + DeclaredPixels(facts) + ", but its compressed pixel data hold " + Number(count) +
           (count == 1 ? " fragment" : " fragments") + "; every frame needs one of its own";
  }
  const auto tooMany = [&](std::uint64_t ratio)
  {
    return declared / ratio > bytes ? "its header declares " + DeclaredPixels(facts) + ", more than its " +
                                        Number(bytes) + " bytes of compressed pixel data can hold"
                                    : std::string();
  };
  const auto among = [&syntax](std::initializer_list<const char*> uids)
  { return std::any_of(uids.begin(), uids.end(), [&syntax](const char* uid) { return syntax == uid; }); };
  const bool markedStreams =
    among({ "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.52", "1.2.840.10008.1.2.4.53",
            "1.2.840.10008.1.2.4.54", "1.2.840.10008.1.2.4.55", "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70",
            "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
            "1.2.840.10008.1.2.4.92", "1.2.840.10008.1.2.4.93", "1.2.840.10008.1.2.4.201", "1.2.840.10008.1.2.4.202",
            "1.2.840.10008.1.2.4.203" });
  if (markedStreams)
  {
    const std::string cut = CutFrameProblem(*fragments, facts.frames);
    if (!cut.empty())
    {
      return cut;
    }
  }
  // The densest packing each coding allows: RLE turns a run of 128 bytes into
  // two; lossless JPEG codes a sample in one bit at least; lossy JPEG a block
  // of 8 x 8 samples in two bits at least; JPEG-LS a row in one bit at least.
  if (syntax == "1.2.840.10008.1.2.5")
  {
    return tooMany(128);
  }
  if (among({ "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70" }))
  {
    return tooMany(64);
  }
  if (among({ "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.52", "1.2.840.10008.1.2.4.53",
              "1.2.840.10008.1.2.4.54", "1.2.840.10008.1.2.4.55" }))
  {
    return tooMany(1024);
  }
  if (among({ "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81" }))
  {
    const std::uint64_t rows = facts.rows * facts.frames;
    return bytes < std::numeric_limits<std::uint64_t>::max() / 8 && rows > 8 * bytes
             ? "its header declares " + DeclaredPixels(facts) + ", more rows than its " + Number(bytes) +
                 " bytes of compressed pixel data can hold"
             : std::string();
  }
  if (among({ "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.92", "1.2.840.10008.1.2.4.93",
              "1.2.840.10008.1.2.4.201", "1.2.840.10008.1.2.4.202", "1.2.840.10008.1.2.4.203" }))
  {
    // Every frame's code stream says how large its image is; a decoder
    // writes what its stream holds into a buffer the header's rows and
    // columns sized, so any disagreement is refused before decoding. A
    // frame's stream starts a fragment with its SOC and SIZ markers.
    std::uint64_t frame = 0;
    for (std::uint64_t i = 0; i < count; ++i)
    {
      const gdcm::ByteValue* value =
        fragments->GetFragment(static_cast<gdcm::SequenceOfFragments::SizeType>(i)).GetByteValue();
      std::uint64_t width = 0;
      std::uint64_t height = 0;
      if (value == nullptr ||
          !CodeStreamSize(std::string(value->GetPointer(), std::min<std::size_t>(value->GetLength(), 64)), width,
                          height))
      {
        continue; // the rest of a frame's stream
      }
      ++frame;
      if (width != facts.columns || height != facts.rows)
      {
        return "its header declares Rows (0028,0010) " + Number(facts.rows) + " and Columns (0028,0011) " +
               Number(facts.columns) + ", but the JPEG 2000 code stream of frame " + Number(frame) + " holds " +
               Number(height) + " rows and " + Number(width) + " columns";
      }
    }
  }
  return std::string();
}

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

std::string dicomHeaderFactsFields(const DicomHeaderFacts& facts)
{
  std::string fields;
  for (const std::string* text :
       { &facts.seriesUID, &facts.position, &facts.orientation, &facts.instanceNumber, &facts.transferSyntax })
  {
    fields += escapedField(*text) + "\t";
  }
  for (const std::uint64_t number : { facts.rows, facts.columns, facts.frames, facts.samples, facts.bitsAllocated })
  {
    fields += Number(number) + "\t";
  }
  fields.pop_back();
  return fields;
}

bool parseDicomHeaderFactsFields(const std::vector<std::string>& fields, DicomHeaderFacts& facts)
{
  if (fields.size() != 10)
  {
    return false;
  }
  facts.seriesUID = fields[0];
  facts.position = fields[1];
  facts.orientation = fields[2];
  facts.instanceNumber = fields[3];
  facts.transferSyntax = fields[4];
  std::uint64_t* numbers[] = { &facts.rows, &facts.columns, &facts.frames, &facts.samples, &facts.bitsAllocated };
  for (std::size_t i = 0; i < 5; ++i)
  {
    const std::string& text = fields[5 + i];
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *numbers[i]);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    {
      return false;
    }
  }
  return true;
}

DicomFileShape inspectDicomFileInThisProcess(const std::string& fileName, std::string* reason, DicomHeaderFacts* facts)
{
  std::string why;
  DicomHeaderFacts found;
  const DicomFileShape shape = InspectDicomFile(fileName, why, found);
  if (reason != nullptr)
  {
    *reason = shape == DicomFileShape::Damaged ? why : std::string();
  }
  if (facts != nullptr)
  {
    *facts = found;
  }
  return shape;
}
} // namespace orvel
