#include "PerfusionSeriesFile.h"

#include "ImageReadError.h"
#include "ImageReading.h"
#include "ScratchHome.h"

#include <itkImageFileWriter.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Series = itk::Image<float, 4>;

// The stored value of voxel i of a series: a pattern with the type's extremes,
// negatives for signed types and, for 32-bit integers, values that a float
// holds only rounded.
template <typename T>
T StoredValue(std::size_t i)
{
  switch (i % 7)
  {
    case 0:
      return std::numeric_limits<T>::max();
    case 1:
      return std::numeric_limits<T>::lowest();
    case 2:
      return static_cast<T>(0);
    default:
      return static_cast<T>(static_cast<double>(std::numeric_limits<T>::max()) / (1.0 + static_cast<double>(i % 97)) *
                            (std::numeric_limits<T>::is_signed && i % 2 == 1 ? -1.0 : 1.0));
  }
}

// Writes a series of the given size stored as T with ITK's writer, on a grid
// with a rotation, an origin and anisotropic voxels; returns the values
// written.
template <typename T>
std::vector<T> WriteStoredSeries(const std::string& file, const std::array<unsigned int, 4>& size)
{
  using Stored = itk::Image<T, 4>;
  auto image = Stored::New();
  typename Stored::RegionType region;
  region.SetSize({ { size[0], size[1], size[2], size[3] } });
  image->SetRegions(region);
  image->SetSpacing(std::array<double, 4>{ 0.9, 1.1, 4.5, 1.6 }.data());
  image->SetOrigin(std::array<double, 4>{ -101.5, 87.25, -33.0, 0.0 }.data());
  typename Stored::DirectionType direction;
  direction.SetIdentity();
  const double c = std::cos(0.3), s = std::sin(0.3);
  direction(0, 0) = c;
  direction(0, 1) = -s;
  direction(1, 0) = s;
  direction(1, 1) = c;
  image->SetDirection(direction);
  image->Allocate();
  std::vector<T> values(region.GetNumberOfPixels());
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    values[i] = StoredValue<T>(i);
    image->GetBufferPointer()[i] = values[i];
  }
  auto writer = itk::ImageFileWriter<Stored>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
  return values;
}

std::vector<char> FileBytes(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& file, const std::vector<char>& bytes)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
void PutHeaderValue(std::vector<char>& bytes, std::size_t offset, T value)
{
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Geometry and every voxel of the two series agree exactly.
void ExpectSameSeries(const Series::Pointer& read, const Series::Pointer& reference)
{
  ASSERT_TRUE(read);
  ASSERT_TRUE(reference);
  ASSERT_EQ(read->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
  EXPECT_EQ(read->GetBufferedRegion(), reference->GetBufferedRegion());
  EXPECT_EQ(read->GetSpacing(), reference->GetSpacing());
  EXPECT_EQ(read->GetOrigin(), reference->GetOrigin());
  EXPECT_EQ(read->GetDirection(), reference->GetDirection());
  const std::size_t count = reference->GetLargestPossibleRegion().GetNumberOfPixels();
  std::size_t differing = 0;
  for (std::size_t i = 0; i < count; ++i)
  {
    const float a = read->GetBufferPointer()[i], b = reference->GetBufferPointer()[i];
    differing += (a == b || (std::isnan(a) && std::isnan(b))) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0u);
}

// Every voxel equals the stored value cast to float.
template <typename T>
void ExpectStoredValues(const Series::Pointer& read, const std::vector<T>& stored)
{
  ASSERT_TRUE(read);
  ASSERT_EQ(read->GetLargestPossibleRegion().GetNumberOfPixels(), stored.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < stored.size(); ++i)
  {
    differing += read->GetBufferPointer()[i] == static_cast<float>(stored[i]) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0u);
}

// A series stored as T gives the stored values cast to float and the values
// and grid of ITK's reader.
template <typename T>
void CheckStoredType(const std::string& file, const std::array<unsigned int, 4>& size)
{
  const std::vector<T> stored = WriteStoredSeries<T>(file, size);
  const Series::Pointer read = ReadPerfusionSeries(file);
  ExpectStoredValues(read, stored);
  ExpectSameSeries(read, ReadImage<Series>(file));
}
} // namespace

// Each stored type the direct read takes; the large series span several runs
// of the threaded read and several conversion blocks, ending in part blocks.
TEST(PerfusionSeriesFile, AnUncompressedSeriesReadsAsItksReaderReadsIt)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::array<unsigned int, 4> small{ 7, 5, 3, 4 };
  const std::array<unsigned int, 4> large{ 67, 61, 23, 13 }; // 1,221,961 voxels
  const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
    { "u8", [&](const std::string& file) { CheckStoredType<std::uint8_t>(file, small); } },
    { "s8", [&](const std::string& file) { CheckStoredType<std::int8_t>(file, small); } },
    { "s16", [&](const std::string& file) { CheckStoredType<std::int16_t>(file, large); } },
    { "u16", [&](const std::string& file) { CheckStoredType<std::uint16_t>(file, small); } },
    { "s32", [&](const std::string& file) { CheckStoredType<std::int32_t>(file, small); } },
    { "u32", [&](const std::string& file) { CheckStoredType<std::uint32_t>(file, small); } },
    { "f32", [&](const std::string& file) { CheckStoredType<float>(file, large); } },
    { "f64", [&](const std::string& file) { CheckStoredType<double>(file, small); } },
  };
  for (const auto& [stem, check] : cases)
  {
    SCOPED_TRACE(stem);
    check(folder + "/" + stem + ".nii");
  }
}

// Files whose header asks for more than a plain copy are read as ITK reads
// them: a scale factor, voxels that start after padding, a compressed file.
TEST(PerfusionSeriesFile, ScaledPaddedAndCompressedSeriesReadAsItksReaderReadsThem)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::array<unsigned int, 4> size{ 9, 8, 5, 6 };
  const std::string plain = folder + "/plain.nii";
  const std::vector<std::int16_t> stored = WriteStoredSeries<std::int16_t>(plain, size);
  const std::vector<char> bytes = FileBytes(plain);
  ASSERT_EQ(bytes.size(), 352u + stored.size() * 2);

  // value * 0.5 + 10, by ITK's rescaling.
  std::vector<char> scaledBytes = bytes;
  PutHeaderValue<float>(scaledBytes, 112, 0.5F);
  PutHeaderValue<float>(scaledBytes, 116, 10.0F);
  const std::string scaled = folder + "/scaled.nii";
  WriteBytes(scaled, scaledBytes);
  const Series::Pointer scaledSeries = ReadPerfusionSeries(scaled);
  ExpectSameSeries(scaledSeries, ReadImage<Series>(scaled));
  ASSERT_TRUE(scaledSeries);
  EXPECT_FLOAT_EQ(scaledSeries->GetBufferPointer()[3], static_cast<float>(stored[3] * 0.5 + 10));

  // The voxels 64 bytes after the header's end (vox_offset 416).
  std::vector<char> paddedBytes(bytes.begin(), bytes.begin() + 352);
  PutHeaderValue<float>(paddedBytes, 108, 416.0F);
  paddedBytes.resize(416, 0);
  paddedBytes.insert(paddedBytes.end(), bytes.begin() + 352, bytes.end());
  const std::string padded = folder + "/padded.nii";
  WriteBytes(padded, paddedBytes);
  const Series::Pointer paddedSeries = ReadPerfusionSeries(padded);
  ExpectStoredValues(paddedSeries, stored);
  ExpectSameSeries(paddedSeries, ReadImage<Series>(padded));

  const std::string compressed = folder + "/plain.nii.gz";
  const std::vector<std::int16_t> compressedStored = WriteStoredSeries<std::int16_t>(compressed, size);
  ExpectStoredValues(ReadPerfusionSeries(compressed), compressedStored);
}

// A series cut short is refused, as are files that hold no 4-D series and
// paths that name nothing; nothing is read past a file's end.
TEST(PerfusionSeriesFile, CutAndWrongFilesAreRefused)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::string plain = folder + "/plain.nii";
  WriteStoredSeries<float>(plain, { 9, 8, 5, 6 });
  std::vector<char> bytes = FileBytes(plain);
  bytes.resize(bytes.size() - 4);
  const std::string cut = folder + "/cut.nii";
  WriteBytes(cut, bytes);
  // Each refusal carries the reader's reason, naming the file.
  const auto reasonOf = [](const std::string& file)
  {
    try
    {
      ReadPerfusionSeries(file);
    }
    catch (const ImageReadError& error)
    {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_NE(reasonOf(cut).find("The NIfTI file '" + cut + "' is damaged"), std::string::npos) << reasonOf(cut);

  using Volume = itk::Image<float, 3>;
  auto volume = Volume::New();
  volume->SetRegions(Volume::RegionType({ { 0, 0, 0 } }, { { 4, 3, 2 } }));
  volume->Allocate();
  volume->FillBuffer(5);
  auto writer = itk::ImageFileWriter<Volume>::New();
  writer->SetInput(volume);
  writer->SetFileName(folder + "/volume.nii");
  writer->Update();
  EXPECT_NE(reasonOf(folder + "/volume.nii").find("Image Dimension mismatch"), std::string::npos);
  EXPECT_EQ(reasonOf(folder + "/missing.nii"), "The file name '" + folder + "/missing.nii' wasn't found.");
}
