/*
 * Looks for damage in NIfTI and Analyze images that would otherwise be read as sound data. Each
 * public check that opens an image first resolves the given name to its header file and parses it
 * into a NiftiHeader. One path then tests the header's values field by field and stops at the
 * first bad one; another works out how many bytes the header declares and compares them with what
 * the voxel file holds, decompressing it if need be. Private helpers return bare reasons, and the
 * public functions wrap them with the file name. An empty text means there is nothing to report.
 */
#include "NiftiFileCheck.h"

#include "NiftiHeader.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace
{
// Kept as double because they are compared with the header's voxel offset, which is held as a
// double: in a one-file image the voxels cannot start before the header ends.
constexpr double kNifti1HeaderSize = 348;
constexpr double kNifti2HeaderSize = 540;

bool endsWith(const std::string& text, const std::string& end)
{
  // The length test must come first: the subtraction is unsigned and would wrap round for a text
  // shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lowerCase(std::string text)
{
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The reason is a clause without a full stop, since the sentence is closed here.
std::string withFile(const std::string& fileName, const std::string& reason)
{
  return "The NIfTI file '" + fileName + "' is damaged: " + reason + ".";
}

// The number of bytes a file holds; for a gzip-compressed one, the number it
// decompresses to, every byte decompressed. False with a reason when the
// file cannot be opened or its compressed stream is cut or damaged.
bool storedBytes(const std::string& fileName, std::uint64_t& total, std::string& reason)
{
  total = 0;
  // The name decides, not the content. The size on disk of a compressed file says nothing about
  // its voxels, so only the decompressed count will do.
  if (!endsWith(lowerCase(fileName), ".gz"))
  {
    struct stat status;
    if (::stat(fileName.c_str(), &status) != 0)
    {
      reason = "its size cannot be read";
      return false;
    }
    total = static_cast<std::uint64_t>(status.st_size);
    return true;
  }
  gzFile stream = ::gzopen(fileName.c_str(), "rb");
  if (stream == nullptr)
  {
    reason = "it cannot be opened";
    return false;
  }
  ::gzbuffer(stream, 1 << 17);
  // One buffer is reused for every block, so memory use stays the same however large the image is.
  std::vector<unsigned char> buffer(1 << 18);
  while (true)
  {
    const int count = ::gzread(stream, buffer.data(), static_cast<unsigned>(buffer.size()));
    // gzread gives 0 at the end and -1 on an error, and a cut stream may also end with 0; the loop
    // leaves on both and gzerror below tells them apart.
    if (count <= 0)
    {
      break;
    }
    total += static_cast<std::uint64_t>(count);
  }
  int error = Z_OK;
  const char* message = ::gzerror(stream, &error);
  // Copied before the stream is closed, because the message belongs to the stream and is gone
  // after gzclose.
  const std::string errorText = message != nullptr ? message : "";
  ::gzclose(stream);
  if (error != Z_OK && error != Z_STREAM_END)
  {
    reason = "the compressed data is cut or damaged (" + errorText + ")";
    return false;
  }
  return true;
}

std::string datatypeText(const NiftiHeader& header)
{
  return "datatype " + std::to_string(header.datatype) + ", " + std::to_string(NiftiBitsPerVoxel(header.datatype)) +
         " bits a voxel";
}

// The bytes the voxel file must hold (voxel offset plus voxels, sized by the
// data type); false with a reason for a header that declares no usable image.
bool declaredEnd(const NiftiHeader& header, std::uint64_t& end, std::string& reason)
{
  const int bits = NiftiBitsPerVoxel(header.datatype);
  // A one-file image holds its header before the voxels, so the offset is at least 348 or 540; the
  // voxel file of a pair may start at 0.
  const double smallestOffset =
    !header.oneFile ? 0.0 : header.format == NiftiHeader::Format::Nifti2 ? kNifti2HeaderSize : kNifti1HeaderSize;
  // The negated comparison also refuses a NaN offset, and the upper bound keeps the later cast to
  // an integer defined. Checking dim[0] here keeps the loop below inside the eight entries of dim.
  if (header.dim[0] < 1 || header.dim[0] > 7 || bits == 0 || !(header.voxOffset >= smallestOffset) ||
      header.voxOffset > 1e12)
  {
    reason = "the header declares no usable image";
    return false;
  }
  // Counted in double first: a damaged header must not overflow the count.
  double voxels = 1;
  for (std::int64_t d = 1; d <= header.dim[0]; ++d)
  {
    // A size below 1 counts as 1, so it can neither zero the product nor turn it negative.
    voxels *= static_cast<double>(std::max<std::int64_t>(header.dim[d], 1));
  }
  // With sizes 64, 64 and 30 and datatype 4 (16 bits) this gives 245760 bytes; a voxel offset of
  // 352 then puts the declared end at 246112.
  const double bytes = std::ceil(voxels * bits / 8);
  if (bytes > 1e15)
  {
    reason = "the header declares an impossible image size";
    return false;
  }
  end = static_cast<std::uint64_t>(header.voxOffset) + static_cast<std::uint64_t>(bytes);
  return true;
}

const char* axisName(int axis)
{
  static const char* const names[] = { "", "first", "second", "third", "fourth", "fifth", "sixth", "seventh" };
  return axis >= 1 && axis <= 7 ? names[axis] : "";
}

// The index follows NiftiHeader::transform: 0 to 5 are the qform values, 6 to 17 the three affine
// rows of four. Index 13 gives row (13 - 6) / 4 = 1 and column 7 % 4 = 3, so "srow_y[3]".
std::string transformFieldName(int index)
{
  static const char* const quaternion[] = { "quatern_b", "quatern_c", "quatern_d", "qoffset_x", "qoffset_y",
                                            "qoffset_z" };
  if (index < 6)
  {
    return std::string(quaternion[index]) + " (orientation and origin of the qform)";
  }
  static const char* const rows[] = { "srow_x", "srow_y", "srow_z" };
  return std::string(rows[(index - 6) / 4]) + "[" + std::to_string((index - 6) % 4) + "] (affine of the sform)";
}

// Components of a unit quaternion, with room for single-precision rounding.
constexpr double kLargestQuaternionComponent = 1.0001;

// The largest magnitude a voxel of an integer data type holds; 0 for
// floating-point and other types.
double largestIntegerMagnitude(int datatype)
{
  // Signed types give the size of their lowest value, which is one more than their highest: 128
  // for signed char, not 127.
  switch (datatype)
  {
    case 2:
      return 255.0;
    case 256:
      return 128.0;
    case 4:
      return 32768.0;
    case 512:
      return 65535.0;
    case 8:
      return 2147483648.0;
    case 768:
      return 4294967295.0;
    case 1024:
      return 9223372036854775808.0;
    case 1280:
      return 18446744073709551615.0;
    default:
      return 0.0;
  }
}

std::string scalingProblem(const NiftiHeader& header)
{
  if (header.format == NiftiHeader::Format::Analyze)
  {
    return std::string(); // the reader uses no scale of an Analyze header
  }
  // Must come before the UsesScaling test, which counts an infinite slope as a used one; the range
  // check further down skips floating-point data and would let it through.
  if (std::isinf(header.sclSlope))
  {
    return "its header field scl_slope (scale of the voxel values) holds " + header.sclSlopeText +
           "; a scale must be a finite number (0 or nan for none)";
  }
  if (!header.UsesScaling())
  {
    // No scale, but an offset: ITK adds it, nibabel and the format's rule
    // ("scaled when the slope is not 0") do not. Readers would disagree.
    if (!std::isnan(header.sclInter) && header.sclInter != 0.0)
    {
      return "its header field scl_inter (offset of the scaled voxel values) holds " + header.sclInterText +
             "; beside scl_slope " + header.sclSlopeText + ", which scales nothing, it must be 0 or nan";
    }
    return std::string();
  }
  // From here on the slope is finite and not 0, so only the intercept can still be NaN or
  // infinite.
  if (!std::isfinite(header.sclInter))
  {
    return "its header field scl_inter (offset of the scaled voxel values) holds " + header.sclInterText +
           "; beside the scale " + header.sclSlopeText + " it must be a finite number";
  }
  const double largest = largestIntegerMagnitude(header.datatype);
  // The sum of magnitudes bounds the scaled value whatever the signs. A slope of 1e34 takes 65535
  // to about 6.6e38, above the float limit of about 3.4e38, and is refused; for unsigned char it
  // reaches only 2.55e36 and passes.
  if (largest > 0 && std::fabs(header.sclSlope) * largest + std::fabs(header.sclInter) > FLT_MAX)
  {
    return "its header field scl_slope (scale of the voxel values) holds " + header.sclSlopeText +
           ", which with scl_inter " + header.sclInterText + " takes the data type's largest value " +
           NiftiNumberText(largest) + " beyond the largest floating-point number " +
           NiftiNumberText(static_cast<double>(FLT_MAX));
  }
  return std::string();
}

std::string headerValuesProblem(const NiftiHeader& header)
{
  const std::int64_t dimensions = header.dim[0];
  // Has to be the first check, because the loops below use this number to index dim and pixdim.
  if (dimensions < 1 || dimensions > 7)
  {
    return "its header field dim[0] (number of dimensions) holds " + std::to_string(dimensions) +
           "; it must be 1 to 7";
  }
  for (std::int64_t axis = 1; axis <= dimensions; ++axis)
  {
    if (header.dim[axis] < 1)
    {
      return "its header field dim[" + std::to_string(axis) + "] (size along the " + axisName(static_cast<int>(axis)) +
             " axis) holds " + std::to_string(header.dim[axis]) + "; a size must be at least 1";
    }
  }
  if (NiftiBitsPerVoxel(header.datatype) == 0)
  {
    return "its header field datatype holds " + std::to_string(header.datatype) +
           ", a code of no data type this program reads";
  }
  // Voxel sizes in millimetres, as ITK's reader scales them.
  const double toMillimetres = header.MillimetresPerUnit();
  for (std::int64_t axis = 1; axis <= dimensions; ++axis)
  {
    const double step = header.pixdim[axis];
    const std::string field = "its header field pixdim[" + std::to_string(axis) + "] (";
    if (axis <= 3)
    {
      // The limits are in millimetres, so the stored step is converted first: 0.002 in metres is 2
      // mm, 500 in micrometres is 0.5 mm.
      const double millimetres = step * toMillimetres;
      // Written as a negated "at least" so that NaN fails it too, along with zero and negative
      // sizes.
      if (!std::isfinite(step) || !(millimetres >= kSmallestNiftiVoxelMillimetres) ||
          millimetres > kLargestNiftiVoxelMillimetres)
      {
        return field + "voxel size along the " + axisName(static_cast<int>(axis)) + " axis) holds " +
               header.pixdimText[axis] + "; a voxel size must be a number from " +
               NiftiNumberText(kSmallestNiftiVoxelMillimetres) + " to " + NiftiNumberText(kLargestNiftiVoxelMillimetres) +
               " mm";
      }
    }
    else if (!std::isfinite(step) || step < 0.0)
    {
      // 0 is an unstated step (read as 1); a negative or endless one is damage.
      return field + "step along the " + std::string(axisName(static_cast<int>(axis))) + " axis) holds " +
             header.pixdimText[axis] + "; a step must be a finite number of at least 0";
    }
  }
  const std::string scaling = scalingProblem(header);
  if (!scaling.empty())
  {
    return scaling;
  }
  // Finite but absurd transforms overflow inside ITK's orientation code and
  // keep its matrix decomposition busy for ever: each value has its range.
  // Only the transforms the header marks as used are read, by ITK as by
  // every reader of the format; the fields of the others may hold anything.
  for (int i = 0; i < 18; ++i)
  {
    // The two transforms are judged separately, each by its own code, so an image may have both,
    // one or neither checked.
    const bool used = i < 6 ? header.qformCode > 0 : header.sformCode > 0;
    if (header.format == NiftiHeader::Format::Analyze || !used)
    {
      continue;
    }
    const double value = header.transform[i];
    const bool quaternion = i < 3;
    // The offsets are qoffset_x to qoffset_z (3 to 5) and the last column of each affine row (9,
    // 13 and 17).
    const bool offset = (i >= 3 && i < 6) || (i >= 6 && (i - 6) % 4 == 3);
    // Values are compared as stored, so the millimetre limits are divided into the header's unit:
    // in metres an offset may reach 1e6 / 1000 = 1000. Quaternion components have no unit.
    const double limit = quaternion ? kLargestQuaternionComponent
                         : offset   ? kLargestNiftiOffsetMillimetres / toMillimetres
                                    : kLargestNiftiVoxelMillimetres / toMillimetres;
    // The finiteness test is needed for NaN, which is not greater than any limit.
    if (!std::isfinite(value) || std::fabs(value) > limit)
    {
      const std::string rule = quaternion ? "a quaternion component from -1 to 1"
                               : offset   ? "a finite number of at most " +
                                            NiftiNumberText(kLargestNiftiOffsetMillimetres) + " mm from the origin"
                                          : "a finite number of at most " +
                                            NiftiNumberText(kLargestNiftiVoxelMillimetres) + " mm in size";
      const std::string code = i < 6 ? "qform_code " + std::to_string(header.qformCode)
                                     : "sform_code " + std::to_string(header.sformCode);
      return "its header field " + transformFieldName(i) + " holds " + header.transformText[i] + "; it must be " +
             rule + " (the transform is in use: " + code + ")";
    }
  }
  return std::string();
}
} // namespace

std::string NiftiHeaderProblem(const std::string& fileName)
{
  const std::string headerFile = NiftiHeaderFileOf(fileName);
  NiftiHeader header;
  // A header that cannot be found or parsed is no finding here; NiftiFileProblem reports an
  // unreadable one-file header.
  if (headerFile.empty() || !ReadNiftiHeader(headerFile, header))
  {
    return std::string();
  }
  const std::string problem = headerValuesProblem(header);
  return problem.empty() ? problem : withFile(headerFile, problem);
}

std::string NiftiScaleOverflowMessage(const std::string& fileName)
{
  const std::string headerFile = NiftiHeaderFileOf(fileName);
  NiftiHeader header;
  // The header must be read before its fields are tested. A slope of 1 with an intercept of 0
  // changes no value, so it cannot be the cause of an overflow.
  if (headerFile.empty() || !ReadNiftiHeader(headerFile, header) || !header.UsesScaling() ||
      (header.sclSlope == 1.0 && header.sclInter == 0.0))
  {
    return std::string();
  }
  return withFile(headerFile, "its header field scl_slope (scale of the voxel values) holds " + header.sclSlopeText +
                                ", which with scl_inter " + header.sclInterText +
                                " takes voxel values beyond the largest floating-point number");
}

bool IsOneFileNiftiName(const std::string& fileName)
{
  const std::string name = lowerCase(fileName);
  return endsWith(name, ".nii") || endsWith(name, ".nii.gz");
}

std::string NiftiFileProblem(const std::string& fileName)
{
  const std::string headerFile = NiftiHeaderFileOf(fileName);
  if (headerFile.empty())
  {
    return std::string();
  }
  NiftiHeader header;
  const bool read = ReadNiftiHeader(headerFile, header);
  // A one-file name needs a readable header whose magic says the voxels follow in the same file;
  // an Analyze header or one marked as half of a pair fails here.
  if (IsOneFileNiftiName(headerFile) && !(read && header.oneFile))
  {
    std::uint64_t size = 0;
    std::string reason;
    if (!storedBytes(headerFile, size, reason))
    {
      return withFile(headerFile, reason);
    }
    // The size is the decompressed one, and a broken stream has already been reported above, so
    // "cut short" means that fewer than 348 bytes are really there.
    return withFile(headerFile, size < 348      ? "the header is cut short"
                                : read          ? "the header carries no NIfTI magic text"
                                                : "it does not start with a NIfTI header");
  }
  if (!read)
  {
    return std::string(); // the reader refuses a pair it cannot take for one
  }
  std::uint64_t end = 0;
  std::string reason;
  if (!declaredEnd(header, end, reason))
  {
    return withFile(headerFile, reason);
  }
  // The header's magic decides, not the name: when it marks a one-file image, this is the header
  // file itself.
  const std::string voxelFile = NiftiVoxelFileOf(headerFile, header);
  if (voxelFile.empty())
  {
    return withFile(headerFile, "the file of its voxels (the '.img' beside it) is missing");
  }
  std::uint64_t stored = 0;
  if (!storedBytes(voxelFile, stored, reason))
  {
    return withFile(voxelFile, reason);
  }
  // Only missing bytes count as damage; bytes beyond the declared end are accepted. With a
  // declared end of 246112, a file of 246111 bytes is refused.
  if (stored < end)
  {
    std::string declared = std::to_string(end) + " (" + datatypeText(header);
    // The declared size comes from the datatype, so a differing bitpix is mentioned to explain a
    // count that does not match that field.
    if (header.bitpix != NiftiBitsPerVoxel(header.datatype))
    {
      declared += "; its bitpix field says " + std::to_string(header.bitpix);
    }
    declared += ")";
    const std::string where = voxelFile == headerFile ? "the header" : "its header '" + headerFile + "'";
    return withFile(voxelFile, "it holds " + std::to_string(stored) + " bytes where " + where + " declares " + declared);
  }
  return std::string();
}
