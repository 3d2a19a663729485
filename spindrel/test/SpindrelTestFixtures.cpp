/*
 * Builds test inputs as byte strings in memory and writes them to disk, then reads results back
 * for comparison. Fibre records go from struct to bytes to file, so a test can splice damaged
 * bytes in between, while the image writers join a header to voxel data produced by a callback.
 * The file-writing helpers report failures through GoogleTest assertions, so they must run inside
 * a test. State that outlives a call is held only by the callback recorder's list.
 */
#include "SpindrelTestFixtures.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace spindrel_testing
{
// The count comes from the points, so an empty list gives count 0 and a record that is only its
// two header words.
FibreRecord Fibre(const std::vector<cv::Point3f>& points, float seed)
{
  return FibreRecord{ static_cast<float>(points.size()), seed, points };
}

// Shifting the word's value, not walking its memory, makes the result the same on any host byte
// order. 1.0f is 0x3F800000 and becomes 3F 80 00 00.
std::string BigEndianBytes(float value)
{
  std::uint32_t word;
  std::memcpy(&word, &value, 4);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
  {
    bytes[static_cast<size_t>(i)] = static_cast<char>((word >> (24 - 8 * i)) & 0xffu);
  }
  return bytes;
}

// A record takes 8 + 12 * n bytes for n points. The count is written as the struct holds it and is
// not checked against the points, so a mismatched header can be built on purpose.
std::string FibreRecordBytes(const FibreRecord& record)
{
  std::string bytes = BigEndianBytes(record.count) + BigEndianBytes(record.seed);
  for (const cv::Point3f& point : record.points)
  {
    bytes += BigEndianBytes(point.x) + BigEndianBytes(point.y) + BigEndianBytes(point.z);
  }
  return bytes;
}

std::string FibreFileBytes(const std::vector<FibreRecord>& records)
{
  std::string bytes;
  for (const FibreRecord& record : records)
  {
    bytes += FibreRecordBytes(record);
  }
  return bytes;
}

// A failed ASSERT returns from this helper only; the calling test is marked failed but goes on.
void WriteBinaryFile(const std::string& path, const std::string& bytes)
{
  std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

// A file that cannot be opened reads as an empty string, just like an empty file, so a test
// expecting empty output must check separately that the file exists.
std::string ReadBinaryFile(const std::string& path)
{
  std::ifstream file(path, std::ios::in | std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path)
{
  return std::filesystem::exists(path);
}

namespace
{
// x runs fastest, then y, then z, so voxel (x, y, z) is float number x + sx * (y + sy * z). With
// size 2, 3, 4 the voxel (1, 2, 3) is float 23, the last of 24.
std::string Floats(const std::array<int, 3>& size, const VoxelValue& value)
{
  std::string data;
  data.reserve(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]) * static_cast<size_t>(size[2]) * 4);
  for (int z = 0; z < size[2]; ++z)
  {
    for (int y = 0; y < size[1]; ++y)
    {
      for (int x = 0; x < size[0]; ++x)
      {
        const float v = value(x, y, z);
        char bytes[4];
        std::memcpy(bytes, &v, 4); // the test machine is little-endian, as both headers say
        data.append(bytes, 4);
      }
    }
  }
  return data;
}

// T fixes how many bytes are written, so callers name it explicitly. The offset plus that size
// must stay inside the header.
template <typename T>
void Put(std::string& header, size_t offset, T value)
{
  std::memcpy(&header[offset], &value, sizeof(T));
}
} // namespace

void WriteMetaImage(const std::string& path, const std::array<int, 3>& size, const std::array<double, 3>& spacing,
                    const std::array<double, 3>& origin, const VoxelValue& value)
{
  std::ostringstream header;
  // Keeps a decimal point in spacing and origin, and digits ungrouped, whatever the global locale
  // is.
  header.imbue(std::locale::classic());
  header << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
         << "Offset = " << origin[0] << " " << origin[1] << " " << origin[2] << "\n"
         << "ElementSpacing = " << spacing[0] << " " << spacing[1] << " " << spacing[2] << "\n"
         << "DimSize = " << size[0] << " " << size[1] << " " << size[2] << "\n"
         << "ElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  // With LOCAL the voxels begin right after the header's last line feed, so nothing may come
  // between the two.
  WriteBinaryFile(path, header.str() + Floats(size, value));
}

void WriteMetaImage2D(const std::string& path, int width, int height)
{
  std::ostringstream header;
  header << "ObjectType = Image\nNDims = 2\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
         << "DimSize = " << width << " " << height << "\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  WriteBinaryFile(path, header.str() + Floats({ width, height, 1 }, [](int x, int y, int) { return float(x + y); }));
}

void WriteNifti(const std::string& path, const std::array<int, 3>& size, const std::array<float, 3>& spacing,
                const std::array<float, 3>& offset, const VoxelValue& value)
{
  std::string header(352, '\0'); // 348-byte header and an empty 4-byte extension flag
  Put<std::int32_t>(header, 0, 348);
  Put<std::int16_t>(header, 40, 3);
  for (int d = 0; d < 3; ++d)
  {
    // Sizes are stored as 16-bit values at bytes 42, 44 and 46, so no dimension may exceed 32767.
    Put<std::int16_t>(header, 42 + 2 * static_cast<size_t>(d), static_cast<std::int16_t>(size[static_cast<size_t>(d)]));
  }
  for (int d = 4; d < 8; ++d)
  {
    // Dimensions 4 to 7, at bytes 48 to 54, are not used by a 3D image and get length 1.
    Put<std::int16_t>(header, 40 + 2 * static_cast<size_t>(d), 1);
  }
  Put<std::int16_t>(header, 70, 16); // float32
  Put<std::int16_t>(header, 72, 32);
  Put<float>(header, 76, 1.0f); // qfac
  for (int d = 0; d < 3; ++d)
  {
    Put<float>(header, 80 + 4 * static_cast<size_t>(d), spacing[static_cast<size_t>(d)]);
  }
  Put<float>(header, 108, 352.0f);   // vox_offset
  Put<float>(header, 112, 1.0f);     // scl_slope
  header[123] = 2;                   // millimetres
  Put<std::int16_t>(header, 252, 1); // qform_code: scanner
  for (int d = 0; d < 3; ++d)
  {
    // The quaternion fields before these offsets stay zero, which stands for no rotation.
    Put<float>(header, 268 + 4 * static_cast<size_t>(d), offset[static_cast<size_t>(d)]);
  }
  // The fourth byte copied is the literal's terminating null, which is part of the magic.
  std::memcpy(&header[344], "n+1", 4);
  WriteBinaryFile(path, header + Floats(size, value));
}

void WriteGzipFile(const std::string& path, const std::string& bytes)
{
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  const int written = gzwrite(file, bytes.data(), static_cast<unsigned int>(bytes.size()));
  // EXPECT rather than ASSERT, so the file is still closed after a short write.
  EXPECT_EQ(written, static_cast<int>(bytes.size())) << path;
  ASSERT_EQ(gzclose(file), Z_OK) << path;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line))
  {
    lines.push_back(line);
  }
  return lines;
}

// Output is captured from before the work starts until it is fetched. GoogleTest allows one
// capture at a time, so work must not start its own.
std::vector<std::string> CaptureStdoutLines(const std::function<void()>& work)
{
  testing::internal::CaptureStdout();
  work();
  return Lines(testing::internal::GetCapturedStdout());
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& piece)
{
  return std::any_of(lines.begin(), lines.end(),
                     [&piece](const std::string& line) { return line.find(piece) != std::string::npos; });
}

// The list is created on first use and shared by the whole process, so lines stay until a caller
// clears them through this reference.
std::vector<std::string>& CallbackRecorder::Lines()
{
  static std::vector<std::string> lines;
  return lines;
}

void CallbackRecorder::Record(const char* text)
{
  Lines().emplace_back(text);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
  std::vector<std::string> entries;
  // Directory order is unspecified, hence the sort below. Subfolders are listed too, not just
  // regular files.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}
} // namespace spindrel_testing
