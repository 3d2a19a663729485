// A CT gantry tilted while scanning writes a sheared stack: the slices step
// along the table, not along their normal, so each slice lies shifted in its
// plane from the one below. An image grid cannot hold that; read as a
// straight volume it comes out too tall with every slice's shift lost. Such
// a series is refused with the tilt named, and a straight one beside it
// still reads as dcm2niix reads it.
#include "DicomPeerReading.h"
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace imageio_testing;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Twelve CT slices of 40 x 32 voxels, 2.5 mm apart along the table.
DicomSeriesSpec TwelveSlices()
{
  DicomSeriesSpec spec;
  spec.columns = 40;
  spec.rows = 32;
  spec.slices = 12;
  spec.sliceSpacing = 2.5;
  spec.valueOffset = -1000;
  return spec;
}

std::string Position(double x, double y, double z)
{
  return NumberText::Shortest(x) + "\\" + NumberText::Shortest(y) + "\\" + NumberText::Shortest(z);
}
} // namespace

TEST(DicomGantryTilt, ShearedStacksAreRefusedNamingTheTilt)
{
  struct Case
  {
    std::string label;
    double degrees;
    std::string orientation;
    // Where slice i lies (mm).
    std::function<std::string(const DicomSeriesSpec&, unsigned int)> position;
    std::string found;
  };
  const double tan20 = std::tan(20.0 * kPi / 180.0);
  const double cos15 = std::cos(15.0 * kPi / 180.0);
  const double sin15 = std::sin(15.0 * kPi / 180.0);
  const std::vector<Case> cases = {
    // Axial slices, each 2.5 mm higher and 2.5 tan 20 mm further back: slice
    // 9 lies 8.2 mm behind the first.
    { "positions stepping outside the normal", 20.0, "1\\0\\0\\0\\1\\0",
      [tan20](const DicomSeriesSpec& spec, unsigned int i)
      { return Position(spec.origin[0], spec.origin[1] + 2.5 * tan20 * i, spec.origin[2] + 2.5 * i); },
      "its slices do not lie straight above each other: 'slice_11.dcm' lies 10.01 mm beside 'slice_0.dcm' in their "
      "plane, 27.5 mm above it, so the stack leans 20\u00b0 from the normal of its slices (as a tilted CT gantry "
      "writes it)" },
    // Slices tilted 15 degrees about x, positions along z as the table moves:
    // 2.415 mm apart along their normal, not 2.5.
    { "a tilted orientation with positions along the table", 15.0,
      "1\\0\\0\\0\\" + NumberText::Shortest(cos15) + "\\" + NumberText::Shortest(sin15),
      [](const DicomSeriesSpec& spec, unsigned int i)
      { return Position(spec.origin[0], spec.origin[1], spec.origin[2] + 2.5 * i); },
      "so the stack leans 15\u00b0 from the normal of its slices" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("tilt");
    const DicomSeriesSpec spec = TwelveSlices();
    const std::vector<std::string> files = WriteDicomSeries(folder, spec);
    for (unsigned int i = 0; i < files.size(); ++i)
    {
      ChangeDicomElement(files[i], 0x0020, 0x0037, "DS", c.orientation);
      ChangeDicomElement(files[i], 0x0020, 0x0032, "DS", c.position(spec, i));
      ChangeDicomElement(files[i], 0x0018, 0x1120, "DS", NumberText::Shortest(c.degrees));
    }
    Float3::Pointer fromFolder;
    Float3::Pointer fromFile;
    const std::string report = ReadFailure(
      [&]
      {
        fromFolder = ReadImage<Float3>(folder);
        fromFile = ReadImage<Float3>(files[4]);
      });
    EXPECT_FALSE(fromFolder) << "read at " << fromFolder->GetSpacing();
    EXPECT_FALSE(fromFile);
    const std::string problem = SeriesRefusal(folder, files[4]);
    EXPECT_NE(problem.find("The DICOM series " + spec.seriesUID + " in '" + folder + "' cannot be read as a volume"),
              std::string::npos)
      << problem;
    EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
    EXPECT_NE(problem.find("Preprocessing > DICOM to NIfTI (dcm2niix) resamples a tilted one"), std::string::npos)
      << problem;
    EXPECT_NE(report.find(c.found), std::string::npos) << report;
  }
}

// Straight stacks still read, oblique ones too, as dcm2niix places them; a
// stack whose positions were written with two decimals does not lean.
TEST(DicomGantryTilt, StraightStacksReadAsTheConverterReadsThem)
{
  ASSERT_TRUE(orvel::isFile(Dcm2niixProgram())) << "dcm2niix is not installed (scripts/install-deps.sh)";
  const double cos15 = std::cos(15.0 * kPi / 180.0);
  const double sin15 = std::sin(15.0 * kPi / 180.0);
  for (const bool tiltedPlane : { false, true })
  {
    SCOPED_TRACE(tiltedPlane ? "slices tilted 15 degrees, stepping along their normal" : "axial slices");
    const std::string folder = tevra_testing::MakeScratchDir("straight");
    const DicomSeriesSpec spec = TwelveSlices();
    const std::vector<std::string> files = WriteDicomSeries(folder, spec);
    for (unsigned int i = 0; tiltedPlane && i < files.size(); ++i)
    {
      char position[96];
      // The normal of rows (1, 0, 0) and columns (0, cos 15, sin 15) is
      // (0, -sin 15, cos 15); two decimals as many scanners write them.
      std::snprintf(position, sizeof(position), "%.2f\\%.2f\\%.2f", spec.origin[0],
                    spec.origin[1] - 2.5 * sin15 * i, spec.origin[2] + 2.5 * cos15 * i);
      ChangeDicomElement(files[i], 0x0020, 0x0037, "DS",
                         "1\\0\\0\\0\\" + NumberText::Shortest(cos15) + "\\" + NumberText::Shortest(sin15));
      ChangeDicomElement(files[i], 0x0020, 0x0032, "DS", position);
    }
    EXPECT_EQ(SeriesRefusal(folder), "");
    const auto image = ReadImage<Float3>(folder);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->GetSpacing()[2], 2.5, 0.01);
    const auto peer = ConvertedByDcm2niix(folder);
    ASSERT_TRUE(peer);
    // Positions of two decimals place a slice up to 0.005 mm off: a tenth of
    // a voxel is room enough, a voxel misplaced is not.
    EXPECT_TRUE(SameVoxelsInTheWorld(*image, *peer, 0.1));
  }
}
