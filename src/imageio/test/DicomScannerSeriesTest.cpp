// DICOM folders as scanners write them (written here, slice by slice: see
// DicomTestCorpus.h), read through the program's reader and compared with
// dcm2niix on the same folder: each layout either loads with the voxels and
// world geometry dcm2niix gives, or is refused with a text naming the slice
// and the value that stand in the way.
#include "DicomSeriesFiles.h"
#include "DicomSeriesSummary.h"
#include "DicomTestCorpus.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace dicom_corpus;
using imageio_testing::SeriesRefusal;

namespace
{
struct LoadedCase
{
  std::string label;
  SeriesLayout layout;
  int datatype;    // what dcm2niix stores
  float sclSlope;  // and its scaling (0: none written, or 1)
  float sclInter;
};

SeriesLayout Rescaled()
{
  SeriesLayout layout;
  layout.description = "T1 rescaled";
  layout.rescale = true;
  layout.slope = 0.5;
  layout.intercept = -100.0;
  return layout;
}

SeriesLayout EightBits()
{
  SeriesLayout layout;
  layout.description = "T1 8-bit";
  layout.pixel = StoredPixel::UInt8;
  layout.valueScale = 0.25;
  return layout;
}

SeriesLayout Sagittal()
{
  SeriesLayout layout;
  layout.description = "T1 sagittal";
  layout.orientation = kSagittal;
  layout.columns = 40; // along y
  layout.rows = 44;    // down z
  layout.slices = 12;  // right to left
  layout.sliceSpacing = 3.0;
  layout.origin = { -18.0, -20.0, 30.0 };
  return layout;
}

// Reads the folder and each of three of its files, and compares each read
// with dcm2niix's only volume.
void ExpectLoadedLikeDcm2niix(const std::string& folder, const WrittenSeries& written, const LoadedCase& c)
{
  const ReferenceConversion reference = ConvertWithDcm2niix(folder);
  ASSERT_EQ(reference.status, 0) << reference.output;
  ASSERT_EQ(reference.volumes.size(), 1u) << reference.output;
  const ReferenceVolume& volume = reference.volumes.front();
  EXPECT_EQ(volume.datatype, c.datatype);
  if (c.sclSlope != 0.0f)
  {
    EXPECT_FLOAT_EQ(volume.sclSlope, c.sclSlope);
    EXPECT_FLOAT_EQ(volume.sclInter, c.sclInter);
  }
  for (const std::string& path : { folder, written.files.front(), written.files[written.files.size() / 2],
                                   written.files.back() })
  {
    SCOPED_TRACE(path);
    Float3::Pointer image;
    const std::string report =
      imageio_testing::CaptureStdout([&] { imageio_testing::ReadFailure([&] { image = ReadImage<Float3>(path); }); });
    ASSERT_TRUE(image) << report;
    EXPECT_EQ(DifferenceFromReference(*image, *volume.image), "");
  }
}
} // namespace

// A sound axial series (the writer's own check against dcm2niix), a sagittal
// one, a fractional rescale and 8-bit voxels all load as dcm2niix converts
// them; the rescaled values are real numbers (x.5 among them).
TEST(DicomScannerSeries, SoundRescaledAndEightBitSeriesLoadAsDcm2niixConvertsThem)
{
  const std::vector<LoadedCase> cases = {
    { "axial int16", SeriesLayout(), 4, 0.0f, 0.0f },
    { "sagittal", Sagittal(), 4, 0.0f, 0.0f },
    { "rescale slope 0.5 intercept -100", Rescaled(), 4, 0.5f, -100.0f },
    { "8-bit", EightBits(), 2, 0.0f, 0.0f },
  };
  for (const LoadedCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("series");
    const WrittenSeries written = WriteSeries(folder, c.layout);
    ExpectLoadedLikeDcm2niix(folder, written, c);
    EXPECT_EQ(SeriesRefusal(folder), "");
  }

  // The rescaled values keep their halves: an odd stored value gives x.5.
  const std::string folder = tevra_testing::MakeScratchDir("halves");
  WriteSeries(folder, Rescaled());
  const Float3::Pointer image = ReadImage<Float3>(folder);
  ASSERT_TRUE(image);
  std::size_t halves = 0;
  const float* voxels = image->GetBufferPointer();
  for (std::size_t i = 0; i < image->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    halves += std::fabs(voxels[i] - std::floor(voxels[i]) - 0.5f) < 1e-4f;
  }
  EXPECT_GT(halves, image->GetLargestPossibleRegion().GetNumberOfPixels() / 4);
}

// An image of whole numbers cannot hold the rescaled values: refused with the
// slope, never cut.
TEST(DicomScannerSeries, RescaledValuesAreNotCutIntoWholeNumbers)
{
  const std::string folder = tevra_testing::MakeScratchDir("whole");
  const WrittenSeries written = WriteSeries(folder, Rescaled());
  itk::Image<int, 3>::Pointer image;
  const std::string report =
    imageio_testing::ReadFailure([&] { image = ReadImage<itk::Image<int, 3>>(written.files[2]); });
  EXPECT_FALSE(image);
  EXPECT_NE(report.find("The DICOM file '" + written.files.front() + "' holds values with fractions (its Rescale "
                        "Slope is 0.5 and its Rescale Intercept -100)"),
            std::string::npos)
    << report;
}

// Two series of one head in one folder: each file gives its own series,
// as dcm2niix converts it; the folder lists both with number, description
// and size.
TEST(DicomScannerSeries, EachFileOfAFolderOfTwoSeriesGivesItsOwnSeries)
{
  const std::string folder = tevra_testing::MakeScratchDir("two");
  SeriesLayout axial;
  axial.prefix = "ax";
  axial.seriesNumber = 5;
  SeriesLayout sagittal = Sagittal();
  sagittal.prefix = "sag";
  sagittal.seriesNumber = 6;
  const WrittenSeries axialFiles = WriteSeries(folder, axial);
  sagittal.studyUID = axialFiles.studyUID;
  const WrittenSeries sagittalFiles = WriteSeries(folder, sagittal);

  const ReferenceConversion reference = ConvertWithDcm2niix(folder);
  ASSERT_EQ(reference.volumes.size(), 2u) << reference.output;
  // dcm2niix names its files after the series number.
  const ReferenceVolume& axialVolume = reference.volumes[0];
  const ReferenceVolume& sagittalVolume = reference.volumes[1];
  ASSERT_NE(axialVolume.file.find("series5"), std::string::npos);
  ASSERT_NE(sagittalVolume.file.find("series6"), std::string::npos);
  for (const std::string& file : { sagittalFiles.files[0], sagittalFiles.files[7] })
  {
    const Float3::Pointer image = ReadImage<Float3>(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(DifferenceFromReference(*image, *sagittalVolume.image), "");
  }
  const Float3::Pointer image = ReadImage<Float3>(axialFiles.files[3]);
  ASSERT_TRUE(image);
  EXPECT_EQ(DifferenceFromReference(*image, *axialVolume.image), "");

  const std::vector<DicomSeriesSummary> listed = SummariseDicomFolderSeries(folder);
  ASSERT_EQ(listed.size(), 2u);
  std::vector<std::string> texts;
  for (const DicomSeriesSummary& series : listed)
  {
    EXPECT_EQ(series.problem, "");
    texts.push_back(DicomSeriesSummaryText(series));
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{ "series 5 'T1 axial', MR, 48 x 40 x 10 voxels",
                                              "series 6 'T1 sagittal', MR, 40 x 44 x 12 voxels" }));
}

// One slice that the reader would place wrongly refuses its whole series,
// naming the slice and the value, through the folder, the slice and any
// other file. (dcm2niix converts the first two silently, as if the slice
// were sound.)
TEST(DicomScannerSeries, ASliceWithoutPlaceOrOfAnotherSpacingOrSizeRefusesItsSeries)
{
  struct RefusedCase
  {
    std::string label;
    std::function<void(SliceHeader&)> adjust;
    std::string reason;
  };
  const std::vector<RefusedCase> cases = {
    { "no Image Position (Patient)", [](SliceHeader& slice) { slice.writePosition = slice.index != 3; },
      "its slice 'slice_0004.dcm' has no Image Position (Patient) (0020,0032), so its place in the volume is unknown "
      "(the other 9 slices give theirs)." },
    { "another Pixel Spacing",
      [](SliceHeader& slice)
      {
        if (slice.index == 6)
        {
          slice.rowSpacing = 0.5;
          slice.columnSpacing = 0.5;
        }
      },
      "its slice 'slice_0007.dcm' has a Pixel Spacing (0028,0030) of '0.5\\0.5' mm where the other 9 slices have a "
      "Pixel Spacing (0028,0030) of '1\\1' mm" },
    { "half the rows",
      [](SliceHeader& slice)
      {
        if (slice.index == 4)
        {
          slice.rows /= 2;
        }
      },
      "its slice 'slice_0005.dcm' has 20 rows and 48 columns (Rows (0028,0010), Columns (0028,0011)) where the other "
      "9 slices have 40 rows and 48 columns" },
    { "half the columns",
      [](SliceHeader& slice)
      {
        if (slice.index == 0)
        {
          slice.columns /= 2;
        }
      },
      "its slice 'slice_0001.dcm' has 40 rows and 24 columns" },
  };
  for (const RefusedCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("refused");
    SeriesLayout layout;
    layout.adjust = c.adjust;
    const WrittenSeries written = WriteSeries(folder, layout);
    const std::string expected =
      "The DICOM series " + written.seriesUID + " in '" + folder + "' cannot be read as a volume: " + c.reason;
    for (const std::string& path : { folder, written.files[0], written.files[3], written.files[4], written.files[6] })
    {
      SCOPED_TRACE(path);
      Float3::Pointer image;
      const std::string report =
        imageio_testing::CaptureStdout([&] { imageio_testing::ReadFailure([&] { image = ReadImage<Float3>(path); }); });
      EXPECT_FALSE(image);
      const std::string member = orvel::isDir(path) ? std::string() : path;
      EXPECT_NE(SeriesRefusal(folder, member).find(expected), std::string::npos)
        << SeriesRefusal(folder, member);
    }
    const std::vector<DicomSeriesSummary> listed = SummariseDicomFolderSeries(folder);
    ASSERT_FALSE(listed.empty());
    for (const DicomSeriesSummary& series : listed)
    {
      EXPECT_NE(series.problem.find(expected), std::string::npos) << series.problem;
    }
  }
}
