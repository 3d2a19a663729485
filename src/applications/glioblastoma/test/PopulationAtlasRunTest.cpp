// The population-atlas run: the subject list's checks, one atlas per label
// present, the files written and the images handed to the viewer.
#include "PopulationAtlasRun.h"
#include "ApplicationRunRecorders.h"
#include "GlioblastomaTestImages.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

namespace
{
using glioblastoma_testing::RecordedHelp;
using glioblastoma_testing::RecordedMessages;
using namespace glioblastoma_testing;
using namespace GlioblastomaRuns;

// Stands in for the real viewer and keeps the paths and status texts in the order they arrive, so
// tests can check the sequence as well as the content.
struct RecordedViewer : ImageViewer
{
  std::vector<std::string> loaded, status;
  void LoadImage(const std::string& path) override { loaded.push_back(path); }
  void Status(const std::string& text) override { status.push_back(text); }
};

// A file that cannot be opened gives an empty string, not an exception, so a comparison with
// expected text simply fails.
std::string readAll(const std::string& path)
{
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool exists(const std::string& path)
{
  // True only if the file can be opened for reading.
  return std::ifstream(path).good();
}

// Two regions split at x = 10 on 20 x 10 x 10 voxels; subject "left" has core
// in region 1 only, "right" in region 2 only (600 voxels each).
struct AtlasFolder
{
  // Both folders are made by the member initialisers, which run before the constructor body that
  // writes into the first. Results go to a folder of their own, apart from the inputs.
  std::string folder = tevra_testing::MakeScratchDir("atlasrun");
  std::string output = tevra_testing::MakeScratchDir("atlasout");
  std::string regions, left, right;

  AtlasFolder()
  {
    auto atlas = MakeImage({ 20, 10, 10 });
    Fill(atlas, 1, [](const Index3& i) { return i[0] < 10; });
    Fill(atlas, 2, [](const Index3& i) { return i[0] >= 10; });
    regions = WriteNifti(atlas, folder, "regions.nii.gz");
    auto first = MakeImage({ 20, 10, 10 });
    // x from 2 to 7 is 6 x 10 x 10 = 600 voxels, all on the region 1 side of the split. The other
    // subject uses voxel value 1 instead of 4, and both are expected to count fully in the
    // location features.
    Fill(first, 4, [](const Index3& i) { return i[0] >= 2 && i[0] < 8; });
    left = WriteNifti(first, folder, "left.nii.gz");
    auto second = MakeImage({ 20, 10, 10 });
    Fill(second, 1, [](const Index3& i) { return i[0] >= 12 && i[0] < 18; });
    right = WriteNifti(second, folder, "right.nii.gz");
  }

  // Writes the same list.csv on every call, so a second call replaces the first list and only the
  // latest text is on disk.
  std::string List(const std::string& text)
  {
    const std::string path = folder + "/list.csv";
    tevra_testing::WriteTextFile(path, text);
    return path;
  }
};

TEST(PopulationAtlasRun, BuildsOneAtlasPerLabelPresentAndWritesTheFeatures)
{
  AtlasFolder f;
  // Columns in another order and case, quotes and CR-LF line ends, a row whose image is missing.
  const std::string list = f.List("\"Atlas_Labels\",\"Patient_IDs\",\"Images\"\r\n3,R," + f.right + "\r\n\r\n1,L," +
                                  f.left + "\r\n1,gone," + f.folder + "/missing.nii.gz\r\n");
  PopulationAtlases atlases;
  RecordedMessages messages;
  RecordedViewer viewer;
  const std::string printed =
    imageio_testing::CaptureStdout([&] { RunPopulationAtlas(atlases, messages, viewer, list, f.regions, f.output); });

  EXPECT_TRUE(messages.errors.empty()) << (messages.errors.empty() ? "" : messages.errors[0]);
  EXPECT_EQ(messages.results, std::vector<std::string>{ "Statistical atlases and spatial location features have "
                                                        "been saved at the specified location and loaded." });
  EXPECT_EQ(viewer.status,
            std::vector<std::string>{ "Statistical atlases have been saved at the specified location and loaded." });
  // Labels 1 and 3: two atlases, named after their labels; no empty atlas for label 2.
  EXPECT_EQ(viewer.loaded,
            (std::vector<std::string>{ f.output + "/AtlasMap_0.nii.gz", f.output + "/AtlasMap_2.nii.gz", f.regions }));
  // The number in the file name is the label less one: label 1 gives AtlasMap_0 and label 3 gives
  // AtlasMap_2.
  EXPECT_FALSE(exists(f.output + "/AtlasMap_1.nii.gz"));
  const auto first = ReadImage<Image3>(f.output + "/AtlasMap_0.nii.gz", ".nii.gz", ",");
  const auto third = ReadImage<Image3>(f.output + "/AtlasMap_2.nii.gz", ".nii.gz", ",");
  ASSERT_TRUE(first && third);
  // One subject stands behind each atlas, so a voxel is either 1 or 0. x = 3 lies inside the left
  // core (2 to 7), and x = 13 inside the right one (12 to 17).
  EXPECT_EQ(At(first, { 3, 4, 4 }), 1.0f);
  EXPECT_EQ(At(first, { 13, 4, 4 }), 0.0f);
  EXPECT_EQ(At(third, { 13, 4, 4 }), 1.0f);
  EXPECT_EQ(At(third, { 3, 4, 4 }), 0.0f);

  // Rows keep the order of the list, R before L, and the row with the missing image leaves no
  // line. All 600 of R's voxels lie in region 2, hence 0 and 100.
  EXPECT_EQ(readAll(f.output + "/locationfeatures.csv"),
            "Subject ID,Location_1,Location_2\nR,0.000000,100.000000\nL,100.000000,0.000000\n");
  EXPECT_NE(printed.find("Image does not exist: " + f.folder + "/missing.nii.gz\n"), std::string::npos);
  EXPECT_NE(printed.find("Number of identified atlases: 2\n"), std::string::npos);
}

TEST(PopulationAtlasRun, AStrayLargeLabelAddsOneAtlasOnly)
{
  AtlasFolder f;
  const std::string list =
    f.List("patient_ids,images,atlas_labels\nL," + f.left + ",1\nR," + f.right + ",2000000000\n");
  PopulationAtlases atlases;
  RecordedMessages messages;
  RecordedViewer viewer;
  imageio_testing::CaptureStdout([&] { RunPopulationAtlas(atlases, messages, viewer, list, f.regions, f.output); });
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_EQ(viewer.loaded, (std::vector<std::string>{ f.output + "/AtlasMap_0.nii.gz",
                                                      f.output + "/AtlasMap_1999999999.nii.gz", f.regions }));
}

TEST(PopulationAtlasRun, RefusesBadListsAndTemplatesBeforeAnyAtlas)
{
  AtlasFolder f;
  // Passing an empty string gives a list with column names and no data rows.
  auto header = [](const std::string& rows) { return "Patient_IDs,Images,Atlas_Labels\n" + rows; };
  auto oneRegion = MakeImage({ 20, 10, 10 });
  // The fraction matters: 1.9 must not be taken as region 2, since the expected refusal says the
  // template has fewer than two regions.
  Fill(oneRegion, 1.9f, [](const Index3& i) { return i[0] < 10; });
  const std::string oneRegionFile = WriteNifti(oneRegion, f.folder, "oneregion.nii.gz");
  const std::string notAnImage = f.folder + "/notanimage.nii.gz";
  // Has an image's name but not its content, so it passes a check for existence and fails only
  // when read.
  tevra_testing::WriteTextFile(notAnImage, "text");
  struct Case
  {
    std::string list;        // the list's text; "-" for no list file at all
    std::string regionsFile; // empty for the good template
    std::string message;     // the start of the expected message
  };
  // Each row is meant to break one thing. The space before "Images" spoils that column name, "L"
  // with its image lacks the third field, 1.5 is not whole and 99999999999 exceeds 32 bits. A list
  // without rows and a list whose only image is missing end in the same message. Labels 0 and -2
  // are accepted as numbers, but neither asks for an atlas.
  const std::vector<Case> cases = {
    { "-", "", "Input Batch file passed is not a valid file, please re-check" },
    { header("L," + f.left + ",1\n"), f.folder + "/none.nii.gz",
      "Input Atlas passed is not a valid file, please re-check" },
    { "\r\n\n", "", "There is no data in the given file: " },
    { "Patient_IDs, Images,Atlas_Labels\nL," + f.left + ",1\n", "", "The first line of the given file: " },
    { header("L," + f.left + "\n"), "", "Data line 1 of the given file: " },
    { header("L," + f.left + ",1.5\n"), "", "Data line 1 of the given file: " },
    { header("L," + f.left + ",99999999999\n"), "", "Data line 1 of the given file: " },
    { header(""), "", "The given data in the .csv file does not exist." },
    { header("L," + f.folder + "/none.nii.gz,1\n"), "", "The given data in the .csv file does not exist." },
    { header("L," + f.left + ",0\nR," + f.right + ",-2\n"), "", "Please specify atleast one label for the atlases." },
    { header("L," + f.left + ",1\n"), oneRegionFile, "There should be atleast two regions in the atlas file." },
    { header("L," + f.left + ",1\n"), notAnImage, "Input Atlas passed could not be read as an image" },
  };
  for (const Case& c : cases)
  {
    // For "-" the path names a file that is never written; the other cases overwrite the shared
    // list.
    const std::string list = c.list == "-" ? f.folder + "/nolist.csv" : f.List(c.list);
    PopulationAtlases atlases;
    RecordedMessages messages;
    RecordedViewer viewer;
    // A new output folder for each case, so an atlas found at the end could only come from that
    // case.
    const std::string output = tevra_testing::MakeScratchDir("atlasout");
    imageio_testing::CaptureStdout(
      [&]
      {
        imageio_testing::CaptureStderr(
          [&] {
            RunPopulationAtlas(atlases, messages, viewer, list, c.regionsFile.empty() ? f.regions : c.regionsFile,
                               output);
          });
      });
    ASSERT_EQ(messages.errors.size(), 1u) << c.message;
    // rfind with position 0 tests for a prefix, so the path or reason after the fixed words is
    // left open.
    EXPECT_EQ(messages.errors[0].rfind(c.message, 0), 0u) << messages.errors[0];
    EXPECT_TRUE(messages.results.empty());
    EXPECT_TRUE(viewer.loaded.empty()) << c.message;
    EXPECT_FALSE(exists(output + "/AtlasMap_0.nii.gz"));
  }
}

// A subject list that cannot be copied into the output folder is refused with
// the reason the copy stopped, naming the file it could not make.
TEST(PopulationAtlasRun, AListThatCannotBeCopiedSaysWhy)
{
  AtlasFolder f;
  const std::string list = f.List("Patient_IDs,Images,Atlas_Labels\nL," + f.left + ",1\n");
  // This last folder is never created, which is what makes the copy fail with "No such file or
  // directory".
  const std::string output = tevra_testing::MakeScratchDir("atlasout") + "/missing";
  PopulationAtlases atlases;
  RecordedMessages messages;
  RecordedViewer viewer;
  imageio_testing::CaptureStderr([&] { RunPopulationAtlas(atlases, messages, viewer, list, f.regions, output); });
  ASSERT_EQ(messages.errors.size(), 1u);
  const std::string& error = messages.errors[0];
  const std::string start =
    "The subject list could not be copied into the output directory: The file '" + output + "/";
  const std::string end = "_dos2unix.csv' could not be created: No such file or directory.";
  EXPECT_EQ(error.rfind(start, 0), 0u) << error;
  // The length is tested first because the subtraction is unsigned: for a shorter message it would
  // wrap to a huge position and compare would throw.
  EXPECT_TRUE(error.size() > end.size() && error.compare(error.size() - end.size(), end.size(), end) == 0) << error;
  EXPECT_TRUE(viewer.loaded.empty());
}

// Files of this process can grow to `bytes` only while the object lives; a write past it fails
// (EFBIG) instead of ending the process.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    // Comes before the limit is lowered, since the default action of SIGXFSZ ends the process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the saved values keeps the hard limit as it was. Only the soft limit drops, so
    // the destructor can raise it again without special rights.
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    // The limit is lifted before the old handler returns, so no write can meet the low limit with
    // the default action in force.
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

private:
  rlimit m_saved{};
  void (*m_handler)(int) = nullptr;
};

TEST(PopulationAtlasRun, AFeatureTableCutShortIsAnErrorNotASuccess)
{
  AtlasFolder f;
  // 2000 regions, one per voxel: the table's lines are about 20 kB each, the atlases far smaller.
  auto atlas = MakeImage({ 20, 10, 10 });
  // Numbers the voxels from 1 without gaps or repeats: (0, 1, 0) gets 21 and (19, 9, 9) gets 1 +
  // 19 + 180 + 1800 = 2000.
  for (long z = 0; z < 10; ++z)
    for (long y = 0; y < 10; ++y)
      for (long x = 0; x < 20; ++x)
        Set(atlas, { x, y, z }, static_cast<float>(1 + x + 20 * y + 200 * z));
  const std::string regions = WriteNifti(atlas, f.folder, "manyregions.nii.gz");
  const std::string list =
    f.List("Patient_IDs,Images,Atlas_Labels\nL," + f.left + ",1\nR," + f.right + ",1\n");
  PopulationAtlases atlases;
  RecordedMessages messages;
  RecordedViewer viewer;
  {
    // 16384 bytes is less than one line of the table. The template and the list are already
    // written, and the block ends the limit before the checks, so it applies to this run alone.
    FileSizeLimit limit(16 * 1024);
    imageio_testing::CaptureStdout([&] { RunPopulationAtlas(atlases, messages, viewer, list, regions, f.output); });
  }
  // The atlases were written whole and shown; the table was not.
  ASSERT_EQ(viewer.loaded.size(), 2u) << (messages.errors.empty() ? "" : messages.errors[0]);
  // The two images loaded are the single atlas, as both subjects carry label 1, and the template.
  // Even so, neither a success text nor a status may follow.
  EXPECT_TRUE(messages.results.empty());
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{ "The location features could not be written to " + f.output +
                                      "/locationfeatures.csv" });
  EXPECT_TRUE(viewer.status.empty());
}

TEST(PopulationAtlasRun, SegmentationOnAnotherGridEndsInTheAtlasError)
{
  AtlasFolder f;
  // Half as wide as the 20 x 10 x 10 template and the left subject, with which it shares label 1.
  const std::string other = WriteNifti(MakeImage({ 10, 10, 10 }), f.folder, "other.nii.gz");
  const std::string list = f.List("Patient_IDs,Images,Atlas_Labels\nL," + f.left + ",1\nO," + other + ",1\n");
  PopulationAtlases atlases;
  RecordedMessages messages;
  RecordedViewer viewer;
  imageio_testing::CaptureStdout([&] { RunPopulationAtlas(atlases, messages, viewer, list, f.regions, f.output); });
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{ "Error in calculating statistical atlases for the given set of subjects." });
  // The left subject alone would have been usable, but one mismatch ends the run before anything
  // is shown.
  EXPECT_TRUE(viewer.loaded.empty());
}
} // namespace
