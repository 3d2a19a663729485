// A volume saved under a DICOM file name (".dcm", one multi-frame file):
// whatever its voxel type, the file is written and an independent reader
// (dcm2niix) finds every voxel at its physical point with the same value,
// exactly for whole numbers that 16 bits hold and within half a stored step
// for fractions; values a DICOM file cannot hold are refused before anything
// is written, with the voxel type and what to do.
#include "DicomPeerReading.h"
#include "DicomStoredScale.h"
#include "ImageFixtures.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace imageio_testing;

namespace
{
// 64 x 48 x 12 voxels of 0.9 x 0.9 x 2.5 mm at an origin off zero; each voxel
// holds value(x, y, z, noise), the noise a linear congruential sequence in
// [0, 1).
template <typename TPixel>
typename itk::Image<TPixel, 3>::Pointer
VolumeOf(const std::function<double(int, int, int, double)>& value)
{
  using Image = itk::Image<TPixel, 3>;
  auto image = Image::New();
  image->SetRegions(typename Image::SizeType{ { 64, 48, 12 } });
  const double spacing[3] = { 0.9, 0.9, 2.5 };
  const double origin[3] = { -28.35, 11.7, -40.0 };
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  std::uint32_t state = 2024;
  for (itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    state = state * 1664525u + 1013904223u;
    const auto index = it.GetIndex();
    it.Set(static_cast<TPixel>(value(static_cast<int>(index[0]), static_cast<int>(index[1]),
                                     static_cast<int>(index[2]), (state >> 8) / 16777216.0)));
  }
  return image;
}

// The image written as "<folder>/image.dcm", converted by dcm2niix and
// compared; tolerance computed from the image's own values.
template <typename TPixel>
void ExpectWrittenAndReadBack(const typename itk::Image<TPixel, 3>::Pointer& image, double tolerance)
{
  using Image = itk::Image<TPixel, 3>;
  const std::string folder = tevra_testing::MakeScratchDir("dicom-file");
  const std::string file = folder + "/image.dcm";
  try
  {
    WriteImageFileOrThrow<Image>(image, file);
  }
  catch (const ImageWriteError& error)
  {
    FAIL() << error.what();
  }
  ASSERT_EQ(orvel::filesInDirectory(folder, false), std::vector<std::string>{ "image.dcm" });
  const Float3::Pointer converted = ConvertedByDcm2niix(folder);
  ASSERT_TRUE(converted) << "dcm2niix made no image of " << file;
  EXPECT_TRUE(SameValuesInTheWorld(*image, *converted, tolerance));
}

// Half the step of 65536 values spread from the smallest to the largest
// value, plus what dcm2niix's single-precision slope and intercept lose.
template <class TImage>
double HalfStoredStep(const TImage& image)
{
  const auto* voxel = image.GetBufferPointer();
  const auto voxels = image.GetLargestPossibleRegion().GetNumberOfPixels();
  const auto [low, high] = std::minmax_element(voxel, voxel + voxels);
  const double step = (static_cast<double>(*high) - static_cast<double>(*low)) / 65535.0;
  return 0.5 * step + 1e-6 * std::max(std::fabs(*low), std::fabs(*high));
}

TEST(DicomFileWriting, EveryVoxelTypeIsWrittenAndReadsBackAsTheSameValues)
{
  {
    SCOPED_TRACE("16-bit signed, CT numbers from -1024 (air) to about 1900 (bone)");
    const auto image = VolumeOf<short>([](int x, int y, int z, double noise)
                                       { return -1024 + 21 * x + 7 * y + 13 * z + std::floor(40 * noise); });
    ExpectWrittenAndReadBack<short>(image, 0.0);
  }
  {
    SCOPED_TRACE("32-bit floating point with fractions, negative and positive");
    const auto image = VolumeOf<float>([](int x, int y, int z, double noise)
                                       { return -3.75 + 0.125 * x - 0.0625 * y + 1.5 * z + noise; });
    ExpectWrittenAndReadBack<float>(image, HalfStoredStep(*image));
  }
  {
    SCOPED_TRACE("32-bit floating point holding whole CT numbers, as a scan read into the program");
    const auto image = VolumeOf<float>([](int x, int y, int z, double noise)
                                       { return -1000 + 30 * x + 11 * y - 5 * z + std::floor(20 * noise); });
    ExpectWrittenAndReadBack<float>(image, 0.0);
  }
  {
    SCOPED_TRACE("64-bit floating point with fractions");
    const auto image =
      VolumeOf<double>([](int x, int y, int z, double noise) { return 1e3 * noise + 0.001 * x * y - z; });
    ExpectWrittenAndReadBack<double>(image, HalfStoredStep(*image));
  }
  {
    SCOPED_TRACE("32-bit signed labels");
    const auto image = VolumeOf<int>([](int x, int, int z, double) { return (x / 8) * 100 - z * 1000; });
    ExpectWrittenAndReadBack<int>(image, 0.0);
  }
  {
    SCOPED_TRACE("8-bit signed");
    const auto image = VolumeOf<char>([](int x, int y, int, double noise)
                                      { return -100 + x + y + std::floor(30 * noise); });
    ExpectWrittenAndReadBack<char>(image, 0.0);
  }
  {
    SCOPED_TRACE("8-bit unsigned, written as before");
    const auto image =
      VolumeOf<unsigned char>([](int x, int y, int z, double noise) { return 3 * x + y + z + std::floor(20 * noise); });
    ExpectWrittenAndReadBack<unsigned char>(image, 0.0);
  }
}

// The scale's texts fit a DICOM decimal string (16 characters) and, read as
// numbers, still reach from the smallest value to the largest within the
// 65536 stored values, with a step no coarser than the range needs: also for
// narrow ranges far from zero and for tiny values, where rounding the texts
// could push a value out of the stored range.
TEST(DicomFileWriting, TheRescaleTextsHoldTheWholeRange)
{
  const double ranges[][2] = { { -3.75, 20.9 },          { 1000.000123456, 1000.000987654 }, { -1.5e-7, 2.25e-6 },
                               { -98765.4321, 123456.7 }, { 0.1, 0.1000001 },                { -2.5e9, 2.5e9 } };
  for (const auto& range : ranges)
  {
    SCOPED_TRACE(std::to_string(range[0]) + " to " + std::to_string(range[1]));
    const DicomStoredScale scale = ChooseDicomStoredScale(range[0], range[1], false, true, "32-bit floating-point");
    ASSERT_EQ(scale.problem, "");
    EXPECT_LE(scale.slopeText.size(), 16u);
    EXPECT_LE(scale.interceptText.size(), 16u);
    EXPECT_EQ(std::stod(scale.slopeText), scale.slope);
    EXPECT_EQ(std::stod(scale.interceptText), scale.intercept);
    // Stored values of the smallest and the largest value, rounded.
    EXPECT_GE(std::lround((range[0] - scale.intercept) / scale.slope), 0);
    EXPECT_LE(std::lround((range[1] - scale.intercept) / scale.slope), 65535);
    // The intercept's text may lie below the smallest value by its last digit
    // (at most a billionth of the value).
    EXPECT_LE(scale.slope, (range[1] - range[0] + 1e-9 * std::fabs(range[0])) / 65535.0 * (1 + 1e-6));
  }
  // Whole numbers: exact, from the smallest.
  const DicomStoredScale whole = ChooseDicomStoredScale(-1024, 3071, true, true, "16-bit signed integer");
  EXPECT_EQ(whole.problem, "");
  EXPECT_EQ(whole.slopeText, "1");
  EXPECT_EQ(whole.interceptText, "-1024");
  EXPECT_EQ(ChooseDicomStoredScale(-32768, 32767, true, true, "16-bit signed integer").problem, "");
  EXPECT_NE(ChooseDicomStoredScale(-32768, 32768, true, true, "32-bit signed integer").problem, "");
}

// Values a 16-bit DICOM file cannot hold are refused before anything is
// written: the reason names the voxel type and says to save as NIfTI, and an
// earlier file stays as it was, alone.
TEST(DicomFileWriting, ValuesADicomFileCannotHoldAreRefusedBeforeWriting)
{
  const std::string folder = tevra_testing::MakeScratchDir("dicom-file-refused");
  const std::string file = folder + "/image.dcm";
  WriteImageFileOrThrow<itk::Image<unsigned char, 3>>(
    VolumeOf<unsigned char>([](int x, int, int, double) { return x; }), file);
  const std::string earlier = tevra_testing::ReadTextFile(file);
  struct Case
  {
    std::string name;
    std::function<std::string()> write; // the reason given
    std::string voxelType;
  };
  // The reason, marked when the error does not say it was a refusal.
  const auto reasonOf = [](const std::function<void()>& write)
  {
    try
    {
      write();
    }
    catch (const ImageWriteError& error)
    {
      return error.Refused() ? error.Reason() : "(not refused) " + error.Reason();
    }
    return std::string("(written)");
  };
  const std::vector<Case> cases = {
    { "whole numbers over more than 65536 values",
      [&]
      {
        const auto wide = VolumeOf<int>([](int x, int y, int z, double) { return x * 1000 + y * 100 + z * 5000; });
        return reasonOf([&] { WriteImageFileOrThrow<itk::Image<int, 3>>(wide, file); });
      },
      "32-bit signed integer" },
    { "a value that is not a number",
      [&]
      {
        auto holed = VolumeOf<float>([](int x, int, int, double noise) { return x + noise; });
        holed->GetBufferPointer()[777] = std::numeric_limits<float>::quiet_NaN();
        return reasonOf([&] { WriteImageFileOrThrow<itk::Image<float, 3>>(holed, file); });
      },
      "32-bit floating-point" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string reason = c.write();
    EXPECT_NE(reason.find(c.voxelType + " voxels"), std::string::npos) << reason;
    EXPECT_NE(reason.find("save it as NIfTI"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("ITK"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("(not refused)"), std::string::npos) << reason;
    EXPECT_EQ(tevra_testing::ReadTextFile(file), earlier);
    EXPECT_EQ(orvel::filesInDirectory(folder, false), std::vector<std::string>{ "image.dcm" });
  }
}
} // namespace
