/*
 * Detects one-file NIfTI images that hold less data than their header declares, or whose
 * compressed stream is broken. The file name picks the path: a ".gz" file is decompressed to its
 * end and its bytes are counted, a plain one has its header read and its size on disk looked up.
 * Both paths pass the first bytes to declaredEnd and compare the end it computes with the bytes
 * present. Bytes beyond that end are accepted. An empty text means that no problem was found.
 */
#include "NiftiFileCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace
{
// A NIfTI header begins with its own size, so these two numbers also tell the version and the byte
// order in declaredEnd.
constexpr std::size_t kNifti1HeaderSize = 348;
constexpr std::size_t kNifti2HeaderSize = 540;

bool endsWith(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lowerCase(std::string text)
{
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A little- or big-endian value of the header at a byte offset.
template <typename T>
T valueAt(const unsigned char* header, std::size_t offset, bool swapped)
{
  // The bytes pass through an array because the offset need not be aligned for T, and a swapped
  // float has to be reversed as bytes before it is read as a number.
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

// Reverses the four bytes: 0x5C010000 becomes 0x0000015C, which is 348.
std::uint32_t swapped32(std::uint32_t value)
{
  return ((value & 0xffu) << 24) | ((value & 0xff00u) << 8) | ((value >> 8) & 0xff00u) | (value >> 24);
}

// The byte count the header declares (voxel offset plus voxel data); false
// with a reason for a header that is no one-file NIfTI header or is unusable.
// "notApplicable" is set for a header of a two-file pair.
bool declaredEnd(const unsigned char* header, std::size_t available, std::uint64_t& end, bool& notApplicable,
                 std::string& reason)
{
  notApplicable = false;
  if (available < 4)
  {
    reason = "the header is cut short";
    return false;
  }
  std::uint32_t headerSize;
  std::memcpy(&headerSize, header, 4);
  bool swapped = false;
  if (headerSize != kNifti1HeaderSize && headerSize != kNifti2HeaderSize)
  {
    // Neither size matched as read, so the other byte order is tried; the same test then rejects
    // what fits neither. The flag goes on to each field read below.
    swapped = true;
    headerSize = swapped32(headerSize);
  }
  if (headerSize != kNifti1HeaderSize && headerSize != kNifti2HeaderSize)
  {
    reason = "it does not start with a NIfTI header";
    return false;
  }
  // Has to come before the magic text and the fields, whose offsets reach up to byte 346 in the
  // smaller header.
  if (available < headerSize)
  {
    reason = "the header is cut short";
    return false;
  }
  const bool version2 = headerSize == kNifti2HeaderSize;
  const char* magic = reinterpret_cast<const char*>(header + (version2 ? 4 : 344));
  if (std::strncmp(magic, version2 ? "ni2" : "ni1", 3) == 0)
  {
    notApplicable = true; // the voxels are in the ".img" file of the pair
    return true;
  }
  if (std::strncmp(magic, version2 ? "n+2" : "n+1", 3) != 0)
  {
    reason = "the header carries no NIfTI magic text";
    return false;
  }
  std::int64_t dimensions[8];
  std::int64_t bitsPerVoxel;
  double offset;
  if (version2)
  {
    bitsPerVoxel = valueAt<std::int16_t>(header, 14, swapped);
    for (int i = 0; i < 8; ++i)
    {
      dimensions[i] = valueAt<std::int64_t>(header, 16 + 8 * static_cast<std::size_t>(i), swapped);
    }
    offset = static_cast<double>(valueAt<std::int64_t>(header, 168, swapped));
  }
  else
  {
    bitsPerVoxel = valueAt<std::int16_t>(header, 72, swapped);
    for (int i = 0; i < 8; ++i)
    {
      dimensions[i] = valueAt<std::int16_t>(header, 40 + 2 * static_cast<std::size_t>(i), swapped);
    }
    offset = valueAt<float>(header, 108, swapped);
  }
  // The first entry is the number of axes; its limit of 7 keeps the loop below inside the array.
  // The negated comparison also rejects a NaN offset, which a plain "less than" test would let
  // through.
  if (dimensions[0] < 1 || dimensions[0] > 7 || bitsPerVoxel <= 0 || bitsPerVoxel % 8 != 0 ||
      !(offset >= static_cast<double>(headerSize)) || offset > 1e12)
  {
    reason = "the header declares no usable image";
    return false;
  }
  // Counted in double first: a damaged header must not overflow the count.
  double bytes = static_cast<double>(bitsPerVoxel / 8);
  for (std::int64_t d = 1; d <= dimensions[0]; ++d)
  {
    // An axis of zero or less counts as one, so it can neither clear the product nor make it
    // negative.
    bytes *= static_cast<double>(std::max<std::int64_t>(dimensions[d], 1));
  }
  // The limit lies below 2^53, so a byte count that passes is exact in double and fits the
  // integer.
  if (bytes > 1e15)
  {
    reason = "the header declares an impossible image size";
    return false;
  }
  // Three axes of 64, 64 and 30 at 16 bits make 245760 bytes; with an offset of 352 the end is
  // 246112.
  end = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(bytes);
  return true;
}

std::string withFile(const std::string& fileName, const std::string& reason)
{
  return "The NIfTI file '" + fileName + "' is damaged: " + reason + ".";
}

std::string compressedProblem(const std::string& fileName)
{
  // zlib hands uncompressed content through unchanged, so a plain image under a ".nii.gz" name is
  // counted the same way.
  gzFile stream = ::gzopen(fileName.c_str(), "rb");
  if (stream == nullptr)
  {
    return withFile(fileName, "it cannot be opened");
  }
  ::gzbuffer(stream, 1 << 17);
  std::vector<unsigned char> buffer(1 << 18);
  std::uint64_t total = 0;
  std::uint64_t end = 0;
  bool headerRead = false;
  std::string reason;
  while (true)
  {
    const int count = ::gzread(stream, buffer.data(), static_cast<unsigned>(buffer.size()));
    // Zero means the end of the data and a negative count an error; gzerror tells them apart after
    // the loop.
    if (count <= 0)
    {
      break;
    }
    // The first chunk is enough for the header: gzread fills the 262144 bytes unless the stream
    // ends or fails earlier, and a header needs at most 540.
    if (!headerRead)
    {
      bool notApplicable = false;
      headerRead = true;
      if (!declaredEnd(buffer.data(), static_cast<std::size_t>(count), end, notApplicable, reason))
      {
        ::gzclose(stream);
        return withFile(fileName, reason);
      }
      if (notApplicable)
      {
        ::gzclose(stream);
        return std::string();
      }
    }
    total += static_cast<std::uint64_t>(count);
  }
  int error = Z_OK;
  const char* message = ::gzerror(stream, &error);
  // The text belongs to the stream, so it is copied before gzclose releases it.
  const std::string errorText = message != nullptr ? message : "";
  ::gzclose(stream);
  if (error != Z_OK && error != Z_STREAM_END)
  {
    return withFile(fileName, "the compressed data is cut or damaged (" + errorText + ")");
  }
  if (!headerRead)
  {
    return withFile(fileName, "it holds no data");
  }
  if (total < end)
  {
    return withFile(fileName,
                    "it holds " + std::to_string(total) + " bytes where the header declares " + std::to_string(end));
  }
  return std::string();
}

std::string plainProblem(const std::string& fileName)
{
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr)
  {
    return withFile(fileName, "it cannot be opened");
  }
  // Sized for the larger header. A shorter file just lowers the available count, which declaredEnd
  // compares with the size its version needs.
  std::array<unsigned char, kNifti2HeaderSize> header{};
  const std::size_t available = std::fread(header.data(), 1, header.size(), file);
  std::fclose(file);
  std::uint64_t end = 0;
  bool notApplicable = false;
  std::string reason;
  if (!declaredEnd(header.data(), available, end, notApplicable, reason))
  {
    return withFile(fileName, reason);
  }
  if (notApplicable)
  {
    return std::string();
  }
  // Without compression the size on disk is the byte count, so the voxels need not be read.
  struct stat status;
  if (::stat(fileName.c_str(), &status) != 0)
  {
    return withFile(fileName, "its size cannot be read");
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size < end)
  {
    return withFile(fileName,
                    "it holds " + std::to_string(size) + " bytes where the header declares " + std::to_string(end));
  }
  return std::string();
}
} // namespace

bool IsOneFileNiftiName(const std::string& fileName)
{
  const std::string name = lowerCase(fileName);
  return endsWith(name, ".nii") || endsWith(name, ".nii.gz");
}

std::string NiftiFileProblem(const std::string& fileName)
{
  if (!IsOneFileNiftiName(fileName))
  {
    return std::string();
  }
  // The name is known to end in ".nii" or ".nii.gz" here, so testing for ".gz" is enough.
  return endsWith(lowerCase(fileName), ".gz") ? compressedProblem(fileName) : plainProblem(fileName);
}
