// Image files that a full disk or an interrupted copy left behind: a write
// that cannot complete must answer false and leave the earlier file as it
// was, and a NIfTI file cut short must be refused instead of read as a whole
// image with part of it empty.
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "NiftiFileCheck.h"

#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

using namespace imageio_testing;

namespace
{
using tevra_testing::FileSizeLimit;

float FirstVoxel(const Float3::Pointer& image)
{
  return image ? image->GetPixel({ { 0, 0, 0 } }) : -1.0f;
}

TEST(ImageFileFaults, AWriteCutByAFullDiskFailsAndKeepsTheEarlierFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("fullwrite");
  const auto earlier = MakeIndexImage<Float3>({ 4, 4, 4 }, 7);
  // 64 x 64 x 32 floats: 512 KiB of voxels holding noise, so even the
  // compressed file stays far above the limit.
  const auto larger = MakeIndexImage<Float3>({ 64, 64, 32 }, 0.25);
  std::uint32_t state = 12345;
  float* voxel = larger->GetBufferPointer();
  for (std::size_t i = 1; i < larger->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    state = state * 1664525u + 1013904223u;
    voxel[i] = static_cast<float>(state >> 8);
  }
  for (const std::string extension : { ".nii", ".nii.gz", ".mha", ".nrrd" })
  {
    SCOPED_TRACE(extension);
    const std::string file = folder + "/image" + extension;
    ASSERT_TRUE(WriteImageFile<Float3>(earlier, file));
    bool written = true;
    std::string report;
    {
      const FileSizeLimit limit(16 * 1024);
      report = CaptureStderr([&] { written = WriteImageFile<Float3>(larger, file); });
    }
    EXPECT_FALSE(written);
    EXPECT_NE(report.find("Error occurred while trying to write the image '" + file + "'"), std::string::npos)
      << report;
    const auto kept = ReadImage<Float3>(file);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetLargestPossibleRegion().GetSize()[0], 4u);
    EXPECT_EQ(FirstVoxel(kept), 7.0f);
    // Nothing of the failed write is left beside the file.
    EXPECT_EQ(orvel::filesInDirectory(folder, false).size(), 1u) << extension;
    for (const std::string& name : orvel::filesInDirectory(folder, true))
    {
      ::unlink(name.c_str());
    }
  }
}

TEST(ImageFileFaults, TwoFileFormatsArriveWholeUnderTheTargetsName)
{
  const std::string folder = tevra_testing::MakeScratchDir("twofiles");
  const auto image = MakeIndexImage<Float3>({ 5, 4, 3 });
  for (const std::string extension : { ".mhd", ".hdr", ".nhdr" })
  {
    SCOPED_TRACE(extension);
    ASSERT_TRUE(WriteImageFile<Float3>(image, folder + "/pair" + extension));
    const auto read = ReadImage<Float3>(folder + "/pair" + extension);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetPixel({ { 4, 3, 2 } }), image->GetPixel({ { 4, 3, 2 } }));
  }
  for (const std::string& name : orvel::filesInDirectory(folder, false))
  {
    EXPECT_EQ(name.rfind("pair.", 0), 0u) << name;
  }
}

TEST(ImageFileFaults, CutNiftiFilesAreRefusedWithAMessage)
{
  const std::string folder = tevra_testing::MakeScratchDir("cutnifti");
  const auto image = MakeIndexImage<Float3>({ 16, 16, 8 });
  for (const std::string extension : { ".nii", ".nii.gz" })
  {
    const std::string whole = folder + "/whole" + extension;
    ASSERT_TRUE(WriteImageFile<Float3>(image, whole));
    EXPECT_EQ(NiftiFileProblem(whole), "");
    const std::string bytes = tevra_testing::ReadTextFile(whole);
    // Cut inside the header, just after it, in the middle and one byte short.
    for (const std::size_t length : { std::size_t(100), std::size_t(360), bytes.size() / 2, bytes.size() - 1 })
    {
      SCOPED_TRACE(extension + " cut to " + std::to_string(length));
      const std::string cut = folder + "/cut" + extension;
      tevra_testing::WriteTextFile(cut, bytes.substr(0, length));
      EXPECT_NE(NiftiFileProblem(cut), "");
      Float3::Pointer read;
      const std::string report = CaptureStderr([&] { read = ReadImage<Float3>(cut); });
      EXPECT_FALSE(read);
      EXPECT_NE(report.find(cut), std::string::npos) << report;
    }
  }
  // Extra bytes after the data (padding, a NIfTI extension) do no harm.
  tevra_testing::WriteTextFile(folder + "/padded.nii", tevra_testing::ReadTextFile(folder + "/whole.nii") + "pad");
  EXPECT_EQ(NiftiFileProblem(folder + "/padded.nii"), "");
  EXPECT_TRUE(ReadImage<Float3>(folder + "/padded.nii"));
}
} // namespace
