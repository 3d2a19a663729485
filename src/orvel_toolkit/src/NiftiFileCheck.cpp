/*
 * Finds damaged NIfTI files before a reader works on them, and reports each finding as a sentence;
 * an empty string means nothing to report. There are two separate checks. NiftiFileProblem
 * compares the bytes a one-file image really holds with the end its header declares, decompressing
 * the whole file when its name ends in ".gz". NiftiHeaderProblem reads only the leading bytes,
 * decodes them into HeaderValues and tests each value against its range. Both recognise version
 * and byte order from the header size stored in the first four bytes.
 */
#include "NiftiFileCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace
{
// These sizes are also the values a header stores in its own first four bytes, so they serve both
// as lengths and as the mark of the version.
constexpr std::size_t kNifti1HeaderSize = 348;
constexpr std::size_t kNifti2HeaderSize = 540;

bool endsWith(const std::string& text, const std::string& end)
{
  // The length is compared first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lowerCase(std::string text)
{
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A little- or big-endian value of the header at a byte offset.
template <typename T>
T valueAt(const unsigned char* header, std::size_t offset, bool swapped)
{
  // Copied byte by byte, since a header offset need not be aligned for T. Nothing is
  // bounds-checked here: the caller must have made sure that offset + sizeof(T) lies inside the
  // header.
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

std::uint32_t swapped32(std::uint32_t value)
{
  // For example 348 is 0x0000015c; read in the wrong byte order it appears as 0x5c010000, and this
  // turns it back into 0x0000015c.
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
  // A size that matches neither version is tried again with its bytes reversed. If that matches,
  // every later field has to be reversed as well, which is what the flag passes on to valueAt.
  if (headerSize != kNifti1HeaderSize && headerSize != kNifti2HeaderSize)
  {
    swapped = true;
    headerSize = swapped32(headerSize);
  }
  if (headerSize != kNifti1HeaderSize && headerSize != kNifti2HeaderSize)
  {
    reason = "it does not start with a NIfTI header";
    return false;
  }
  // Guards all fixed offsets read below; a NIfTI-2 header needs its full 540 bytes, not just 348.
  if (available < headerSize)
  {
    reason = "the header is cut short";
    return false;
  }
  const bool version2 = headerSize == kNifti2HeaderSize;
  // NIfTI-1 keeps the magic text in its last four bytes, NIfTI-2 directly after the size field.
  const char* magic = reinterpret_cast<const char*>(header + (version2 ? 4 : 344));
  if (std::strncmp(magic, version2 ? "ni2" : "ni1", 3) == 0)
  {
    // Success is returned without setting "end", so callers must look at this flag before they use
    // the count.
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
  // The offset test is written as a negated ">=" so that NaN is refused too. The upper limit keeps
  // the later conversion to an unsigned integer defined, and whole bytes per voxel make the
  // division by 8 exact.
  if (dimensions[0] < 1 || dimensions[0] > 7 || bitsPerVoxel <= 0 || bitsPerVoxel % 8 != 0 ||
      !(offset >= static_cast<double>(headerSize)) || offset > 1e12)
  {
    reason = "the header declares no usable image";
    return false;
  }
  // Counted in double first: a damaged header must not overflow the count.
  double bytes = static_cast<double>(bitsPerVoxel / 8);
  // Sizes below 1 count as 1 here; headerValuesProblem is the place that rejects them. Example: 16
  // bits and sizes 64, 64, 30 give 2 * 64 * 64 * 30 = 245760 bytes, and with a voxel offset of 352
  // the declared end is 246112.
  for (std::int64_t d = 1; d <= dimensions[0]; ++d)
  {
    bytes *= static_cast<double>(std::max<std::int64_t>(dimensions[d], 1));
  }
  // No factor is below 1, so the product never shrinks. Up to this limit, which is less than 2^53,
  // a double holds the whole number exactly.
  if (bytes > 1e15)
  {
    reason = "the header declares an impossible image size";
    return false;
  }
  end = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(bytes);
  return true;
}

std::string withFile(const std::string& fileName, const std::string& reason)
{
  return "The NIfTI file '" + fileName + "' is damaged: " + reason + ".";
}

std::string compressedProblem(const std::string& fileName)
{
  // zlib passes a file without gzip header through unchanged, so a plain image named ".nii.gz" is
  // measured correctly as well.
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
    // Reading goes on to the end of the stream even once enough bytes have been counted, because
    // damage near the end shows only when that part is decompressed. Both 0 (end) and -1 (error)
    // leave the loop; gzerror tells them apart afterwards.
    const int count = ::gzread(stream, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (count <= 0)
    {
      break;
    }
    // The header is judged from the first block alone. The buffer has room for 262144 bytes, far
    // more than the 540 of the larger header, and a bad header ends the check before the voxels
    // are decompressed.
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
  // The message belongs to the stream, so it is copied into a string before gzclose releases it.
  const char* message = ::gzerror(stream, &error);
  const std::string errorText = message != nullptr ? message : "";
  ::gzclose(stream);
  if (error != Z_OK && error != Z_STREAM_END)
  {
    return withFile(fileName, "the compressed data is cut or damaged (" + errorText + ")");
  }
  // An empty file ends the loop without any zlib error and is caught only here.
  if (!headerRead)
  {
    return withFile(fileName, "it holds no data");
  }
  // Only a shortage is a problem; extra bytes after the voxels are accepted.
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
  // Large enough for either version. A shorter read is no error yet: declaredEnd receives the true
  // count and decides whether it covers the version found.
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
  struct stat status;
  // Without compression the size on disk is the byte count, so the voxels need not be read.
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
  // A short file gives a shorter string and a read error (-1) an empty one, so the length tells
  // the caller how much is real.
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return bytes;
}

// A header value as the message shows it, in the C notation: the shortest
// "%g"-like text of at least six digits that reads back as the same value
// (500000 rather than 5e+05, 1e+30, 0.75, nan, -inf).
template <typename TFloat>
std::string numberText(TFloat value)
{
  // NaN compares unequal even to itself, so the read-back test below could never succeed for it.
  if (std::isnan(value))
  {
    return "nan";
  }
  char buffer[64];
  std::to_chars_result result{};
  // max_digits10 (9 for float, 17 for double) is enough for any finite value to read back
  // unchanged, so the last pass yields a faithful text at the latest.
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

const char* axisName(int axis)
{
  // The empty entry at 0 lets NIfTI's axis numbers, which start at 1, index the table directly.
  static const char* const names[] = { "", "first", "second", "third", "fourth", "fifth", "sixth", "seventh" };
  return axis >= 1 && axis <= 7 ? names[axis] : "";
}

// The values of a NIfTI-1 (or Analyze) or NIfTI-2 header the check looks at,
// widened to 64-bit integers and doubles. The two layouts differ in offsets
// and widths only.
struct HeaderValues
{
  bool hasTransforms = false; // NIfTI proper: Analyze keeps text where the transforms lie
  std::int64_t dim[8] = {};
  double pixdim[8] = {};
  std::string pixdimText[8];
  int spatialUnit = 0;
  // The order matters: 0 to 2 are quaternion components, 3 to 5 offsets, 6 to 17 the three rows of
  // four. transformFieldName and headerValuesProblem work out a field's meaning from its index.
  double transform[18] = {}; // quatern_b..qoffset_z, then srow_x, srow_y, srow_z
  std::string transformText[18];
};

template <typename TFloat>
void setValue(double& value, std::string& text, TFloat read)
{
  // The text is made from the value in its stored width, before widening. A float 0.1 becomes
  // 0.10000000149011612 as a double, but the message still shows 0.1.
  value = static_cast<double>(read);
  text = numberText(read);
}

// False means "not a header this check understands", which the caller treats as nothing to report,
// not as damage.
bool readHeaderValues(const std::string& header, HeaderValues& values)
{
  if (header.size() < kNifti1HeaderSize)
  {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
  std::uint32_t headerSize;
  std::memcpy(&headerSize, bytes, 4);
  bool swapped = false;
  if (headerSize != kNifti1HeaderSize && headerSize != kNifti2HeaderSize)
  {
    swapped = true;
    headerSize = swapped32(headerSize);
  }
  // A NIfTI-2 header cut below 540 bytes skips this branch and is turned away by the size test
  // after it.
  if (headerSize == kNifti2HeaderSize && header.size() >= kNifti2HeaderSize)
  {
    const char* magic = header.data() + 4;
    if (std::strncmp(magic, "n+2", 3) != 0 && std::strncmp(magic, "ni2", 3) != 0)
    {
      return false;
    }
    values.hasTransforms = true;
    for (int i = 0; i < 8; ++i)
    {
      values.dim[i] = valueAt<std::int64_t>(bytes, 16 + 8 * static_cast<std::size_t>(i), swapped);
      setValue(values.pixdim[i], values.pixdimText[i],
               valueAt<double>(bytes, 104 + 8 * static_cast<std::size_t>(i), swapped));
    }
    // The low three bits hold the spatial unit; the bits above them, which hold the time unit, are
    // masked off.
    values.spatialUnit = valueAt<std::int32_t>(bytes, 500, swapped) & 0x07;
    for (int i = 0; i < 18; ++i)
    {
      setValue(values.transform[i], values.transformText[i],
               valueAt<double>(bytes, 352 + 8 * static_cast<std::size_t>(i), swapped));
    }
    return true;
  }
  if (headerSize != kNifti1HeaderSize)
  {
    return false;
  }
  const char* magic = header.data() + 344;
  // A missing magic text is no failure here: a 348-byte header without it is taken as Analyze,
  // whose sizes and steps are still checked.
  values.hasTransforms = std::strncmp(magic, "n+1", 3) == 0 || std::strncmp(magic, "ni1", 3) == 0;
  for (int i = 0; i < 8; ++i)
  {
    values.dim[i] = valueAt<std::int16_t>(bytes, 40 + 2 * static_cast<std::size_t>(i), swapped);
    setValue(values.pixdim[i], values.pixdimText[i], valueAt<float>(bytes, 76 + 4 * static_cast<std::size_t>(i), swapped));
  }
  // Analyze keeps an unused float where NIfTI keeps its units: millimetres.
  values.spatialUnit = values.hasTransforms ? bytes[123] & 0x07 : 0;
  // Filled for Analyze too, where the numbers mean nothing; hasTransforms keeps them from being
  // judged.
  for (int i = 0; i < 18; ++i)
  {
    setValue(values.transform[i], values.transformText[i],
             valueAt<float>(bytes, 256 + 4 * static_cast<std::size_t>(i), swapped));
  }
  return true;
}

std::string transformFieldName(int index)
{
  static const char* const quaternion[] = { "quatern_b", "quatern_c", "quatern_d", "qoffset_x", "qoffset_y",
                                            "qoffset_z" };
  if (index < 6)
  {
    return std::string(quaternion[index]) + " (orientation and origin of the qform)";
  }
  static const char* const rows[] = { "srow_x", "srow_y", "srow_z" };
  // For example index 13 gives row (13 - 6) / 4 = 1 and column (13 - 6) % 4 = 3, so "srow_y[3]".
  return std::string(rows[(index - 6) / 4]) + "[" + std::to_string((index - 6) % 4) + "] (affine of the sform)";
}

// Components of a unit quaternion, with room for single-precision rounding.
constexpr double kLargestQuaternionComponent = 1.0001;

// Returns the first problem found, or an empty string. The number of dimensions has to be tested
// first, because it bounds the loops that index the eight-element arrays.
std::string headerValuesProblem(const HeaderValues& values)
{
  const std::int64_t dimensions = values.dim[0];
  if (dimensions < 1 || dimensions > 7)
  {
    return "its header field dim[0] (number of dimensions) holds " + std::to_string(dimensions) +
           "; it must be 1 to 7";
  }
  for (std::int64_t axis = 1; axis <= dimensions; ++axis)
  {
    // Only the axes in use are tested; entries beyond dim[0] may hold anything.
    if (values.dim[axis] < 1)
    {
      return "its header field dim[" + std::to_string(axis) + "] (size along the " + axisName(static_cast<int>(axis)) +
             " axis) holds " + std::to_string(values.dim[axis]) + "; a size must be at least 1";
    }
  }
  // Voxel sizes in millimetres, as ITK's reader scales them.
  const double toMillimetres = values.spatialUnit == 1 ? 1000.0 : values.spatialUnit == 3 ? 0.001 : 1.0;
  for (std::int64_t axis = 1; axis <= dimensions; ++axis)
  {
    const double step = values.pixdim[axis];
    const std::string field = "its header field pixdim[" + std::to_string(axis) + "] (";
    if (axis <= 3)
    {
      // The range applies to the scaled size: 500 in micrometres (unit code 3) is 0.5 mm, and
      // 0.002 in metres (code 1) is 2 mm. The message quotes the number as stored in the file.
      const double millimetres = step * toMillimetres;
      if (!std::isfinite(step) || !(millimetres > 0.0) || millimetres > kLargestNiftiVoxelMillimetres)
      {
        return field + "voxel size along the " + axisName(static_cast<int>(axis)) + " axis) holds " +
               values.pixdimText[axis] + "; a voxel size must be a positive number of at most " +
               numberText(kLargestNiftiVoxelMillimetres) + " mm";
      }
    }
    else if (!std::isfinite(step) || step < 0.0)
    {
      // 0 is an unstated step (read as 1); a negative or endless one is damage.
      return field + "step along the " + std::string(axisName(static_cast<int>(axis))) + " axis) holds " +
             values.pixdimText[axis] + "; a step must be a finite number of at least 0";
    }
  }
  if (values.hasTransforms)
  {
    // Finite but absurd transforms overflow inside ITK's orientation code and
    // keep its matrix decomposition busy for ever: each value has its range.
    for (int i = 0; i < 18; ++i)
    {
      const double value = values.transform[i];
      const bool quaternion = i < 3;
      // True for the three qform offsets and for the last column of each sform row, indices 9, 13
      // and 17.
      const bool offset = (i >= 3 && i < 6) || (i >= 6 && (i - 6) % 4 == 3);
      // The limits are converted to the file's unit instead of converting each value: in a file in
      // metres they are divided by 1000. Quaternion components have no unit and keep their limit.
      const double limit = quaternion ? kLargestQuaternionComponent
                           : offset   ? kLargestNiftiOffsetMillimetres / toMillimetres
                                      : kLargestNiftiVoxelMillimetres / toMillimetres;
      // The finite test is needed for NaN, which would pass the comparison with the limit.
      if (!std::isfinite(value) || std::fabs(value) > limit)
      {
        const std::string rule = quaternion ? "a quaternion component from -1 to 1"
                                 : offset   ? "a finite number of at most " + numberText(kLargestNiftiOffsetMillimetres) +
                                              " mm from the origin"
                                            : "a finite number of at most " + numberText(kLargestNiftiVoxelMillimetres) +
                                              " mm in size";
        return "its header field " + transformFieldName(i) + " holds " + values.transformText[i] + "; it must be " +
               rule;
      }
    }
  }
  return std::string();
}
} // namespace

std::string NiftiHeaderProblem(const std::string& fileName)
{
  // ITK reads the header of a pair from its ".hdr" whichever name it is given.
  std::string headerFile = fileName;
  const std::string name = lowerCase(fileName);
  for (const std::string& image : { std::string(".img"), std::string(".img.gz") })
  {
    if (endsWith(name, image))
    {
      // The rest of the name keeps its spelling: "brain.img" becomes "brain.hdr" and "Scan.IMG.GZ"
      // becomes "Scan.hdr.GZ".
      headerFile = fileName.substr(0, fileName.size() - image.size()) + ".hdr" +
                   (image.size() > 4 ? fileName.substr(fileName.size() - 3) : std::string());
      struct stat status;
      if (::stat(headerFile.c_str(), &status) != 0)
      {
        return std::string(); // no pair: not this check's business
      }
    }
  }
  HeaderValues values;
  // A file that cannot be opened, is too short or has another format gives an empty result here,
  // so no finding is not proof of a readable image.
  if (!readHeaderValues(leadingBytes(headerFile, kNifti2HeaderSize), values))
  {
    return std::string();
  }
  const std::string problem = headerValuesProblem(values);
  // Names the header file, which for a pair differs from the name passed in.
  return problem.empty() ? problem : withFile(headerFile, problem);
}

bool IsOneFileNiftiName(const std::string& fileName)
{
  // Compared in lower case, so "Scan.NII.GZ" counts as well.
  const std::string name = lowerCase(fileName);
  return endsWith(name, ".nii") || endsWith(name, ".nii.gz");
}

std::string NiftiFileProblem(const std::string& fileName)
{
  if (!IsOneFileNiftiName(fileName))
  {
    return std::string();
  }
  // The name alone picks the method. A gzip-compressed file named ".nii" goes to plainProblem,
  // which reports that it does not start with a NIfTI header.
  return endsWith(lowerCase(fileName), ".gz") ? compressedProblem(fileName) : plainProblem(fileName);
}
