// NIfTI headers holding values that ITK would read as something else (a size
// of -1 as 1, a NaN voxel size as 1 mm) or that end the process inside ITK
// (a NaN or infinite transform): each is refused before ITK sees the file,
// naming the file, the header field and the value.
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "NiftiFileCheck.h"
#include "NiftiHeader.h"
#include "SliceToVolume.h"
#include "WrittenImageFiles.h"

#include "ChildProcess.h"
#include "ImageInfo.h"
#include "Processes.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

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
        WriteMaybeCompressed(file, bytes);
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
      const std::string report = ReadFailure([&] { read = ReadImage<Float3>(file); });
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

// The intent of a second-version header is read at that version's offsets,
// and header codes set into a written file land there too, in a plain file
// and in a compressed one, with every voxel byte after the header kept.
TEST_F(NiftiHeaderValues, IntentAndCodesOfSecondVersionHeadersSitAtTheirOwnOffsets)
{
  std::string bytes = Nifti2File();
  Patch<double>(bytes, 80, 3.5);         // intent_p1
  Patch<std::int32_t>(bytes, 504, 1002); // intent_code: labels
  std::memcpy(&bytes[508], "tissue labels", 13);
  for (const std::string name : { "two.nii", "two.nii.gz" })
  {
    SCOPED_TRACE(name);
    const std::string file = folder + "/" + name;
    WriteMaybeCompressed(file, bytes);
    NiftiHeader header;
    ASSERT_TRUE(ReadNiftiHeader(file, header));
    EXPECT_EQ(header.intentCode, 1002);
    EXPECT_EQ(header.intentParameters[0], 3.5);
    EXPECT_EQ(header.intentName, "tissue labels");

    imageio_detail::NiftiHeaderCodes codes;
    codes.hasTransformCodes = codes.hasIntent = true;
    codes.qformCode = 0;
    codes.sformCode = 4;
    codes.intentCode = 1001;
    codes.intentParameters[0] = 2.5;
    codes.intentName = "a name longer than sixteen";
    ASSERT_EQ(imageio_detail::SetNiftiHeaderCodes(file, codes), "");
    const std::string written = FileBytes(file);
    ASSERT_EQ(written.size(), bytes.size());
    std::int32_t qform = -1, sform = -1, intent = -1;
    double p1 = 0;
    std::memcpy(&qform, &written[344], 4);
    std::memcpy(&sform, &written[348], 4);
    std::memcpy(&intent, &written[504], 4);
    std::memcpy(&p1, &written[80], 8);
    EXPECT_EQ(qform, 0);
    EXPECT_EQ(sform, 4);
    EXPECT_EQ(intent, 1001);
    EXPECT_EQ(p1, 2.5);
    EXPECT_EQ(written.substr(508, 16), "a name longer th") << "cut to the field";
    EXPECT_EQ(written.substr(540), bytes.substr(540));
    EXPECT_EQ(written.substr(0, 80), bytes.substr(0, 80));
  }
  const std::string text = folder + "/notes.nii";
  tevra_testing::WriteTextFile(text, std::string(600, 'x'));
  EXPECT_NE(imageio_detail::SetNiftiHeaderCodes(text, {}).find("'" + text + "' holds no NIfTI header"),
            std::string::npos);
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
    EXPECT_THROW(ReadImage<Float3>(folder + name), ImageReadError);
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

namespace
{
constexpr std::size_t kDatatype = 70; // int16
constexpr std::size_t kBitpix = 72;   // int16
constexpr std::size_t kVoxOffset = 108;
constexpr std::size_t kSclSlope = 112;
constexpr std::size_t kSclInter = 116;
constexpr std::size_t kQformCode = 252; // int16, then sform_code
constexpr std::size_t kSformCode = 254;

} // namespace

// A NaN in a used transform ends the process inside ITK whichever name of the
// image reaches it: every form is refused before, naming the header file, the
// field and the value. (Each read runs in a child process, so that an abort
// fails the test instead of ending it.) The same forms, sound, read whole.
TEST_F(NiftiHeaderValues, EveryNameOfADamagedImageIsRefusedAndOfASoundOneRead)
{
  std::string damaged = sound;
  Patch(damaged, kSrowX, kNaN);
  for (const NiftiNameForm& form : NiftiNameForms())
  {
    const std::string formFolder = tevra_testing::MakeScratchDir("form");
    const std::string headerFile = formFolder + "/" + form.header;
    for (const std::string& name : WriteNiftiForm(formFolder, form, damaged))
    {
      SCOPED_TRACE(name);
      EXPECT_TRUE(tevra_testing::AnswersInAChild(
        [&]
        {
          const std::string problem = NiftiHeaderProblem(name);
          bool refused = false;
          try
          {
            orvel::ImageInfo info(name);
          }
          catch (const orvel::ToolkitError& error)
          {
            refused = std::string(error.what()) == problem;
          }
          const std::string report = ReadFailure([&] { ReadImage<Float3>(name); });
          refused = refused && !report.empty();
          return refused && problem.find("'" + headerFile + "'") != std::string::npos &&
                 problem.find("srow_x[0] (affine of the sform) holds nan;") != std::string::npos &&
                 report.find(problem) != std::string::npos;
        }));
    }
    for (const std::string& name : WriteNiftiForm(formFolder, form, sound))
    {
      SCOPED_TRACE(name);
      const auto read = ReadImage<Float3>(name);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->GetPixel({ { 5, 4, 3 } }), IndexCode<3>({ { 5, 4, 3 } }));
      EXPECT_NEAR(read->GetOrigin()[0], -10.0, 1e-4);
    }
  }
}

// The format reads a transform only when its code is above 0: junk in the
// fields of the other (a NaN quaternion beside qform_code 0, an endless
// affine beside sform_code 0) is no damage, and the image reads with the
// geometry of the transform in use, as nibabel reads such files.
TEST_F(NiftiHeaderValues, FieldsOfAnUnusedTransformMayHoldAnything)
{
  const auto reference = ReadImage<Float3>(folder + "/sound.nii");
  ASSERT_TRUE(reference);
  const float junk[] = { kNaN, kInf, -1e30f, 7.5f };
  int read = 0;
  for (std::size_t field = 0; field < 18; ++field)
  {
    for (const float value : junk)
    {
      const bool quaternion = field < 6;
      std::string bytes = sound;
      Patch<std::int16_t>(bytes, quaternion ? kQformCode : kSformCode, 0);
      Patch(bytes, kQuaternB + 4 * field, value);
      const std::string file = folder + "/junk.nii";
      tevra_testing::WriteTextFile(file, bytes);
      SCOPED_TRACE(std::to_string(field) + " = " + std::to_string(value));
      EXPECT_EQ(NiftiHeaderProblem(file), "");
      const auto image = ReadImage<Float3>(file);
      ASSERT_TRUE(image);
      ++read;
      for (unsigned int d = 0; d < 3; ++d)
      {
        EXPECT_NEAR(image->GetOrigin()[d], reference->GetOrigin()[d], 1e-3);
        EXPECT_NEAR(image->GetSpacing()[d], reference->GetSpacing()[d], 1e-6);
        for (unsigned int e = 0; e < 3; ++e)
        {
          EXPECT_NEAR(image->GetDirection()(d, e), reference->GetDirection()(d, e), 1e-4);
        }
      }
    }
  }
  EXPECT_EQ(read, 72);
}

// Numbers ITK would take at their word and turn into a wrong image: each is
// refused naming the file, the field and its value.
TEST_F(NiftiHeaderValues, DamagedNumbersAreRefusedAndTheirSoundNeighboursRead)
{
  // 6 x 5 x 4 float voxels of 4 bytes: a file cut to what an 8-bit bitpix
  // would need holds a quarter of them.
  std::string eightBit = sound;
  Patch<std::int16_t>(eightBit, kBitpix, 8);
  float offset = 0;
  std::memcpy(&offset, &sound[kVoxOffset], sizeof(offset));
  const std::size_t voxelStart = static_cast<std::size_t>(offset);
  ASSERT_EQ(sound.size(), voxelStart + 6 * 5 * 4 * 4);
  const std::string cutToBitpix = eightBit.substr(0, voxelStart + 6 * 5 * 4);
  const std::string declared = "holds " + std::to_string(voxelStart + 120) + " bytes where the header declares " +
                               std::to_string(voxelStart + 480) + " (datatype 16, 32 bits a voxel; its bitpix field says 8)";

  std::string shortVoxels; // int16 voxels 0..543 (index codes)
  {
    using Short3 = itk::Image<short, 3>;
    const auto image = MakeIndexImage<Short3>({ 6, 5, 4 });
    ASSERT_TRUE(WriteImageFile<Short3>(image, folder + "/short.nii"));
    shortVoxels = tevra_testing::ReadTextFile(folder + "/short.nii");
  }
  struct Case
  {
    std::string name;
    std::string bytes;
    std::string expected; // the message part; empty for a file that reads
  };
  const auto with = [](std::string bytes, std::size_t offset, float value)
  {
    Patch(bytes, offset, value);
    return bytes;
  };
  std::string unknownType = sound;
  Patch<std::int16_t>(unknownType, kDatatype, 3);
  const std::vector<Case> cases = {
    { "cut to an 8-bit bitpix", cutToBitpix, declared },
    { "whole despite an 8-bit bitpix", eightBit, "" },
    { "unknown datatype", unknownType, "datatype holds 3," },
    { "infinite slope", with(sound, kSclSlope, kInf), "scl_slope (scale of the voxel values) holds inf;" },
    { "negative infinite slope", with(sound, kSclSlope, -kInf), "scl_slope (scale of the voxel values) holds -inf;" },
    { "NaN intercept", with(with(sound, kSclSlope, 2.0f), kSclInter, kNaN), "scl_inter (offset of the scaled voxel "
                                                                             "values) holds nan;" },
    { "infinite intercept", with(with(sound, kSclSlope, 2.0f), kSclInter, kInf), "scl_inter (offset of the scaled "
                                                                                 "voxel values) holds inf;" },
    // short voxels reach 32768: 1e35 takes them beyond 3.4e38.
    { "huge slope of short voxels", with(shortVoxels, kSclSlope, 1e35f), "scl_slope (scale of the voxel values) "
                                                                        "holds 1e+35, which with scl_inter 0" },
    // float voxels up to 543 times 1e37 overflow; only the voxels show it.
    { "huge slope of float voxels", with(sound, kSclSlope, 1e37f), "scl_slope (scale of the voxel values) holds 1e+37" },
    // nibabel writes NaN for "no scale" in both fields.
    { "NaN slope means none", with(with(sound, kSclSlope, kNaN), kSclInter, kNaN), "" },
    // ITK would add the offset, nibabel would not.
    { "offset without a slope", with(with(sound, kSclSlope, 0.0f), kSclInter, 5.0f),
      "scl_inter (offset of the scaled voxel values) holds 5; beside scl_slope 0," },
    { "offset beside a NaN slope", with(with(sound, kSclSlope, kNaN), kSclInter, -2.5f),
      "scl_inter (offset of the scaled voxel values) holds -2.5; beside scl_slope nan," },
    { "denormal voxel size", with(sound, kPixdim + 4, 1e-45f), "pixdim[1] (voxel size along the first axis) holds "
                                                               "1.4013e-45;" },
    { "sub-micrometre voxel size", with(sound, kPixdim + 8, 0.0005f), "pixdim[2] (voxel size along the second "
                                                                      "axis) holds 0.0005;" },
    { "fine voxel size", with(sound, kPixdim + 8, 0.002f), "" },
  };
  for (const Case& c : cases)
  {
    for (const std::string extension : { ".nii", ".nii.gz" })
    {
      SCOPED_TRACE(c.name + extension);
      const std::string file = folder + "/numbers" + extension;
      WriteMaybeCompressed(file, c.bytes);
      Float3::Pointer read;
      const std::string report = ReadFailure([&] { read = ReadImage<Float3>(file); });
      if (c.expected.empty())
      {
        ASSERT_TRUE(read) << report;
        EXPECT_EQ(read->GetPixel({ { 5, 4, 3 } }), IndexCode<3>({ { 5, 4, 3 } }));
        continue;
      }
      EXPECT_FALSE(read);
      EXPECT_NE(report.find("'" + file + "' is damaged: "), std::string::npos) << report;
      EXPECT_NE(report.find(c.expected), std::string::npos) << report;
    }
  }

  // A pair whose voxel file is cut is refused naming that file.
  const NiftiPairBytes pair = AsNiftiPair(sound);
  tevra_testing::WriteTextFile(folder + "/cut.hdr", pair.header);
  tevra_testing::WriteTextFile(folder + "/cut.img", pair.voxels.substr(0, 100));
  const std::string problem = NiftiFileProblem(folder + "/cut.hdr");
  EXPECT_NE(problem.find("'" + folder + "/cut.img' is damaged: it holds 100 bytes where its header '" + folder +
                         "/cut.hdr' declares 480"),
            std::string::npos)
    << problem;
  EXPECT_THROW(ReadImage<Float3>(folder + "/cut.img"), ImageReadError);
}

namespace
{
// A two-dimensional NIfTI-1 file of 5 x 4 float voxels holding x + 10 y,
// voxel size 1.5 x 2 mm (3 mm thick), written byte by byte: the affine rows
// (sform_code 1) when given, else the quaternion (qform_code 1).
std::string SliceFile(const std::vector<float>& rows, const std::vector<float>& quaternion)
{
  std::string bytes(352, '\0');
  Patch<std::int32_t>(bytes, 0, 348);
  const std::int16_t dim[8] = { 2, 5, 4, 1, 1, 1, 1, 1 };
  const float pixdim[8] = { 1, 1.5f, 2, 3, 0, 0, 0, 0 };
  for (std::size_t i = 0; i < 8; ++i)
  {
    Patch(bytes, kDim + 2 * i, dim[i]);
    Patch(bytes, kPixdim + 4 * i, pixdim[i]);
  }
  Patch<std::int16_t>(bytes, kDatatype, 16);
  Patch<std::int16_t>(bytes, kBitpix, 32);
  Patch(bytes, kVoxOffset, 352.0f);
  bytes[kUnits] = 2; // millimetres
  if (!rows.empty())
  {
    Patch<std::int16_t>(bytes, kSformCode, 1);
    for (std::size_t i = 0; i < 12; ++i)
    {
      Patch(bytes, kSrowX + 4 * i, rows[i]);
    }
  }
  else
  {
    Patch<std::int16_t>(bytes, kQformCode, 1);
    for (std::size_t i = 0; i < 6; ++i)
    {
      Patch(bytes, kQuaternB + 4 * i, quaternion[i]);
    }
  }
  std::memcpy(&bytes[344], "n+1", 4);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < 5; ++x)
    {
      const float value = static_cast<float>(x + 10 * y);
      bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
    }
  }
  return bytes;
}

// nibabel's affine of a file (rows 0-2 of the 4 x 4 matrix, row by row).
std::vector<double> NibabelAffine(const std::string& file)
{
  int status = -1;
  const std::string printed = orvel::getStdoutFromCommand(
    "/usr/bin/python3",
    { "-c", "import sys, nibabel; a = nibabel.load(sys.argv[1]).affine; print(' '.join(repr(float(v)) for v in a[:3].ravel()))",
      file },
    status);
  EXPECT_EQ(status, 0) << "nibabel (Debian's python3-nibabel, scripts/install-deps.sh) could not read " << file;
  std::istringstream values(printed);
  values.imbue(std::locale::classic());
  std::vector<double> affine;
  double value = 0;
  while (values >> value)
  {
    affine.push_back(value);
  }
  return affine;
}
} // namespace

// ITK's own NIfTI reader gives a two-dimensional image only the upper-left
// part of its orientation: a coronal or sagittal slice gets a singular
// direction and cannot be read ("Bad direction"). Each slice reads as a
// one-slice volume placed where nibabel places it (its affine turned from RAS
// to ITK's LPS), by the checked reader and by the slice reader of the viewer.
TEST(NiftiSlices, TwoDimensionalSlicesReadAsPlacedInSpace)
{
  const std::string folder = tevra_testing::MakeScratchDir("slices");
  struct Case
  {
    std::string name;
    std::vector<float> rows;
    std::vector<float> quaternion;
  };
  const float half = 0.70710678f; // sin and cos of 45 degrees
  const std::vector<Case> cases = {
    { "axial", { 1.5f, 0, 0, 10, 0, 2, 0, -20, 0, 0, 3, 30 }, {} },
    { "coronal", { 1.5f, 0, 0, 10, 0, 0, 3, -20, 0, 2, 0, 30 }, {} },
    { "sagittal", { 0, 0, 3, 10, 1.5f, 0, 0, -20, 0, 2, 0, 30 }, {} },
    // Coronal, turned about the long axis by the angle of cosine 0.8.
    { "oblique coronal", { 1.2f, 0, 1.8f, 10, 0.9f, 0, -2.4f, -20, 0, 2, 0, 30 }, {} },
    // A turn of 90 degrees about x: rows along the head's long axis.
    { "coronal by quaternion", {}, { half, 0, 0, -4, 5, 6 } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "/" + c.name + ".nii";
    tevra_testing::WriteTextFile(file, SliceFile(c.rows, c.quaternion));
    const std::vector<double> affine = NibabelAffine(file);
    ASSERT_EQ(affine.size(), 12u);
    const auto image = ReadImage<Float3>(file);
    ASSERT_TRUE(image);
    const auto volume = ReadSliceAsVolume(file);
    ASSERT_TRUE(volume);
    for (const Float3* read : { image.GetPointer(), volume.GetPointer() })
    {
      EXPECT_EQ(read->GetLargestPossibleRegion().GetSize(), (Float3::SizeType{ { 5, 4, 1 } }));
      EXPECT_EQ(read->GetPixel({ { 4, 3, 0 } }), 34.0f);
      const double spacing[3] = { 1.5, 2, 3 };
      for (unsigned int column = 0; column < 3; ++column)
      {
        EXPECT_NEAR(read->GetSpacing()[column], spacing[column], 1e-6);
        double length = 0;
        for (unsigned int row = 0; row < 3; ++row)
        {
          length += affine[4 * row + column] * affine[4 * row + column];
        }
        length = std::sqrt(length);
        for (unsigned int row = 0; row < 3; ++row)
        {
          const double lps = row < 2 ? -1.0 : 1.0;
          EXPECT_NEAR(read->GetDirection()(row, column), lps * affine[4 * row + column] / length, 1e-5)
            << "row " << row << ", column " << column;
        }
      }
      for (unsigned int row = 0; row < 3; ++row)
      {
        EXPECT_NEAR(read->GetOrigin()[row], (row < 2 ? -1.0 : 1.0) * affine[4 * row + 3], 1e-4) << "row " << row;
      }
    }
  }
}

namespace
{
// Images written by nibabel in both header versions and byte orders, plain
// and compressed, each with nibabel's own reading of its header: the file
// name, the header size, 1 for big-endian, datatype, bitpix, dim[0..7],
// pixdim[0..7], the data offset, scl_slope, scl_inter (as nibabel applies
// them: its header object keeps none once read), qform_code,
// sform_code, the quaternion and its offsets, the three affine rows,
// the spatial unit, intent_code, intent_p1..3, then the intent's name.
const char* const kNibabelHeaders = R"(
import sys, numpy as np, nibabel as nib
affine = np.array([[0.0, -1.5, 0.0, 10.25], [2.5, 0.0, 0.0, -20.5], [0.0, 0.0, 3.5, 30.125], [0, 0, 0, 1]])
for version, image, header in ((1, nib.Nifti1Image, nib.Nifti1Header), (2, nib.Nifti2Image, nib.Nifti2Header)):
    for order in ('<', '>'):
        for extension in ('.nii', '.nii.gz'):
            name = '%s/v%d%s%s' % (sys.argv[1], version, 'big' if order == '>' else 'little', extension)
            h = header(endianness=order)
            h.set_intent('t test', (12.0,), name='t of contrast')
            h.set_xyzt_units('mm', 'sec')
            img = image(np.arange(24, dtype=np.float64).reshape(4, 3, 2) * 0.37 + 1000.5, affine, header=h)
            img.set_data_dtype(np.int16)
            img.to_filename(name)
            read = nib.load(name)
            r = read.header
            fields = [r['sizeof_hdr'], int(r.endianness == '>'), r['datatype'], r['bitpix']] + list(r['dim']) + \
                list(r['pixdim']) + [read.dataobj.offset, read.dataobj.slope, read.dataobj.inter, r['qform_code'],
                r['sform_code'], r['quatern_b'], r['quatern_c'], r['quatern_d'], r['qoffset_x'], r['qoffset_y'],
                r['qoffset_z']] + list(r['srow_x']) + list(r['srow_y']) + list(r['srow_z']) + \
                [int(r['xyzt_units']) & 7, r['intent_code'], r['intent_p1'], r['intent_p2'], r['intent_p3']]
            print(name, ' '.join(repr(float(v)) for v in fields), r['intent_name'].item().decode())
)";

void ExpectSameNumber(double read, double reference, const std::string& field)
{
  if (std::isnan(reference))
  {
    EXPECT_TRUE(std::isnan(read)) << field << ": " << read;
  }
  else
  {
    EXPECT_EQ(read, reference) << field;
  }
}
} // namespace

// The header reader gives every field as nibabel reads it, in both versions
// of the format and both byte orders, from plain and compressed files.
TEST(NiftiHeaderReading, FieldsAreNibabelsInEitherVersionAndByteOrder)
{
  const std::string folder = tevra_testing::MakeScratchDir("nibabelheaders");
  int status = -1;
  const std::string printed =
    orvel::getStdoutFromCommand("/usr/bin/python3", { "-c", kNibabelHeaders, folder }, status);
  ASSERT_EQ(status, 0) << "nibabel (Debian's python3-nibabel, scripts/install-deps.sh) could not write the images";
  std::istringstream lines(printed);
  lines.imbue(std::locale::classic());
  std::string line;
  int files = 0;
  while (std::getline(lines, line))
  {
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());
    std::string file;
    fields >> file;
    SCOPED_TRACE(file);
    std::vector<double> n(48);
    for (double& value : n)
    {
      ASSERT_TRUE(fields >> value);
    }
    std::string intentName;
    std::getline(fields >> std::ws, intentName);
    ++files;

    NiftiHeader header;
    ASSERT_TRUE(ReadNiftiHeader(file, header));
    EXPECT_EQ(header.format, n[0] == 540 ? NiftiHeader::Format::Nifti2 : NiftiHeader::Format::Nifti1);
    EXPECT_TRUE(header.oneFile);
    EXPECT_EQ(header.swapped, n[1] == 1); // this machine is little-endian
    EXPECT_EQ(header.datatype, n[2]);
    EXPECT_EQ(header.bitpix, n[3]);
    for (int i = 0; i < 8; ++i)
    {
      EXPECT_EQ(header.dim[i], n[4 + i]) << "dim[" << i << "]";
      ExpectSameNumber(header.pixdim[i], n[12 + i], "pixdim[" + std::to_string(i) + "]");
    }
    EXPECT_EQ(header.voxOffset, n[20]);
    ExpectSameNumber(header.sclSlope, n[21], "scl_slope");
    ExpectSameNumber(header.sclInter, n[22], "scl_inter");
    EXPECT_TRUE(header.UsesScaling());
    EXPECT_EQ(header.qformCode, n[23]);
    EXPECT_EQ(header.sformCode, n[24]);
    for (int i = 0; i < 18; ++i)
    {
      ExpectSameNumber(header.transform[i], n[25 + i], "transform " + std::to_string(i));
    }
    EXPECT_EQ(header.spatialUnit, n[43]);
    EXPECT_EQ(header.intentCode, n[44]);
    for (int i = 0; i < 3; ++i)
    {
      ExpectSameNumber(header.intentParameters[i], n[45 + i], "intent_p" + std::to_string(i + 1));
    }
    EXPECT_EQ(header.intentName, intentName);
  }
  EXPECT_EQ(files, 8);
}
