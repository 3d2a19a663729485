// Enhanced (multi-frame) DICOM files place each frame in its functional
// groups: a frame's position, orientation, pixel spacing and rescale. The
// frames are checked like the slices of a series (missing, doubled,
// misplaced, unevenly spaced or leaning frames refuse the file, naming the
// frame), and a sound file is read on the grid its frames give, frames
// stored out of order sorted by position and each frame scaled by its own
// slope, as dcm2niix reads it, never at GDCM's fallback of 1 mm.
#include "DicomPeerReading.h"
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>

using namespace imageio_testing;

namespace
{
using Vector3 = std::array<double, 3>;

// An enhanced MR file as scanners write it: frames of columns x rows
// voxels of a smooth head-like blob with noise, pixel spacing in the shared
// functional groups, each frame's position in its own.
struct EnhancedSpec
{
  unsigned int columns = 40;
  unsigned int rows = 32;
  unsigned int frames = 10;
  double rowSpacing = 0.8;    // mm between rows
  double columnSpacing = 0.9; // mm between columns
  double frameSpacing = 2.5;  // mm between frames along the normal
  Vector3 origin{ -18.0, -12.5, 40.0 };
  // Rows and columns turned 20 degrees about z, then 10 degrees about x.
  std::array<double, 6> orientation{ 0.9396926, 0.3420201, 0.0, -0.3368241, 0.9254166, 0.1736482 };
  // Each frame's position (mm, in storage order); empty: evenly spaced along
  // the normal from the origin.
  std::vector<Vector3> positions;
  // Frames whose functional groups give no position.
  std::vector<unsigned int> withoutPosition;
  bool pixelSpacingGiven = true;
  // Items of the per-frame functional groups; 0: one per frame.
  unsigned int perFrameItems = 0;
  // Each frame's Rescale Slope (its Pixel Value Transformation, intercept 0)
  // in storage order; empty: none.
  std::vector<double> slopes;
};

Vector3 Normal(const std::array<double, 6>& c)
{
  return { c[1] * c[5] - c[2] * c[4], c[2] * c[3] - c[0] * c[5], c[0] * c[4] - c[1] * c[3] };
}

Vector3 Along(const EnhancedSpec& spec, double millimetres)
{
  const Vector3 n = Normal(spec.orientation);
  return { spec.origin[0] + millimetres * n[0], spec.origin[1] + millimetres * n[1],
           spec.origin[2] + millimetres * n[2] };
}

std::vector<Vector3> EvenPositions(const EnhancedSpec& spec)
{
  std::vector<Vector3> positions;
  for (unsigned int f = 0; f < spec.frames; ++f)
  {
    positions.push_back(Along(spec, spec.frameSpacing * f));
  }
  return positions;
}

std::string Decimals(const double* values, std::size_t count)
{
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
  {
    text += (i == 0 ? "" : "\\") + NumberText::Shortest(values[i]);
  }
  return text;
}

gdcm::DataElement Element(std::uint16_t group, std::uint16_t element, const gdcm::VR& vr, std::string value)
{
  if (value.size() % 2 != 0)
  {
    value += vr == gdcm::VR::UI ? '\0' : ' ';
  }
  gdcm::DataElement entry(gdcm::Tag(group, element));
  entry.SetVR(vr);
  entry.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
  return entry;
}

gdcm::DataElement UnsignedShort(std::uint16_t element, std::uint16_t value)
{
  gdcm::DataElement entry(gdcm::Tag(0x0028, element));
  entry.SetVR(gdcm::VR::US);
  entry.SetByteValue(reinterpret_cast<const char*>(&value), 2);
  return entry;
}

// A sequence element of items, each holding the given elements.
gdcm::DataElement Sequence(std::uint16_t group, std::uint16_t element, const std::vector<gdcm::DataSet>& items)
{
  gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
  sequence->SetLengthToUndefined();
  for (const gdcm::DataSet& content : items)
  {
    gdcm::Item item;
    item.SetVLToUndefined();
    item.SetNestedDataSet(content);
    sequence->AddItem(item);
  }
  gdcm::DataElement entry(gdcm::Tag(group, element));
  entry.SetVR(gdcm::VR::SQ);
  entry.SetValue(*sequence);
  entry.SetVLToUndefined();
  return entry;
}

gdcm::DataSet Holding(const std::vector<gdcm::DataElement>& elements)
{
  gdcm::DataSet set;
  for (const gdcm::DataElement& element : elements)
  {
    set.Insert(element);
  }
  return set;
}

// The voxel values: a blob of "tissue" about 600 with a darker core, noise
// of about 20 and exact zeros outside the head, as a brain scan holds them.
std::vector<std::int16_t> Voxels(const EnhancedSpec& spec)
{
  std::mt19937 random(58);
  std::normal_distribution<double> noise(0.0, 20.0);
  std::vector<std::int16_t> voxels;
  for (unsigned int f = 0; f < spec.frames; ++f)
  {
    for (unsigned int y = 0; y < spec.rows; ++y)
    {
      for (unsigned int x = 0; x < spec.columns; ++x)
      {
        const double dx = (x - spec.columns / 2.0) / (spec.columns * 0.4);
        const double dy = (y - spec.rows / 2.0) / (spec.rows * 0.4);
        const double dz = (f - spec.frames / 2.0) / (spec.frames * 0.6);
        const double r = dx * dx + dy * dy + dz * dz;
        voxels.push_back(r > 1.0 ? 0 : static_cast<std::int16_t>(std::lround(600.0 - 250.0 * (r < 0.2) + noise(random))));
      }
    }
  }
  return voxels;
}

void WriteEnhanced(const std::string& file, const EnhancedSpec& spec)
{
  gdcm::UIDGenerator uids;
  gdcm::Writer writer;
  gdcm::DataSet& dataSet = writer.GetFile().GetDataSet();
  dataSet.Insert(Element(0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.4.1")); // enhanced MR
  dataSet.Insert(Element(0x0008, 0x0018, gdcm::VR::UI, uids.Generate()));
  dataSet.Insert(Element(0x0008, 0x0060, gdcm::VR::CS, "MR"));
  dataSet.Insert(Element(0x0008, 0x0070, gdcm::VR::LO, "Fixture"));
  dataSet.Insert(Element(0x0010, 0x0010, gdcm::VR::PN, "Fixture^Frames"));
  dataSet.Insert(Element(0x0010, 0x0020, gdcm::VR::LO, "58"));
  dataSet.Insert(Element(0x0020, 0x000d, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.58.1"));
  dataSet.Insert(Element(0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.58.1.4"));
  dataSet.Insert(Element(0x0020, 0x0011, gdcm::VR::IS, "4"));
  dataSet.Insert(Element(0x0020, 0x0013, gdcm::VR::IS, "1"));
  dataSet.Insert(UnsignedShort(0x0002, 1));
  dataSet.Insert(Element(0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2"));
  dataSet.Insert(Element(0x0028, 0x0008, gdcm::VR::IS, std::to_string(spec.frames)));
  dataSet.Insert(UnsignedShort(0x0010, static_cast<std::uint16_t>(spec.rows)));
  dataSet.Insert(UnsignedShort(0x0011, static_cast<std::uint16_t>(spec.columns)));
  dataSet.Insert(UnsignedShort(0x0100, 16));
  dataSet.Insert(UnsignedShort(0x0101, 16));
  dataSet.Insert(UnsignedShort(0x0102, 15));
  dataSet.Insert(UnsignedShort(0x0103, 1));

  std::vector<gdcm::DataElement> shared{ Sequence(
    0x0020, 0x9116, { Holding({ Element(0x0020, 0x0037, gdcm::VR::DS, Decimals(spec.orientation.data(), 6)) }) }) };
  if (spec.pixelSpacingGiven)
  {
    const double spacing[2] = { spec.rowSpacing, spec.columnSpacing };
    shared.push_back(Sequence(0x0028, 0x9110,
                              { Holding({ Element(0x0028, 0x0030, gdcm::VR::DS, Decimals(spacing, 2)),
                                          Element(0x0018, 0x0050, gdcm::VR::DS, "2.5") }) }));
  }
  dataSet.Insert(Sequence(0x5200, 0x9229, { Holding(shared) }));

  const std::vector<Vector3> positions = spec.positions.empty() ? EvenPositions(spec) : spec.positions;
  std::vector<gdcm::DataSet> perFrame;
  const unsigned int items = spec.perFrameItems == 0 ? spec.frames : spec.perFrameItems;
  for (unsigned int f = 0; f < items; ++f)
  {
    std::vector<gdcm::DataElement> groups;
    if (std::find(spec.withoutPosition.begin(), spec.withoutPosition.end(), f + 1) == spec.withoutPosition.end())
    {
      groups.push_back(Sequence(0x0020, 0x9113,
                                { Holding({ Element(0x0020, 0x0032, gdcm::VR::DS, Decimals(positions[f].data(), 3)) }) }));
    }
    if (!spec.slopes.empty())
    {
      groups.push_back(Sequence(0x0028, 0x9145,
                                { Holding({ Element(0x0028, 0x1052, gdcm::VR::DS, "0"),
                                            Element(0x0028, 0x1053, gdcm::VR::DS, NumberText::Shortest(spec.slopes[f])),
                                            Element(0x0028, 0x1054, gdcm::VR::LO, "US") }) }));
    }
    perFrame.push_back(Holding(groups));
  }
  dataSet.Insert(Sequence(0x5200, 0x9230, perFrame));

  const std::vector<std::int16_t> voxels = Voxels(spec);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetVR(gdcm::VR::OW);
  pixels.SetByteValue(reinterpret_cast<const char*>(voxels.data()),
                      static_cast<std::uint32_t>(voxels.size() * sizeof(std::int16_t)));
  dataSet.Insert(pixels);

  writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write()) << file;
}
// The file "enhanced.dcm" written in a new folder of its own.
std::string WriteEnhancedInFolderOfItsOwn(const EnhancedSpec& spec)
{
  const std::string file = tevra_testing::MakeScratchDir("frames") + "/enhanced.dcm";
  WriteEnhanced(file, spec);
  return file;
}
} // namespace

// A sound enhanced file: read with the spacing its functional groups give
// (0.9 mm between columns, 0.8 mm between rows, 2.5 mm between frames) and
// the voxels at the world places dcm2niix gives them.
TEST(DicomFrames, SoundEnhancedFileReadsOnItsFramesGridAsTheConverterReadsIt)
{
  ASSERT_TRUE(orvel::isFile(Dcm2niixProgram())) << "dcm2niix is not installed (scripts/install-deps.sh)";
  const std::string folder = tevra_testing::MakeScratchDir("enhanced");
  const EnhancedSpec spec;
  const std::string file = folder + "/enhanced.dcm";
  WriteEnhanced(file, spec);

  EXPECT_EQ(SeriesRefusal(folder, file), "");
  const auto image = ReadImage<Float3>(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 40, 32, 10 } }));
  EXPECT_NEAR(image->GetSpacing()[0], 0.9, 1e-6);
  EXPECT_NEAR(image->GetSpacing()[1], 0.8, 1e-6);
  EXPECT_NEAR(image->GetSpacing()[2], 2.5, 1e-4);
  // The last frame's first voxel where its header puts it (ITK's world is
  // DICOM's patient space).
  Float3::PointType corner;
  image->TransformIndexToPhysicalPoint({ { 0, 0, 9 } }, corner);
  const Vector3 last = Along(spec, 2.5 * 9);
  for (unsigned int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(corner[k], last[k], 1e-3) << k;
  }
  const auto peer = ConvertedByDcm2niix(folder);
  ASSERT_TRUE(peer) << "dcm2niix wrote nothing for " << folder;
  EXPECT_TRUE(SameVoxelsInTheWorld(*image, *peer));
}

// Frames missing, doubled, misplaced, unevenly spaced, leaning, without
// position or pixel spacing: the file is refused naming the
// frame and what was found, by the folder and by the file.
TEST(DicomFrames, DamagedFramesRefuseTheFileNamingTheFrame)
{
  struct Case
  {
    std::string label;
    std::function<void(EnhancedSpec&)> damage;
    std::string found;
  };
  const auto moved = [](unsigned int frame, double to)
  {
    return [frame, to](EnhancedSpec& spec)
    {
      spec.positions = EvenPositions(spec);
      spec.positions[frame - 1] = Along(spec, to);
    };
  };
  const std::vector<Case> cases = {
    { "a frame missing",
      [](EnhancedSpec& spec)
      {
        spec.positions = EvenPositions(spec);
        for (unsigned int f = 3; f < spec.frames; ++f)
        {
          spec.positions[f] = Along(spec, spec.frameSpacing * (f + 1));
        }
      },
      "its 10 frames are not evenly spaced along their normal (most lie 2.5 mm apart; 5 mm between frame 3 and "
      "frame 4). A frame is missing, doubled or out of place." },
    { "a frame doubled", moved(5, 2.5 * 3), "frame 4 and frame 5 lie at the same position" },
    { "a frame misplaced", moved(6, 2.5 * 5 + 1.0), "3.5 mm between frame 5 and frame 6; 1.5 mm between frame 6 and frame 7" },
    { "uneven spacing",
      [](EnhancedSpec& spec)
      {
        spec.positions = EvenPositions(spec);
        for (unsigned int f = 6; f < spec.frames; ++f)
        {
          spec.positions[f] = Along(spec, 2.5 * 5 + 3.0 * (f - 5));
        }
      },
      "(most lie 2.5 mm apart; 3 mm between frame 6 and frame 7; 3 mm between frame 7 and frame 8; 3 mm between "
      "frame 8 and frame 9; 1 more steps like these)" },
    { "frames leaning 20 degrees",
      [](EnhancedSpec& spec)
      {
        // Each frame 2.5 mm further along the normal and tan 20 x 2.5 mm
        // further along the columns.
        spec.positions = EvenPositions(spec);
        for (unsigned int f = 0; f < spec.frames; ++f)
        {
          for (unsigned int k = 0; k < 3; ++k)
          {
            spec.positions[f][k] += std::tan(20.0 * 3.14159265358979 / 180.0) * 2.5 * f * spec.orientation[3 + k];
          }
        }
      },
      "so the stack leans 20\u00b0 from the normal of its frames" },
    { "a frame without position", [](EnhancedSpec& spec) { spec.withoutPosition = { 7 }; },
      "its functional groups give no Image Position (Patient) for frame 7 of its 10 frames" },
    { "no pixel spacing", [](EnhancedSpec& spec) { spec.pixelSpacingGiven = false; },
      "its functional groups give no Pixel Spacing for frame 1 of its 10 frames" },
    { "fewer frame items than frames", [](EnhancedSpec& spec) { spec.perFrameItems = 9; },
      "its Per-frame Functional Groups Sequence (5200,9230) holds 9 items for its 10 frames" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    EnhancedSpec spec;
    c.damage(spec);
    const std::string file = WriteEnhancedInFolderOfItsOwn(spec);
    const std::string folder = file.substr(0, file.rfind('/'));
    Float3::Pointer fromFile;
    Float3::Pointer fromFolder;
    const std::string report = ReadFailure(
      [&]
      {
        fromFile = ReadImage<Float3>(file);
        fromFolder = ReadImage<Float3>(folder);
      });
    EXPECT_FALSE(fromFile) << "read at " << fromFile->GetSpacing();
    EXPECT_FALSE(fromFolder);
    const std::string problem = SeriesRefusal(folder, file);
    EXPECT_NE(problem.find("The DICOM file '" + file + "' cannot be read as a volume: "), std::string::npos)
      << problem;
    EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
    EXPECT_NE(report.find(c.found), std::string::npos) << report;
  }
}

// Frames with a Rescale Slope each (values 0-20, the first frame's slope the
// smallest), frames stored interleaved (odd positions first, then even
// ones) or swapped, with the right position each: read on the grid dcm2niix
// gives them, each voxel its frame's stored value times that frame's slope,
// at its frame's position.
TEST(DicomFrames, FramesWithOwnSlopesOrStoredOutOfOrderReadWithTheirValuesOnTheConvertersGrid)
{
  ASSERT_TRUE(orvel::isFile(Dcm2niixProgram())) << "dcm2niix is not installed (scripts/install-deps.sh)";
  const auto ownSlopes = [](EnhancedSpec& spec)
  {
    for (unsigned int f = 0; f < spec.frames; ++f)
    {
      spec.slopes.push_back(0.012 + 0.0021 * ((f * 7) % spec.frames));
    }
  };
  const auto interleaved = [](EnhancedSpec& spec)
  {
    // Stored: positions 0, 2, 4, ..., then 1, 3, 5, ...
    for (unsigned int f = 0; f < spec.frames; ++f)
    {
      const unsigned int half = (spec.frames + 1) / 2;
      spec.positions.push_back(Along(spec, spec.frameSpacing * (f < half ? 2 * f : 2 * (f - half) + 1)));
    }
  };
  struct Case
  {
    std::string label;
    std::function<void(EnhancedSpec&)> make;
  };
  const std::vector<Case> cases = {
    { "a slope per frame", ownSlopes },
    { "frames interleaved", interleaved },
    { "two frames swapped",
      [](EnhancedSpec& spec)
      {
        spec.positions = EvenPositions(spec);
        std::swap(spec.positions[2], spec.positions[3]);
      } },
    { "interleaved with a slope per frame",
      [&](EnhancedSpec& spec)
      {
        ownSlopes(spec);
        interleaved(spec);
      } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    EnhancedSpec spec;
    c.make(spec);
    const std::string file = WriteEnhancedInFolderOfItsOwn(spec);
    const std::string folder = file.substr(0, file.rfind('/'));
    EXPECT_EQ(SeriesRefusal(folder, file), "");
    const auto image = ReadImage<Float3>(file);
    ASSERT_TRUE(image);
    // The installed dcm2niix scales every frame by one slope: it is compared
    // on a twin file without slopes, and this one with the values written.
    EnhancedSpec twin = spec;
    twin.slopes.clear();
    const std::string twinFolder = tevra_testing::MakeScratchDir("twin");
    WriteEnhanced(twinFolder + "/enhanced.dcm", twin);
    const auto twinImage = ReadImage<Float3>(twinFolder + "/enhanced.dcm");
    ASSERT_TRUE(twinImage);
    const auto peer = ConvertedByDcm2niix(twinFolder);
    ASSERT_TRUE(peer) << "dcm2niix wrote nothing for " << twinFolder;
    EXPECT_TRUE(SameVoxelsInTheWorld(*twinImage, *peer));
    EXPECT_EQ(image->GetOrigin(), twinImage->GetOrigin());
    EXPECT_EQ(image->GetDirection(), twinImage->GetDirection());

    // Each stored frame where its position puts it, with its own slope.
    const std::vector<std::int16_t> stored = Voxels(spec);
    const std::vector<Vector3> positions = spec.positions.empty() ? EvenPositions(spec) : spec.positions;
    const std::size_t plane = std::size_t(spec.columns) * spec.rows;
    double worst = 0.0;
    for (unsigned int f = 0; f < spec.frames; ++f)
    {
      itk::ContinuousIndex<double, 3> at;
      image->TransformPhysicalPointToContinuousIndex(Float3::PointType(positions[f].data()), at);
      ASSERT_NEAR(at[2], std::round(at[2]), 1e-3) << "frame " << f + 1;
      ASSERT_NEAR(at[0], 0.0, 1e-3);
      const auto slot = static_cast<itk::IndexValueType>(std::lround(at[2]));
      const double slope = spec.slopes.empty() ? 1.0 : spec.slopes[f];
      for (unsigned int y = 0; y < spec.rows; ++y)
      {
        for (unsigned int x = 0; x < spec.columns; ++x)
        {
          const double expected = stored[f * plane + y * spec.columns + x] * slope;
          worst = std::max(worst, std::fabs(image->GetPixel({ { x, y, slot } }) - expected));
        }
      }
    }
    std::cout << "[figures] " << c.label << ": max error " << worst << "\n";
    EXPECT_LT(worst, 1e-4);
  }
}
