// Writing an image as a DICOM series: the folder reads back through the series
// reader as the same voxels (clamped to 16 bits), spacing, origin and
// direction, whatever the orientation; a missing folder is an error.
#include "DicomSeriesReader.h"
#include "DicomSeriesWriter.h"
#include "ImageFixtures.h"

#include "EntryCreationWatch.h"
#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "ScratchHome.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>
#include <vnl/algo/vnl_determinant.h>

using namespace imageio_testing;

namespace
{
class DicomWriting : public ::testing::TestWithParam<std::string>
{
};

TEST_P(DicomWriting, SeriesReadsBackWithTheImageGeometryAndVoxels)
{
  const std::string orientation = GetParam();
  const Direction3 direction = orientation == "oblique" ? ObliqueDirection() : DirectionOf(orientation);
  // Values -300 ... 133 plus one above and one below the 16-bit range.
  auto image = MakeIndexImage<Float3>({ 5, 4, 3 }, -300.0, { 0.5, 0.75, 2.5 }, { -12.0, 30.5, 7.25 }, &direction);
  image->SetPixel({ { 4, 3, 2 } }, 40000.0f);
  image->SetPixel({ { 0, 0, 0 } }, -40000.0f);
  image->SetPixel({ { 1, 0, 0 } }, 12.75f);
  const std::string folder = tevra_testing::MakeScratchDir("dicom-write-" + orientation);

  const auto files = WriteShortDicomSeries(image, folder, "image");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], folder + "/image_0001.dcm");
  for (const auto& file : files)
  {
    EXPECT_TRUE(orvel::isFile(file)) << file;
  }

  DicomSeriesReader reader;
  reader.SetDirectoryPath(folder);
  const auto read = reader.ReadDicomSeries<itk::Image<short, 3>>();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), image->GetLargestPossibleRegion().GetSize());
  // A left-handed grid comes back with its slices reversed: the third
  // direction turned round, the origin at the last slice.
  const bool leftHanded = vnl_determinant(direction.GetVnlMatrix()) < 0;
  Float3::PointType origin = image->GetOrigin();
  Direction3 expectedDirection = direction;
  if (leftHanded)
  {
    image->TransformIndexToPhysicalPoint({ { 0, 0, 2 } }, origin);
    for (int i = 0; i < 3; ++i)
    {
      expectedDirection[i][2] = -direction[i][2];
    }
  }
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(read->GetSpacing()[i], image->GetSpacing()[i], 1e-4) << i;
    EXPECT_NEAR(read->GetOrigin()[i], origin[i], 1e-4) << i;
    for (int j = 0; j < 3; ++j)
    {
      EXPECT_NEAR(read->GetDirection()[i][j], expectedDirection[i][j], 1e-5) << i << "," << j;
    }
  }
  // Every voxel at its physical point, clamped to 16 bits.
  itk::ImageRegionConstIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Float3::PointType point;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), point);
    itk::Image<short, 3>::IndexType there;
    ASSERT_TRUE(read->TransformPhysicalPointToIndex(point, there)) << it.GetIndex();
    const float value = it.Get();
    const short expected = value > 32767.0f ? 32767 : value < -32768.0f ? -32768 : static_cast<short>(value);
    EXPECT_EQ(read->GetPixel(there), expected) << it.GetIndex();
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, DicomWriting, ::testing::Values("RAI", "LPS", "ASL", "oblique"));

TEST(DicomWritingFaults, MissingFolderOrImageIsAnError)
{
  const std::string folder = tevra_testing::MakeScratchDir("dicom-write-faults");
  const auto image = MakeIndexImage<Float3>({ 2, 2, 2 });
  EXPECT_THROW(WriteShortDicomSeries(image, folder + "/missing", "image"), std::runtime_error);
  EXPECT_THROW(WriteShortDicomSeries(nullptr, folder, "image"), std::runtime_error);
  EXPECT_FALSE(orvel::isFile(folder + "/missing/image_0001.dcm"));
}

// A series that a limit on file sizes would cut: refused before a byte is
// written (the DICOM library ends the process when its stream fails inside a
// slice), with the reason in words, and the folder holds what it held
// before, no slice of the new series and no working folder.
TEST(DicomWritingFaults, ASeriesAFileSizeLimitWouldCutIsRefusedAndTheFolderStaysAsItWas)
{
  const std::string folder = tevra_testing::MakeScratchDir("dicom-full-disk");
  // An earlier series of the same name (two slices) and a file of the user's.
  ASSERT_EQ(WriteShortDicomSeries(MakeIndexImage<Float3>({ 4, 4, 2 }), folder, "image").size(), 2u);
  std::ofstream(folder + "/notes.txt") << "kept\n";
  const auto before = orvel::filesInDirectory(folder, false);
  const auto earlier = tevra_testing::ReadTextFile(folder + "/image_0001.dcm");
  // 128 x 128 slices of 32 KiB voxels each: the limit would cut the first.
  std::string reason;
  {
    const tevra_testing::FileSizeLimit limit(16 * 1024);
    try
    {
      WriteShortDicomSeries(MakeIndexImage<Float3>({ 128, 128, 6 }), folder, "image");
    }
    catch (const std::runtime_error& error)
    {
      reason = error.what();
    }
  }
  EXPECT_EQ(reason, "the series was not written: files are limited to 16384 bytes here, and each slice needs about " +
                      std::to_string(2 * 128 * 128 + 16 * 1024) + ".");
  auto after = orvel::filesInDirectory(folder, false);
  std::sort(after.begin(), after.end());
  auto expected = before;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/image_0001.dcm"), earlier);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3)
    << "a working folder was left";
}
// The names in a folder, sorted.
std::vector<std::string> SortedFiles(const std::string& folder)
{
  auto names = orvel::filesInDirectory(folder, false);
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills while a real-sized series is being written (the check
// of the free space before the first byte passed): the write fails with the
// reason, naming the folder, instead of ending the process, and the folder
// holds what it held, the earlier series byte for byte, and nothing else.
TEST(DicomWritingFaults, ADiskThatFillsDuringTheWriteGivesTheReasonAndTheFolderStaysAsItWas)
{
  const std::string folder = tevra_testing::MakeScratchDir("dicom-filling-disk");
  ASSERT_EQ(WriteShortDicomSeries(MakeIndexImage<Float3>({ 8, 8, 3 }), folder, "image").size(), 3u);
  std::ofstream(folder + "/notes.txt") << "kept\n";
  // A head-sized series of 2.5 mm slices, each slice's values its own.
  const auto image = MakeIndexImage<Float3>({ 256, 256, 160 }, -1000.0, { 0.9, 0.9, 2.5 });
  const std::string expected = "the series could not be written completely into the folder '" + folder +
                               "' (the disk is full): no slice of it was put there.";
  // The limit takes hold once the write has made its working folder; should
  // the whole series have been written before it did (a machine so loaded
  // that the watching thread never ran), the write is made again.
  bool cut = false;
  for (int attempt = 0; attempt < 3 && !cut; ++attempt)
  {
    const auto before = SortedFiles(folder);
    std::vector<std::string> earlier;
    for (const std::string& name : before)
    {
      earlier.push_back(tevra_testing::ReadTextFile(folder + "/" + name));
    }
    std::string reason;
    std::vector<std::string> written;
    {
      std::unique_ptr<tevra_testing::FileSizeLimit> limit;
      const tevra_testing::EntryCreationWatch watch(
        folder, orvel::kStagingPrefix, [&limit] { limit = std::make_unique<tevra_testing::FileSizeLimit>(64 * 1024); });
      ASSERT_TRUE(watch.Watching());
      try
      {
        written = WriteShortDicomSeries(image, folder, "image");
      }
      catch (const std::runtime_error& error)
      {
        reason = error.what();
      }
    }
    cut = !reason.empty();
    if (!cut)
    {
      // Reported as written: then every slice is there whole.
      ASSERT_EQ(written.size(), 160u);
      for (const std::string& file : written)
      {
        ASSERT_GE(orvel::getFileSize(file), 2 * 256 * 256) << file << " was cut, yet the write was reported as done";
      }
      continue;
    }
    EXPECT_EQ(reason, expected);
    EXPECT_EQ(SortedFiles(folder), before);
    for (std::size_t i = 0; i < before.size(); ++i)
    {
      EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/" + before[i]), earlier[i]) << before[i];
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(before.size()))
      << "a working folder was left";
  }
  EXPECT_TRUE(cut) << "the limit never took hold during a write";
}
} // namespace
