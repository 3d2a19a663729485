// The stage files of the loaded-subject preprocessing: folders, names and
// suffixes per stage and choice, and files that cannot be written.
#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "Paths.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "OutputWritingManager.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageRegionIterator.h>

#include <filesystem>
#include <iterator>

#include <sys/stat.h>

namespace
{
using imageio_testing::Float3;
using imageio_testing::MakeIndexImage;

// One call of the writer and the paths it must and must not leave. A stage shows up as a suffix: 0
// is _susan, 1 is _n3 and 2 is _registration.
struct StageCase
{
  int stage;
  bool conventional, perfusion, dti;
  std::vector<std::string> present; // relative to the output folder
  // Files or folders: a group that was not chosen must not even get its folder.
  std::vector<std::string> absent;
};
} // namespace

// A path is the group's folder, the given name in full, the index within the list for perfusion
// and DTI, then the suffix. The name keeps its own extension, so perf.nii.gz at index 2 of stage 2
// becomes perf.nii.gz_2_registration.nii.gz.
TEST(PreprocessedImageWriting, WritesEachStageUnderItsFoldersAndSuffix)
{
  // The order is that of the image arguments: T1CE, T2Flair, T1, T2, then one name shared by all
  // perfusion images and one by all DTI images.
  const std::vector<std::string> names = { "t1ce.nii.gz", "flair.nii.gz", "t1.nii.gz",
                                           "t2.nii.gz",   "perf.nii.gz",  "dti_fa.nii.gz" };
  const std::vector<StageCase> cases = {
    { 0,
      true,
      false,
      false,
      { "/T1CE/t1ce.nii.gz_susan.nii.gz", "/T2Flair/flair.nii.gz_susan.nii.gz", "/T1/t1.nii.gz_susan.nii.gz",
        "/T2/t2.nii.gz_susan.nii.gz" },
      { "/Perfusion", "/DTI" } },
    { 2,
      false,
      true,
      false,
      { "/Perfusion/perf.nii.gz_0_registration.nii.gz", "/Perfusion/perf.nii.gz_2_registration.nii.gz" },
      { "/T1CE", "/DTI", "/Perfusion/perf.nii.gz_3_registration.nii.gz" } },
    { 1,
      false,
      false,
      true,
      { "/DTI/dti_fa.nii.gz_0_n3.nii.gz", "/DTI/dti_fa.nii.gz_1_n3.nii.gz" },
      { "/T1", "/Perfusion" } },
  };
  for (const StageCase& c : cases)
  {
    OutputWritingManager writer;
    writer.m_OutputFolder = tevra_testing::MakeScratchDir("stage" + std::to_string(c.stage));
    const auto image = [](double offset) { return MakeIndexImage<Float3>({ 4, 3, 2 }, offset); };
    // Every group gets images in every case, so a missing folder is due to the choice flags and
    // not to a lack of input. Three perfusion images also mean that index 3 must not exist.
    writer.WritePreprocessedImages<Float3>(image(1), image(2), image(3), image(4), { image(10), image(20), image(30) },
                                           { image(40), image(50) }, names, c.stage, c.conventional, c.perfusion,
                                           c.dti);
    for (const std::string& file : c.present)
    {
      EXPECT_TRUE(orvel::fileExists(writer.m_OutputFolder + file)) << c.stage << file;
    }
    for (const std::string& path : c.absent)
    {
      struct stat info;
      // stat fails for a missing file and a missing folder alike, so one check serves both kinds
      // of entry.
      EXPECT_NE(::stat((writer.m_OutputFolder + path).c_str(), &info), 0) << c.stage << path;
    }
  }
  // The third time point is the third image of the list.
  OutputWritingManager writer;
  writer.m_OutputFolder = tevra_testing::MakeScratchDir("content");
  // The offsets 10, 20 and 30 tell the time points apart, so a file written from the wrong list
  // entry would show in its pixels. The null conventional images do no harm while their flag is
  // off.
  const auto third = MakeIndexImage<Float3>({ 4, 3, 2 }, 30);
  writer.WritePreprocessedImages<Float3>(
    nullptr, nullptr, nullptr, nullptr,
    { MakeIndexImage<Float3>({ 4, 3, 2 }, 10), MakeIndexImage<Float3>({ 4, 3, 2 }, 20), third }, {}, names, 2, false,
    true, false);
  const auto read = ReadImage<Float3>(writer.m_OutputFolder + "/Perfusion/perf.nii.gz_2_registration.nii.gz");
  ASSERT_TRUE(read);
  // The last voxel of a 4 x 3 x 2 image, the one farthest from the origin.
  EXPECT_EQ(read->GetPixel({ { 3, 2, 1 } }), third->GetPixel({ { 3, 2, 1 } }));
}

// One bad file must not end the run: the single exception lists those before and after it as well.
// A null image for a chosen group counts as a failure like an unwritable path.
TEST(PreprocessedImageWriting, ReportsEveryFileThatCouldNotBeWritten)
{
  const std::vector<std::string> names = { "a.nii.gz", "b.nii.gz", "c.nii.gz", "d.nii.gz", "p.nii.gz", "x.nii.gz" };
  OutputWritingManager writer;
  writer.m_OutputFolder = tevra_testing::MakeScratchDir("missing") + "/not/there";
  const auto image = MakeIndexImage<Float3>({ 2, 2, 2 });
  try
  {
    // The null stands in the T2Flair place, so b.nii.gz has to be named although there was nothing
    // to write.
    writer.WritePreprocessedImages<Float3>(image, nullptr, image, image, {}, {}, names, 0, true, false, false);
    FAIL() << "no error";
  }
  catch (const std::runtime_error& error)
  {
    const std::string text = error.what();
    EXPECT_NE(text.find("/T1CE/a.nii.gz_susan.nii.gz"), std::string::npos) << text;
    EXPECT_NE(text.find("/T2Flair/b.nii.gz_susan.nii.gz"), std::string::npos) << text;
    EXPECT_NE(text.find("/T2/d.nii.gz_susan.nii.gz"), std::string::npos) << text;
  }
  writer.m_OutputFolder = tevra_testing::MakeScratchDir("names");
  // One name where six are needed, and below it a stage past the last one, 2, are errors of the
  // caller and have their own exception type. The folder exists and the images are good, so
  // nothing else can be the cause.
  EXPECT_THROW(
    writer.WritePreprocessedImages<Float3>(image, image, image, image, {}, {}, { "a" }, 0, true, false, false),
    std::invalid_argument);
  EXPECT_THROW(writer.WritePreprocessedImages<Float3>(image, image, image, image, {}, {}, names, 3, true, false, false),
               std::invalid_argument);
}

// A stage written again on a disk that fills part-way: each file is named
// with the writer's reason, and the files of the earlier write stay whole
// with nothing beside them.
TEST(PreprocessedImageWriting, FilesCutByAFullDiskAreNamedWithTheReasonAndTheEarlierOnesStay)
{
  const std::vector<std::string> names = { "a.nii.gz", "b.nii.gz", "c.nii.gz", "d.nii.gz", "p.nii.gz", "x.nii.gz" };
  OutputWritingManager writer;
  writer.m_OutputFolder = tevra_testing::MakeScratchDir("fulldisk");
  const auto earlier = MakeIndexImage<Float3>({ 4, 3, 2 }, 5);
  // The first write runs without a limit and leaves one good file in each of the four folders, the
  // state the failed write must preserve.
  writer.WritePreprocessedImages<Float3>(earlier, earlier, earlier, earlier, {}, {}, names, 0, true, false, false);
  // Noise compresses badly: every file is far above the limit.
  const auto noise = MakeIndexImage<Float3>({ 64, 64, 32 });
  // A fixed seed gives the same noise in each run. The unsigned product wraps at 32 bits, which is
  // well defined.
  std::uint32_t state = 3;
  for (itk::ImageRegionIterator<Float3> it(noise, noise->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    state = state * 1664525u + 1013904223u;
    // The shift leaves 24 bits, as many as a float holds exactly. With 64 x 64 x 32 = 131072
    // voxels that is some 384 KiB of noise, far over the 16 KiB allowed.
    it.Set(static_cast<float>(state >> 8));
  }
  // Declared outside the block so that the message outlives the limit. It stays empty if nothing
  // is thrown, and then the search for each path fails.
  std::string text;
  {
    // The limit is held by this object, so the block confines it to the second write and the
    // reading below runs without it.
    const tevra_testing::FileSizeLimit limit(16 * 1024);
    try
    {
      writer.WritePreprocessedImages<Float3>(noise, noise, noise, noise, {}, {}, names, 0, true, false, false);
    }
    catch (const std::runtime_error& error)
    {
      text = error.what();
    }
  }
  for (const char* file : { "/T1CE/a.nii.gz_susan.nii.gz", "/T2Flair/b.nii.gz_susan.nii.gz",
                            "/T1/c.nii.gz_susan.nii.gz", "/T2/d.nii.gz_susan.nii.gz" })
  {
    SCOPED_TRACE(file);
    const std::string path = writer.m_OutputFolder + file;
    // The line break in front means that each file starts a line of its own, with the full path
    // and then the reason.
    EXPECT_NE(text.find("\n" + path + ": the write did not complete (a full disk?)"), std::string::npos) << text;
    const auto kept = ReadImage<Float3>(path);
    ASSERT_TRUE(kept);
    // The old pixel, from offset 5, shows that the new data did not replace the file in part or in
    // whole.
    EXPECT_EQ(kept->GetPixel({ { 3, 2, 1 } }), earlier->GetPixel({ { 3, 2, 1 } }));
    const std::string folder = orvel::getFilenamePath(path, false);
    // Each folder received one file, so a count of 1 means that no partial or temporary file
    // stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
      << "something of the failed write is left in " << folder;
  }
}
