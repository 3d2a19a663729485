// NIfTI voxels read straight from the file into float (NiftiVoxelFile, the
// road ReadImage takes for float images of one-file NIfTI-1 files) against
// ITK's own read of the same file into float: the same grid and the same
// float bits for every stored type and scale, every voxel where ITK's
// orientation filter puts it, the files left to ITK read as before, and
// damaged files refused; and the same read done ahead on a thread of its
// own (ImageReadAhead), handed over only for the file it read.
#include "NiftiVoxelFile.h"
#include "ImageFixtures.h"
#include "ImageGeometryComparison.h"
#include "ImageOrientation.h"
#include "ImageReadAhead.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "OpenImageReader.h"

#include "ImageInfo.h"
#include "ScratchHome.h"

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkOrientImageFilter.h>
#include <itkSpatialOrientationAdapter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace imageio_testing;

namespace
{
constexpr std::size_t kSclSlope = 112; // float32
constexpr std::size_t kSclInter = 116; // float32
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <typename T>
void Patch(std::string& bytes, std::size_t offset, T value)
{
  std::memcpy(&bytes[offset], &value, sizeof(T));
}

// ITK's read of the file into float with the image IO of the checked header
// reader (the slice IO for 2-D files): what ReadImage gave before.
template <class TImage>
typename TImage::Pointer ItkFloatRead(const std::string& file)
{
  orvel::ImageInfo info(file);
  auto reader = itk::ImageFileReader<TImage>::New();
  reader->SetImageIO(info.GetImageIOBase());
  reader->SetFileName(file);
  reader->Update();
  return reader->GetOutput();
}

// ITK's orientation filter's copy of the image in RAI order.
Float3::Pointer ItkOrientedToRai(const Float3::Pointer& image)
{
  auto orienter = itk::OrientImageFilter<Float3, Float3>::New();
  orienter->UseImageDirectionOn();
  orienter->SetDesiredCoordinateOrientation(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
  orienter->SetInput(image);
  orienter->Update();
  return orienter->GetOutput();
}

// The same grid, and every voxel the same float (NaN where the other has
// NaN; +0 and -0 told apart).
template <class TImage>
void ExpectSameImage(const typename TImage::Pointer& read, const typename TImage::Pointer& reference)
{
  ASSERT_TRUE(read);
  ASSERT_TRUE(reference);
  ASSERT_EQ(read->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
  ASSERT_EQ(read->GetBufferedRegion(), reference->GetBufferedRegion());
  EXPECT_EQ(read->GetSpacing(), reference->GetSpacing());
  EXPECT_EQ(read->GetOrigin(), reference->GetOrigin());
  EXPECT_EQ(read->GetDirection(), reference->GetDirection());
  const std::size_t count = reference->GetBufferedRegion().GetNumberOfPixels();
  std::size_t differing = 0;
  std::size_t first = count;
  for (std::size_t i = 0; i < count; ++i)
  {
    const float a = read->GetBufferPointer()[i];
    const float b = reference->GetBufferPointer()[i];
    if (!(std::isnan(a) && std::isnan(b)) && std::memcmp(&a, &b, sizeof(float)) != 0)
    {
      first = std::min(first, i);
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0u) << "first at voxel " << first << ": " << read->GetBufferPointer()[first] << " against "
                           << reference->GetBufferPointer()[first];
}

// Stored values of type T: the type's extremes and zero, then values spread
// over its whole range (32-bit integers mostly beyond what a float holds
// exactly), or for floating-point types magnitudes from 1e-40 (denormal as
// float) to 1e30 of both signs, with a NaN and both infinities (which ITK's
// NIfTI reader reads as 0).
template <typename T>
std::vector<T> StoredValues(std::size_t count)
{
  std::mt19937_64 random(20261218);
  std::vector<T> values(count);
  for (std::size_t i = 0; i < count; ++i)
  {
    if constexpr (std::is_integral_v<T>)
    {
      const T special[] = { std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), T(0), T(1) };
      values[i] = i < 4 ? special[i]
                        : static_cast<T>(std::uniform_int_distribution<std::int64_t>(
                            std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max())(random));
    }
    else
    {
      const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-40.0, 30.0)(random));
      values[i] = static_cast<T>(i % 2 == 0 ? magnitude : -magnitude) *
                  static_cast<T>(std::uniform_real_distribution<double>(1.0, 9.9)(random));
      if (i == 7 || i == 8 || i == 9)
      {
        values[i] = i == 7 ? std::numeric_limits<T>::quiet_NaN() : i == 8 ? std::numeric_limits<T>::infinity()
                                                                           : -std::numeric_limits<T>::infinity();
      }
    }
  }
  return values;
}

// The bytes of a one-file NIfTI-1 image of the values stored as T, as ITK's
// writer writes it (an oblique grid of unequal voxel sides), with the scale
// fields set.
template <typename T, unsigned int D = 3>
std::string NiftiBytes(const std::string& folder, const std::vector<T>& values,
                       const std::vector<itk::SizeValueType>& size, float slope, float intercept,
                       const Direction3& direction = ObliqueDirection())
{
  using Stored = itk::Image<T, D>;
  auto image = Stored::New();
  typename Stored::SizeType imageSize;
  typename Stored::SpacingType spacing;
  typename Stored::PointType origin;
  typename Stored::DirectionType imageDirection;
  imageDirection.SetIdentity();
  for (unsigned int d = 0; d < D; ++d)
  {
    imageSize[d] = size[d];
    spacing[d] = 0.75 + 0.5 * d;
    origin[d] = -12.5 + 7.0 * d;
    for (unsigned int e = 0; e < std::min(D, 3u); ++e)
    {
      imageDirection[d][e] = d < 3 && e < 3 ? direction[d][e] : imageDirection[d][e];
    }
  }
  image->SetRegions(imageSize);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->SetDirection(imageDirection);
  image->Allocate();
  std::copy(values.begin(), values.end(), image->GetBufferPointer());
  const std::string plain = folder + "/written.nii";
  auto writer = itk::ImageFileWriter<Stored>::New();
  writer->SetInput(image);
  writer->SetFileName(plain);
  writer->Update();
  std::string bytes = tevra_testing::ReadTextFile(plain);
  Patch(bytes, kSclSlope, slope);
  Patch(bytes, kSclInter, intercept);
  return bytes;
}

struct ScaleCase
{
  const char* name;
  float slope;
  float intercept;
};

// No scale (slope 1 with intercept 0, slope 0, NaN), and scales whose
// products round differently in float and in double precision.
const ScaleCase kScales[] = {
  { "unscaled", 1.0f, 0.0f },       { "slope 0", 0.0f, 0.0f },          { "NaN slope", kNaN, kNaN },
  { "2.5, -7", 2.5f, -7.0f },       { "0.1, 0.37", 0.1f, 0.37f },       { "-4/3, 1024.5", -1.3333334f, 1024.5f },
  { "pi, -1e5", 3.1415927f, -1e5f }, { "1, -1024 (CT)", 1.0f, -1024.0f },
};

template <typename T>
void CheckStoredType(const std::string& folder)
{
  const std::vector<itk::SizeValueType> size{ 23, 19, 11 };
  const std::vector<T> values = StoredValues<T>(23 * 19 * 11);
  for (const ScaleCase& scale : kScales)
  {
    const std::string bytes = NiftiBytes<T>(folder, values, size, scale.slope, scale.intercept);
    for (const std::string extension : { ".nii", ".nii.gz" })
    {
      SCOPED_TRACE(std::string(scale.name) + extension);
      const std::string file = folder + "/stored" + extension;
      WriteMaybeCompressed(file, bytes);
      const auto reference = ItkFloatRead<Float3>(file);

      const NiftiVoxelFile voxels(file, { 23, 19, 11 });
      ASSERT_TRUE(voxels.Taken());
      auto direct = Float3::New();
      direct->CopyInformation(reference);
      direct->SetRegions(reference->GetLargestPossibleRegion());
      direct->Allocate();
      voxels.ReadAsFloat(VoxelPlacement::StoredOrder({ 23, 19, 11 }), direct->GetBufferPointer());
      ExpectSameImage<Float3>(direct, reference);

      ExpectSameImage<Float3>(ReadImage<Float3>(file), reference);
    }
  }
}
} // namespace

// Each stored type the direct read takes, unscaled and under each scale,
// plain and compressed: the values of ITK's float read to the bit.
TEST(NiftiVoxelFile, EveryStoredTypeAndScaleReadsAsItksFloatRead)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftivoxels");
  const std::pair<const char*, std::function<void()>> types[] = {
    { "uint8", [&] { CheckStoredType<std::uint8_t>(folder); } },
    { "int8", [&] { CheckStoredType<std::int8_t>(folder); } },
    { "int16", [&] { CheckStoredType<std::int16_t>(folder); } },
    { "uint16", [&] { CheckStoredType<std::uint16_t>(folder); } },
    { "int32", [&] { CheckStoredType<std::int32_t>(folder); } },
    { "uint32", [&] { CheckStoredType<std::uint32_t>(folder); } },
    { "float32", [&] { CheckStoredType<float>(folder); } },
    { "float64", [&] { CheckStoredType<double>(folder); } },
  };
  for (const auto& [name, check] : types)
  {
    SCOPED_TRACE(name);
    check();
  }
}

// A 4-D series, a 2-D slice (read as a volume of one slice placed in space)
// and a volume with padding between header and voxels read as ITK reads them.
TEST(NiftiVoxelFile, SeriesSlicesAndPaddedFilesReadAsItksFloatRead)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftishapes");
  {
    SCOPED_TRACE("4-D int16 series, scaled");
    const std::string file = folder + "/series.nii.gz";
    WriteMaybeCompressed(file, NiftiBytes<std::int16_t, 4>(folder, StoredValues<std::int16_t>(9 * 7 * 5 * 6),
                                                           { 9, 7, 5, 6 }, 0.25f, 3.0f));
    EXPECT_TRUE(NiftiVoxelFile(file, { 9, 7, 5, 6 }).Taken());
    ExpectSameImage<Float4>(ReadImage<Float4>(file), ItkFloatRead<Float4>(file));
  }
  {
    SCOPED_TRACE("2-D uint16 slice");
    const std::string file = folder + "/slice.nii";
    WriteMaybeCompressed(file, NiftiBytes<std::uint16_t, 2>(folder, StoredValues<std::uint16_t>(13 * 8), { 13, 8 },
                                                            1.0f, 0.0f));
    EXPECT_TRUE(NiftiVoxelFile(file, { 13, 8, 1 }).Taken());
    ExpectSameImage<Float3>(ReadImage<Float3>(file), ItkFloatRead<Float3>(file));
  }
  {
    SCOPED_TRACE("voxels 64 bytes after the header's end");
    std::string bytes = NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(6 * 5 * 4), { 6, 5, 4 }, 1.0f, 0.0f);
    Patch(bytes, 108, 416.0f); // vox_offset
    bytes.insert(352, std::string(64, '\x7f'));
    const std::string file = folder + "/padded.nii.gz";
    WriteMaybeCompressed(file, bytes);
    EXPECT_TRUE(NiftiVoxelFile(file, { 6, 5, 4 }).Taken());
    ExpectSameImage<Float3>(ReadImage<Float3>(file), ItkFloatRead<Float3>(file));
  }
}

// An uncompressed float series larger than a run of the threaded read (about
// 4 MiB), with NaNs and infinities in every run and block and values of
// every size: read straight into place, it gives ITK's float read to the bit.
TEST(NiftiVoxelFile, LargePlainFloatSeriesReadsAsItksFloatRead)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftifloats");
  const std::size_t x = 64, y = 48, z = 21, t = 17; // 4.4 MB, 357 planes of 12 KiB
  std::vector<float> values(x * y * z * t);
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    const float value = std::ldexp(static_cast<float>(i % 1013) - 506.5f, static_cast<int>(i % 61) - 30);
    values[i] = i % 4099 == 5 ? kNaN
                : i % 5011 == 3 ? std::numeric_limits<float>::infinity()
                : i % 6007 == 1 ? -std::numeric_limits<float>::infinity()
                                : value;
  }
  const std::string file = folder + "/series.nii";
  WriteMaybeCompressed(file, NiftiBytes<float, 4>(folder, values, { x, y, z, t }, 1.0f, 0.0f));
  EXPECT_TRUE(NiftiVoxelFile(file, { x, y, z, t }).Taken());
  ExpectSameImage<Float4>(ReadImage<Float4>(file), ItkFloatRead<Float4>(file));
}

namespace
{
// The header and voxels of a one-file NIfTI-1 image in the other byte order.
std::string Swapped(std::string bytes, std::size_t voxelBytes)
{
  const auto swap = [&bytes](std::size_t at, std::size_t width, std::size_t count)
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at + i * width),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + (i + 1) * width));
    }
  };
  swap(0, 4, 1);    // sizeof_hdr
  swap(32, 4, 1);   // extents
  swap(36, 2, 1);   // session_error
  swap(40, 2, 8);   // dim
  swap(56, 4, 3);   // intent_p1..3
  swap(68, 2, 4);   // intent_code, datatype, bitpix, slice_start
  swap(76, 4, 11);  // pixdim, vox_offset, scl_slope, scl_inter
  swap(120, 2, 1);  // slice_end
  swap(124, 4, 6);  // cal_max, cal_min, slice_duration, toffset, glmax, glmin
  swap(252, 2, 2);  // qform_code, sform_code
  swap(256, 4, 18); // quaternion, offsets, affine rows
  swap(352, voxelBytes, (bytes.size() - 352) / voxelBytes);
  return bytes;
}
} // namespace

// Files the direct read leaves to ITK's reader: ReadImage gives what ITK's
// checked read gives (the image, or the refusal with its message).
TEST(NiftiVoxelFile, FilesLeftToItksReaderReadAsBefore)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftiothers");
  const std::vector<itk::SizeValueType> size{ 7, 6, 5 };
  const std::string shorts = NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(210), size, 0.5f, 2.0f);
  const std::vector<std::int32_t> ints = StoredValues<std::int32_t>(210);
  const std::string longs =
    NiftiBytes<std::int64_t>(folder, std::vector<std::int64_t>(ints.begin(), ints.end()), size, 1.0f, 0.0f);
  const auto write = [&folder](const std::string& name, const std::string& bytes)
  {
    tevra_testing::WriteTextFile(folder + "/" + name, bytes);
    return folder + "/" + name;
  };
  const auto compressed = [&folder](const std::string& bytes)
  {
    WriteMaybeCompressed(folder + "/squeeze.gz", bytes);
    return tevra_testing::ReadTextFile(folder + "/squeeze.gz");
  };
  const NiftiPairBytes pair = AsNiftiPair(shorts);
  write("pair.img", pair.voxels);
  const std::pair<const char*, std::string> cases[] = {
    { "other byte order", write("swapped.nii", Swapped(shorts, 2)) },
    { "other byte order, compressed", write("swapped.nii.gz", compressed(Swapped(shorts, 2))) },
    { "64-bit integers", write("long.nii.gz", compressed(longs)) },
    { "a pair of files", write("pair.hdr", pair.header) },
    { "compressed under a plain name", write("squeezed.nii", compressed(shorts)) },
    { "plain under a compressed name", write("open.nii.gz", shorts) },
  };
  for (const auto& [name, file] : cases)
  {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NiftiVoxelFile(file, { 7, 6, 5 }).Taken());
    // What ReadImage gave before: ITK's checked read, or its refusal.
    Float3::Pointer before;
    try
    {
      CaptureStderr([&] { before = OpenImageReader<Float3>(file)->GetOutput(); });
    }
    catch (const std::exception&)
    {
      before = nullptr;
    }
    Float3::Pointer now;
    const std::string report = ReadFailure([&] { now = ReadImage<Float3>(file); });
    if (before)
    {
      ExpectSameImage<Float3>(now, before);
    }
    else
    {
      EXPECT_FALSE(now);
      EXPECT_NE(report.find(file), std::string::npos) << report;
    }
  }
  // A size other than the header's is not taken either.
  WriteMaybeCompressed(folder + "/sized.nii.gz", shorts);
  EXPECT_TRUE(NiftiVoxelFile(folder + "/sized.nii.gz", { 7, 6, 5 }).Taken());
  EXPECT_FALSE(NiftiVoxelFile(folder + "/sized.nii.gz", { 7, 5, 6 }).Taken());
  EXPECT_FALSE(NiftiVoxelFile(folder + "/sized.nii.gz", { 7, 6, 5, 2 }).Taken());
}

// A compressed file whose stream is damaged inside the voxels or after them
// (its check sum, also behind bytes that follow the voxels) is refused, with
// the message of the whole-file check.
TEST(NiftiVoxelFile, DamagedCompressedStreamsAreRefusedWithTheirReason)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftidamage");
  // Larger than zlib's buffers, so the voxels are decompressed straight into
  // the reader's memory and the stream's end is not reached with them.
  const std::string voxels =
    NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(96 * 80 * 48), { 96, 80, 48 }, 1.0f, 0.0f);
  const auto compressed = [&folder](const std::string& bytes)
  {
    WriteMaybeCompressed(folder + "/whole.nii.gz", bytes);
    return tevra_testing::ReadTextFile(folder + "/whole.nii.gz");
  };
  // Flips bits of one byte, counted from the end when negative.
  const auto damaged = [](std::string bytes, std::ptrdiff_t at)
  {
    const std::size_t where = at < 0 ? bytes.size() - static_cast<std::size_t>(-at) : static_cast<std::size_t>(at);
    bytes[where] = static_cast<char>(bytes[where] ^ 0x5a);
    return bytes;
  };
  const std::string plain = compressed(voxels);
  const std::string padded = compressed(voxels + "pad");
  ASSERT_TRUE(ReadImage<Float3>(folder + "/whole.nii.gz"));
  const std::pair<const char*, std::string> cases[] = {
    { "deflate data", damaged(plain, static_cast<std::ptrdiff_t>(plain.size() / 2)) },
    { "check sum", damaged(plain, -6) }, // the CRC-32 is followed by the 4-byte length
    { "check sum behind padding", damaged(padded, -6) },
  };
  for (const auto& [name, bytes] : cases)
  {
    SCOPED_TRACE(name);
    const std::string file = folder + "/damaged.nii.gz";
    tevra_testing::WriteTextFile(file, bytes);
    ASSERT_TRUE(NiftiVoxelFile(file, { 96, 80, 48 }).Taken());
    Float3::Pointer read;
    const std::string report = ReadFailure([&] { read = ReadImage<Float3>(file); });
    EXPECT_FALSE(read);
    EXPECT_NE(report.find("The NIfTI file '" + file + "' is damaged: the compressed data is cut or damaged"),
              std::string::npos)
      << report;
  }
}

// A compressed file of one volume is decompressed whole; one of two gzip
// members, or one larger than the whole decompression takes, streamed as it
// is read: every way gives ITK's read.
TEST(NiftiVoxelFile, CompressedFilesOfOneOrTwoMembersAndOfAnySizeReadAsItksFloatRead)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftimembers");
  const std::string small =
    NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(96 * 80 * 48), { 96, 80, 48 }, 0.5f, 2.0f);
  const auto compressed = [&folder](const std::string& bytes)
  {
    WriteMaybeCompressed(folder + "/member.nii.gz", bytes);
    return tevra_testing::ReadTextFile(folder + "/member.nii.gz");
  };
  {
    SCOPED_TRACE("one member");
    const std::string file = folder + "/one.nii.gz";
    tevra_testing::WriteTextFile(file, compressed(small));
    ExpectSameImage<Float3>(ReadImage<Float3>(file), ItkFloatRead<Float3>(file));
  }
  {
    SCOPED_TRACE("two members, the second starting inside the voxels");
    const std::string file = folder + "/two.nii.gz";
    tevra_testing::WriteTextFile(file, compressed(small.substr(0, 100000)) + compressed(small.substr(100000)));
    ExpectSameImage<Float3>(ReadImage<Float3>(file), ItkFloatRead<Float3>(file));
  }
  {
    SCOPED_TRACE("a float volume of 72 MiB");
    const std::string file = folder + "/large.nii.gz";
    const std::string large =
      NiftiBytes<float>(folder, StoredValues<float>(300 * 280 * 225), { 300, 280, 225 }, 1.0f, 0.0f);
    tevra_testing::WriteTextFile(file, compressed(large));
    ExpectSameImage<Float3>(ReadImage<Float3>(file), ItkFloatRead<Float3>(file));
  }
}

// Read into the viewer's RAI order: each voxel where ITK's orientation
// filter puts it, with the grid it gives, the orientation the file had and
// its grid as stored; a file ITK reads (NRRD) comes out the same.
TEST(ReadImageInOrientation, VoxelsLandWhereItksOrientationFilterPutsThem)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftiorient");
  const std::vector<itk::SizeValueType> size{ 7, 6, 5 };
  const auto index = MakeIndexImage<itk::Image<std::int16_t, 3>>(size);
  const std::vector<std::int16_t> codes(index->GetBufferPointer(), index->GetBufferPointer() + 7 * 6 * 5);
  const std::pair<std::string, Direction3> orientations[] = {
    { "RAS", DirectionOf("RAS") }, { "LPS", DirectionOf("LPS") }, { "RAI", DirectionOf("RAI") },
    { "RSA", DirectionOf("RSA") }, { "ASL", DirectionOf("ASL") }, { "PIR", DirectionOf("PIR") },
    { "SLP", DirectionOf("SLP") },
    { "oblique", ObliqueDirection() },
  };
  for (const auto& [name, direction] : orientations)
  {
    for (const std::string extension : { ".nii.gz", ".nrrd" })
    {
      SCOPED_TRACE(name + extension);
      const std::string file = folder + "/oriented" + extension;
      if (extension == ".nrrd")
      {
        auto stored = ItkFloatRead<Float3>(folder + "/oriented.nii.gz");
        auto writer = itk::ImageFileWriter<Float3>::New();
        writer->SetInput(stored);
        writer->SetFileName(file);
        writer->Update();
      }
      else
      {
        WriteMaybeCompressed(file, NiftiBytes<std::int16_t>(folder, codes, size, 0.5f, -3.0f, direction));
      }
      const auto stored = ItkFloatRead<Float3>(file);
      const Float3::Pointer oriented = ItkOrientedToRai(stored);
      const std::string expectedName = OrientationNameOfCode(
        static_cast<int>(itk::SpatialOrientationAdapter().FromDirectionCosines(stored->GetDirection())));

      std::string fileOrientation;
      Float3::Pointer storedGrid;
      const auto read = ReadImageInOrientation<Float3>(file, "RAI", fileOrientation, storedGrid);
      ExpectSameImage<Float3>(read, oriented);
      EXPECT_EQ(fileOrientation, expectedName);
      ASSERT_TRUE(storedGrid);
      EXPECT_EQ(storedGrid->GetLargestPossibleRegion(), stored->GetLargestPossibleRegion());
      EXPECT_EQ(storedGrid->GetSpacing(), stored->GetSpacing());
      EXPECT_EQ(storedGrid->GetOrigin(), stored->GetOrigin());
      EXPECT_EQ(storedGrid->GetDirection(), stored->GetDirection());
    }
  }
  std::string fileOrientation = "none";
  Float3::Pointer storedGrid = Float3::New();
  Float3::Pointer missing;
  ReadFailure(
    [&] { missing = ReadImageInOrientation<Float3>(folder + "/missing.nii.gz", "RAI", fileOrientation, storedGrid); });
  EXPECT_FALSE(missing);
  EXPECT_EQ(fileOrientation, "Unknown");
  EXPECT_FALSE(storedGrid);
}

// A single slice placed on another slice's plane while it is read (as the
// viewer places a slice loaded beside a slice): the result is ITK's read with
// the slice placed in the stored grid, then reoriented by ITK's filter. The
// slices face every way an axis can run, so a placement done on the
// reoriented grid (where the slice may lie along another axis, or its normal
// point the other way) would miss.
TEST(ReadImageInOrientation, AStoredGridPlacedBeforeTheReorientationActsAsIfTheFileHeldIt)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftiplaced");
  const std::vector<itk::SizeValueType> size{ 9, 7, 1 };
  const auto index = MakeIndexImage<itk::Image<std::int16_t, 3>>(size);
  const std::vector<std::int16_t> codes(index->GetBufferPointer(), index->GetBufferPointer() + 9 * 7);
  for (const std::string orientation : { "RAI", "RAS", "LPS", "LPI", "RSA", "ASL", "PIR", "SLP" })
  {
    for (const std::string extension : { ".nii.gz", ".nrrd" })
    {
      SCOPED_TRACE(orientation + extension);
      const Direction3 direction = DirectionOf(orientation);
      const std::string file = folder + "/slice" + extension;
      if (extension == ".nrrd")
      {
        auto writer = itk::ImageFileWriter<Float3>::New();
        writer->SetInput(ItkFloatRead<Float3>(folder + "/slice.nii.gz"));
        writer->SetFileName(file);
        writer->Update();
      }
      else
      {
        WriteMaybeCompressed(file, NiftiBytes<std::int16_t>(folder, codes, size, 2.0f, -5.0f, direction));
      }
      // The reference slice: the same plane 6.5 mm further along its normal,
      // 3 mm thick.
      const auto stored = ItkFloatRead<Float3>(file);
      ImageGeometry reference = ImageGeometryOfImage(*stored);
      for (unsigned int i = 0; i < 3; ++i)
      {
        reference.origin[i] += 6.5 * direction[i][2];
      }
      reference.spacing[2] = 3.0;
      PlaceSingleSliceOn(*stored, reference);
      ASSERT_NE(stored->GetSpacing()[2], ItkFloatRead<Float3>(file)->GetSpacing()[2]) << "the fixture must move";
      const Float3::Pointer oriented = ItkOrientedToRai(stored);

      std::string fileOrientation;
      Float3::Pointer storedGrid;
      const auto read = ReadImageInOrientation<Float3>(file, "RAI", fileOrientation, storedGrid,
                                                       [&](Float3& grid) { PlaceSingleSliceOn(grid, reference); });
      ExpectSameImage<Float3>(read, oriented);
      ASSERT_TRUE(storedGrid);
      EXPECT_EQ(storedGrid->GetOrigin(), stored->GetOrigin());
      EXPECT_EQ(storedGrid->GetSpacing(), stored->GetSpacing());
      EXPECT_EQ(storedGrid->GetDirection(), stored->GetDirection());
    }
  }
}

// Volumes whose voxels are decompressed in several chunks of planes (the
// last one shorter), or read plain in several runs of planes side by side
// (the last run shorter), integer and floating-point, in orientations that
// reverse and exchange axes: every voxel where ITK's read and orientation
// filter put it.
TEST(ReadImageInOrientation, VolumesReadInManyChunksLandWhereItksOrientationFilterPutsThem)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftichunks");
  const std::vector<itk::SizeValueType> shortSize{ 300, 280, 41 }; // planes of 164 KiB, 6.6 MiB
  const std::vector<itk::SizeValueType> floatSize{ 260, 250, 29 }; // planes of 254 KiB, 7.2 MiB
  const std::string shorts = NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(300 * 280 * 41), shortSize,
                                                      0.5f, -3.0f, DirectionOf("LPI"));
  const std::string floats =
    NiftiBytes<float>(folder, StoredValues<float>(260 * 250 * 29), floatSize, 1.0f, 0.0f, DirectionOf("PIR"));
  const std::pair<const char*, const std::string*> cases[] = { { "int16, LPI", &shorts }, { "float, PIR", &floats } };
  for (const auto& [name, bytes] : cases)
  {
    for (const std::string extension : { ".nii.gz", ".nii" })
    {
      SCOPED_TRACE(name + extension);
      const std::string file = folder + "/chunks_" + std::to_string(bytes->size()) + extension;
      WriteMaybeCompressed(file, *bytes);
      const Float3::Pointer oriented = ItkOrientedToRai(ItkFloatRead<Float3>(file));
      std::string fileOrientation;
      Float3::Pointer storedGrid;
      ExpectSameImage<Float3>(ReadImageInOrientation<Float3>(file, "RAI", fileOrientation, storedGrid), oriented);
    }
  }
}

// A plain file cut inside the last of its runs of planes, or inside the
// first, is refused with the whole-file check's reason, however the runs
// were read side by side.
TEST(NiftiVoxelFile, PlainFilesCutInAnyRunAreRefusedWithTheirReason)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftiplaincut");
  const std::vector<itk::SizeValueType> size{ 61, 47, 13, 70 }; // 910 planes of 5.6 KiB: two runs
  const std::string bytes =
    NiftiBytes<std::int16_t, 4>(folder, StoredValues<std::int16_t>(61 * 47 * 13 * 70), size, 1.0f, 0.0f);
  const std::string file = folder + "/series.nii";
  tevra_testing::WriteTextFile(file, bytes);
  ExpectSameImage<Float4>(ReadImage<Float4>(file), ItkFloatRead<Float4>(file));
  for (const std::size_t kept : { bytes.size() - 2, bytes.size() - 100000, std::size_t{ 352 + 3000 } })
  {
    SCOPED_TRACE(kept);
    tevra_testing::WriteTextFile(file, bytes.substr(0, kept));
    ASSERT_TRUE(NiftiVoxelFile(file, { 61, 47, 13, 70 }).Taken());
    Float4::Pointer read;
    const std::string report = ReadFailure([&] { read = ReadImage<Float4>(file); });
    EXPECT_FALSE(read);
    EXPECT_NE(report.find("The NIfTI file '" + file + "' is damaged: it holds " + std::to_string(kept) + " bytes"),
              std::string::npos)
      << report;
  }
}

// A compressed image and a plain one of the same base name in one folder (as
// "gunzip -k" or a converter run twice leaves them), holding different
// images: each name reads its own file's voxels on every road, the direct
// float read in the viewer's order, ITK's read into other pixel types, and
// the header's facts. The reference is the file read alone in a folder of its
// own.
TEST(ReadImageInOrientation, ACompressedFileBesideAPlainOneOfTheSameNameReadsItsOwnVoxels)
{
  const std::string folder = tevra_testing::MakeScratchDir("niftitwins");
  const std::string alone = tevra_testing::MakeScratchDir("niftitwinsalone");
  const std::vector<itk::SizeValueType> size{ 7, 6, 5 };
  const std::size_t count = 7 * 6 * 5;
  const auto index = MakeIndexImage<Float3>(size);
  std::vector<float> floats(index->GetBufferPointer(), index->GetBufferPointer() + count);
  for (float& value : floats)
  {
    value = value * 0.5f + 0.25f; // no value an int16 file holds
  }
  std::vector<std::int16_t> shorts(count);
  for (std::size_t i = 0; i < count; ++i)
  {
    shorts[i] = static_cast<std::int16_t>(-3 - static_cast<int>(i));
  }
  const std::string floatBytes = NiftiBytes<float>(folder, floats, size, 1.0f, 0.0f, DirectionOf("LPS"));
  const std::string shortBytes = NiftiBytes<std::int16_t>(folder, shorts, size, 1.0f, 0.0f, DirectionOf("LPS"));
  WriteMaybeCompressed(alone + "/twin.nii.gz", floatBytes);
  WriteMaybeCompressed(alone + "/twin.nii", shortBytes);
  std::rename((alone + "/twin.nii").c_str(), (alone + "/other.nii").c_str());
  WriteMaybeCompressed(folder + "/twin.nii.gz", floatBytes);
  WriteMaybeCompressed(folder + "/twin.nii", shortBytes);

  for (const std::string name : { "twin.nii.gz", "twin.nii" })
  {
    SCOPED_TRACE(name);
    const std::string aloneFile = name == "twin.nii" ? alone + "/other.nii" : alone + "/" + name;
    const auto reference = ItkFloatRead<Float3>(aloneFile);
    ASSERT_EQ(reference->GetBufferPointer()[count - 1],
              name == "twin.nii" ? static_cast<float>(shorts[count - 1]) : floats[count - 1]);
    const std::string file = folder + "/" + name;

    orvel::ImageInfo info(file);
    EXPECT_EQ(info.GetImageIOBase()->GetComponentType(),
              name == "twin.nii" ? itk::IOComponentEnum::SHORT : itk::IOComponentEnum::FLOAT);

    const Float3::Pointer oriented = ItkOrientedToRai(reference);
    std::string fileOrientation;
    Float3::Pointer storedGrid;
    ExpectSameImage<Float3>(ReadImageInOrientation<Float3>(file, "RAI", fileOrientation, storedGrid), oriented);
    ExpectSameImage<Float3>(ReadImage<Float3>(file), reference);
    ExpectSameImage<Float3>(ItkFloatRead<Float3>(file), reference);

    // Other pixel types come from ITK's reader (the values here are halves).
    const auto integers = ReadImage<Int3>(file);
    ASSERT_TRUE(integers);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
      differing += integers->GetBufferPointer()[i] != static_cast<int>(reference->GetBufferPointer()[i]);
    }
    EXPECT_EQ(differing, 0u);
  }
  // The private folders the reads went through are gone.
  const std::filesystem::path temporary = std::filesystem::path(std::getenv("HOME")) / ".orvelTemp";
  EXPECT_TRUE(!std::filesystem::exists(temporary) || std::filesystem::is_empty(temporary));
}

// The read ahead gives what ITK's read and orientation filter give (values,
// grid, the orientation the file had, its grid as stored), for its own file
// in its own orientation only, and only once.
TEST(ImageReadAhead, HandsOverItsFileAsReadAndReorientedOnce)
{
  const std::string folder = tevra_testing::MakeScratchDir("readahead");
  const std::vector<itk::SizeValueType> size{ 31, 27, 19 };
  const std::string file = folder + "/scan.nii.gz";
  WriteMaybeCompressed(file, NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(31 * 27 * 19), size, 0.5f,
                                                      -3.0f, DirectionOf("LPS")));
  const auto stored = ItkFloatRead<Float3>(file);
  const Float3::Pointer oriented = ItkOrientedToRai(stored);

  ImageReadAhead ahead(file, "RAI");
  EXPECT_FALSE(ahead.Holds(folder + "/other.nii.gz", "RAI"));
  EXPECT_FALSE(ahead.Holds(file, "LPS"));
  ASSERT_TRUE(ahead.Holds(file, "RAI"));
  std::string fileOrientation;
  Float3::Pointer storedGrid;
  const auto taken = ahead.Take(fileOrientation, storedGrid);
  ExpectSameImage<Float3>(taken, oriented);
  EXPECT_EQ(fileOrientation, "LPS");
  ASSERT_TRUE(storedGrid);
  EXPECT_EQ(storedGrid->GetLargestPossibleRegion(), stored->GetLargestPossibleRegion());
  EXPECT_EQ(storedGrid->GetSpacing(), stored->GetSpacing());
  EXPECT_EQ(storedGrid->GetOrigin(), stored->GetOrigin());
  EXPECT_EQ(storedGrid->GetDirection(), stored->GetDirection());
  EXPECT_FALSE(ahead.Holds(file, "RAI"));
  EXPECT_THROW(ahead.Take(fileOrientation, storedGrid), std::logic_error);
}

// A read that fails reaches the one who takes it with the reason the read
// gives when done there and then.
TEST(ImageReadAhead, AFailedReadReachesTheTakerWithItsReason)
{
  const std::string folder = tevra_testing::MakeScratchDir("readaheadfault");
  std::string bytes =
    NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(96 * 80 * 48), { 96, 80, 48 }, 1.0f, 0.0f);
  const std::string file = folder + "/cut.nii.gz";
  WriteMaybeCompressed(file, bytes);
  std::string compressed = tevra_testing::ReadTextFile(file);
  compressed.resize(compressed.size() * 2 / 3);
  tevra_testing::WriteTextFile(file, compressed);
  std::string fileOrientation;
  Float3::Pointer storedGrid;
  const std::string direct =
    ReadFailure([&] { ReadImageInOrientation<Float3>(file, "RAI", fileOrientation, storedGrid); });
  ASSERT_NE(direct.find(file), std::string::npos) << direct;

  ImageReadAhead ahead(file, "RAI");
  ASSERT_TRUE(ahead.Holds(file, "RAI"));
  Float3::Pointer taken;
  EXPECT_EQ(ReadFailure([&] { taken = ahead.Take(fileOrientation, storedGrid); }), direct);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(ahead.Holds(file, "RAI"));
}

// Files it leaves to the opener (a series of volumes, no NIfTI file, no
// file, a folder) and a file changed after the read began are not held: the
// opener reads them itself, with its own checks and words.
TEST(ImageReadAhead, FilesItDoesNotReadAndFilesChangedSinceAreNotHeld)
{
  const std::string folder = tevra_testing::MakeScratchDir("readaheadothers");
  const std::vector<itk::SizeValueType> size{ 9, 8, 7 };
  const std::string volume = NiftiBytes<std::int16_t>(folder, StoredValues<std::int16_t>(9 * 8 * 7), size, 1, 0);
  WriteMaybeCompressed(
    folder + "/series.nii.gz",
    NiftiBytes<std::int16_t, 4>(folder, StoredValues<std::int16_t>(9 * 8 * 7 * 3), { 9, 8, 7, 3 }, 1.0f, 0.0f));
  {
    auto writer = itk::ImageFileWriter<Float3>::New();
    writer->SetInput(MakeIndexImage<Float3>(size));
    writer->SetFileName(folder + "/volume.nrrd");
    writer->Update();
  }
  for (const std::string name : { "series.nii.gz", "volume.nrrd", "missing.nii.gz", "" })
  {
    SCOPED_TRACE(name);
    ImageReadAhead ahead(folder + "/" + name, "RAI");
    EXPECT_FALSE(ahead.Holds(folder + "/" + name, "RAI"));
  }

  // Rewritten while (or after) it is read: other bytes of the same length
  // with a later time, and a file of another length.
  const std::string file = folder + "/changing.nii.gz";
  for (const bool sameLength : { true, false })
  {
    SCOPED_TRACE(sameLength ? "same length" : "other length");
    WriteMaybeCompressed(file, volume);
    ImageReadAhead ahead(file, "RAI");
    std::string changed = tevra_testing::ReadTextFile(file);
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x11);
    tevra_testing::WriteTextFile(file, sameLength ? changed : changed + "more");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_FALSE(ahead.Holds(file, "RAI"));
  }
}
