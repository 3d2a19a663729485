// DICOM files and series: the series that a folder or a file stands for, the
// slice order, the readers of one file and of a whole series, the header
// element table, and the test that routes a file to the DICOM side.
#include "DicomImageReader.h"
#include "DicomMetadataReader.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesReader.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriting.h"

#include "FileSystem.h"
#include "Paths.h"
#include "ScratchHome.h"
#include "ToolkitError.h"

#include <gtest/gtest.h>

#include <gdcmReader.h>
#include <gdcmWriter.h>
#include <itkGDCMImageIO.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkMetaDataObject.h>

#include <cstdio>
#include <cstring>

using namespace imageio_testing;

namespace
{
// The volume of a fixture series: its size, geometry and index-coded values.
template <class TImage>
void ExpectSeriesVolume(const typename TImage::Pointer& image, const DicomSeriesSpec& spec, unsigned int slices,
                        int firstSlice = 0)
{
  ASSERT_TRUE(image) << "no image";
  const auto size = image->GetLargestPossibleRegion().GetSize();
  ASSERT_EQ(size[0], spec.columns);
  ASSERT_EQ(size[1], spec.rows);
  if (TImage::ImageDimension > 2)
  {
    ASSERT_EQ(size[2], slices);
    EXPECT_NEAR(image->GetOrigin()[2], spec.origin[2] + firstSlice * spec.sliceSpacing, 1e-4);
    if (slices > 1)
    {
      EXPECT_NEAR(image->GetSpacing()[2], spec.sliceSpacing, 1e-4);
    }
  }
  EXPECT_NEAR(image->GetSpacing()[0], spec.columnSpacing, 1e-4);
  EXPECT_NEAR(image->GetSpacing()[1], spec.rowSpacing, 1e-4);
  EXPECT_NEAR(image->GetOrigin()[0], spec.origin[0], 1e-4);
  EXPECT_NEAR(image->GetOrigin()[1], spec.origin[1], 1e-4);

  itk::ImageRegionConstIteratorWithIndex<TImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    auto index = it.GetIndex();
    double expected = index[0] + 10.0 * index[1] + spec.valueOffset;
    if (TImage::ImageDimension > 2)
    {
      expected += 100.0 * (index[TImage::ImageDimension > 2 ? 2 : 0] + firstSlice);
    }
    else
    {
      expected += 100.0 * firstSlice;
    }
    ASSERT_EQ(static_cast<double>(it.Get()), expected) << "voxel " << index;
  }
}

// Renames the files so that their names sort against their slice order.
void ReverseFileNames(std::vector<std::string>& files)
{
  const std::size_t count = files.size();
  std::vector<std::string> renamed;
  for (std::size_t i = 0; i < count; ++i)
  {
    const std::string folder = orvel::getFilenamePath(files[i], false);
    renamed.push_back(folder + "reversed_" + std::to_string(count - 1 - i) + ".dcm");
    ASSERT_EQ(std::rename(files[i].c_str(), renamed.back().c_str()), 0);
  }
  files = renamed;
}
} // namespace

TEST(DicomReading, FolderAndEachOfItsFilesGiveTheWholeSeriesInPositionOrder)
{
  const std::string folder = tevra_testing::MakeScratchDir("ct");
  DicomSeriesSpec spec;
  std::vector<std::string> files = WriteDicomSeries(folder, spec);
  ReverseFileNames(files);

  ExpectSeriesVolume<Float3>(ReadImage<Float3>(folder), spec, 5);
  for (const std::string& file : files)
  {
    SCOPED_TRACE(file);
    ExpectSeriesVolume<Float3>(ReadImage<Float3>(file), spec, 5);
  }
  ExpectSeriesVolume<Int3>(ReadImage<Int3>(folder), spec, 5);
}

// A file chosen by name loads the series that holds it, not merely the first
// series of its folder.
TEST(DicomReading, FileChosenByNameLoadsItsOwnSeries)
{
  const std::string folder = tevra_testing::MakeScratchDir("twoseries");
  DicomSeriesSpec first;
  first.filePrefix = "x";
  first.seriesUID = "1.2.826.0.1.3680043.2.1125.7.1.1";
  first.seriesNumber = 1;
  DicomSeriesSpec second = first;
  second.filePrefix = "m";
  second.seriesUID = "1.2.826.0.1.3680043.2.1125.7.1.2";
  second.seriesNumber = 2;
  second.slices = 3;
  second.valueOffset = 500;
  const std::vector<std::string> firstFiles = WriteDicomSeries(folder, first);
  const std::vector<std::string> secondFiles = WriteDicomSeries(folder, second);

  const auto lists = ReadableSeriesFiles(folder);
  ASSERT_EQ(lists.size(), 2u);

  for (const std::string& file : firstFiles)
  {
    ExpectSeriesVolume<Float3>(ReadImage<Float3>(file), first, 5);
  }
  for (const std::string& file : secondFiles)
  {
    ExpectSeriesVolume<Float3>(ReadImage<Float3>(file), second, 3);
  }
  // The folder itself stands for the first series the generator lists.
  const bool firstListedIsFirst = lists.front().size() == 5;
  ExpectSeriesVolume<Float3>(ReadImage<Float3>(folder), firstListedIsFirst ? first : second,
                             firstListedIsFirst ? 5 : 3);
}

TEST(DicomReading, TwoAcquisitionsOfOneSeriesReadTogetherUnlessRestricted)
{
  const std::string folder = tevra_testing::MakeScratchDir("acquisitions");
  DicomSeriesSpec spec;
  spec.slices = 6;
  spec.acquisitions = { 1, 1, 1, 2, 2, 2 };
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);

  ASSERT_EQ(ReadableSeriesFiles(folder).size(), 1u);
  const auto restricted = ReadableSeriesFiles(folder, { "0020|0012" });
  ASSERT_EQ(restricted.size(), 2u);
  EXPECT_EQ(restricted[0].size(), 3u);
  EXPECT_EQ(restricted[1].size(), 3u);

  ExpectSeriesVolume<Float3>(ReadImage<Float3>(folder), spec, 6);
  ExpectSeriesVolume<Float3>(ReadImage<Float3>(files.back()), spec, 6);
  // With the restriction, a file of the second acquisition names only its own.
  const std::vector<std::string> second = GetDicomSeriesFileNames(folder, files.back(), { "0020|0012" });
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(orvel::realPath(second.front()), orvel::realPath(files[3]));
}

TEST(DicomReading, SingleSliceReadsAsVolumeOfOneSliceOrAsPlane)
{
  const std::string folder = tevra_testing::MakeScratchDir("single");
  DicomSeriesSpec spec;
  spec.slices = 1;
  spec.firstSlice = 0;
  WriteDicomSeries(folder, spec);
  ExpectSeriesVolume<Float3>(ReadImage<Float3>(folder), spec, 1);
  ExpectSeriesVolume<Int2>(ReadImage<Int2>(folder), spec, 1);

  // Several slices never fold into one plane.
  const std::string several = tevra_testing::MakeScratchDir("several");
  WriteDicomSeries(several, DicomSeriesSpec());
  Int2::Pointer plane;
  const std::string report = ReadFailure([&] { plane = ReadImage<Int2>(several); });
  EXPECT_FALSE(plane);
  EXPECT_NE(report.find("cannot be read as a two-dimensional image"), std::string::npos) << report;
}

TEST(DicomReading, UnsignedSixteenBitAndEightBitValuesSurvive)
{
  const std::string wide = tevra_testing::MakeScratchDir("ushort");
  DicomSeriesSpec spec;
  spec.pixel = DicomSeriesSpec::Pixel::UnsignedShort;
  spec.modality = "MR";
  spec.valueOffset = 40000; // beyond the signed 16-bit range
  WriteDicomSeries(wide, spec);
  ExpectSeriesVolume<Float3>(ReadImage<Float3>(wide), spec, 5);

  const std::string narrow = tevra_testing::MakeScratchDir("uchar");
  DicomSeriesSpec bytes;
  bytes.pixel = DicomSeriesSpec::Pixel::UnsignedChar;
  bytes.slices = 2; // index codes up to 123 fit a byte
  WriteDicomSeries(narrow, bytes);
  ExpectSeriesVolume<Float3>(ReadImage<Float3>(narrow), bytes, 2);
  ExpectSeriesVolume<Int3>(ReadImage<Int3>(narrow), bytes, 2);
}

TEST(DicomReading, FoldersWithoutADicomSeriesGiveNull)
{
  const std::string empty = tevra_testing::MakeScratchDir("empty");
  EXPECT_THROW(ReadImage<Float3>(empty), ImageReadError);

  const std::string nifti = tevra_testing::MakeScratchDir("nifti");
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 2, 2, 2 }), nifti + "/a.nii.gz"));
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 2, 2, 2 }), nifti + "/b.nii.gz"));
  EXPECT_THROW(ReadImage<Float3>(nifti), ImageReadError);
}

TEST(DicomReaders, ImageReaderReadsOneFileAndSeriesReaderTheWholeSeries)
{
  const std::string folder = tevra_testing::MakeScratchDir("readers");
  DicomSeriesSpec spec;
  std::vector<std::string> files = WriteDicomSeries(folder, spec);
  ReverseFileNames(files);
  using Short3 = itk::Image<short, 3>;

  DicomImageReader one;
  one.SetDirectoryPath(folder);
  ExpectSeriesVolume<Short3>(one.ReadDicomImage<Short3>(), spec, 1);

  // A member file reads that very slice.
  one.SetSeriesMemberFile(files[3]);
  auto third = one.ReadDicomImage<itk::Image<short, 2>>();
  spec.firstSlice = 0;
  ExpectSeriesVolume<itk::Image<short, 2>>(third, spec, 1, 3);

  DicomSeriesReader all;
  all.SetDirectoryPath(folder);
  ExpectSeriesVolume<itk::Image<int, 3>>(all.ReadDicomSeries<itk::Image<int, 3>>(), spec, 5);

  // An empty folder is refused with that reason, and nothing is printed.
  const std::string empty = tevra_testing::MakeScratchDir("nothing");
  all.SetDirectoryPath(empty);
  std::string reason;
  std::string printed = CaptureStdout([&] { reason = ReadFailure([&] { all.ReadDicomSeries<Short3>(); }); });
  EXPECT_EQ(reason, "The folder '" + empty + "' holds no DICOM series.");
  EXPECT_EQ(printed, "");
}

TEST(DicomReaders, UndecodableFileRefusesItsSeries)
{
  const std::string folder = tevra_testing::MakeScratchDir("broken");
  DicomSeriesSpec spec;
  spec.slices = 2;
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);
  MakePixelDataUndecodable(files.back());

  DicomSeriesReader reader;
  reader.SetDirectoryPath(folder);
  itk::Image<short, 3>::Pointer image;
  // The file is screened before GDCM reads it here: its series is refused as
  // a whole (never read with a gap), naming the file.
  const std::string reported = ReadFailure([&] { image = reader.ReadDicomSeries<itk::Image<short, 3>>(); });
  EXPECT_FALSE(image);
  EXPECT_NE(reported.find("The DICOM file '" + files.back() + "' is damaged"), std::string::npos) << reported;
  EXPECT_NE(reported.find("The DICOM series " + spec.seriesUID + " of '" + folder + "' is not read: its file '" +
                          orvel::getFilenameBase(files.back(), false) + ".dcm' is damaged (GDCM cannot decode"),
            std::string::npos)
    << reported;
  EXPECT_THROW(ReadImage<Float3>(folder), ImageReadError);
}

TEST(DicomMetadata, TableHoldsPublicElementsAndLookupsAnswerFromTheLastGoodRead)
{
  const std::string folder = tevra_testing::MakeScratchDir("meta");
  const std::vector<std::string> files = WriteDicomSeries(folder, DicomSeriesSpec());
  tevra_testing::WriteTextFile(folder + "/notes.txt", "no DICOM here\n");

  DicomMetadataReader reader;
  EXPECT_FALSE(reader.ReadMetaData()); // no path yet
  reader.SetFilePath(files[2]);
  ASSERT_TRUE(reader.ReadMetaData());

  const auto table = reader.GetMetaDataMap();
  ASSERT_EQ(table.count("0008|0060"), 1u);
  EXPECT_EQ(table.at("0008|0060").first, "Modality");
  EXPECT_EQ(table.at("0008|0060").second, "CT");
  ASSERT_EQ(table.count("0020|0013"), 1u);
  EXPECT_EQ(table.at("0020|0013").first, "Instance Number");
  EXPECT_NE(table.at("0020|0013").second.find('3'), std::string::npos);

  std::string name;
  std::string value;
  EXPECT_TRUE(reader.GetTagValue("0008|0060", name, value));
  EXPECT_EQ(name, "Modality");
  EXPECT_EQ(value, "CT");
  name = "kept";
  value = "kept";
  EXPECT_FALSE(reader.GetTagValue("0018|1030", name, value)); // Protocol Name, not written
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(value, "kept");

  const std::string listing = CaptureStdout([&] { reader.PrintMetaData(); });
  EXPECT_NE(listing.find("0008|0060 Modality CT\n"), std::string::npos) << listing;

  reader.SetFilePath(folder + "/notes.txt");
  std::string report = CaptureStdout([&] { EXPECT_FALSE(reader.ReadMetaData()); });
  EXPECT_FALSE(report.empty());
  EXPECT_TRUE(reader.GetMetaDataMap().empty());
  EXPECT_EQ(CaptureStdout([&] { reader.PrintMetaData(); }), "");
  EXPECT_TRUE(reader.GetTagValue("0008|0060", name, value));
  EXPECT_EQ(value, "CT");
}

// GDCM reads a number it cannot parse as an absent element (a Rescale
// Intercept of "inf" as 0, so that CT values come out 1024 too high) and
// passes absurd ones on: the series is refused, naming file, element and
// value.
TEST(DicomNumbers, DamagedPlacingAndScalingNumbersRefuseTheSeries)
{
  struct Case
  {
    std::uint16_t group;
    std::uint16_t element;
    std::string text;
    std::string name; // as the message names the element
  };
  const std::vector<Case> cases = {
    { 0x0028, 0x1052, "inf", "Rescale Intercept (0028,1052)" },
    { 0x0028, 0x1052, "nan", "Rescale Intercept (0028,1052)" },
    { 0x0028, 0x1052, "-10 24", "Rescale Intercept (0028,1052)" },
    { 0x0028, 0x1053, "0", "Rescale Slope (0028,1053)" },
    { 0x0028, 0x1053, "-inf", "Rescale Slope (0028,1053)" },
    { 0x0028, 0x0030, "-1\\1e308", "Pixel Spacing (0028,0030)" },
    { 0x0028, 0x0030, "0\\0.5", "Pixel Spacing (0028,0030)" },
    { 0x0028, 0x0030, "0.75", "Pixel Spacing (0028,0030)" },
    { 0x0020, 0x0032, "1e308\\20\\32", "Image Position (Patient) (0020,0032)" },
    { 0x0020, 0x0032, "-10\\abc\\32", "Image Position (Patient) (0020,0032)" },
    { 0x0020, 0x0037, "1\\0\\0\\0\\nan\\0", "Image Orientation (Patient) (0020,0037)" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + " = " + c.text);
    const std::string folder = tevra_testing::MakeScratchDir("numbers");
    const std::vector<std::string> files = WriteDicomSeries(folder, DicomSeriesSpec());
    ChangeDicomElement(files[2], c.group, c.element, "DS", c.text);
    Float3::Pointer image;
    // Read through the folder and through a file of the series: both refused
    // with the reason.
    for (const std::string& path : { folder, files[0] })
    {
      const std::string report = ReadFailure([&] { image = ReadImage<Float3>(path); });
      EXPECT_FALSE(image);
      EXPECT_NE(report.find("The DICOM file '" + files[2] + "' is damaged: its " + c.name + " holds '" + c.text + "'"),
                std::string::npos)
        << report;
    }
  }
}

TEST(DicomNumbers, SoundNumbersPlaceAndScaleTheVoxels)
{
  const std::string folder = tevra_testing::MakeScratchDir("numbers");
  DicomSeriesSpec spec;
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);
  for (const std::string& file : files)
  {
    ChangeDicomElement(file, 0x0028, 0x1052, "DS", " -1024");
    ChangeDicomElement(file, 0x0028, 0x1053, "DS", "+1.0");
  }
  const auto image = ReadImage<Float3>(folder);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetPixel({ { 3, 2, 4 } }), IndexCode<3>({ { 3, 2, 4 } }) - 1024);
  EXPECT_NEAR(image->GetSpacing()[0], spec.columnSpacing, 1e-6);
  EXPECT_NEAR(image->GetOrigin()[0], spec.origin[0], 1e-6);
}

// The table comes from the header alone: the pixel data are never decoded.
// A compressed multi-frame file whose Rows element is smaller than its
// compressed frames (the stream keeps its own size) is not decoded into a
// buffer sized by the header.
TEST(DicomMetadata, FilesAreReadUpToTheirPixelDataOnly)
{
  const std::string folder = tevra_testing::MakeScratchDir("metaframes");
  struct Case
  {
    std::string name;
    unsigned int rowsInHeader;
    std::string rowsText;
  };
  for (const Case& c : { Case{ "sound.dcm", 0, "48" }, Case{ "onerow.dcm", 1, "1" } })
  {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "/" + c.name;
    WriteJpegLosslessMultiFrame(file, 64, 48, 6, c.rowsInHeader);
    DicomMetadataReader reader;
    reader.SetFilePath(file);
    ASSERT_TRUE(reader.ReadMetaData());
    auto table = reader.GetMetaDataMap();
    // Text values keep the padding of their even length.
    const auto value = [&table](const std::string& tag)
    {
      std::string text = table[tag].second;
      return text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    };
    EXPECT_EQ(table["0028|0010"].first, "Rows");
    EXPECT_EQ(value("0028|0010"), c.rowsText);
    EXPECT_EQ(value("0028|0011"), "64");
    EXPECT_EQ(value("0028|0008"), "6");
    EXPECT_EQ(value("0010|0010"), "Fixture^Frames");
    EXPECT_EQ(value("0008|0016"), "1.2.840.10008.5.1.4.1.1.7.3");
    EXPECT_EQ(table.count("7fe0|0010"), 0u);

    // The same elements, spelled the same way, as ITK's GDCM image IO gives
    // in its dictionary when it reads the header.
    auto io = itk::GDCMImageIO::New();
    io->SetFileName(file);
    io->ReadImageInformation();
    std::map<std::string, std::pair<std::string, std::string>> expected;
    const itk::MetaDataDictionary& dictionary = io->GetMetaDataDictionary();
    for (auto entry = dictionary.Begin(); entry != dictionary.End(); ++entry)
    {
      const auto* text = dynamic_cast<const itk::MetaDataObject<std::string>*>(entry->second.GetPointer());
      std::string name;
      if (text != nullptr && itk::GDCMImageIO::GetLabelFromTag(entry->first, name))
      {
        expected[entry->first] = { name, text->GetMetaDataObjectValue() };
      }
    }
    EXPECT_EQ(reader.GetMetaDataMap(), expected);
  }
}

TEST(DicomFileTest, RecognisesDicomByContentAndNeverAnalyzePairs)
{
  const std::string folder = tevra_testing::MakeScratchDir("isdicom");
  const std::vector<std::string> files = WriteDicomSeries(folder + "", DicomSeriesSpec());
  const std::string slice = tevra_testing::ReadTextFile(files.front());
  tevra_testing::WriteTextFile(folder + "/copy.hdr", slice);
  tevra_testing::WriteTextFile(folder + "/copy.HDR", slice);
  tevra_testing::WriteTextFile(folder + "/copy.img", slice);
  // The same data set without the 128-byte preamble, "DICM" and the file meta
  // group: an old-style bare DICOM file.
  {
    ASSERT_EQ(slice.substr(128, 4), "DICM");
    std::uint32_t metaLength = 0;
    std::memcpy(&metaLength, slice.data() + 132 + 8, sizeof(metaLength));
    tevra_testing::WriteTextFile(folder + "/bare", slice.substr(132 + 12 + metaLength));
  }
  const std::string others = tevra_testing::MakeScratchDir("others");
  auto volume = MakeIndexImage<Float3>({ 5, 4, 3 });
  ASSERT_TRUE(WriteImageFile<Float3>(volume, others + "/volume.nii.gz"));
  ASSERT_TRUE(WriteImageFile<Float3>(volume, others + "/volume.mrc"));
  ASSERT_TRUE(WriteImageFile<Float3>(volume, others + "/volume.nrrd"));
  tevra_testing::WriteTextFile(others + "/notes.txt", "text\n");

  const std::vector<std::pair<std::string, bool>> cases = {
    { files.front(), true },           { folder + "/copy.hdr", false },
    { folder + "/copy.img", false },   { folder + "/copy.HDR", true },
    { folder + "/bare", true },        { others + "/volume.nii.gz", false },
    { others + "/volume.mrc", false }, { others + "/volume.nrrd", false },
    { others + "/notes.txt", false },  { folder, false },
  };
  for (const auto& [path, dicom] : cases)
  {
    EXPECT_EQ(IsDicomFile(path), dicom) << path;
  }
  EXPECT_THROW(IsDicomFile(folder + "/absent.dcm"), orvel::ToolkitError);

  // An MRC volume is read as the image it is, not sent to the DICOM side.
  auto mrc = ReadImage<Float3>(others + "/volume.mrc");
  ASSERT_TRUE(mrc);
  EXPECT_EQ(mrc->GetLargestPossibleRegion().GetSize()[0], 5u);
}
