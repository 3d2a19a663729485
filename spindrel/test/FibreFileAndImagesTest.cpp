// Track-density image lists, image geometry, the mapping of fibre points to
// voxels and the big-endian fibre record layout.

#include "SpindrelTestFixtures.h"
#include "spindrel.h"

#include "ChildProcess.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include <unistd.h>

using namespace spindrel_testing;
using tevra_testing::AnswersInAChild;
using tevra_testing::MakeScratchDir;
using tevra_testing::WriteTextFile;

namespace
{
float Encoded(int x, int y, int z)
{
  return static_cast<float>(x + 100 * y + 10000 * z);
}

float Pixel(const Spindrel::ImagePointer& image, int x, int y, int z)
{
  return image->GetPixel({ { x, y, z } });
}

// The fixture writer itself, against bytes worked out by hand: 2.0f is
// 0x40000000, 7.0f 0x40E00000, 1.0f 0x3F800000, -1.5f 0xBFC00000,
// 100.0f 0x42C80000, 3.0f 0x40400000.
TEST(SpindrelFibreFile, RecordBytesAreBigEndianCountSeedAndPoints)
{
  const std::string expected("\x40\x00\x00\x00"
                             "\x40\xE0\x00\x00"
                             "\x3F\x80\x00\x00"
                             "\x40\x00\x00\x00"
                             "\x40\x40\x00\x00"
                             "\xBF\xC0\x00\x00"
                             "\x00\x00\x00\x00"
                             "\x42\xC8\x00\x00",
                             32);
  const std::string bytes = FibreRecordBytes(Fibre({ { 1, 2, 3 }, { -1.5f, 0, 100 } }, 7));
  EXPECT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(FibreRecordBytes(Fibre({})), std::string("\0\0\0\0\0\0\0\0", 8));
}

class SpindrelImages : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = MakeScratchDir("tdi");
    for (int i = 0; i < 3; ++i)
    {
      WriteMetaImage(folder + "/tdi" + std::to_string(i) + ".mha", { 5, 4, 3 }, { 1, 1, 1 }, { 0, 0, 0 },
                     [i](int x, int y, int z) { return Encoded(x, y, z) + 0.5f * static_cast<float>(i); });
    }
  }

  std::vector<Spindrel::ImagePointer> Read(const std::string& list, std::vector<std::string>* log = nullptr)
  {
    std::vector<Spindrel::ImagePointer> images;
    const std::vector<std::string> lines =
      CaptureStdoutLines([&] { images = g_core.readImages(list, affine, origin); });
    if (log != nullptr)
    {
      *log = lines;
    }
    return images;
  }

  std::string folder;
  cv::Mat affine = cv::Mat::zeros(3, 3, CV_32F);
  cv::Point3f origin{ 7, 7, 7 };
};

TEST_F(SpindrelImages, CommasBlanksAndLineEndsAllSeparateNames)
{
  WriteTextFile(folder + "/comma.txt", folder + "/tdi0.mha," + folder + "/tdi2.mha\n");
  WriteTextFile(folder + "/lines.txt", folder + "/tdi0.mha\n\n" + folder + "/tdi2.mha\n");
  WriteTextFile(folder + "/mixed.txt", " " + folder + "/tdi0.mha\t, " + folder + "/tdi2.mha");
  for (const std::string list : { "comma.txt", "lines.txt", "mixed.txt" })
  {
    std::vector<std::string> log;
    const std::vector<Spindrel::ImagePointer> images = Read(folder + "/" + list, &log);
    ASSERT_EQ(images.size(), 2u) << list;
    EXPECT_EQ(Pixel(images[0], 4, 3, 2), Encoded(4, 3, 2)) << list;
    EXPECT_EQ(Pixel(images[1], 1, 2, 0), Encoded(1, 2, 0) + 1.0f) << list;
    EXPECT_TRUE(AnyLineContains(log, "Reading TDI files (2) ...")) << list;
    EXPECT_TRUE(AnyLineContains(log, "Loading: " + folder + "/tdi2.mha")) << list;
  }
}

TEST_F(SpindrelImages, BareNamesAreFoundBesideTheListFile)
{
  const std::string elsewhere = MakeScratchDir("cwd");
  WriteTextFile(folder + "/bare.txt", "tdi1.mha\ntdi0.mha\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);
  std::vector<std::string> log;
  const std::vector<Spindrel::ImagePointer> images = Read(folder + "/bare.txt", &log);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(Pixel(images[0], 2, 1, 1), Encoded(2, 1, 1) + 0.5f);
  EXPECT_EQ(Pixel(images[1], 2, 1, 1), Encoded(2, 1, 1));
  EXPECT_TRUE(AnyLineContains(log, "Loading: " + folder + "/tdi1.mha"));
}

// A listed image that is missing or unreadable would silently drop a column
// of every signature: the whole list is refused and the log names the file.
TEST_F(SpindrelImages, MissingUnreadableOrUnlistedImagesAreRefusedWithTheirName)
{
  WriteBinaryFile(folder + "/broken.nii", std::string(400, 'x'));
  struct Case
  {
    std::string list;
    std::string expectedLine;
  };
  const std::vector<Case> cases = {
    { folder + "/tdi0.mha\n" + folder + "/tdi1.mha\n" + folder + "/absent.mha\n",
      "Error. Cannot open TDI file: " + folder + "/absent.mha" },
    { folder + "/tdi0.mha\n" + folder + "/broken.nii\n", "Exception in reading Nifti:" + folder + "/broken.nii" },
    { folder + "/broken.nii\n", folder + "/broken.nii" },
    { "\n , \n", "Error: TDI file list is empty :" + folder + "/list.txt" },
  };
  for (const Case& c : cases)
  {
    WriteTextFile(folder + "/list.txt", c.list);
    std::vector<std::string> log;
    EXPECT_TRUE(Read(folder + "/list.txt", &log).empty()) << c.list;
    EXPECT_TRUE(AnyLineContains(log, c.expectedLine)) << c.expectedLine;
  }
  std::vector<std::string> log;
  EXPECT_TRUE(Read(folder + "/no-such-list.txt", &log).empty());
  EXPECT_TRUE(AnyLineContains(log, "Error: TDI file list is empty :" + folder + "/no-such-list.txt"));
  // A refused list leaves the geometry as it was, also when its first image
  // was readable.
  EXPECT_EQ(origin, cv::Point3f(7, 7, 7));
  EXPECT_EQ(cv::countNonZero(affine), 0);
}

TEST_F(SpindrelImages, NiftiVoxelsAndOffsetAreReadWhereTheyLie)
{
  WriteNifti(folder + "/tdi.nii", { 6, 5, 4 }, { 2, 3, 4 }, { 90, 126, -72 }, Encoded);
  WriteTextFile(folder + "/list.txt", folder + "/tdi.nii");
  const std::vector<Spindrel::ImagePointer> images = Read(folder + "/list.txt");
  ASSERT_EQ(images.size(), 1u);
  for (const cv::Point3i& v :
       { cv::Point3i(0, 0, 0), cv::Point3i(5, 0, 0), cv::Point3i(0, 4, 0), cv::Point3i(5, 4, 3) })
  {
    EXPECT_EQ(Pixel(images[0], v.x, v.y, v.z), Encoded(v.x, v.y, v.z));
  }
  // The NIfTI offset is in RAS; the toolkit reports (-90, -126, -72), which
  // the library flips back for the fibre points.
  EXPECT_EQ(origin, cv::Point3f(90, 126, -72));
  EXPECT_FLOAT_EQ(affine.at<float>(0, 0), -0.5f);
  EXPECT_FLOAT_EQ(affine.at<float>(1, 1), -1.0f / 3.0f);
  EXPECT_FLOAT_EQ(affine.at<float>(2, 2), 0.25f);
}

// The NIfTI library looks for a one-file image's voxels under its base name
// with ".nii" first: a compressed image beside a plain one of the same base
// name must still give its own voxels, and the plain one its own.
TEST_F(SpindrelImages, ACompressedImageBesideAPlainOneOfTheSameNameGivesItsOwnVoxels)
{
  WriteNifti(folder + "/own.nii", { 6, 5, 4 }, { 1, 1, 1 }, { 0, 0, 0 }, Encoded);
  WriteGzipFile(folder + "/same.nii.gz", ReadBinaryFile(folder + "/own.nii"));
  WriteNifti(folder + "/same.nii", { 6, 5, 4 }, { 1, 1, 1 }, { 0, 0, 0 },
             [](int x, int y, int z) { return 1000.0f - Encoded(x, y, z); });
  WriteTextFile(folder + "/list.txt", folder + "/same.nii.gz\n" + folder + "/same.nii");
  const std::string temporary = MakeScratchDir("tmp");
  const char* const before = std::getenv("TMPDIR");
  const std::string previous = before != nullptr ? before : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  const std::vector<Spindrel::ImagePointer> images = Read(folder + "/list.txt");
  before != nullptr ? setenv("TMPDIR", previous.c_str(), 1) : unsetenv("TMPDIR");
  // Whatever the read made in the temporary folder is gone.
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  ASSERT_EQ(images.size(), 2u);
  int wrong[2] = { 0, 0 };
  for (int z = 0; z < 4; ++z)
  {
    for (int y = 0; y < 5; ++y)
    {
      for (int x = 0; x < 6; ++x)
      {
        wrong[0] += Pixel(images[0], x, y, z) != Encoded(x, y, z);
        wrong[1] += Pixel(images[1], x, y, z) != 1000.0f - Encoded(x, y, z);
      }
    }
  }
  EXPECT_EQ(wrong[0], 0) << "voxels of same.nii.gz not its own, of 120";
  EXPECT_EQ(wrong[1], 0) << "voxels of same.nii not its own, of 120";
}

// Header values the image toolkit would misread (a size of -1 as 1, a NaN
// voxel size as 1 mm) or abort the host on (a NaN or infinite orientation)
// refuse the list, in the first place or a later one, compressed or not,
// with a log line naming the image, the field and the value.
TEST_F(SpindrelImages, NiftiHeadersWithDamagedValuesAreRefusedNamingTheField)
{
  WriteNifti(folder + "/sound.nii", { 5, 4, 3 }, { 1, 1, 1 }, { 0, 0, 0 }, Encoded);
  const std::string sound = ReadBinaryFile(folder + "/sound.nii");
  const auto putFloat = [](std::string& bytes, size_t offset, float value)
  { std::memcpy(&bytes[offset], &value, sizeof(value)); };
  const auto withSform = [&](std::string& bytes, size_t row, size_t column, float value)
  {
    const std::int16_t scanner = 1;
    std::memcpy(&bytes[254], &scanner, sizeof(scanner)); // sform_code
    const float identity[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    std::memcpy(&bytes[280], identity, sizeof(identity));
    putFloat(bytes, 280 + 16 * row + 4 * column, value);
  };
  struct Case
  {
    std::string expected;
    std::function<void(std::string&)> damage;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
    { "srow_x[0] (orientation) of nan", [&](std::string& b) { withSform(b, 0, 0, nan); } },
    { "srow_z[3] (orientation) of -inf", [&](std::string& b) { withSform(b, 2, 3, -inf); } },
    { "qoffset_y (orientation) of inf", [&](std::string& b) { putFloat(b, 272, inf); } },
    { "quatern_c (orientation) of -1e+30", [&](std::string& b) { putFloat(b, 260, -1e30f); } },
    { "srow_y[1] (orientation) of 1e+30", [&](std::string& b) { withSform(b, 1, 1, 1e30f); } },
    { "pixdim[2] (voxel size) of nan", [&](std::string& b) { putFloat(b, 84, nan); } },
    { "pixdim[1] (voxel size) of 0", [&](std::string& b) { putFloat(b, 80, 0.0f); } },
    { "pixdim[3] (voxel size) of 500000", [&](std::string& b) { putFloat(b, 88, 500000.0f); } },
    { "datatype (voxel type) of 3",
      [&](std::string& b)
      {
        const std::int16_t noSuchType = 3;
        std::memcpy(&b[70], &noSuchType, sizeof(noSuchType));
      } },
    { "dim[2] (size) of -1",
      [&](std::string& b)
      {
        const std::int16_t minusOne = -1;
        std::memcpy(&b[44], &minusOne, sizeof(minusOne));
      } },
  };
  for (const Case& c : cases)
  {
    std::string damaged = sound;
    c.damage(damaged);
    WriteBinaryFile(folder + "/damaged.nii", damaged);
    WriteGzipFile(folder + "/damaged.nii.gz", damaged);
    for (const std::string& name : { std::string("damaged.nii"), std::string("damaged.nii.gz") })
    {
      for (const std::string& list : { folder + "/" + name, folder + "/sound.nii\n" + folder + "/" + name })
      {
        SCOPED_TRACE(c.expected + " in " + list);
        WriteTextFile(folder + "/list.txt", list);
        std::vector<std::string> log;
        EXPECT_TRUE(Read(folder + "/list.txt", &log).empty());
        EXPECT_TRUE(AnyLineContains(log, "Error. " + folder + "/" + name + " has a header field " + c.expected));
      }
      cv::Mat affine;
      cv::Point3f origin;
      std::vector<float> dims;
      CaptureStdoutLines([&] { dims = g_core.getAffine(folder + "/" + name, affine, origin); });
      EXPECT_TRUE(dims.empty()) << name;
    }
  }
  EXPECT_EQ(cv::countNonZero(affine), 0);
}

// A header beside its voxel file ("ni1" pair): the toolkit reads the header
// file whichever of the two names it is given, in capitals or with either
// file compressed; a NaN in a transform the header uses must be refused
// there too, and junk in a transform it does not use must not be.
TEST_F(SpindrelImages, PairsAreCheckedThroughTheirHeaderAndOnlyUsedTransformsCount)
{
  WriteNifti(folder + "/one.nii", { 5, 4, 3 }, { 1, 1, 1 }, { 0, 0, 0 }, Encoded);
  const std::string single = ReadBinaryFile(folder + "/one.nii");
  std::string header = single.substr(0, 348);
  std::memcpy(&header[344], "ni1", 4);
  const float zero = 0.0f;
  std::memcpy(&header[108], &zero, sizeof(zero)); // vox_offset: the voxels open the ".img"
  const std::string voxels = single.substr(352);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto damaged = [&](bool qformUsed, bool sformUsed)
  {
    std::string bytes = header;
    const std::int16_t codes[2] = { static_cast<std::int16_t>(qformUsed), static_cast<std::int16_t>(sformUsed) };
    std::memcpy(&bytes[252], codes, sizeof(codes));
    std::memcpy(&bytes[260], &nan, sizeof(nan)); // quatern_c
    const float rows[12] = { nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    std::memcpy(&bytes[280], rows, sizeof(rows)); // srow_x[0] NaN
    return bytes;
  };
  struct Form
  {
    std::string header;
    std::string voxels;
  };
  const std::vector<Form> forms = { { "p.hdr", "p.img" },       { "P.HDR", "P.IMG" },       { "m.hdr", "m.img.gz" },
                                    { "z.hdr.gz", "z.img.gz" }, { "k.hdr.gz", "k.img" },    { "U.HDR", "U.IMG.GZ" } };
  const auto write = [](const std::string& path, const std::string& bytes)
  {
    if (path.size() > 3 && (path.substr(path.size() - 3) == ".gz" || path.substr(path.size() - 3) == ".GZ"))
    {
      WriteGzipFile(path, bytes);
    }
    else
    {
      WriteBinaryFile(path, bytes);
    }
  };
  for (const Form& form : forms)
  {
    write(folder + "/" + form.voxels, voxels);
    for (const std::string& name : { form.voxels, form.header })
    {
      const std::string path = folder + "/" + name;
      SCOPED_TRACE(path);
      // Used sform holding NaN: refused, naming the field and the header file.
      write(folder + "/" + form.header, damaged(false, true));
      WriteTextFile(folder + "/list.txt", path);
      EXPECT_TRUE(AnswersInAChild(
        [&]
        {
          std::vector<std::string> log;
          return Read(folder + "/list.txt", &log).empty() &&
                 AnyLineContains(log, "Error. " + path + " has a header field srow_x[0] (orientation) of nan");
        }));
      // Neither transform used: the NaNs are junk, and the image is read.
      write(folder + "/" + form.header, damaged(false, false));
      EXPECT_TRUE(AnswersInAChild(
        [&]
        {
          const std::vector<Spindrel::ImagePointer> images = Read(folder + "/list.txt");
          return images.size() == 1 && Pixel(images[0], 4, 3, 2) == Encoded(4, 3, 2);
        }));
    }
  }
}

// The worked example: spacing 2, toolkit origin (-90, -126, -72); the point
// (-11, -21, 31) gives v = (50.5, 73.5, 51.5) and the index (51, 74, 52).
TEST(SpindrelGeometry, MappingExampleOfAStandardHeader)
{
  const std::string folder = MakeScratchDir("affine");
  WriteMetaImage(folder + "/tdi.mha", { 53, 76, 54 }, { 2, 2, 2 }, { -90, -126, -72 },
                 [](int, int, int) { return 0.0f; });
  cv::Mat affine;
  cv::Point3f origin;
  std::vector<float> dims;
  CaptureStdoutLines([&] { dims = g_core.getAffine(folder + "/tdi.mha", affine, origin); });
  EXPECT_EQ(dims, (std::vector<float>{ 53, 76, 54 }));
  ASSERT_EQ(affine.type(), CV_32F);
  const cv::Mat expected = (cv::Mat_<float>(3, 3) << -0.5f, 0, 0, 0, -0.5f, 0, 0, 0, 0.5f);
  EXPECT_EQ(cv::norm(affine, expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(origin, cv::Point3f(90, 126, -72));

  std::vector<cv::Point3f> points = { { -11, -21, 31 } };
  const std::vector<cv::Point3i> voxels = g_core.affineTransform(points, affine, origin, { 51, 74, 52 });
  ASSERT_EQ(voxels.size(), 1u);
  EXPECT_EQ(voxels[0], cv::Point3i(51, 74, 52));
  EXPECT_EQ(points[0], cv::Point3f(-11, -21, 31));
}

TEST(SpindrelGeometry, ImagesWithoutThreeDimensionsOrReaderAreRefused)
{
  const std::string folder = MakeScratchDir("affine");
  WriteMetaImage2D(folder + "/flat.mha", 6, 5);
  WriteTextFile(folder + "/notes.txt", "not an image\n");
  cv::Mat affine = cv::Mat::eye(3, 3, CV_32F);
  cv::Point3f origin(1, 2, 3);
  std::vector<std::string> log = CaptureStdoutLines(
    [&]
    {
      EXPECT_TRUE(g_core.getAffine(folder + "/flat.mha", affine, origin).empty());
      EXPECT_TRUE(g_core.getAffine(folder + "/notes.txt", affine, origin).empty());
    });
  EXPECT_TRUE(AnyLineContains(log, "Error. Image has fewer than three dimensions: " + folder + "/flat.mha"));
  EXPECT_TRUE(AnyLineContains(log, "Error. No image reader for: " + folder + "/notes.txt"));
  EXPECT_EQ(origin, cv::Point3f(1, 2, 3));
}

// Unit voxels at the toolkit origin: vx = -px, vy = -py, vz = pz. The index
// is v + 0.5 rounded half to even, then clamped to [0, maxIndex].
TEST(SpindrelGeometry, IndicesRoundUpNonIntegralValuesAndClamp)
{
  const cv::Mat affine = (cv::Mat_<float>(3, 3) << -1, 0, 0, 0, -1, 0, 0, 0, 1);
  const cv::Point3f origin(0, 0, 0);
  const cv::Point3i maxIndex(8, 9, 10);
  struct Case
  {
    float v;
    int expected;
  };
  const std::vector<Case>
    cases = { { 3.0f, 4 },  { 2.0f, 2 }, { 2.5f, 3 },   { 2.3f, 3 },
              { -0.7f, 0 }, { 0.0f, 0 }, { -25.0f, 0 }, { 1.0e6f, -1 } /* clamped to maxIndex */ };
  for (const Case& c : cases)
  {
    std::vector<cv::Point3f> points = { { -c.v, -c.v, c.v } };
    const cv::Point3i index = g_core.affineTransform(points, affine, origin, maxIndex).at(0);
    if (c.expected < 0)
    {
      EXPECT_EQ(index, maxIndex) << c.v;
    }
    else
    {
      EXPECT_EQ(index, cv::Point3i(c.expected, c.expected, c.expected)) << c.v;
    }
  }
}
} // namespace
