#include "NiftiVoxelFile.h"

#include "ImageReadError.h"
#include "NiftiFileCheck.h"
#include "NiftiHeader.h"
#include "ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <future>
#include <libdeflate.h>
#include <memory>
#include <type_traits>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double kNifti1HeaderSize = 348;

bool EndsWithGz(const std::string& fileName)
{
  if (fileName.size() < 3)
  {
    return false;
  }
  std::string end = fileName.substr(fileName.size() - 3);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".gz";
}

// A zlib stream, closed when it goes out of scope; zlib reads a plain file as
// it stands.
struct Stream
{
  explicit Stream(const std::string& fileName)
    : file(::gzopen(fileName.c_str(), "rb"))
  {
    if (file != nullptr)
    {
      ::gzbuffer(file, 1 << 17);
    }
  }
  ~Stream()
  {
    if (file != nullptr)
    {
      ::gzclose(file);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  gzFile file;
};

// Whether the file is stored as its name says: compressed for ".gz" names.
bool CompressedAsNamed(const std::string& fileName)
{
  const Stream stream(fileName);
  return stream.file != nullptr && (::gzdirect(stream.file) == 0) == EndsWithGz(fileName);
}

// Reads count bytes (in pieces gzread can count); false when fewer come.
bool ReadBytes(gzFile stream, void* target, std::uint64_t count)
{
  auto* bytes = static_cast<unsigned char*>(target);
  while (count > 0)
  {
    const unsigned piece = static_cast<unsigned>(std::min<std::uint64_t>(count, 1u << 30));
    if (::gzread(stream, bytes, piece) != static_cast<int>(piece))
    {
      return false;
    }
    bytes += piece;
    count -= piece;
  }
  return true;
}

// Skips count bytes; false when the stream ends first.
bool SkipBytes(gzFile stream, std::uint64_t count)
{
  std::vector<unsigned char> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 16)));
  while (count > 0)
  {
    const std::uint64_t piece = std::min<std::uint64_t>(count, scratch.size());
    if (!ReadBytes(stream, scratch.data(), piece))
    {
      return false;
    }
    count -= piece;
  }
  return true;
}

// Decompresses what follows the voxels to the stream's end: false when the
// stream is cut or damaged there (its check sum lies at its very end).
bool RestIsSound(gzFile stream)
{
  std::vector<unsigned char> scratch(1 << 16);
  while (::gzread(stream, scratch.data(), static_cast<unsigned>(scratch.size())) > 0)
  {
  }
  int error = Z_OK;
  ::gzerror(stream, &error);
  return error == Z_OK || error == Z_STREAM_END;
}

struct Scale
{
  bool used;
  double slope;
  double intercept;
};

// Converts count planes of stored voxels (x fastest, then y; plane p is
// slice p % nz of volume p / nz), the first of them plane firstPlane, into
// the buffer at their placement.
template <typename T, typename Convert>
void ConvertPlanes(const T* stored, std::size_t firstPlane, std::size_t count, const std::array<std::size_t, 4>& size,
                   const VoxelPlacement& placement, float* voxels, Convert convert)
{
  const std::size_t columns = size[0];
  const std::size_t rows = size[1];
  const std::size_t slices = size[2];
  const std::ptrdiff_t along = placement.step[0];
  for (std::size_t plane = firstPlane; plane < firstPlane + count; ++plane)
  {
    const auto k = static_cast<std::ptrdiff_t>(plane % slices);
    const auto t = static_cast<std::ptrdiff_t>(plane / slices);
    const std::ptrdiff_t planeStart = placement.first + k * placement.step[2] + t * placement.step[3];
    for (std::size_t j = 0; j < rows; ++j)
    {
      const T* row = stored + ((plane - firstPlane) * rows + j) * columns;
      float* target = voxels + planeStart + static_cast<std::ptrdiff_t>(j) * placement.step[1];
      if (along == 1)
      {
        std::transform(row, row + columns, target, convert);
      }
      else
      {
        for (std::size_t i = 0; i < columns; ++i)
        {
          target[static_cast<std::ptrdiff_t>(i) * along] = convert(row[i]);
        }
      }
    }
  }
}

// ConvertPlanes with the conversion ITK's reader applies to values stored as
// T under the scale.
template <typename T>
void ConvertPlanes(const T* stored, std::size_t firstPlane, std::size_t count, const std::array<std::size_t, 4>& size,
                   const VoxelPlacement& placement, float* voxels, const Scale& scale)
{
  // ITK's NIfTI reader reads a stored NaN or infinity as 0.
  const auto finite = [](T value)
  {
    if constexpr (std::is_floating_point_v<T>)
    {
      return std::isfinite(value) ? value : T(0);
    }
    else
    {
      return value;
    }
  };
  if (!scale.used)
  {
    ConvertPlanes(stored, firstPlane, count, size, placement, voxels,
                  [finite](T value) { return static_cast<float>(finite(value)); });
  }
  else if constexpr (std::is_same_v<T, double>)
  {
    // 64-bit floats are scaled as they are.
    ConvertPlanes(stored, firstPlane, count, size, placement, voxels,
                  [finite, slope = scale.slope, intercept = scale.intercept](T value)
                  { return static_cast<float>(finite(value) * slope + intercept); });
  }
  else
  {
    // ITK's reader makes float voxels first and scales them in double
    // precision.
    ConvertPlanes(stored, firstPlane, count, size, placement, voxels,
                  [finite, slope = scale.slope, intercept = scale.intercept](T value)
                  { return static_cast<float>(static_cast<double>(static_cast<float>(finite(value))) * slope + intercept); });
  }
}

// Reads the voxels stored as T from the stream's position to its end and
// converts them; false when the stream is cut or damaged. The voxels are
// decompressed a chunk of planes at a time, and each chunk is converted into
// place on a thread of its own while the next one is decompressed: the read
// takes the decompression's time, and holds two chunks of stored voxels
// beside the image instead of a whole stored copy.
template <typename T>
bool ReadAs(gzFile stream, const std::array<std::size_t, 4>& size, const Scale& scale,
            const VoxelPlacement& placement, float* voxels)
{
  const std::size_t planeVoxels = size[0] * size[1];
  const std::size_t planes = size[2] * size[3];
  // About a mebibyte of stored voxels per chunk.
  const std::size_t chunkPlanes = std::max<std::size_t>(1, (std::size_t(1) << 20) / (planeVoxels * sizeof(T)));
  // Not zeroed: every element is read before it is used.
  const std::unique_ptr<T[]> chunks[2] = { std::unique_ptr<T[]>(new T[chunkPlanes * planeVoxels]),
                                           std::unique_ptr<T[]>(new T[chunkPlanes * planeVoxels]) };
  // Destroyed before the chunks: each waits for its conversion to end.
  std::future<void> converting[2];
  for (std::size_t first = 0, chunk = 0; first < planes; first += chunkPlanes, ++chunk)
  {
    std::future<void>& slot = converting[chunk % 2];
    if (slot.valid())
    {
      slot.get(); // the chunk's buffer is free again
    }
    T* stored = chunks[chunk % 2].get();
    const std::size_t count = std::min(chunkPlanes, planes - first);
    if (!ReadBytes(stream, stored, static_cast<std::uint64_t>(count * planeVoxels) * sizeof(T)))
    {
      return false;
    }
    slot = std::async(std::launch::async, [stored, first, count, &size, &placement, voxels, &scale]
                      { ConvertPlanes(stored, first, count, size, placement, voxels, scale); });
  }
  for (std::future<void>& slot : converting)
  {
    if (slot.valid())
    {
      slot.get();
    }
  }
  return RestIsSound(stream);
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

// Reads count bytes at a file offset, going on after short reads; false on an
// error or the end of the file.
bool ReadAt(int file, unsigned char* target, std::size_t count, std::uint64_t offset)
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

// Reads the voxels stored as T in an uncompressed file: runs of about 4 MiB
// of planes read and converted side by side on the toolkit's threads, each
// through a buffer of its own of about 256 KiB (kept in the processor's
// cache, so the conversion adds no pass over memory); false when the file
// ends before its voxels.
template <typename T>
bool ReadPlainAs(int file, std::uint64_t voxelOffset, const std::array<std::size_t, 4>& size, const Scale& scale,
                 const VoxelPlacement& placement, float* voxels)
{
  const std::size_t planeVoxels = size[0] * size[1];
  const std::size_t planes = size[2] * size[3];
  const std::size_t planeBytes = planeVoxels * sizeof(T);
  const std::size_t blockPlanes = std::max<std::size_t>(1, (std::size_t(1) << 18) / planeBytes);
  const std::size_t runPlanes = std::max<std::size_t>(1, (std::size_t(1) << 22) / planeBytes);
  std::atomic<bool> failed{ false };
  // Unscaled floats bound for the stored order are read straight into their
  // place, a block at a time, and a stored NaN or infinity is put to 0 there
  // while the block is still in the processor's cache: no second copy.
  if constexpr (std::is_same_v<T, float>)
  {
    const VoxelPlacement stored = VoxelPlacement::StoredOrder({ size[0], size[1], size[2], size[3] });
    if (!scale.used && placement.first == stored.first && placement.step == stored.step)
    {
      orvel::RunRanges(planes, runPlanes,
                       [&](std::size_t firstPlane, std::size_t lastPlane)
                       {
                         for (std::size_t first = firstPlane; first < lastPlane && !failed.load(); first += blockPlanes)
                         {
                           const std::size_t count = std::min(blockPlanes, lastPlane - first);
                           float* target = voxels + first * planeVoxels;
                           if (!ReadAt(file, reinterpret_cast<unsigned char*>(target), count * planeBytes,
                                       voxelOffset + first * planeBytes))
                           {
                             failed.store(true);
                             return;
                           }
                           std::transform(target, target + count * planeVoxels, target,
                                          [](float value) { return std::isfinite(value) ? value : 0.0f; });
                         }
                       });
      return !failed.load();
    }
  }
  orvel::RunRanges(planes, runPlanes,
                   [&](std::size_t firstPlane, std::size_t lastPlane)
                   {
                     // Not zeroed: every element is read before it is used.
                     const std::unique_ptr<T[]> block(new T[blockPlanes * planeVoxels]);
                     for (std::size_t first = firstPlane; first < lastPlane && !failed.load(); first += blockPlanes)
                     {
                       const std::size_t count = std::min(blockPlanes, lastPlane - first);
                       if (!ReadAt(file, reinterpret_cast<unsigned char*>(block.get()), count * planeBytes,
                                   voxelOffset + first * planeBytes))
                       {
                         failed.store(true);
                         return;
                       }
                       ConvertPlanes(block.get(), first, count, size, placement, voxels, scale);
                     }
                   });
  return !failed.load();
}

// The largest compressed file, and the largest decompressed one, that is
// decompressed whole (a brain volume's size, with room): the whole stored
// copy beside the image is then small. Larger files, series of volumes say,
// are decompressed a chunk at a time as they are read.
constexpr std::uint64_t kWholeCompressedBytes = std::uint64_t(64) << 20;
constexpr std::uint64_t kWholeDecompressedBytes = std::uint64_t(64) << 20;

// A libdeflate decompressor, freed when it goes out of scope.
struct Decompressor
{
  Decompressor()
    : state(::libdeflate_alloc_decompressor())
  {
  }
  ~Decompressor()
  {
    if (state != nullptr)
    {
      ::libdeflate_free_decompressor(state);
    }
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  libdeflate_decompressor* state;
};

// Decompresses a gzip file of one member whole, with libdeflate (about twice
// zlib's speed), and converts its voxels stored as T on several threads.
// handled is false where the file is not such a file of moderate size (more
// members, data after the member, a cut or damaged stream, fewer bytes than
// the voxels need): the caller then reads it with zlib, which reads what
// the others accept and names what is wrong.
template <typename T>
bool ReadWholeAs(const std::string& fileName, std::uint64_t voxelOffset, const std::array<std::size_t, 4>& size,
                 const Scale& scale, const VoxelPlacement& placement, float* voxels, bool& handled)
{
  handled = false;
  const std::size_t planeVoxels = size[0] * size[1];
  const std::size_t planes = size[2] * size[3];
  const std::uint64_t needed = voxelOffset + static_cast<std::uint64_t>(planeVoxels) * planes * sizeof(T);
  if (voxelOffset % alignof(T) != 0 || needed > kWholeDecompressedBytes)
  {
    return false;
  }
  const int file = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0)
  {
    return false;
  }
  struct stat status
  {
  };
  std::unique_ptr<unsigned char[]> compressed;
  std::size_t compressedBytes = 0;
  if (::fstat(file, &status) == 0 && status.st_size >= 18 &&
      static_cast<std::uint64_t>(status.st_size) <= kWholeCompressedBytes)
  {
    compressedBytes = static_cast<std::size_t>(status.st_size);
    compressed.reset(new unsigned char[compressedBytes]);
    std::size_t got = 0;
    while (got < compressedBytes)
    {
      const ssize_t piece = ::read(file, compressed.get() + got, compressedBytes - got);
      if (piece < 0 && errno == EINTR)
      {
        continue;
      }
      if (piece <= 0)
      {
        break;
      }
      got += static_cast<std::size_t>(piece);
    }
    if (got != compressedBytes)
    {
      compressed.reset();
    }
  }
  ::close(file);
  if (!compressed)
  {
    return false;
  }
  // The member's decompressed size, from its last four bytes (the size modulo
  // 2^32, checked by the decompression).
  const unsigned char* end = compressed.get() + compressedBytes - 4;
  const std::uint64_t decompressedBytes = std::uint64_t(end[0]) | (std::uint64_t(end[1]) << 8) |
                                          (std::uint64_t(end[2]) << 16) | (std::uint64_t(end[3]) << 24);
  if (decompressedBytes < needed || decompressedBytes > kWholeDecompressedBytes)
  {
    return false;
  }
  // Not zeroed: every byte is written by the decompression before it is read.
  const std::unique_ptr<unsigned char[]> decompressed(new unsigned char[decompressedBytes]);
  const Decompressor decompressor;
  std::size_t used = 0, produced = 0;
  if (decompressor.state == nullptr ||
      ::libdeflate_gzip_decompress_ex(decompressor.state, compressed.get(), compressedBytes, decompressed.get(),
                                      static_cast<std::size_t>(decompressedBytes), &used,
                                      &produced) != LIBDEFLATE_SUCCESS ||
      used != compressedBytes || produced != decompressedBytes)
  {
    return false;
  }
  handled = true;
  const T* stored = reinterpret_cast<const T*>(decompressed.get() + voxelOffset);
  const std::size_t planeBytes = planeVoxels * sizeof(T);
  const std::size_t runPlanes = std::max<std::size_t>(1, (std::size_t(1) << 20) / planeBytes);
  orvel::RunRanges(planes, runPlanes,
                   [&](std::size_t first, std::size_t last)
                   { ConvertPlanes(stored + first * planeVoxels, first, last - first, size, placement, voxels, scale); });
  return true;
}

// Asks the kernel for large pages (2 MiB) under a new buffer about to be
// written whole: a volume of 100 MB then takes 50 page faults instead of
// 25,000. Only the whole large pages inside the buffer are asked for; the
// kernel may refuse.
void AdviseLargePages(float* voxels, std::size_t count)
{
  constexpr std::uintptr_t large = std::uintptr_t(1) << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(voxels);
  const std::uintptr_t first = (begin + large - 1) & ~(large - 1);
  const std::uintptr_t last = (begin + count * sizeof(float)) & ~(large - 1);
  if (last > first)
  {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

bool IsTakenDatatype(int datatype)
{
  for (int taken : { 2, 256, 4, 512, 8, 768, 16, 64 })
  {
    if (datatype == taken)
    {
      return true;
    }
  }
  return false;
}

// The stored size of a header the direct read takes, when it is the given
// size.
bool TakenSize(const NiftiHeader& header, const std::vector<std::size_t>& size, std::array<std::size_t, 4>& stored)
{
  if (header.format != NiftiHeader::Format::Nifti1 || !header.oneFile || header.swapped ||
      !IsTakenDatatype(header.datatype) || !(header.voxOffset >= kNifti1HeaderSize) || header.voxOffset > 1e12 ||
      header.voxOffset != std::floor(header.voxOffset) || header.dim[0] < 1 || header.dim[0] > 7 || size.empty() ||
      size.size() > stored.size())
  {
    return false;
  }
  // Axes past dim[0] are one voxel long whatever their field holds.
  double headerCount = 1;
  for (std::int64_t axis = 1; axis <= header.dim[0]; ++axis)
  {
    headerCount *= static_cast<double>(header.dim[axis]);
  }
  double count = 1;
  for (std::size_t axis = 0; axis < size.size(); ++axis)
  {
    const std::int64_t headerSize = static_cast<std::int64_t>(axis) < header.dim[0] ? header.dim[axis + 1] : 1;
    if (headerSize < 1 || size[axis] != static_cast<std::size_t>(headerSize))
    {
      return false;
    }
    stored[axis] = size[axis];
    count *= static_cast<double>(size[axis]);
  }
  return count == headerCount;
}
} // namespace

NiftiVoxelFile::NiftiVoxelFile(const std::string& fileName, const std::vector<std::size_t>& size)
  : m_fileName(fileName)
{
  NiftiHeader header;
  if (!IsOneFileNiftiName(fileName) || !ReadNiftiHeader(fileName, header) || !TakenSize(header, size, m_size) ||
      !CompressedAsNamed(fileName))
  {
    return;
  }
  m_taken = true;
  m_compressed = EndsWithGz(fileName);
  m_datatype = header.datatype;
  m_voxelOffset = static_cast<std::uint64_t>(header.voxOffset);
  m_scaled = header.UsesScaling() && !(header.sclSlope == 1.0 && header.sclInter == 0.0);
  m_slope = header.sclSlope;
  m_intercept = header.sclInter;
}

void NiftiVoxelFile::ReadAsFloat(const VoxelPlacement& placement, float* voxels) const
{
  if (!m_taken)
  {
    throw ImageReadError(m_fileName, "The file '" + m_fileName + "' is no one-file NIfTI image this reader takes.");
  }
  const Scale scale{ m_scaled, m_slope, m_intercept };
  AdviseLargePages(voxels, m_size[0] * m_size[1] * m_size[2] * m_size[3]);
  bool read = false;
  if (!m_compressed)
  {
    const OpenFile file(m_fileName);
    if (file.descriptor >= 0)
    {
      switch (m_datatype)
      {
        case 2: read = ReadPlainAs<std::uint8_t>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 256: read = ReadPlainAs<std::int8_t>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 4: read = ReadPlainAs<std::int16_t>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 512: read = ReadPlainAs<std::uint16_t>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 8: read = ReadPlainAs<std::int32_t>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 768: read = ReadPlainAs<std::uint32_t>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 16: read = ReadPlainAs<float>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        case 64: read = ReadPlainAs<double>(file.descriptor, m_voxelOffset, m_size, scale, placement, voxels); break;
        default: read = false; break;
      }
    }
  }
  else
  {
    bool handled = false;
    switch (m_datatype)
    {
      case 2: read = ReadWholeAs<std::uint8_t>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 256: read = ReadWholeAs<std::int8_t>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 4: read = ReadWholeAs<std::int16_t>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 512: read = ReadWholeAs<std::uint16_t>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 8: read = ReadWholeAs<std::int32_t>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 768: read = ReadWholeAs<std::uint32_t>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 16: read = ReadWholeAs<float>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      case 64: read = ReadWholeAs<double>(m_fileName, m_voxelOffset, m_size, scale, placement, voxels, handled); break;
      default: break;
    }
    if (!handled)
    {
      const Stream stream(m_fileName);
      read = stream.file != nullptr && SkipBytes(stream.file, m_voxelOffset);
      if (read)
      {
        switch (m_datatype)
        {
          case 2: read = ReadAs<std::uint8_t>(stream.file, m_size, scale, placement, voxels); break;
          case 256: read = ReadAs<std::int8_t>(stream.file, m_size, scale, placement, voxels); break;
          case 4: read = ReadAs<std::int16_t>(stream.file, m_size, scale, placement, voxels); break;
          case 512: read = ReadAs<std::uint16_t>(stream.file, m_size, scale, placement, voxels); break;
          case 8: read = ReadAs<std::int32_t>(stream.file, m_size, scale, placement, voxels); break;
          case 768: read = ReadAs<std::uint32_t>(stream.file, m_size, scale, placement, voxels); break;
          case 16: read = ReadAs<float>(stream.file, m_size, scale, placement, voxels); break;
          case 64: read = ReadAs<double>(stream.file, m_size, scale, placement, voxels); break;
          default: read = false; break;
        }
      }
    }
  }
  if (!read)
  {
    // Which of the ways a file can end early this one took, in the words of
    // the toolkit's whole-file check.
    const std::string problem = NiftiFileProblem(m_fileName);
    throw ImageReadError(m_fileName, problem.empty() ? "The NIfTI file '" + m_fileName +
                                                         "' could not be read to the end of its voxels."
                                                     : problem);
  }
}
