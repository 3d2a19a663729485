#include "NiftiHeader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <zlib.h>

#include <nifti/nifti2.h>
#include <nifti1_io.h>

namespace
{
bool fileExists(const std::string& path)
{
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

template <typename TFloat>
std::string numberText(TFloat value)
{
  if (std::isnan(value))
  {
    return "nan";
  }
  char buffer[64];
  std::to_chars_result result{};
  for (int digits = 6; digits <= std::numeric_limits<TFloat>::max_digits10; ++digits)
  {
    result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, digits);
    TFloat back = 0;
    std::from_chars(buffer, result.ptr, back);
    if (back == value)
    {
      break;
    }
  }
  return std::string(buffer, result.ptr);
}

template <typename TFloat>
void setValue(double& value, std::string& text, TFloat read)
{
  value = static_cast<double>(read);
  text = numberText(read);
}

// A character field of the header: up to its first NUL or its full width.
std::string fixedText(const char* field, std::size_t width)
{
  return std::string(field, ::strnlen(field, width));
}


// The first bytes of a file, decompressed when it is gzip-compressed (zlib
// reads a plain file as it stands).
std::string leadingBytes(const std::string& fileName, std::size_t count)
{
  gzFile stream = ::gzopen(fileName.c_str(), "rb");
  if (stream == nullptr)
  {
    return std::string();
  }
  std::string bytes(count, '\0');
  const int read = ::gzread(stream, &bytes[0], static_cast<unsigned>(count));
  ::gzclose(stream);
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return bytes;
}

// The fields both versions of the header share by name, in the width each
// version stores them in (the texts of numbers follow that width).
template <typename THeader>
void takeFields(const THeader& stored, NiftiHeader& header)
{
  header.datatype = stored.datatype;
  header.bitpix = stored.bitpix;
  for (int i = 0; i < 8; ++i)
  {
    header.dim[i] = stored.dim[i];
    setValue(header.pixdim[i], header.pixdimText[i], stored.pixdim[i]);
  }
  header.voxOffset = static_cast<double>(stored.vox_offset);
  if (header.format == NiftiHeader::Format::Analyze)
  {
    // Analyze keeps other things where NIfTI keeps scaling, units and
    // transforms; its reader uses none of them (millimetres, no transform).
    return;
  }
  setValue(header.sclSlope, header.sclSlopeText, stored.scl_slope);
  setValue(header.sclInter, header.sclInterText, stored.scl_inter);
  header.spatialUnit = stored.xyzt_units & 0x07;
  header.intentParameters[0] = stored.intent_p1;
  header.intentParameters[1] = stored.intent_p2;
  header.intentParameters[2] = stored.intent_p3;
  header.intentCode = stored.intent_code;
  header.intentName = fixedText(stored.intent_name, sizeof(stored.intent_name));
  header.qformCode = stored.qform_code;
  header.sformCode = stored.sform_code;
  const decltype(stored.quatern_b) quaternion[6] = { stored.quatern_b, stored.quatern_c, stored.quatern_d,
                                                     stored.qoffset_x, stored.qoffset_y, stored.qoffset_z };
  for (int i = 0; i < 6; ++i)
  {
    setValue(header.transform[i], header.transformText[i], quaternion[i]);
  }
  for (int i = 0; i < 4; ++i)
  {
    setValue(header.transform[6 + i], header.transformText[6 + i], stored.srow_x[i]);
    setValue(header.transform[10 + i], header.transformText[10 + i], stored.srow_y[i]);
    setValue(header.transform[14 + i], header.transformText[14 + i], stored.srow_z[i]);
  }
}

// The fields of a second-version header stored in the other byte order, in
// this machine's (the first version's are swapped by ITK's NIfTI library).
void swapFields(nifti_2_header& stored)
{
  nifti_swap_4bytes(1, &stored.sizeof_hdr);
  nifti_swap_2bytes(1, &stored.datatype);
  nifti_swap_2bytes(1, &stored.bitpix);
  nifti_swap_8bytes(8, stored.dim);
  nifti_swap_8bytes(1, &stored.intent_p1);
  nifti_swap_8bytes(1, &stored.intent_p2);
  nifti_swap_8bytes(1, &stored.intent_p3);
  nifti_swap_8bytes(8, stored.pixdim);
  nifti_swap_8bytes(1, &stored.vox_offset);
  nifti_swap_8bytes(1, &stored.scl_slope);
  nifti_swap_8bytes(1, &stored.scl_inter);
  nifti_swap_4bytes(1, &stored.qform_code);
  nifti_swap_4bytes(1, &stored.sform_code);
  nifti_swap_8bytes(1, &stored.quatern_b);
  nifti_swap_8bytes(1, &stored.quatern_c);
  nifti_swap_8bytes(1, &stored.quatern_d);
  nifti_swap_8bytes(1, &stored.qoffset_x);
  nifti_swap_8bytes(1, &stored.qoffset_y);
  nifti_swap_8bytes(1, &stored.qoffset_z);
  nifti_swap_8bytes(4, stored.srow_x);
  nifti_swap_8bytes(4, stored.srow_y);
  nifti_swap_8bytes(4, stored.srow_z);
  nifti_swap_4bytes(1, &stored.xyzt_units);
  nifti_swap_4bytes(1, &stored.intent_code);
}

constexpr std::int32_t swappedSize(std::int32_t size)
{
  const auto value = static_cast<std::uint32_t>(size);
  return static_cast<std::int32_t>((value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) |
                                   (value << 24));
}

// A second-version header: ITK's NIfTI library reads the first version only.
bool readSecondVersion(const std::string& headerFile, NiftiHeader& header)
{
  const std::string bytes = leadingBytes(headerFile, sizeof(nifti_2_header));
  nifti_2_header stored;
  if (bytes.size() < sizeof(stored))
  {
    return false;
  }
  std::memcpy(&stored, bytes.data(), sizeof(stored));
  header.swapped = NIFTI2_NEEDS_SWAP(stored);
  if (header.swapped)
  {
    swapFields(stored);
  }
  if (std::strncmp(stored.magic, "n+2", 3) != 0 && std::strncmp(stored.magic, "ni2", 3) != 0)
  {
    return false;
  }
  header.format = NiftiHeader::Format::Nifti2;
  header.oneFile = stored.magic[1] == '+';
  takeFields(stored, header);
  return true;
}

// The extension of a NIfTI-family name (".nii", ".hdr.gz", ...) in lower
// case, and whether it was written in upper case; empty for other names and
// for mixed letter case, which the reader refuses.
std::string niftiExtension(const std::string& fileName, bool& upperCase)
{
  for (const char* known : { ".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img" })
  {
    const std::size_t length = std::strlen(known);
    if (fileName.size() <= length)
    {
      continue;
    }
    const std::string end = fileName.substr(fileName.size() - length);
    std::string lower = end;
    std::string upper = end;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (lower != known)
    {
      continue;
    }
    if (end != lower && end != upper)
    {
      return std::string();
    }
    upperCase = end == upper;
    return lower;
  }
  return std::string();
}

std::string inCase(std::string extension, bool upperCase)
{
  if (upperCase)
  {
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  return extension;
}

std::string firstExisting(const std::string& base, std::initializer_list<const char*> extensions, bool upperCase)
{
  for (const char* extension : extensions)
  {
    const std::string candidate = base + inCase(extension, upperCase);
    if (fileExists(candidate))
    {
      return candidate;
    }
  }
  return std::string();
}
} // namespace

double NiftiHeader::MillimetresPerUnit() const
{
  return spatialUnit == 1 ? 1000.0 : spatialUnit == 3 ? 0.001 : 1.0;
}

bool NiftiHeader::UsesScaling() const
{
  // ITK's reader ignores the scale field of Analyze headers.
  return format != Format::Analyze && !std::isnan(sclSlope) && sclSlope != 0.0;
}

int NiftiBitsPerVoxel(int datatype)
{
  switch (datatype)
  {
    case 2:    // unsigned char
    case 256:  // signed char
      return 8;
    case 4:    // short
    case 512:  // unsigned short
      return 16;
    case 128:  // RGB
      return 24;
    case 8:    // int
    case 16:   // float
    case 768:  // unsigned int
    case 2304: // RGBA
      return 32;
    case 32:   // complex of two floats
    case 64:   // double
    case 1024: // long
    case 1280: // unsigned long
      return 64;
    case 1792: // complex of two doubles
      return 128;
    default:
      return 0;
  }
}

std::string NiftiHeaderFileOf(const std::string& fileName)
{
  bool upperCase = false;
  const std::string extension = niftiExtension(fileName, upperCase);
  if (extension.empty())
  {
    return std::string();
  }
  if (extension != ".img" && extension != ".img.gz")
  {
    return fileExists(fileName) ? fileName : std::string();
  }
  // The search order of the format's reference library, which ITK uses.
  const std::string base = fileName.substr(0, fileName.size() - extension.size());
  return firstExisting(base, { ".hdr", ".hdr.gz", ".nii", ".nii.gz" }, upperCase);
}

std::string NiftiVoxelFileOf(const std::string& headerFile, const NiftiHeader& header)
{
  if (header.oneFile)
  {
    return headerFile;
  }
  bool upperCase = false;
  const std::string extension = niftiExtension(headerFile, upperCase);
  if (extension != ".hdr" && extension != ".hdr.gz")
  {
    return std::string();
  }
  const std::string base = headerFile.substr(0, headerFile.size() - extension.size());
  return firstExisting(base, { ".img", ".img.gz" }, upperCase);
}

bool ReadNiftiHeader(const std::string& headerFile, NiftiHeader& header)
{
  header = NiftiHeader();
  // ITK's NIfTI library reads the header as its reader will (decompressing,
  // and deciding the byte order by its own rule); unchecked, so that the
  // checks here can name what is wrong. Quiet, as ITK's reader keeps it.
  ::nifti_set_debug_level(0);
  int swapped = 0;
  const std::unique_ptr<nifti_1_header, decltype(&std::free)> stored(
    ::nifti_read_header(headerFile.c_str(), &swapped, 0), &std::free);
  if (stored == nullptr)
  {
    return false;
  }
  if (stored->sizeof_hdr == static_cast<int>(sizeof(nifti_2_header)) ||
      stored->sizeof_hdr == swappedSize(static_cast<std::int32_t>(sizeof(nifti_2_header))))
  {
    return readSecondVersion(headerFile, header);
  }
  if (stored->sizeof_hdr != static_cast<int>(sizeof(nifti_1_header)))
  {
    return false;
  }
  const char* magic = stored->magic;
  const bool nifti = std::strncmp(magic, "n+1", 3) == 0 || std::strncmp(magic, "ni1", 3) == 0;
  header.format = nifti ? NiftiHeader::Format::Nifti1 : NiftiHeader::Format::Analyze;
  header.oneFile = std::strncmp(magic, "n+1", 3) == 0;
  header.swapped = swapped != 0;
  takeFields(*stored, header);
  return true;
}

std::string NiftiNumberText(double value)
{
  return numberText(value);
}

std::string NiftiNumberText(float value)
{
  return numberText(value);
}
