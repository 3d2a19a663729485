// A DICOM series is read as a volume only when its slices make one: every
// slice present and readable, parallel, at distinct positions evenly spaced
// along their normal. Otherwise it is refused with a text naming the series,
// the slices and the spacing found, never read stretched or with a gap.
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <gdcmUIDGenerator.h>

#include <cstdio>
#include <functional>

using namespace imageio_testing;

namespace
{
// Eight CT slices of 32 x 24 voxels, 2.5 mm apart along z.
DicomSeriesSpec EightSlices()
{
  DicomSeriesSpec spec;
  spec.columns = 32;
  spec.rows = 24;
  spec.slices = 8;
  spec.sliceSpacing = 2.5;
  spec.valueOffset = -1000;
  return spec;
}

// Moves a slice along z to the position given (mm), as its header says.
void PlaceSlice(const std::string& file, const DicomSeriesSpec& spec, double z)
{
  ChangeDicomElement(file, 0x0020, 0x0032, "DS",
                     NumberText::Shortest(spec.origin[0]) + "\\" + NumberText::Shortest(spec.origin[1]) + "\\" +
                       NumberText::Shortest(z));
}
} // namespace

TEST(DicomSeriesCheck, SlicesMissingDoubledOrOutOfPlaceRefuseTheSeriesNamingThem)
{
  const DicomSeriesSpec spec = EightSlices();
  struct Case
  {
    std::string label;
    std::function<void(const std::vector<std::string>&)> damage;
    std::string found; // in the refusal
  };
  const std::vector<Case> cases = {
    { "a slice missing", [](const std::vector<std::string>& files) { std::remove(files[3].c_str()); },
      "its 7 slices are not evenly spaced along their normal (most lie 2.5 mm apart; 5 mm between 'slice_2.dcm' "
      "and 'slice_4.dcm')" },
    { "a slice doubled",
      [](const std::vector<std::string>& files)
      {
        const std::string copy = files[3].substr(0, files[3].size() - 4) + "b.dcm";
        tevra_testing::WriteTextFile(copy, tevra_testing::ReadTextFile(files[3]));
        ChangeDicomElement(copy, 0x0008, 0x0018, "UI", gdcm::UIDGenerator().Generate());
      },
      "lie at the same position" },
    { "a slice out of place", [&](const std::vector<std::string>& files) { PlaceSlice(files[5], spec, 30 + 13.5); },
      "3.5 mm between 'slice_4.dcm' and 'slice_5.dcm'; 1.5 mm between 'slice_5.dcm' and 'slice_6.dcm')" },
    { "uneven spacing",
      [&](const std::vector<std::string>& files)
      {
        for (std::size_t i = 5; i < files.size(); ++i)
        {
          PlaceSlice(files[i], spec, 30 + 10 + 3.0 * static_cast<double>(i - 4));
        }
      },
      "(most lie 2.5 mm apart; 3 mm between 'slice_4.dcm' and 'slice_5.dcm'; 3 mm between 'slice_5.dcm' and "
      "'slice_6.dcm'; 3 mm between 'slice_6.dcm' and 'slice_7.dcm')" },
    { "a slice tilted",
      [](const std::vector<std::string>& files)
      { ChangeDicomElement(files[2], 0x0020, 0x0037, "DS", "1\\0\\0\\0\\0.9848\\0.1736"); },
      "its slices are not parallel ('slice_0.dcm' and 'slice_2.dcm' differ in their Image Orientation (Patient))" },
    { "a slice cut inside its pixel data",
      [](const std::vector<std::string>& files)
      {
        const std::string bytes = tevra_testing::ReadTextFile(files[4]);
        tevra_testing::WriteTextFile(files[4], bytes.substr(0, bytes.size() - 100));
      },
      "is not read: its file 'slice_4.dcm' is damaged (the file ends inside its pixel data: it holds 1436 of the "
      "1536 bytes their element declares; it is cut short)" },
    { "a slice whose pixels do not decode",
      [](const std::vector<std::string>& files) { MakePixelDataUndecodable(files[6]); },
      "is not read: its file 'slice_6.dcm' is damaged (GDCM cannot decode its pixel data" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("series");
    const std::vector<std::string> files = WriteDicomSeries(folder, spec);
    c.damage(files);
    Float3::Pointer fromFolder;
    Float3::Pointer fromFile;
    const std::string report = ReadFailure(
      [&]
      {
        fromFolder = ReadImage<Float3>(folder);
        fromFile = ReadImage<Float3>(files[0]);
      });
    EXPECT_FALSE(fromFolder);
    EXPECT_FALSE(fromFile);
    const std::string problem = SeriesRefusal(folder);
    EXPECT_NE(problem.find("The DICOM series " + spec.seriesUID), std::string::npos) << problem;
    EXPECT_NE(problem.find("'" + folder + "'"), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
    EXPECT_NE(report.find(c.found), std::string::npos) << report;
  }
}

// Sound series read whole with the spacing of their positions, also when the
// positions are written with two decimals only (steps of 0.62 and 0.63 mm
// for slices 0.625 mm apart), and a series beside a refused one still reads.
TEST(DicomSeriesCheck, SoundSeriesReadWholeWithTheirSpacing)
{
  const std::string folder = tevra_testing::MakeScratchDir("sound");
  DicomSeriesSpec spec = EightSlices();
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);
  auto image = ReadImage<Float3>(folder);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 8u);
  EXPECT_NEAR(image->GetSpacing()[2], 2.5, 1e-6);
  EXPECT_EQ(SeriesRefusal(folder), "");

  const std::string rounded = tevra_testing::MakeScratchDir("rounded");
  spec.sliceSpacing = 0.625;
  const std::vector<std::string> thin = WriteDicomSeries(rounded, spec);
  for (std::size_t i = 0; i < thin.size(); ++i)
  {
    char z[32];
    std::snprintf(z, sizeof(z), "%.2f", spec.origin[2] + 0.625 * static_cast<double>(i));
    PlaceSlice(thin[i], spec, std::stod(z));
  }
  EXPECT_EQ(SeriesRefusal(rounded), "");
  image = ReadImage<Float3>(rounded);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 8u);

  // A second series in the folder with a slice missing: refused when asked
  // for by one of its files; the first still reads.
  DicomSeriesSpec other = EightSlices();
  other.seriesUID = "1.2.826.0.1.3680043.2.1125.7.1.2";
  other.seriesNumber = 2;
  other.filePrefix = "other";
  const std::vector<std::string> gap = WriteDicomSeries(folder, other);
  std::remove(gap[5].c_str());
  // The read's own reason names the gap, as the check does.
  const std::string reason = ReadFailure([&] { ReadImage<Float3>(gap[0]); });
  EXPECT_NE(reason.find("5 mm between 'other_4.dcm' and 'other_6.dcm'"), std::string::npos) << reason;
  EXPECT_NE(SeriesRefusal(folder, gap[0]).find("5 mm between 'other_4.dcm' and 'other_6.dcm'"), std::string::npos);
  image = ReadImage<Float3>(files[3]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 8u);
}
