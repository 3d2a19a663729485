/*
 * Gets the files of one image write finished and checked before they take the target's place.
 * StagedImageFiles makes a private folder beside the target; the caller writes under
 * WriterFileName, has SetHeaderCodes or CompressWritten produce the staged name, asks Problem
 * whether the result is whole and calls MoveIntoPlace last. The helpers before it patch NIfTI
 * headers at byte level and copy data through zlib. WriteThroughMemory works without the staging:
 * it catches a library's output in a pipe and writes the bytes itself. Steps that fail with a
 * reason return it as a sentence, empty for success.
 */
#include "WrittenImageFiles.h"

#include "NiftiFileCheck.h"
#include "NiftiHeader.h"

#include "FileSystem.h"
#include "FileWriteError.h"
#include "WholeFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <zlib.h>

namespace imageio_detail
{
namespace
{
std::string lowerCase(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
  // The size test has to come first: with a shorter text the subtraction would wrap around and
  // compare would throw. For "scan.nii.gz" and ".nii.gz" the 7 characters from position 11 - 7 = 4
  // are compared.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Formats whose writers store the voxels uncompressed (binary), so the files
// hold at least one byte per voxel byte.
bool storesRawVoxels(const std::string& name)
{
  const std::string lower = lowerCase(name);
  for (const char* extension : { ".mha", ".mhd", ".nrrd", ".nhdr", ".hdr", ".gipl", ".mrc" })
  {
    if (endsWith(lower, extension))
    {
      return true;
    }
  }
  return false;
}
constexpr std::size_t kNifti1HeaderBytes = 348;
constexpr std::size_t kNifti2HeaderBytes = 540;

// Stores a value at a byte offset of a header, in the header's byte order.
template <typename T>
void putValue(std::vector<unsigned char>& header, std::size_t offset, T value, bool swapped)
{
  // Copied with memcpy because a header offset need not be aligned for T. On a little-endian
  // machine the 16-bit value 1 is the bytes 01 00 and goes in as 00 01 when swapped. The offset
  // plus sizeof(T) must lie within the header; putCodes checks the length before it calls.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if (swapped)
  {
    std::reverse(bytes, bytes + sizeof(T));
  }
  std::memcpy(header.data() + offset, bytes, sizeof(T));
}

// Puts the codes into the header bytes; false when they hold no NIfTI header.
bool putCodes(std::vector<unsigned char>& header, const NiftiHeaderCodes& codes)
{
  if (header.size() < kNifti1HeaderBytes)
  {
    return false;
  }
  // The first four bytes hold the header's own length, which also gives away the byte order. 348
  // is 0x0000015C; stored the other way round it reads as 0x5C010000, matches neither length and
  // is tried again reversed. If that fails too, both branches below are passed over and the header
  // stays untouched.
  std::uint32_t size;
  std::memcpy(&size, header.data(), 4);
  bool swapped = false;
  if (size != kNifti1HeaderBytes && size != kNifti2HeaderBytes)
  {
    swapped = true;
    unsigned char reversed[4] = { header[3], header[2], header[1], header[0] };
    std::memcpy(&size, reversed, 4);
  }
  // A shorter name is padded with zeros, so nothing of an old name stays behind it; 16 characters
  // fill the field without a closing zero.
  char name[16] = {};
  std::memcpy(name, codes.intentName.data(), std::min<std::size_t>(codes.intentName.size(), sizeof(name)));
  // The description ends with at least one zero byte.
  char description[80] = {};
  std::memcpy(description, codes.description.data(),
              std::min<std::size_t>(codes.description.size(), sizeof(description) - 1));
  // The length alone does not decide: the magic must agree. Comparing 4 bytes takes in its closing
  // zero and ends exactly at 344 + 4 = 348.
  if (size == kNifti1HeaderBytes && header.size() >= kNifti1HeaderBytes &&
      (std::memcmp(header.data() + 344, "n+1", 4) == 0 || std::memcmp(header.data() + 344, "ni1", 4) == 0))
  {
    if (codes.hasIntent)
    {
      for (std::size_t i = 0; i < 3; ++i)
      {
        putValue(header, 56 + 4 * i, static_cast<float>(codes.intentParameters[i]), swapped);
      }
      putValue(header, 68, static_cast<std::int16_t>(codes.intentCode), swapped);
      std::memcpy(header.data() + 328, name, sizeof(name));
    }
    if (codes.hasTransformCodes)
    {
      putValue(header, 252, static_cast<std::int16_t>(codes.qformCode), swapped);
      putValue(header, 254, static_cast<std::int16_t>(codes.sformCode), swapped);
    }
    if (codes.hasDescription)
    {
      std::memcpy(header.data() + 148, description, sizeof(description));
    }
    return true;
  }
  // The longer header has its magic right after the length, at offset 4, and wider fields: 8-byte
  // parameters at 80, 88 and 96, and 4-byte codes.
  if (size == kNifti2HeaderBytes && header.size() >= kNifti2HeaderBytes &&
      (std::memcmp(header.data() + 4, "n+2", 3) == 0 || std::memcmp(header.data() + 4, "ni2", 3) == 0))
  {
    if (codes.hasIntent)
    {
      for (std::size_t i = 0; i < 3; ++i)
      {
        putValue(header, 80 + 8 * i, codes.intentParameters[i], swapped);
      }
      putValue(header, 504, static_cast<std::int32_t>(codes.intentCode), swapped);
      std::memcpy(header.data() + 508, name, sizeof(name));
    }
    if (codes.hasTransformCodes)
    {
      putValue(header, 344, static_cast<std::int32_t>(codes.qformCode), swapped);
      putValue(header, 348, static_cast<std::int32_t>(codes.sformCode), swapped);
    }
    if (codes.hasDescription)
    {
      std::memcpy(header.data() + 240, description, sizeof(description));
    }
    return true;
  }
  return false;
}

bool isGzipFile(const std::string& fileName)
{
  // Goes by the first two bytes, not by the name. A file that cannot be opened counts as not
  // compressed, so SetNiftiHeaderCodes passes it to setCodesInPlainFile, which reports the
  // failure.
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr)
  {
    return false;
  }
  unsigned char magic[2] = {};
  const bool gzip = std::fread(magic, 1, 2, file) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  std::fclose(file);
  return gzip;
}

// The codes written over the header of an uncompressed file, in place.
std::string setCodesInPlainFile(const std::string& fileName, const NiftiHeaderCodes& codes)
{
  std::FILE* file = std::fopen(fileName.c_str(), "r+b");
  if (file == nullptr)
  {
    return "the written file '" + fileName + "' cannot be opened to set its header codes.";
  }
  // Reads enough for the longer header and shrinks to what the file had. Behind a 348-byte header,
  // the other 540 - 348 = 192 bytes are written back unchanged.
  std::vector<unsigned char> header(kNifti2HeaderBytes);
  header.resize(std::fread(header.data(), 1, header.size(), file));
  if (!putCodes(header, codes))
  {
    std::fclose(file);
    return "the written file '" + fileName + "' holds no NIfTI header.";
  }
  // A stream open for update needs a seek between reading and writing. The mode "r+b" does not
  // truncate, so the voxels behind the header stay. Flush and close both count, since buffered
  // bytes may fail to reach the file only there.
  const bool written = std::fseek(file, 0, SEEK_SET) == 0 &&
                       std::fwrite(header.data(), 1, header.size(), file) == header.size() && std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && closed ? std::string() : "the header codes could not be written to '" + fileName + "'.";
}

// The compressed file copied through zlib with the codes in its header, into
// a file beside it that replaces it once every byte was written.
std::string setCodesInGzipFile(const std::string& fileName, const NiftiHeaderCodes& codes)
{
  const std::string failure = "the header codes could not be written to '" + fileName + "'";
  gzFile input = ::gzopen(fileName.c_str(), "rb");
  if (input == nullptr)
  {
    return failure + ": it cannot be opened.";
  }
  std::vector<unsigned char> buffer(1 << 20);
  int read = ::gzread(input, buffer.data(), static_cast<unsigned>(buffer.size()));
  // The header is patched in a copy of the first block and then put back over it. std::max keeps a
  // failed read (-1) from forming an invalid range; the test below turns it into an error.
  std::vector<unsigned char> header(buffer.begin(), buffer.begin() + std::max(read, 0));
  header.resize(std::min(header.size(), kNifti2HeaderBytes));
  if (read < 0 || !putCodes(header, codes))
  {
    ::gzclose(input);
    return failure + ": it holds no NIfTI header.";
  }
  std::copy(header.begin(), header.end(), buffer.begin());
  const std::string copy = fileName + ".codes";
  gzFile output = ::gzopen(copy.c_str(), "wb6");
  bool good = output != nullptr;
  // Each turn writes the block read before it, so the patched block goes out first. The loop ends
  // with read at 0 after the last data or at -1 on an error, and only 0 counts as good.
  while (good && read > 0)
  {
    good = ::gzwrite(output, buffer.data(), static_cast<unsigned>(read)) == read;
    read = ::gzread(input, buffer.data(), static_cast<unsigned>(buffer.size()));
  }
  good = good && read == 0;
  // Both files are closed before the results are judged. Closing the input also reports a gzip
  // stream that breaks off in the middle, and closing the output writes the last compressed bytes.
  const bool inputClosed = ::gzclose(input) == Z_OK;
  const bool outputClosed = output != nullptr && ::gzclose(output) == Z_OK;
  if (!(good && inputClosed && outputClosed) || std::rename(copy.c_str(), fileName.c_str()) != 0)
  {
    std::remove(copy.c_str());
    return failure + " (a full disk?).";
  }
  return std::string();
}
// The plain file compressed with gzip at the zlib level given (-1: zlib's
// default) into the target, which holds every byte when this returns empty;
// the plain file is removed either way.
std::string compressInto(const std::string& plain, const std::string& target, int level)
{
  std::FILE* input = std::fopen(plain.c_str(), "rb");
  // A level outside 0 to 9 adds no digit: 9 gives "wb9", -1 gives "wb".
  const std::string mode = level >= 0 && level <= 9 ? "wb" + std::to_string(level) : std::string("wb");
  gzFile output = input != nullptr ? ::gzopen(target.c_str(), mode.c_str()) : nullptr;
  bool good = output != nullptr;
  std::vector<char> buffer(1 << 20);
  while (good)
  {
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), input);
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    if (read == 0)
    {
      good = std::ferror(input) == 0;
      break;
    }
    good = ::gzwrite(output, buffer.data(), static_cast<unsigned>(read)) == static_cast<int>(read);
  }
  const bool closed = output != nullptr && ::gzclose(output) == Z_OK;
  if (input != nullptr)
  {
    std::fclose(input);
  }
  std::remove(plain.c_str());
  if (!(good && closed))
  {
    std::remove(target.c_str());
    return "the write did not complete (a full disk?): the new file could not be compressed.";
  }
  return std::string();
}
} // namespace

std::string WriteThroughMemory(const std::string& file, const std::function<void(const std::string& path)>& write)
{
  // The writer writes into a pipe that a thread drains. Once write() has
  // returned, its stream is closed and flushed: the thread is told to take
  // what is left and stop, rather than wait for the pipe's end, which a
  // program started meanwhile by another thread may hold open.
  int ends[2];
  // A second pipe carries only the word to stop, so the thread can wait for data and for that word
  // in one poll.
  int stop[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
  {
    return "the write could not be prepared (too many open files?).";
  }
  if (::pipe2(stop, O_CLOEXEC) != 0)
  {
    ::close(ends[0]);
    ::close(ends[1]);
    return "the write could not be prepared (too many open files?).";
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  // Only the thread touches this until finish() has joined it, so no lock is needed.
  std::string bytes;
  std::thread drain(
    [&bytes, in = ends[0], stopped = stop[0]]
    {
      char buffer[1 << 16];
      // Everything the pipe holds now; false at its end or on an error.
      const auto take = [&]
      {
        for (;;)
        {
          const ssize_t got = ::read(in, buffer, sizeof(buffer));
          if (got > 0)
          {
            bytes.append(buffer, static_cast<std::size_t>(got));
          }
          else if (got < 0 && errno == EINTR)
          {
            continue;
          }
          else
          {
            // On the non-blocking end EAGAIN means empty for now, and the thread goes back to
            // poll; the pipe's end or another error gives false and ends the thread.
            return got < 0 && errno == EAGAIN;
          }
        }
      };
      for (;;)
      {
        pollfd waits[2] = { { in, POLLIN, 0 }, { stopped, POLLIN, 0 } };
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
        {
          return;
        }
        // Looked at before the data pipe. finish() sends the word only after write() has returned
        // or thrown, so one more take() collects what the writer left.
        if (waits[1].revents != 0)
        {
          take();
          return;
        }
        if (waits[0].revents != 0 && !take())
        {
          return;
        }
      }
    });
  const auto finish = [&]
  {
    ::close(ends[1]);
    const char done = 'd';
    (void)!::write(stop[1], &done, 1);
    drain.join();
    for (int end : { ends[0], stop[0], stop[1] })
    {
      ::close(end);
    }
  };
  try
  {
    // The writer opens the pipe anew by this name.
    write("/proc/self/fd/" + std::to_string(ends[1]));
  }
  catch (...)
  {
    // The thread must be joined before the exception leaves, because destroying a joinable
    // std::thread ends the process.
    finish();
    throw;
  }
  finish();
  if (bytes.empty())
  {
    return "the writer wrote nothing.";
  }
  try
  {
    orvel::writeWholeFile(file, bytes);
  }
  catch (const orvel::FileWriteError& error)
  {
    return "the write did not complete (" + error.reason() + ").";
  }
  return std::string();
}

std::string SetNiftiHeaderCodes(const std::string& headerFile, const NiftiHeaderCodes& codes)
{
  return isGzipFile(headerFile) ? setCodesInGzipFile(headerFile, codes) : setCodesInPlainFile(headerFile, codes);
}

StagedImageFiles::StagedImageFiles(const std::string& targetFile)
{
  // "out/a.mha" gives "out" and "a.mha"; "a.mha" gives the folder "."; "/a.mha" leaves the folder
  // empty, which then becomes "/".
  const std::size_t slash = targetFile.find_last_of('/');
  m_targetFolder = slash == std::string::npos ? std::string(".") : targetFile.substr(0, slash);
  if (m_targetFolder.empty())
  {
    m_targetFolder = "/";
  }
  m_targetName = slash == std::string::npos ? targetFile : targetFile.substr(slash + 1);
  // Named with this process, so that the next write into the folder can
  // remove what a killed one left.
  orvel::removeStaleStaging(m_targetFolder);
  std::string pattern = m_targetFolder + "/" + orvel::stagingNameStart() + "XXXXXX";
  // mkdtemp fills in the six X in place, so it needs a writable, zero-terminated buffer. When it
  // fails, m_folder stays empty, which is what IsReady tests.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr)
  {
    m_folder = buffer.data();
  }
}

StagedImageFiles::~StagedImageFiles()
{
  if (!m_folder.empty() && orvel::directoryExists(m_folder))
  {
    orvel::removeDirectoryRecursively(m_folder);
  }
}

std::string StagedImageFiles::StagedFileName() const
{
  return m_folder + "/" + m_targetName;
}

std::string StagedImageFiles::Problem(std::uint64_t voxelBytes) const
{
  if (!orvel::isFile(StagedFileName()))
  {
    return "no file was written.";
  }
  if (IsOneFileNiftiName(m_targetName))
  {
    // The check's own words would name the private folder's copy, which the
    // user never sees.
    return NiftiFileProblem(StagedFileName()).empty()
             ? std::string()
             : "the write did not complete (a full disk?): the new file came out cut short.";
  }
  if (storesRawVoxels(m_targetName))
  {
    // Every file in the folder counts, headers included, since the voxels may be in a second file.
    // For 1000 bytes of voxels, a 300-byte header and 600 bytes of data add up to 900 and are
    // reported.
    std::uint64_t total = 0;
    for (const std::string& file : orvel::filesInDirectory(m_folder, true))
    {
      total += static_cast<std::uint64_t>(orvel::getFileSize(file));
    }
    if (total < voxelBytes)
    {
      return "the write did not complete (a full disk?): " + std::to_string(total) + " bytes were written for " +
             std::to_string(voxelBytes) + " bytes of voxels.";
    }
  }
  return std::string();
}

std::string StagedImageFiles::WriterFileName(bool settingCodes) const
{
  const std::string staged = StagedFileName();
  // "a.nii.gz" becomes "a.nii". The match is case-sensitive, so "A.NII.GZ" is written directly
  // under its staged name.
  return settingCodes && endsWith(staged, ".nii.gz") ? staged.substr(0, staged.size() - 3) : staged;
}

std::string StagedImageFiles::SetHeaderCodes(const NiftiHeaderCodes& codes, int compressionLevel) const
{
  const std::string uncompressed = WriterFileName(true);
  if (uncompressed != StagedFileName())
  {
    if (!orvel::isFile(uncompressed))
    {
      return "no file was written.";
    }
    // When the codes cannot be set, nothing is compressed and the plain file stays in the private
    // folder.
    const std::string problem = setCodesInPlainFile(uncompressed, codes);
    return problem.empty() ? compressInto(uncompressed, StagedFileName(), compressionLevel) : problem;
  }
  const std::string headerFile = NiftiHeaderFileOf(StagedFileName());
  return headerFile.empty() ? std::string() : SetNiftiHeaderCodes(headerFile, codes);
}

std::string StagedImageFiles::CompressWritten(int compressionLevel) const
{
  const std::string uncompressed = WriterFileName(true);
  if (uncompressed == StagedFileName())
  {
    return std::string();
  }
  if (!orvel::isFile(uncompressed))
  {
    return "no file was written.";
  }
  // compressInto also removes the plain file; otherwise MoveIntoPlace, which moves whatever files
  // the folder holds, would put it beside the target.
  return compressInto(uncompressed, StagedFileName(), compressionLevel);
}

bool StagedImageFiles::MoveIntoPlace()
{
  std::vector<std::string> names = orvel::filesInDirectory(m_folder, false);
  // The file named as the target (a header naming its data file) goes last.
  std::stable_partition(names.begin(), names.end(), [this](const std::string& name) { return name != m_targetName; });
  for (const std::string& name : names)
  {
    // The first failure ends the loop, so the file named as the target is not replaced when one
    // that goes before it could not be moved.
    if (std::rename((m_folder + "/" + name).c_str(), (m_targetFolder + "/" + name).c_str()) != 0)
    {
      return false;
    }
  }
  return true;
}
} // namespace imageio_detail
