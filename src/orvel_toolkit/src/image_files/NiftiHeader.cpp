#include "NiftiHeader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <zlib.h>

namespace
{
constexpr std::size_t kNifti1HeaderSize = 348;
constexpr std::size_t kNifti2HeaderSize = 540;

bool fileExists(const std::string& path)
{
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A little- or big-endian value of the header at a byte offset.
template <typename T>
T valueAt(const unsigned char* header, std::size_t offset, bool swapped)
{
  std::array<unsigned char, sizeof(T)> bytes;
  std::memcpy(bytes.data(), header + offset, sizeof(T));
  if (swapped)
  {
    std::reverse(bytes.begin(), bytes.end());
  }
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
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
std::string fixedText(const unsigned char* field, std::size_t width)
{
  const auto* text = reinterpret_cast<const char*>(field);
  return std::string(text, ::strnlen(text, width));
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
  const std::string bytesText = leadingBytes(headerFile, kNifti2HeaderSize);
  if (bytesText.size() < kNifti1HeaderSize)
  {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(bytesText.data());
  std::uint32_t headerSize;
  std::memcpy(&headerSize, bytes, 4);
  bool swapped = false;
  if (headerSize != kNifti1HeaderSize && headerSize != kNifti2HeaderSize)
  {
    swapped = true;
    headerSize = valueAt<std::uint32_t>(bytes, 0, true);
  }
  header = NiftiHeader();
  header.swapped = swapped;
  if (headerSize == kNifti2HeaderSize)
  {
    const char* magic = bytesText.data() + 4;
    if (bytesText.size() < kNifti2HeaderSize || (std::strncmp(magic, "n+2", 3) != 0 && std::strncmp(magic, "ni2", 3) != 0))
    {
      return false;
    }
    header.format = NiftiHeader::Format::Nifti2;
    header.oneFile = magic[1] == '+';
    header.datatype = valueAt<std::int16_t>(bytes, 12, swapped);
    header.bitpix = valueAt<std::int16_t>(bytes, 14, swapped);
    for (int i = 0; i < 8; ++i)
    {
      header.dim[i] = valueAt<std::int64_t>(bytes, 16 + 8 * static_cast<std::size_t>(i), swapped);
      setValue(header.pixdim[i], header.pixdimText[i],
               valueAt<double>(bytes, 104 + 8 * static_cast<std::size_t>(i), swapped));
    }
    header.voxOffset = static_cast<double>(valueAt<std::int64_t>(bytes, 168, swapped));
    setValue(header.sclSlope, header.sclSlopeText, valueAt<double>(bytes, 176, swapped));
    setValue(header.sclInter, header.sclInterText, valueAt<double>(bytes, 184, swapped));
    header.qformCode = valueAt<std::int32_t>(bytes, 344, swapped);
    header.sformCode = valueAt<std::int32_t>(bytes, 348, swapped);
    for (int i = 0; i < 18; ++i)
    {
      setValue(header.transform[i], header.transformText[i],
               valueAt<double>(bytes, 352 + 8 * static_cast<std::size_t>(i), swapped));
    }
    header.spatialUnit = valueAt<std::int32_t>(bytes, 500, swapped) & 0x07;
    for (int i = 0; i < 3; ++i)
    {
      header.intentParameters[i] = valueAt<double>(bytes, 80 + 8 * static_cast<std::size_t>(i), swapped);
    }
    header.intentCode = valueAt<std::int32_t>(bytes, 504, swapped);
    header.intentName = fixedText(bytes + 508, 16);
    return true;
  }
  if (headerSize != kNifti1HeaderSize)
  {
    return false;
  }
  const char* magic = bytesText.data() + 344;
  const bool nifti = std::strncmp(magic, "n+1", 3) == 0 || std::strncmp(magic, "ni1", 3) == 0;
  header.format = nifti ? NiftiHeader::Format::Nifti1 : NiftiHeader::Format::Analyze;
  header.oneFile = std::strncmp(magic, "n+1", 3) == 0;
  header.datatype = valueAt<std::int16_t>(bytes, 70, swapped);
  header.bitpix = valueAt<std::int16_t>(bytes, 72, swapped);
  for (int i = 0; i < 8; ++i)
  {
    header.dim[i] = valueAt<std::int16_t>(bytes, 40 + 2 * static_cast<std::size_t>(i), swapped);
    setValue(header.pixdim[i], header.pixdimText[i], valueAt<float>(bytes, 76 + 4 * static_cast<std::size_t>(i), swapped));
  }
  header.voxOffset = valueAt<float>(bytes, 108, swapped);
  if (!nifti)
  {
    // Analyze keeps other things where NIfTI keeps scaling, units and
    // transforms; its reader uses none of them (millimetres, no transform).
    return true;
  }
  setValue(header.sclSlope, header.sclSlopeText, valueAt<float>(bytes, 112, swapped));
  setValue(header.sclInter, header.sclInterText, valueAt<float>(bytes, 116, swapped));
  header.spatialUnit = bytes[123] & 0x07;
  for (int i = 0; i < 3; ++i)
  {
    header.intentParameters[i] = valueAt<float>(bytes, 56 + 4 * static_cast<std::size_t>(i), swapped);
  }
  header.intentCode = valueAt<std::int16_t>(bytes, 68, swapped);
  header.intentName = fixedText(bytes + 328, 16);
  header.qformCode = valueAt<std::int16_t>(bytes, 252, swapped);
  header.sformCode = valueAt<std::int16_t>(bytes, 254, swapped);
  for (int i = 0; i < 18; ++i)
  {
    setValue(header.transform[i], header.transformText[i],
             valueAt<float>(bytes, 256 + 4 * static_cast<std::size_t>(i), swapped));
  }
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
