// Image files that a full disk or an interrupted copy left behind: a write
// that cannot complete must answer false and leave the earlier file as it
// was, and a NIfTI file cut short must be refused instead of read as a whole
// image with part of it empty.
#include "DerivedImageWriting.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "NiftiFileCheck.h"
#include "WrittenImageFiles.h"

#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

using namespace imageio_testing;

namespace
{
using tevra_testing::FileSizeLimit;

// An index image whose voxels after the first hold noise (a linear
// congruential sequence), which compresses badly.
Float3::Pointer NoiseImage(const std::vector<itk::SizeValueType>& size, double offset)
{
  const auto image = MakeIndexImage<Float3>(size, offset);
  std::uint32_t state = 12345;
  float* voxel = image->GetBufferPointer();
  for (std::size_t i = 1; i < image->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    state = state * 1664525u + 1013904223u;
    voxel[i] = static_cast<float>(state >> 8);
  }
  return image;
}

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
  const auto larger = NoiseImage({ 64, 64, 32 }, 0.25);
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

// A volume saved under a DICOM file name (ITK's writer makes one multi-frame
// file; 8- and 16-bit unsigned voxels are written as they are): it reads back through ITK's own
// DICOM reader as the same voxels; cut by a full disk it fails with the
// reason instead of ending the process (GDCM's file stream does when it fails
// part-way), and the earlier file stays as it was, alone.
template <class TPixel>
void ExpectDicomFileWrittenWholeOrNotAtAll(const std::string& folder)
{
  using Image = itk::Image<TPixel, 3>;
  const std::string file = folder + "/image.dcm";
  // 64 x 64 x 32 voxels of 2.5 mm slices, each voxel its own value.
  auto image = Image::New();
  image->SetRegions(typename Image::SizeType{ { 64, 64, 32 } });
  const double spacing[3] = { 0.9, 0.9, 2.5 };
  image->SetSpacing(spacing);
  image->Allocate();
  std::uint32_t state = 99;
  for (itk::ImageRegionIterator<Image> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    state = state * 1664525u + 1013904223u;
    it.Set(static_cast<TPixel>(state >> 16));
  }
  WriteImageFileOrThrow<Image>(image, file);
  auto reader = itk::ImageFileReader<Image>::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileName(file);
  reader->Update();
  const typename Image::Pointer back = reader->GetOutput();
  ASSERT_EQ(back->GetLargestPossibleRegion().GetSize(), image->GetLargestPossibleRegion().GetSize());
  const auto voxels = image->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(std::equal(image->GetBufferPointer(), image->GetBufferPointer() + voxels, back->GetBufferPointer()));

  const std::string earlier = tevra_testing::ReadTextFile(file);
  std::string reason;
  {
    const FileSizeLimit limit(16 * 1024);
    try
    {
      WriteImageFileOrThrow<Image>(back, file);
    }
    catch (const ImageWriteError& error)
    {
      reason = error.Reason();
    }
  }
  EXPECT_EQ(reason, "the write did not complete (the disk is full).");
  EXPECT_EQ(tevra_testing::ReadTextFile(file), earlier);
  EXPECT_EQ(orvel::filesInDirectory(folder, false), std::vector<std::string>{ "image.dcm" });
}

// The bytes a writer gives through memory reach the file whole, and the
// write ends once the writer is done, even while another holder (a program
// started meanwhile) keeps the pipe's writing end open.
TEST(ImageFileFaults, AWriteThroughMemoryEndsWhenTheWriterIsDone)
{
  const std::string file = tevra_testing::MakeScratchDir("through-memory") + "/bytes.dcm";
  std::string text;
  for (int i = 0; i < 300000; ++i)
  {
    text += static_cast<char>('a' + i % 23);
  }
  int held = -1;
  const std::string problem = imageio_detail::WriteThroughMemory(file,
                                                                 [&](const std::string& path)
                                                                 {
                                                                   std::ofstream out(path, std::ios::binary);
                                                                   out << text;
                                                                   out.close();
                                                                   held = ::open(path.c_str(), O_WRONLY);
                                                                 });
  EXPECT_GE(held, 0);
  ::close(held);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(tevra_testing::ReadTextFile(file), text);
}

TEST(ImageFileFaults, AVolumeSavedUnderADicomNameIsWrittenWholeOrNotAtAll)
{
  {
    SCOPED_TRACE("8-bit");
    ExpectDicomFileWrittenWholeOrNotAtAll<unsigned char>(tevra_testing::MakeScratchDir("dicom-file-8"));
  }
  {
    SCOPED_TRACE("16-bit");
    ExpectDicomFileWrittenWholeOrNotAtAll<unsigned short>(tevra_testing::MakeScratchDir("dicom-file-16"));
  }
  {
    // Written as 16-bit values with a rescale intercept and slope.
    SCOPED_TRACE("floating-point");
    ExpectDicomFileWrittenWholeOrNotAtAll<float>(tevra_testing::MakeScratchDir("dicom-file-float"));
  }
}

// Every throwing writer cut short by a full disk throws ImageWriteError with
// the file and a reason a user can act on (no library's own text), and
// leaves the earlier file as it was with nothing beside it.
TEST(ImageFileFaults, EveryThrowingWriterCutByAFullDiskSaysWhyAndKeepsTheEarlierFile)
{
  using Int3 = itk::Image<int, 3>;
  const std::string folder = tevra_testing::MakeScratchDir("fullthrow");
  const std::string sources = tevra_testing::MakeScratchDir("fullthrow-sources");
  const std::string source = sources + "/source.nii.gz";
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 64, 64, 32 }), source));
  const auto noise = NoiseImage({ 64, 64, 32 }, 0.25);
  // Labels 0 ... 255 in noise: whole numbers, so the derived writer keeps
  // them as they are and the file stays far above the limit.
  const auto labels = Int3::New();
  labels->SetRegions(noise->GetLargestPossibleRegion());
  labels->Allocate();
  std::uint32_t state = 99;
  for (itk::ImageRegionIterator<Int3> it(labels, labels->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    state = state * 1664525u + 1013904223u;
    it.Set(static_cast<int>(state >> 24));
  }
  NiftiIntent intent;
  intent.code = 1002;
  intent.name = "labels";
  struct Case
  {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  const Case cases[] = {
    { "plain", [&](const std::string& file) { WriteImageFileOrThrow<Float3>(noise, file); } },
    { "derived", [&](const std::string& file) { WriteDerivedImageFileOrThrow(noise, file, source); } },
    { "on a grid", [&](const std::string& file) { WriteImageFileOnGridOfOrThrow<Int3>(labels, file, source); } },
    { "on a grid with an intent",
      [&](const std::string& file) { WriteImageFileOnGridOfOrThrow<Int3>(labels, file, source, intent); } },
    { "at a compression level",
      [&](const std::string& file) { WriteImageFileAtCompressionLevelOrThrow<Int3>(labels, file, 1); } },
  };
  for (const Case& c : cases)
  {
    for (const std::string extension : { ".nii.gz", ".nii" })
    {
      SCOPED_TRACE(std::string(c.name) + " " + extension);
      const std::string file = folder + "/image" + extension;
      const std::string earlier = "an earlier file\n";
      std::ofstream(file) << earlier;
      std::string reason, fileName;
      {
        const FileSizeLimit limit(16 * 1024);
        CaptureStderr(
          [&]
          {
            try
            {
              c.write(file);
            }
            catch (const ImageWriteError& error)
            {
              reason = error.Reason();
              fileName = error.FileName();
            }
          });
      }
      EXPECT_EQ(fileName, file);
      EXPECT_NE(reason.find("(a full disk?)"), std::string::npos) << reason;
      for (const char* internal : { "itk", ".cxx", ".hxx", "ExceptionObject", ".tevra-writing-" })
      {
        EXPECT_EQ(reason.find(internal), std::string::npos) << reason;
      }
      std::ifstream kept(file);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
      EXPECT_EQ(orvel::filesInDirectory(folder, false), std::vector<std::string>{ "image" + extension });
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "a staging folder was left";
      ::unlink(file.c_str());
    }
  }
}

// The staging folders beside a target, by name.
std::vector<std::string> StagingFolders(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".tevra-writing-", 0) == 0)
    {
      names.push_back(name);
    }
  }
  return names;
}

// Writes of a real-sized image (160 slices of 256 x 256 noise, 40 MB of
// voxels) killed part-way leave their staging folders; the next write into
// the folder removes them, and the earlier file stays whole throughout.
TEST(ImageFileFaults, WhatAKilledWriteLeftGoesWithTheNextWrite)
{
  const std::string folder = tevra_testing::MakeScratchDir("killedwrite");
  const auto large = NoiseImage({ 256, 256, 160 }, 0.5);
  const auto small = MakeIndexImage<Float3>({ 6, 5, 4 }, 3);
  ASSERT_TRUE(WriteImageFile<Float3>(small, folder + "/scan.nii.gz"));
  for (int kill = 0; kill < 3; ++kill)
  {
    const pid_t child = ::fork();
    if (child == 0)
    {
      ::_exit(WriteImageFile<Float3>(large, folder + "/scan.nii.gz") ? 0 : 3);
    }
    // Killed while its staging folder (named with its process) is there:
    // the write is under way.
    const auto childWrites = [&folder, child]
    {
      for (const std::string& name : StagingFolders(folder))
      {
        if (name.find("-" + std::to_string(child) + "-") != std::string::npos)
        {
          return true;
        }
      }
      return false;
    };
    for (int wait = 0; wait < 1000 && !childWrites(); ++wait)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * kill));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before the kill, status " << status << ", "
                                     << StagingFolders(folder).size() << " staging folders";
  }
  // Each write removed what the write killed before it had left.
  EXPECT_EQ(StagingFolders(folder).size(), 1u) << "the last killed write left its folder";
  const auto kept = ReadImage<Float3>(folder + "/scan.nii.gz");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetPixel({ { 5, 4, 3 } }), small->GetPixel({ { 5, 4, 3 } })) << "the earlier file stays whole";

  ASSERT_TRUE(WriteImageFile<Float3>(small, folder + "/other.nii.gz"));
  EXPECT_EQ(StagingFolders(folder), std::vector<std::string>{});
  EXPECT_TRUE(ReadImage<Float3>(folder + "/other.nii.gz"));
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
      const std::string report = ReadFailure([&] { read = ReadImage<Float3>(cut); });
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
