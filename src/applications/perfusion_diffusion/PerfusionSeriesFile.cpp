#include "PerfusionSeriesFile.h"

#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageReading.h"
#include "NiftiFileCheck.h"
#include "ParallelChunks.h"
#include "ToolkitError.h"

#include <vnl/algo/vnl_determinant.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string PerfusionSeriesProblem(const std::string& fileName)
{
  try
  {
    if (orvel::directoryExists(fileName) || !orvel::fileExists(fileName) || IsDicomFile(fileName))
    {
      return std::string();
    }
    orvel::ImageInfo header(fileName);
    const unsigned int dimensions = header.GetImageDimensions();
    const std::vector<itk::SizeValueType> sizes = header.GetImageSize();
    std::string size;
    for (unsigned int d = 0; d < dimensions; ++d)
    {
      size += (d == 0 ? "" : " x ") + std::to_string(sizes[d]);
    }
    const std::string need = "; the perfusion maps need a 4-D series (three axes and time, one volume per time "
                             "point), such as a DSC-MRI series saved as one 4-D NIfTI file.";
    if (dimensions < 4)
    {
      return "'" + fileName + "' holds a " + std::to_string(dimensions) + "-D image of " + size + " voxels" + need;
    }
    if (dimensions == 4 && sizes[3] < 2)
    {
      return "'" + fileName + "' holds a 4-D image with a single time point (" + size + " voxels)" + need;
    }
  }
  catch (const orvel::ToolkitError& damaged)
  {
    return damaged.what();
  }
  catch (const std::exception&)
  {
    // The series reader reports files it cannot read.
  }
  return std::string();
}

namespace
{
using Series = itk::Image<float, 4>;

// Where and how the voxels of a one-file NIfTI series lie, as far as the
// direct read takes them: a 4-D image stored in this machine's byte order,
// without scaling.
struct StoredVoxels
{
  std::uint64_t offset = 0;
  std::uint64_t size[4] = { 0, 0, 0, 0 };
  short datatype = 0;
  std::size_t bytes = 0; // per voxel
};

template <typename T>
T HeaderValue(const unsigned char* header, std::size_t offset)
{
  T value;
  std::memcpy(&value, header + offset, sizeof(T));
  return value;
}

// The stored bytes of one voxel for the NIfTI data type codes read directly
// (unsigned and signed 8-, 16- and 32-bit integers, 32- and 64-bit floats); 0
// for the others.
std::size_t BytesOfDatatype(short datatype)
{
  switch (datatype)
  {
    case 2:   // unsigned char
    case 256: // signed char
      return 1;
    case 4:   // short
    case 512: // unsigned short
      return 2;
    case 8:   // int
    case 768: // unsigned int
    case 16:  // float
      return 4;
    case 64: // double
      return 8;
    default:
      return 0;
  }
}

// Reads the header of an open file; false when the file is no one-file
// NIfTI-1 image that the direct read takes (another byte order, a scale
// factor, another data type or dimension), which ITK's reader then reads.
bool DirectlyReadable(int file, StoredVoxels& stored)
{
  constexpr std::size_t headerSize = 348;
  unsigned char header[headerSize] = {};
  if (::pread(file, header, headerSize, 0) != static_cast<ssize_t>(headerSize) ||
      HeaderValue<std::int32_t>(header, 0) != static_cast<std::int32_t>(headerSize) ||
      std::memcmp(header + 344, "n+1", 4) != 0)
  {
    return false;
  }
  stored.datatype = HeaderValue<std::int16_t>(header, 70);
  stored.bytes = BytesOfDatatype(stored.datatype);
  const auto bitsPerVoxel = HeaderValue<std::int16_t>(header, 72);
  const auto offset = HeaderValue<float>(header, 108);
  const auto slope = HeaderValue<float>(header, 112);
  const auto intercept = HeaderValue<float>(header, 116);
  // ITK scales the stored values by any slope other than 0 and 1 and by any
  // intercept; such files are left to it, as are offsets that are no whole
  // number of bytes past the header.
  const bool unscaled = intercept == 0 && (slope == 0 || slope == 1);
  if (HeaderValue<std::int16_t>(header, 40) != 4 || stored.bytes == 0 ||
      static_cast<std::size_t>(bitsPerVoxel) != 8 * stored.bytes || !unscaled ||
      !(offset >= static_cast<float>(headerSize) && offset <= 1e12F) || offset != std::floor(offset))
  {
    return false;
  }
  stored.offset = static_cast<std::uint64_t>(offset);
  for (std::size_t d = 0; d < 4; ++d)
  {
    const auto size = HeaderValue<std::int16_t>(header, 42 + 2 * d);
    if (size < 1)
    {
      return false;
    }
    stored.size[d] = static_cast<std::uint64_t>(size);
  }
  return true;
}

// Reads count bytes at a file offset, going on after short reads; false on an
// error or the end of the file.
bool ReadFully(int file, unsigned char* target, std::size_t count, std::uint64_t offset)
{
  while (count > 0)
  {
    const ssize_t got = ::pread(file, target, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
    {
      continue;
    }
    if (got <= 0)
    {
      return false;
    }
    target += got;
    count -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Reads voxels [first, last) stored as T into the float buffer; floats go
// straight into it, other types through a small buffer, each value converted
// by a cast as ITK's reader converts.
template <typename T>
bool ReadVoxels(int file, std::uint64_t dataOffset, float* values, std::size_t first, std::size_t last)
{
  if constexpr (std::is_same_v<T, float>)
  {
    return ReadFully(file, reinterpret_cast<unsigned char*>(values + first), (last - first) * sizeof(float),
                     dataOffset + first * sizeof(float));
  }
  else
  {
    constexpr std::size_t block = 1 << 16;
    std::vector<T> stored(std::min(block, last - first));
    for (std::size_t start = first; start < last; start += block)
    {
      const std::size_t n = std::min(block, last - start);
      if (!ReadFully(file, reinterpret_cast<unsigned char*>(stored.data()), n * sizeof(T), dataOffset + start * sizeof(T)))
      {
        return false;
      }
      std::transform(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(n), values + start,
                     [](T value) { return static_cast<float>(value); });
    }
    return true;
  }
}

bool ReadAllVoxels(int file, const StoredVoxels& stored, float* values, std::size_t count)
{
  std::atomic<bool> failed{ false };
  // Runs of 4 MiB of floats: few enough to start, many enough for the threads.
  ForEachChunk(count, std::size_t{ 1 } << 20,
               [&](std::size_t first, std::size_t last)
               {
                 bool read = false;
                 switch (stored.datatype)
                 {
                   case 2: read = ReadVoxels<std::uint8_t>(file, stored.offset, values, first, last); break;
                   case 256: read = ReadVoxels<std::int8_t>(file, stored.offset, values, first, last); break;
                   case 4: read = ReadVoxels<std::int16_t>(file, stored.offset, values, first, last); break;
                   case 512: read = ReadVoxels<std::uint16_t>(file, stored.offset, values, first, last); break;
                   case 8: read = ReadVoxels<std::int32_t>(file, stored.offset, values, first, last); break;
                   case 768: read = ReadVoxels<std::uint32_t>(file, stored.offset, values, first, last); break;
                   case 16: read = ReadVoxels<float>(file, stored.offset, values, first, last); break;
                   case 64: read = ReadVoxels<double>(file, stored.offset, values, first, last); break;
                   default: break;
                 }
                 if (!read)
                 {
                   failed.store(true, std::memory_order_relaxed);
                 }
               });
  return !failed.load();
}

bool IsPlainNiftiName(const std::string& fileName)
{
  if (fileName.size() < 4)
  {
    return false;
  }
  std::string end = fileName.substr(fileName.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".nii";
}

// A file descriptor closed when it goes out of scope.
struct OpenFile
{
  explicit OpenFile(const std::string& fileName)
    : descriptor(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC))
  {
  }
  ~OpenFile()
  {
    if (descriptor >= 0)
    {
      ::close(descriptor);
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int descriptor;
};
} // namespace

itk::Image<float, 4>::Pointer ReadPerfusionSeries(const std::string& fileName)
{
  if (!IsPlainNiftiName(fileName) || !orvel::isFile(fileName) || IsDicomFile(fileName))
  {
    return ReadImage<Series>(fileName);
  }
  try
  {
    const OpenFile file(fileName);
    StoredVoxels stored;
    if (file.descriptor < 0 || !DirectlyReadable(file.descriptor, stored))
    {
      return ReadImage<Series>(fileName);
    }
    // The checks ReadImage makes in front of ITK's read: the header (damaged
    // values, then ITK's own reading of it), the dimension, the file's length.
    orvel::ImageInfo info(fileName);
    if (info.GetImageDimensions() != 4)
    {
      return ReadImage<Series>(fileName);
    }
    const std::string problem = NiftiFileProblem(fileName);
    if (!problem.empty())
    {
      std::cerr << problem << "\n";
      return nullptr;
    }
    // The geometry as ITK's reader makes it from the header the checked
    // reader read: size, spacing, origin and the direction's columns.
    const std::vector<itk::SizeValueType> sizes = info.GetImageSize();
    const std::vector<double> spacings = info.GetImageSpacings();
    const std::vector<double> origins = info.GetImageOrigins();
    const std::vector<std::vector<double>> directions = info.GetImageDirections();
    Series::RegionType region;
    Series::SpacingType spacing;
    Series::PointType origin;
    Series::DirectionType direction;
    for (unsigned int d = 0; d < 4; ++d)
    {
      if (sizes[d] != stored.size[d])
      {
        return ReadImage<Series>(fileName);
      }
      region.SetSize(d, sizes[d]);
      spacing[d] = spacings[d];
      origin[d] = origins[d];
      for (unsigned int row = 0; row < 4; ++row)
      {
        direction[row][d] = directions[d][row];
      }
    }
    if (vnl_determinant(direction.GetVnlMatrix().as_ref()) == 0.0)
    {
      // ITK's reader gives such an image the identity direction.
      direction.SetIdentity();
    }
    auto series = Series::New();
    series->SetRegions(region);
    series->SetSpacing(spacing);
    series->SetOrigin(origin);
    series->SetDirection(direction);
    series->SetMetaDataDictionary(info.GetImageIOBase()->GetMetaDataDictionary());
    series->Allocate();
    const std::size_t count = region.GetNumberOfPixels();
    if (!ReadAllVoxels(file.descriptor, stored, series->GetBufferPointer(), count))
    {
      std::cerr << "The NIfTI file '" << fileName << "' could not be read to the end of its voxels.\n";
      return nullptr;
    }
    return series;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Exception caught while reading the image '" << fileName << "': " << error.what() << "\n";
    return nullptr;
  }
}
