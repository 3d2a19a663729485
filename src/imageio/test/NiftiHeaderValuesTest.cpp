// NIfTI headers holding values that ITK would read as something else (a size
// of -1 as 1, a NaN voxel size as 1 mm) or that end the process inside ITK
// (a NaN or infinite transform): each is refused before ITK sees the file,
// naming the file, the header field and the value.
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "NiftiFileCheck.h"

#include "ImageInfo.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace imageio_testing;

namespace
{
// Byte offsets of the NIfTI-1 header fields, from the format's layout.
constexpr std::size_t kDim = 40;        // 8 x int16
constexpr std::size_t kPixdim = 76;     // 8 x float32
constexpr std::size_t kUnits = 123;     // xyzt_units, one byte
constexpr std::size_t kQuaternB = 256;  // quatern_b, c, d, qoffset_x, y, z: float32
constexpr std::size_t kQoffsetX = 268;
constexpr std::size_t kSrowX = 280;     // srow_x, srow_y, srow_z: 4 x float32 each
constexpr std::size_t kSrowY = 296;
constexpr std::size_t kSrowZ = 312;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <typename T>
void Patch(std::string& bytes, std::size_t offset, T value)
{
  std::memcpy(&bytes[offset], &value, sizeof(T));
}

void WriteGzip(const std::string& path, const std::string& bytes)
{
  gzFile stream = ::gzopen(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(::gzwrite(stream, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  ASSERT_EQ(::gzclose(stream), Z_OK);
}

class NiftiHeaderValues : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = tevra_testing::MakeScratchDir("niftiheader");
    // A small oblique image with unequal voxel sides, as a scanner writes it.
    const Direction3 direction = ObliqueDirection();
    const auto image = MakeIndexImage<Float3>({ 6, 5, 4 }, 0, { 0.5, 0.75, 2.0 }, { -10, 20, 30 }, &direction);
    ASSERT_TRUE(WriteImageFile<Float3>(image, folder + "/sound.nii"));
    sound = tevra_testing::ReadTextFile(folder + "/sound.nii");
    ASSERT_GT(sound.size(), 352u);
    std::int16_t code = 0;
    std::memcpy(&code, &sound[254], 2);
    ASSERT_GT(code, 0) << "the fixture must carry an sform";
  }

  std::string folder;
  std::string sound;
};

struct DamagedField
{
  std::string field;     // as the message names it
  std::string valueText; // as the message writes the value
  std::function<void(std::string&)> patch;
};

TEST_F(NiftiHeaderValues, DamagedValuesAreRefusedNamingFileFieldAndValue)
{
  const std::vector<DamagedField> cases = {
    { "dim[2]", "-1", [](std::string& b) { Patch<std::int16_t>(b, kDim + 4, -1); } },
    { "dim[3]", "0", [](std::string& b) { Patch<std::int16_t>(b, kDim + 6, 0); } },
    { "dim[0]", "9", [](std::string& b) { Patch<std::int16_t>(b, kDim, 9); } },
    { "pixdim[1]", "nan", [](std::string& b) { Patch(b, kPixdim + 4, kNaN); } },
    { "pixdim[2]", "inf", [](std::string& b) { Patch(b, kPixdim + 8, kInf); } },
    { "pixdim[3]", "-inf", [](std::string& b) { Patch(b, kPixdim + 12, -kInf); } },
    { "pixdim[1]", "0", [](std::string& b) { Patch(b, kPixdim + 4, 0.0f); } },
    { "pixdim[2]", "-0.75", [](std::string& b) { Patch(b, kPixdim + 8, -0.75f); } },
    { "pixdim[3]", "1e+30", [](std::string& b) { Patch(b, kPixdim + 12, 1e30f); } },
    { "pixdim[1]", "500000", [](std::string& b) { Patch(b, kPixdim + 4, 500000.0f); } },
    // 2 in metres is 2000 mm.
    { "pixdim[1]", "2",
      [](std::string& b)
      {
        Patch(b, kPixdim + 4, 2.0f);
        b[kUnits] = static_cast<char>((b[kUnits] & ~0x07) | 1);
      } },
    { "quatern_b", "nan", [](std::string& b) { Patch(b, kQuaternB, kNaN); } },
    { "qoffset_x", "-inf", [](std::string& b) { Patch(b, kQoffsetX, -kInf); } },
    { "srow_x[0]", "nan", [](std::string& b) { Patch(b, kSrowX, kNaN); } },
    { "srow_y[1]", "inf", [](std::string& b) { Patch(b, kSrowY + 4, kInf); } },
    { "srow_z[3]", "-inf", [](std::string& b) { Patch(b, kSrowZ + 12, -kInf); } },
    // Finite but absurd: ITK's orientation code would loop for ever on these.
    { "quatern_c", "-1e+30", [](std::string& b) { Patch(b, kQuaternB + 4, -1e30f); } },
    { "quatern_d", "1.5", [](std::string& b) { Patch(b, kQuaternB + 8, 1.5f); } },
    { "qoffset_y", "2e+06", [](std::string& b) { Patch(b, kQoffsetX + 4, 2e6f); } },
    { "srow_y[1]", "1e+30", [](std::string& b) { Patch(b, kSrowY + 4, 1e30f); } },
    { "srow_z[2]", "-6.7108864e+08", [](std::string& b) { Patch(b, kSrowZ + 8, -671088640.0f); } },
    { "srow_x[3]", "3.4e+38", [](std::string& b) { Patch(b, kSrowX + 12, 3.4e38f); } },
  };
  for (const DamagedField& c : cases)
  {
    std::string bytes = sound;
    c.patch(bytes);
    for (const std::string extension : { ".nii", ".nii.gz" })
    {
      SCOPED_TRACE(c.field + " = " + c.valueText + " in " + extension);
      const std::string file = folder + "/damaged" + extension;
      if (extension == ".nii")
      {
        tevra_testing::WriteTextFile(file, bytes);
      }
      else
      {
        WriteGzip(file, bytes);
      }
      const std::string problem = NiftiHeaderProblem(file);
      EXPECT_NE(problem.find("'" + file + "'"), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.field + " "), std::string::npos) << problem;
      EXPECT_NE(problem.find("holds " + c.valueText + ";"), std::string::npos) << problem;

      // The header reader, which every image load starts with, refuses it
      // with the same words instead of passing it to ITK.
      try
      {
        orvel::ImageInfo info(file);
        ADD_FAILURE() << "the header was read";
      }
      catch (const orvel::ToolkitError& error)
      {
        EXPECT_EQ(std::string(error.what()), problem);
      }
      Float3::Pointer read;
      const std::string report = CaptureStderr([&] { read = ReadImage<Float3>(file); });
      EXPECT_FALSE(read);
      EXPECT_NE(report.find(problem), std::string::npos) << report;
    }
  }
}

TEST_F(NiftiHeaderValues, SoundValuesAndUnusedFieldsPass)
{
  struct Case
  {
    std::string name;
    std::function<void(std::string&)> patch;
    double firstSpacing; // mm, as ITK reads it
  };
  const std::vector<Case> cases = {
    { "as written", [](std::string&) {}, 0.5 },
    // The fifth voxel size belongs to no axis of a three-dimensional image.
    { "unused pixdim[5]", [](std::string& b) { Patch(b, kPixdim + 20, kNaN); }, 0.5 },
    // 0.0005 m is 0.5 mm; the transforms are in metres too.
    { "metres",
      [](std::string& b)
      {
        for (std::size_t offset = kPixdim + 4; offset < kPixdim + 16; offset += 4)
        {
          float size = 0;
          std::memcpy(&size, &b[offset], sizeof(size));
          Patch(b, offset, size / 1000);
        }
        for (std::size_t offset = kQoffsetX; offset < kSrowZ + 16; offset += 4)
        {
          float value = 0;
          std::memcpy(&value, &b[offset], sizeof(value));
          Patch(b, offset, value / 1000);
        }
        b[kUnits] = static_cast<char>((b[kUnits] & ~0x07) | 1);
      },
      0.5 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string bytes = sound;
    c.patch(bytes);
    const std::string file = folder + "/fine.nii";
    tevra_testing::WriteTextFile(file, bytes);
    EXPECT_EQ(NiftiHeaderProblem(file), "");
    const auto read = ReadImage<Float3>(file);
    ASSERT_TRUE(read);
    EXPECT_NEAR(read->GetSpacing()[0], c.firstSpacing, 1e-6);
    EXPECT_NEAR(read->GetSpacing()[2], 2.0, 1e-6);
    EXPECT_EQ(read->GetPixel({ { 5, 4, 3 } }), IndexCode<3>({ { 5, 4, 3 } }));
  }
}

// The wider layout of the second NIfTI version (which this ITK does not
// read), built by hand from the format's description: 3 x 2 x 2 floats, voxel
// size 1.5 x 2.5 x 3.5 mm.
std::string Nifti2File()
{
  std::string bytes(544, '\0');
  Patch<std::int32_t>(bytes, 0, 540);
  std::memcpy(&bytes[4], "n+2\0\r\n\032\n", 8);
  Patch<std::int16_t>(bytes, 12, 16); // float32
  Patch<std::int16_t>(bytes, 14, 32);
  const std::int64_t dim[8] = { 3, 3, 2, 2, 1, 1, 1, 1 };
  const double pixdim[8] = { 1, 1.5, 2.5, 3.5, 0, 0, 0, 0 };
  for (std::size_t i = 0; i < 8; ++i)
  {
    Patch(bytes, 16 + 8 * i, dim[i]);
    Patch(bytes, 104 + 8 * i, pixdim[i]);
  }
  Patch<std::int64_t>(bytes, 168, 544);
  Patch<std::int32_t>(bytes, 344, 1); // qform_code: the zero quaternion turns nothing
  Patch<std::int32_t>(bytes, 348, 1); // sform_code
  const double qoffset[3] = { 10, 20, 30 };
  for (std::size_t i = 0; i < 3; ++i)
  {
    Patch(bytes, 376 + 8 * i, qoffset[i]);
  }
  const double rows[12] = { 1.5, 0, 0, 10, 0, 2.5, 0, 20, 0, 0, 3.5, 30 };
  for (std::size_t i = 0; i < 12; ++i)
  {
    Patch(bytes, 400 + 8 * i, rows[i]);
  }
  Patch<std::int32_t>(bytes, 500, 2); // millimetres
  for (int v = 0; v < 12; ++v)
  {
    const float value = static_cast<float>(v);
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
  }
  return bytes;
}

TEST_F(NiftiHeaderValues, SecondVersionHeadersAreCheckedAtTheirOwnOffsets)
{
  const std::string file = folder + "/two.nii";
  const std::string bytes = Nifti2File();
  tevra_testing::WriteTextFile(file, bytes);
  ASSERT_EQ(NiftiHeaderProblem(file), "");

  const std::vector<DamagedField> cases = {
    { "dim[1]", "-1", [](std::string& b) { Patch<std::int64_t>(b, 16 + 8, -1); } },
    { "pixdim[2]", "nan", [](std::string& b) { Patch(b, 104 + 16, std::nan("")); } },
    { "pixdim[3]", "1e+30", [](std::string& b) { Patch(b, 104 + 24, 1e30); } },
    { "srow_y[3]", "inf", [](std::string& b) { Patch(b, 432 + 24, std::numeric_limits<double>::infinity()); } },
    { "qoffset_z", "nan", [](std::string& b) { Patch(b, 392, std::nan("")); } },
  };
  for (const DamagedField& c : cases)
  {
    SCOPED_TRACE(c.field);
    std::string damaged = bytes;
    c.patch(damaged);
    tevra_testing::WriteTextFile(file, damaged);
    const std::string problem = NiftiHeaderProblem(file);
    EXPECT_NE(problem.find(c.field + " "), std::string::npos) << problem;
    EXPECT_NE(problem.find("holds " + c.valueText + ";"), std::string::npos) << problem;
    EXPECT_THROW(orvel::ImageInfo info(file), orvel::ToolkitError);
  }
}

// A pair keeps its header in the ".hdr" file, which ITK reads whichever of
// the two names it is given.
TEST_F(NiftiHeaderValues, PairsAreCheckedThroughTheirHeaderFile)
{
  const auto image = MakeIndexImage<Float3>({ 4, 3, 2 });
  ASSERT_TRUE(WriteImageFile<Float3>(image, folder + "/pair.hdr"));
  EXPECT_EQ(NiftiHeaderProblem(folder + "/pair.img"), "");
  std::string header = tevra_testing::ReadTextFile(folder + "/pair.hdr");
  ASSERT_GE(header.size(), 348u);
  Patch(header, kSrowZ, kNaN);
  tevra_testing::WriteTextFile(folder + "/pair.hdr", header);
  for (const std::string name : { "/pair.hdr", "/pair.img" })
  {
    const std::string problem = NiftiHeaderProblem(folder + name);
    EXPECT_NE(problem.find("'" + folder + "/pair.hdr'"), std::string::npos) << problem;
    EXPECT_NE(problem.find("srow_z[0] "), std::string::npos) << problem;
    EXPECT_FALSE(ReadImage<Float3>(folder + name));
  }
}

TEST_F(NiftiHeaderValues, OtherFormatsAreNotThisChecksBusiness)
{
  const auto image = MakeIndexImage<Float3>({ 3, 3, 3 });
  ASSERT_TRUE(WriteImageFile<Float3>(image, folder + "/other.mha"));
  tevra_testing::WriteTextFile(folder + "/notes.txt", std::string(600, 'x'));
  EXPECT_EQ(NiftiHeaderProblem(folder + "/other.mha"), "");
  EXPECT_EQ(NiftiHeaderProblem(folder + "/notes.txt"), "");
  EXPECT_EQ(NiftiHeaderProblem(folder + "/absent.nii"), "");
}
} // namespace
