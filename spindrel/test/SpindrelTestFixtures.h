#pragma once

// Small files the fibre-tract library tests write for themselves: fibre
// records in big-endian bytes, MetaImage and NIfTI track-density images with
// values that encode their position, and a recorder for the log channel.

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace spindrel_testing
{
// One fibre record as it is stored: point count, seed index, points (mm).
struct FibreRecord
{
  float count;
  float seed;
  std::vector<cv::Point3f> points;
};

// A fibre record whose count word matches its points.
FibreRecord Fibre(const std::vector<cv::Point3f>& points, float seed = 0.0f);

// The four big-endian bytes of a 32-bit float.
std::string BigEndianBytes(float value);

std::string FibreRecordBytes(const FibreRecord& record);
std::string FibreFileBytes(const std::vector<FibreRecord>& records);
void WriteBinaryFile(const std::string& path, const std::string& bytes);
std::string ReadBinaryFile(const std::string& path);
bool FileExists(const std::string& path);

using VoxelValue = std::function<float(int x, int y, int z)>;

// A MetaImage (".mha", one file) of 32-bit floats; spacing and origin are
// the image toolkit's (LPS) values.
void WriteMetaImage(const std::string& path, const std::array<int, 3>& size, const std::array<double, 3>& spacing,
                    const std::array<double, 3>& origin, const VoxelValue& value);

// A two-dimensional MetaImage.
void WriteMetaImage2D(const std::string& path, int width, int height);

// A NIfTI-1 single file (".nii") of 32-bit floats, identity orientation with
// the given voxel size and offset (RAS millimetres, as the format stores it).
void WriteNifti(const std::string& path, const std::array<int, 3>& size, const std::array<float, 3>& spacing,
                const std::array<float, 3>& offset, const VoxelValue& value);

// Writes bytes gzip-compressed (as ".nii.gz" files are).
void WriteGzipFile(const std::string& path, const std::string& bytes);

// Splits text at line feeds; a final line feed adds no empty line.
std::vector<std::string> Lines(const std::string& text);

// Runs work while capturing standard output; returns the captured lines.
std::vector<std::string> CaptureStdoutLines(const std::function<void()>& work);

// True when some line contains the piece.
bool AnyLineContains(const std::vector<std::string>& lines, const std::string& piece);

// Collects the lines a registered callback receives.
struct CallbackRecorder
{
  static std::vector<std::string>& Lines();
  static void Record(const char* text);
};

// Files in a folder, sorted by name.
std::vector<std::string> FolderEntries(const std::string& folder);
} // namespace spindrel_testing
