// DICOM series as PACS exports send them: slices that each scale their values
// their own way, deflated files, files beside a series that cannot be read,
// and several volumes (echoes, time points) in one series. Each is read as
// dcm2niix converts it and with the values the files hold, or refused (or
// cautioned against) naming the files and the reason.
#include "DicomSeriesFiles.h"
#include "DicomSeriesSummary.h"
#include "DicomTestCorpus.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "Processes.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <set>

using namespace dicom_corpus;
using imageio_testing::CaptureStderr;
using imageio_testing::SeriesRefusal;

namespace
{
// How far a read volume is from the values the files hold: every voxel is
// compared with WrittenValue at its own world position, on the slice whose
// position it lies in.
struct Agreement
{
  std::size_t distinct = 0;  // distinct values read
  double meanError = 0.0;    // mean |read - written|
  double maxError = 0.0;
  std::size_t slices = 0;    // slices read
  double writtenMean = 0.0;  // mean of the written values
  double readMean = 0.0;
};

Agreement CompareWithWritten(const Float3& image, const WrittenSeries& written)
{
  Agreement agreement;
  agreement.slices = image.GetLargestPossibleRegion().GetSize()[2];
  std::set<float> distinct;
  std::size_t count = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(&image, image.GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Float3::PointType point;
    image.TransformIndexToPhysicalPoint(it.GetIndex(), point);
    // The written slice whose plane holds the point (axial slices: by z).
    const SliceHeader* slice = nullptr;
    for (const SliceHeader& header : written.headers)
    {
      if (std::fabs(header.position[2] - point[2]) < 1e-3)
      {
        slice = &header;
      }
    }
    if (slice == nullptr)
    {
      agreement.maxError = std::numeric_limits<double>::infinity();
      continue;
    }
    const double expected = WrittenValue(*slice, { point[0], point[1], point[2] });
    const double error = std::fabs(it.Get() - expected);
    agreement.meanError += error;
    agreement.maxError = std::max(agreement.maxError, error);
    agreement.writtenMean += expected;
    agreement.readMean += it.Get();
    distinct.insert(it.Get());
    ++count;
  }
  agreement.distinct = distinct.size();
  if (count > 0)
  {
    agreement.meanError /= static_cast<double>(count);
    agreement.writtenMean /= static_cast<double>(count);
    agreement.readMean /= static_cast<double>(count);
  }
  return agreement;
}

void Print(const std::string& label, const Agreement& agreement)
{
  std::cout << "[figures] " << label << ": " << agreement.slices << " slices, " << agreement.distinct
            << " distinct values, mean error " << agreement.meanError << ", max error " << agreement.maxError
            << ", mean " << agreement.readMean << " (written " << agreement.writtenMean << ")\n";
}

// The series' layout: axial slices of 1 x 1 x 2.5 mm voxels through the
// head, the first of them empty.
SeriesLayout RescaledLayout(StoredPixel pixel, const std::function<void(SliceHeader&)>& rescale)
{
  SeriesLayout layout;
  layout.pixel = pixel;
  layout.rescale = true;
  layout.slices = 12;
  layout.adjust = [rescale](SliceHeader& slice)
  {
    rescale(slice);
    if (slice.index == 0)
    {
      slice.valueScale = 0.0;
      slice.valueOffset = 0.0;
    }
  };
  return layout;
}
} // namespace

// Slices that give their own Rescale Slope and Intercept, the first one
// whole: the volume holds every slice's own values, as dcm2niix (float32)
// converts them; an image of whole numbers refuses fractions naming the
// first slice that has them and reads whole ones exactly.
TEST(DicomPacsSeries, SlicesWithTheirOwnRescaleReadWithTheirOwnValues)
{
  ASSERT_TRUE(orvel::isFile("/usr/bin/dcm2niix")) << "dcm2niix is not installed (scripts/install-deps.sh)";
  struct Case
  {
    std::string label;
    StoredPixel pixel;
    std::function<void(SliceHeader&)> rescale;
    std::string fractionIn; // the file an integer image refuses; empty: it reads
  };
  const std::vector<Case> cases = {
    { "values 0-20, slopes of their own after a first slope of 1", StoredPixel::Int16,
      [](SliceHeader& slice)
      {
        // Real values 0-20 (the head reaches about 950).
        slice.valueScale = 20.0 / 950.0;
        slice.slope = slice.index == 0 ? 1.0 : 0.0021 + 0.00017 * slice.index;
      },
      "slice_0002.dcm" },
    { "slope 0.001 after a first slope of 1", StoredPixel::UInt16,
      [](SliceHeader& slice)
      {
        slice.valueScale = 20.0 / 950.0;
        slice.slope = slice.index == 0 ? 1.0 : 0.001;
      },
      "slice_0002.dcm" },
    { "intercept -1000 after a first intercept of 0, values below 0", StoredPixel::UInt16,
      [](SliceHeader& slice)
      {
        // Air at -1000 as in CT, the brain about -400.
        slice.intercept = slice.index == 0 ? 0.0 : -1000.0;
        slice.valueOffset = -1000.0;
      },
      "" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("rescaled");
    const SeriesLayout layout = RescaledLayout(c.pixel, c.rescale);
    const WrittenSeries written = WriteSeries(folder, layout);
    const ReferenceConversion peer = ConvertWithDcm2niix(folder);
    ASSERT_EQ(peer.volumes.size(), 1u) << peer.output;
    EXPECT_EQ(peer.volumes[0].datatype, 16) << "dcm2niix wrote no float32";

    EXPECT_EQ(SeriesRefusal(folder), "");
    const Float3::Pointer image = ReadImage<Float3>(written.files[3]);
    ASSERT_TRUE(image);
    EXPECT_EQ(DifferenceFromReference(*image, *peer.volumes[0].image), "");
    const Agreement agreement = CompareWithWritten(*image, written);
    Print(c.label, agreement);
    EXPECT_EQ(agreement.slices, 12u);
    EXPECT_LT(agreement.maxError, 1e-3);

    using Int3 = itk::Image<int, 3>;
    Int3::Pointer whole;
    const std::string said = imageio_testing::ReadFailure([&] { whole = ReadImage<Int3>(written.files[3]); });
    if (c.fractionIn.empty())
    {
      ASSERT_TRUE(whole) << said;
      EXPECT_EQ(whole->GetPixel({ { 24, 20, 6 } }), image->GetPixel({ { 24, 20, 6 } }));
      EXPECT_LT(whole->GetPixel({ { 24, 20, 6 } }), 0);
    }
    else
    {
      EXPECT_FALSE(whole);
      EXPECT_NE(said.find("The DICOM file '" + folder + "/" + c.fractionIn + "' holds values with fractions"),
                std::string::npos)
        << said;
    }
  }
}

// A deflated series whose slices deflate well at the ends of the stack (air)
// and less in the head: every slice is read, as dcm2niix reads the series
// uncompressed.
TEST(DicomPacsSeries, DeflatedSeriesReadsEverySlice)
{
  ASSERT_TRUE(orvel::isFile("/usr/bin/dcm2niix")) << "dcm2niix is not installed (scripts/install-deps.sh)";
  const std::string folder = tevra_testing::MakeScratchDir("deflated");
  const DeflatedSeries deflated = WriteDeflatedSeries(folder, 40);
  const WrittenSeries& written = deflated.written;
  const ReferenceConversion& peer = deflated.reference;
  ASSERT_EQ(peer.volumes.size(), 1u) << peer.output;
  ASSERT_NE(tevra_testing::ReadTextFile(written.files[0]).find("1.2.840.10008.1.2.1.99"), std::string::npos);

  const std::vector<DicomSeriesSummary> summaries = SummariseDicomFolderSeries(folder);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].problem, "");
  EXPECT_EQ(summaries[0].caution, "");
  EXPECT_EQ(summaries[0].slices, 40u);
  Float3::Pointer image;
  const std::string said = imageio_testing::ReadFailure([&] { image = ReadImage<Float3>(folder); });
  EXPECT_EQ(said, "");
  ASSERT_TRUE(image);
  EXPECT_EQ(DifferenceFromReference(*image, *peer.volumes[0].image), "");
  const Agreement agreement = CompareWithWritten(*image, written);
  Print("deflated", agreement);
  EXPECT_EQ(agreement.slices, 40u);
  EXPECT_EQ(agreement.maxError, 0.0);
}

// Files beside a series that cannot be read and whose header does not tell
// their series: the series still reads, but the listing says which files may
// be missing from it and where its stack ends.
TEST(DicomPacsSeries, UnreadableFilesBesideASeriesAreNamedWithTheStackTheyMayBelongTo)
{
  const std::string folder = tevra_testing::MakeScratchDir("unreadable");
  SeriesLayout layout;
  layout.slices = 12;
  const WrittenSeries written = WriteSeries(folder, layout);
  // The last two slices lose their meta group's VR (GDCM cannot parse them).
  MakeUnparsable(written.files[10]);
  MakeUnparsable(written.files[11]);
  const std::vector<DicomSeriesSummary> summaries = SummariseDicomFolderSeries(folder);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].problem, "");
  EXPECT_EQ(summaries[0].slices, 10u);
  const std::string& caution = summaries[0].caution;
  EXPECT_NE(caution.find("The folder '" + folder + "' holds 2 DICOM files that cannot be read, whose series is "
                         "unknown: 'slice_0011.dcm' ("),
            std::string::npos)
    << caution;
  EXPECT_NE(caution.find("'slice_0012.dcm' ("), std::string::npos) << caution;
  EXPECT_NE(caution.find("it holds 10 slices, from 'slice_0001.dcm' (at -24\\-20\\-12 mm) to 'slice_0010.dcm' (at "
                         "-24\\-20\\10.5 mm), evenly spaced, so slices missing from it lie beyond these ends."),
            std::string::npos)
    << caution;
}

// Several volumes at the same positions in one series: two echoes, six time
// points. Refused saying what the series holds and how to load it; dcm2niix
// indeed writes two volumes for the echoes and one 4-D volume of six time
// points.
TEST(DicomPacsSeries, EchoesAndTimePointsAreNamedAsSuch)
{
  ASSERT_TRUE(orvel::isFile("/usr/bin/dcm2niix")) << "dcm2niix is not installed (scripts/install-deps.sh)";
  struct Case
  {
    std::string label;
    unsigned int volumes;
    std::uint16_t group;
    std::uint16_t element;
    std::string said;
    std::string advice;
  };
  const std::vector<Case> cases = {
    { "two echoes", 2, 0x0018, 0x0086,
      "holds two echoes (Echo Numbers (0018,0086) 1 and 2), each a volume of 8 slices at the same positions, not "
      "one volume.",
      "Preprocessing > DICOM to NIfTI (dcm2niix) writes each echo as a volume of its own" },
    { "six time points", 6, 0x0020, 0x0100,
      "holds six time points (Temporal Position Identifier (0020,0100) 1 to 6), each a volume of 8 slices at the "
      "same positions: it is a 4-D series, not one volume.",
      "Preprocessing > DICOM to NIfTI (dcm2niix) writes its time points as one 4-D volume" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string folder = tevra_testing::MakeScratchDir("volumes");
    SeriesLayout layout;
    layout.slices = 8 * c.volumes;
    const unsigned int perVolume = 8;
    layout.adjust = [&c, perVolume, &layout](SliceHeader& slice)
    {
      const unsigned int volume = slice.index / perVolume;
      slice.position[2] = layout.origin[2] + (slice.index % perVolume) * layout.sliceSpacing;
      slice.valueScale = 1.0 + 0.1 * volume; // each volume its own contrast
      slice.elements.push_back({ c.group, c.element, "IS", std::to_string(volume + 1) });
      if (c.group == 0x0020)
      {
        slice.elements.push_back({ 0x0020, 0x0105, "IS", std::to_string(c.volumes) });
        slice.elements.push_back({ 0x0008, 0x0032, "TM", "0930" + std::to_string(10 + volume) });
      }
      else
      {
        slice.elements.push_back({ 0x0018, 0x0081, "DS", std::to_string(10 * (volume + 1)) });
      }
    };
    const WrittenSeries written = WriteSeries(folder, layout);

    const std::string problem = SeriesRefusal(folder);
    EXPECT_NE(problem.find("The DICOM series " + written.seriesUID + " in '" + folder + "' " + c.said),
              std::string::npos)
      << problem;
    EXPECT_NE(problem.find(c.advice), std::string::npos) << problem;
    EXPECT_EQ(problem.find("missing, doubled"), std::string::npos) << problem;
    Float3::Pointer image;
    const std::string said = imageio_testing::ReadFailure([&] { image = ReadImage<Float3>(folder); });
    EXPECT_FALSE(image);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;

    // What dcm2niix writes: one volume per echo, or one volume of every
    // time point (the fourth dimension of its NIfTI header).
    const std::string output = tevra_testing::MakeScratchDir("dcm2niix");
    int status = -1;
    const std::string log = orvel::getCombinedOutputFromCommand(
      "dcm2niix", { "-b", "n", "-z", "n", "-f", "v", "-o", output, folder }, status);
    std::vector<std::string> volumes;
    for (const std::string& entry : orvel::filesInDirectory(output, true))
    {
      if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".nii") == 0)
      {
        volumes.push_back(entry);
      }
    }
    ASSERT_FALSE(volumes.empty()) << log;
    std::ifstream header(volumes.front(), std::ios::binary);
    char bytes[348] = {};
    header.read(bytes, sizeof(bytes));
    std::int16_t dims[5] = {};
    std::memcpy(dims, bytes + 40, sizeof(dims));
    if (c.group == 0x0018)
    {
      EXPECT_EQ(volumes.size(), 2u) << log;
      EXPECT_EQ(dims[0], 3) << log;
    }
    else
    {
      EXPECT_EQ(volumes.size(), 1u) << log;
      EXPECT_EQ(dims[0], 4) << log;
      EXPECT_EQ(dims[4], 6) << log;
    }
    EXPECT_EQ(dims[3], 8) << log;
  }
}
